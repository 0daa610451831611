// "Skip files already in the output folder": a listed file whose content is
// anywhere under the output folder, or is an earlier listed file's, is not
// copied again; the hashes of the folder's files are kept between runs.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileRoutines.h"
#include "rename/ContentIndex.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "rename/RenameJobs.h"
#include "support/FakeTagReader.h"
#include "support/TestMounts.h"

using namespace velmora;

namespace
{

QString modelDump(const QString &model)
{
    return QStringLiteral("Camera Model Name               : ") + model + QStringLiteral("\r\n");
}

// The content a table names: "big" is 3 MB (more than one read of the hash),
// "big+1" the same with its last byte changed; any other text is itself.
QByteArray contentOf(const QString &token)
{
    if (token.startsWith(QLatin1String("big"))) {
        QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
        for (qsizetype i = 0; i < bytes.size(); i += 4093)
            bytes[i] = char(i % 251);
        if (token == QLatin1String("big+1"))
            bytes[bytes.size() - 1] = 'y';
        return bytes;
    }
    return token.toUtf8();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

struct Fixture {
    Fixture()
    {
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("src")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("cache")));
        QCOMPARE(::chmod(QFile::encodeName(cache()).constData(), 0700), 0);
        request.tags = QStringList{QStringLiteral("Camera Model Name")};
        request.outputFolder = out();
        request.fileSystemLimitMs = 10000;
        request.options.onlyNew = true;
        request.contentHashFolder = cache();
    }
    QString src() const { return root.path() + QStringLiteral("/src/"); }
    QString out() const { return root.path() + QStringLiteral("/out/"); }
    QString cache() const { return root.path() + QStringLiteral("/cache"); }
    // Lists "name=content=model" from the source folder.
    void add(const QString &item)
    {
        const QStringList parts = item.split(QLatin1Char('='));
        const QString path = src() + parts[0];
        QVERIFY(writeFile(path, contentOf(parts[1])));
        reader.tagDumps.insert(path, modelDump(parts.value(2, QStringLiteral("M"))));
        request.paths << path;
    }
    // Puts "relative=content" under the output folder, or "relative->target", a
    // symbolic link to `target` (relative to the scratch root).
    void put(const QString &item)
    {
        if (item.contains(QLatin1String("->"))) {
            const QStringList parts = item.split(QStringLiteral("->"));
            const QString link = out() + parts[0];
            QDir().mkpath(QFileInfo(link).path());
            QCOMPARE(::symlink(QFile::encodeName(root.path() + QLatin1Char('/') + parts[1]),
                               QFile::encodeName(link)),
                     0);
            return;
        }
        const QStringList parts = item.split(QLatin1Char('='));
        QVERIFY(writeFile(out() + parts[0], contentOf(parts[1])));
    }
    // Every regular file under the output folder, by its relative path.
    QStringList outputFiles() const
    {
        QStringList files;
        QDirIterator it(out(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(out()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    QTemporaryDir root;
    test::FakeTagReader reader;
    RenameRequest request;
};

// Each listed file's fate in short: "copy NAME", "there REL", "same SOURCE-NAME",
// or the outcome's number with the reason.
QStringList fates(const RenameResult &result)
{
    QStringList out;
    for (const std::optional<FilePlan> &plan : result.files) {
        if (!plan) {
            out << QStringLiteral("-");
            continue;
        }
        switch (plan->outcome) {
        case RenameOutcome::Copy:
        case RenameOutcome::ReplaceExisting:
            out << QStringLiteral("copy ") + plan->newName;
            break;
        case RenameOutcome::AlreadyThere:
            out << QStringLiteral("there ") + plan->sameAs;
            break;
        case RenameOutcome::SameContent:
            out << QStringLiteral("same ") + FileNamePart(plan->sameAs);
            break;
        default:
            out << QStringLiteral("outcome %1: %2").arg(int(plan->outcome)).arg(plan->reason);
        }
        for (const FilePlan &companion : plan->companions)
            out << QStringLiteral("  %1 %2").arg(int(companion.outcome)).arg(companion.reason);
    }
    return out;
}

class NoSink : public IRenameSink
{
};

// Keeps what a job says it went on past.
class FailureSink : public IRenameSink
{
public:
    void failed(JobStage, const QString &description) override { said << description; }
    QStringList said;
};

} // namespace

class TestOnlyNew : public QObject
{
    Q_OBJECT
private slots:
    void planAndRun_data();
    void planAndRun();
    void companionsFollowTheirPhoto();
    void failedCopyLeavesTheNextIdenticalFileToBeCopied();
    void secondIndexHashesOnlyWhatChanged();
    void damagedCacheFileIsDropped_data();
    void damagedCacheFileIsDropped();
    void aFolderThatDoesNotAnswerIsSaid();
    void dryRunIntoAFolderNotMadeYet();
    void copyInPlaceButNotDoneYet();
};

// The plan and the run give each file the same fate, and the run copies only
// the files that are new.
void TestOnlyNew::planAndRun_data()
{
    QTest::addColumn<bool>("onlyNew");
    QTest::addColumn<int>("onCollision");
    QTest::addColumn<QStringList>("folder"); // before the job
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("folderAfter");

    const int replace = int(OnCollision::Replace);
    const int number = int(OnCollision::Number);
    QTest::newRow("under another name")
        << true << replace << QStringList{"old.jpg=aaaa"} << QStringList{"1.jpg=aaaa=M1"}
        << QStringList{"there old.jpg"} << QStringList{"old.jpg"};
    QTest::newRow("in a subfolder")
        << true << replace << QStringList{"2024/05/x.jpg=aaaa", "2024/other.jpg=bbbb"}
        << QStringList{"1.jpg=aaaa=M1"} << QStringList{"there 2024/05/x.jpg"}
        << QStringList{"2024/05/x.jpg", "2024/other.jpg"};
    QTest::newRow("option off: copied again")
        << false << replace << QStringList{"old.jpg=aaaa"} << QStringList{"1.jpg=aaaa=M1"}
        << QStringList{"copy M1.jpg"} << QStringList{"M1.jpg", "old.jpg"};
    QTest::newRow("same size, other content")
        << true << replace << QStringList{"old.jpg=aaab"} << QStringList{"1.jpg=aaaa=M1"}
        << QStringList{"copy M1.jpg"} << QStringList{"M1.jpg", "old.jpg"};
    QTest::newRow("one byte changed past the first read")
        << true << replace << QStringList{"old.jpg=big"} << QStringList{"1.jpg=big+1=M1"}
        << QStringList{"copy M1.jpg"} << QStringList{"M1.jpg", "old.jpg"};
    QTest::newRow("large file, equal")
        << true << replace << QStringList{"old.jpg=big"} << QStringList{"1.jpg=big=M1"}
        << QStringList{"there old.jpg"} << QStringList{"old.jpg"};
    QTest::newRow("two identical listed files: one copy")
        << true << replace << QStringList{}
        << QStringList{"1.jpg=aaaa=M1", "2.jpg=aaaa=M2", "3.jpg=cccc=M3", "4.jpg=aaaa=M4"}
        << QStringList{"copy M1.jpg", "same 1.jpg", "copy M3.jpg", "same 1.jpg"}
        << QStringList{"M1.jpg", "M3.jpg"};
    QTest::newRow("identical to the file at its own new name: not numbered")
        << true << number << QStringList{"M1.jpg=aaaa"} << QStringList{"1.jpg=aaaa=M1"}
        << QStringList{"there M1.jpg"} << QStringList{"M1.jpg"};
    QTest::newRow("other content at its own new name: numbered")
        << true << number << QStringList{"M1.jpg=bbbb"} << QStringList{"1.jpg=aaaa=M1"}
        << QStringList{"copy M1 (2).jpg"} << QStringList{"M1 (2).jpg", "M1.jpg"};
    QTest::newRow("a link to an identical file elsewhere is not followed")
        << true << replace << QStringList{"link.jpg->src/1.jpg", "linked->src"}
        << QStringList{"1.jpg=aaaa=M1"} << QStringList{"copy M1.jpg"} << QStringList{"M1.jpg"};
    QTest::newRow("a copy's temporary file is no content of the folder")
        << true << replace << QStringList{".velmora-abc123=aaaa"} << QStringList{"1.jpg=aaaa=M1"}
        << QStringList{"copy M1.jpg"} << QStringList{".velmora-abc123", "M1.jpg"};
    QTest::newRow("a file replaced by an earlier copy no longer counts")
        << true << replace << QStringList{"M1.jpg=bbbbbbbb"}
        << QStringList{"1.jpg=aaaa=M1", "2.jpg=bbbbbbbb=M2"}
        << QStringList{"copy M1.jpg", "copy M2.jpg"} << QStringList{"M1.jpg", "M2.jpg"};
    // A later file named as the folder's file an earlier one was found to be:
    // replacing it would leave the earlier file's content nowhere in the folder.
    const QString kept = QStringLiteral("outcome %1: its new name names \"old.jpg\", which a "
                                        "listed file was found to be already, and which is kept")
                             .arg(int(RenameOutcome::ListedFile));
    QTest::newRow("a file found there is not replaced by a later copy")
        << true << replace << QStringList{"old.jpg=aaaa"}
        << QStringList{"1.jpg=aaaa=M1", "2.jpg=bbbb=old"} << QStringList{"there old.jpg", kept}
        << QStringList{"old.jpg"};
    QTest::newRow("a file found there: a later copy of its name is numbered")
        << true << number << QStringList{"old.jpg=aaaa"}
        << QStringList{"1.jpg=aaaa=M1", "2.jpg=bbbb=old"}
        << QStringList{"there old.jpg", "copy old (2).jpg"}
        << QStringList{"old (2).jpg", "old.jpg"};
}

void TestOnlyNew::planAndRun()
{
    QFETCH(bool, onlyNew);
    QFETCH(int, onCollision);
    QFETCH(QStringList, folder);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, folderAfter);

    for (const bool run : {false, true}) {
        Fixture f;
        f.request.options.onlyNew = onlyNew;
        f.request.options.onCollision = OnCollision(onCollision);
        for (const QString &item : folder)
            f.put(item);
        for (const QString &item : sources)
            f.add(item);
        const QStringList before = f.outputFiles();
        // Slow copies: each next file is planned while the copy before runs.
        JobHooks hooks;
        hooks.copier = [](const OutputFolder &out, const QString &source, const QString &name) {
            QThread::msleep(100);
            return out.copyInto(source, name);
        };
        NoSink sink;
        const RenameResult result = run ? RunRenameJob(f.request, f.reader, sink, {}, hooks)
                                        : PlanRenameJob(f.request, f.reader, sink, {});
        QCOMPARE(result.refusal, JobRefusal::None);
        QCOMPARE(fates(result), expected);
        QCOMPARE(f.outputFiles(), run ? folderAfter : before);
        const RenameSummary summary = result.summary();
        QCOMPARE(summary.count(Fate::AlreadyThere),
                 int(expected.filter(QRegularExpression(QStringLiteral("^(there|same) "))).size()));
    }
}

// An already-there photo's companions are not copied either, and the report
// lists them with it rather than as failures.
void TestOnlyNew::companionsFollowTheirPhoto()
{
    Fixture f;
    f.request.options.companions = Companions::Sidecars;
    f.put(QStringLiteral("2024/IMG.jpg=aaaa"));
    f.add(QStringLiteral("IMG_0001.jpg=aaaa=M1"));
    QVERIFY(writeFile(f.src() + QStringLiteral("IMG_0001.xmp"), "<xmp/>"));
    NoSink sink;
    const RenameResult result = RunRenameJob(f.request, f.reader, sink, {});
    QCOMPARE(fates(result),
             (QStringList{"there 2024/IMG.jpg",
                          QStringLiteral("  %1 its photo %2 is already in the output folder")
                              .arg(int(RenameOutcome::PhotoNotCopied))
                              .arg(f.request.paths[0])}));
    QCOMPARE(f.outputFiles(), QStringList{"2024/IMG.jpg"});
    const RenameReport report = result.report();
    QVERIFY(report.notCopied.empty());
    QCOMPARE(report.alreadyThere.size(), size_t(2));
    QVERIFY(!report.hasLosses());
    // In the preview, the sidecar's line wears its photo's mark, not a failure's.
    std::vector<FilePlan> plans;
    for (const std::optional<FilePlan> &plan : result.files)
        plans.push_back(*plan);
    const std::vector<PreviewLine> lines = PreviewLinesOf(f.request.paths, plans);
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0].mark, PreviewMark::AlreadyThere);
    QCOMPARE(lines[1].mark, PreviewMark::AlreadyThere);
}

// A later identical file counts as there only once the earlier copy is made:
// when that copy fails, the later file is copied.
void TestOnlyNew::failedCopyLeavesTheNextIdenticalFileToBeCopied()
{
    Fixture f;
    f.add(QStringLiteral("1.jpg=aaaa=M1"));
    f.add(QStringLiteral("2.jpg=aaaa=M2"));
    f.add(QStringLiteral("3.jpg=aaaa=M3"));
    JobHooks hooks;
    hooks.copier = [](const OutputFolder &folder, const QString &source, const QString &name) {
        if (source.endsWith(QLatin1String("1.jpg")))
            return QStringLiteral("the disk said no");
        return folder.copyInto(source, name);
    };
    NoSink sink;
    const RenameResult result = RunRenameJob(f.request, f.reader, sink, {}, hooks);
    QStringList got = fates(result);
    QVERIFY2(got[0].startsWith(QStringLiteral("outcome %1").arg(int(RenameOutcome::CopyFailed))),
             qPrintable(got[0]));
    QCOMPARE(got.mid(1), (QStringList{"copy M2.jpg", "same 2.jpg"}));
    QCOMPARE(f.outputFiles(), QStringList{"M2.jpg"});
}

// The folder's hashes are kept by stamp: a second index hashes nothing that
// did not change, a changed file is hashed again, and the file drops the
// entries of files gone.
void TestOnlyNew::secondIndexHashesOnlyWhatChanged()
{
    Fixture f;
    for (const char *item : {"a.jpg=1111", "sub/b.jpg=2222", "sub/deeper/c.jpg=3333", "d.jpg=44"})
        f.put(QString::fromLatin1(item));
    const QString source = f.src() + QStringLiteral("new.jpg");
    QVERIFY(writeFile(source, "5555"));
    const OutputFolder folder(f.out());
    QVERIFY(folder.isOpen());
    {
        ContentIndex index(folder, f.cache());
        QCOMPARE(index.find(0, source).kind, ContentIndex::Match::Kind::None);
        QCOMPARE(index.hashesMade(), 4); // the source and the three of its size
        index.save();
    }
    struct stat st {
    };
    const QByteArray cacheFile = QFile::encodeName(f.cache() + QStringLiteral("/ContentHashes"));
    QCOMPARE(::stat(cacheFile.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    {
        ContentIndex index(folder, f.cache());
        QCOMPARE(index.find(0, source).kind, ContentIndex::Match::Kind::None);
        QCOMPARE(index.hashesMade(), 0);
    }
    // One byte of one file changed (its stamp with it: the time is set apart, as
    // two writes may fall in one tick of the clock), another file gone.
    QVERIFY(writeFile(f.out() + QStringLiteral("sub/b.jpg"), "5555"));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(
        ::utimensat(AT_FDCWD, QFile::encodeName(f.out() + QStringLiteral("sub/b.jpg")), times, 0),
        0);
    QVERIFY(QFile::remove(f.out() + QStringLiteral("a.jpg")));
    {
        ContentIndex index(folder, f.cache());
        const ContentIndex::Match match = index.find(0, source);
        QCOMPARE(match.kind, ContentIndex::Match::Kind::InFolder);
        QCOMPARE(match.relativePath, QStringLiteral("sub/b.jpg"));
        QCOMPARE(index.hashesMade(), 1);
        index.save();
    }
    QFile file(QFile::decodeName(cacheFile));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto kept = ContentHashStore::Parse(file.readAll());
    QVERIFY(kept);
    QStringList stamps; // the files kept, by size and content
    for (const KeptContentHash &entry : *kept)
        stamps << QString::number(entry.stamp.size);
    stamps.sort();
    // sub/b.jpg, sub/deeper/c.jpg and the source; a.jpg is gone, d.jpg was
    // never hashed.
    QCOMPARE(stamps, (QStringList{"4", "4", "4"}));
}

// A cache file that cannot be trusted is dropped: every file is hashed anew,
// the answer is right, and the file written then is whole again.
void TestOnlyNew::damagedCacheFileIsDropped_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("one byte changed") << "flip";
    QTest::newRow("another file's bytes") << "foreign";
    QTest::newRow("a link to a good file") << "link";
}

void TestOnlyNew::damagedCacheFileIsDropped()
{
    QFETCH(QString, damage);
    Fixture f;
    f.put(QStringLiteral("a.jpg=111"));
    f.put(QStringLiteral("b.jpg=2222"));
    const QString source = f.src() + QStringLiteral("new.jpg");
    QVERIFY(writeFile(source, "2222"));
    const OutputFolder folder(f.out());
    {
        ContentIndex index(folder, f.cache());
        index.find(0, source);
        index.save();
    }
    const QString cacheFile = f.cache() + QStringLiteral("/ContentHashes");
    QFile file(cacheFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    QVERIFY(ContentHashStore::Parse(bytes));
    if (damage == QLatin1String("link")) {
        const QString elsewhere = f.root.path() + QStringLiteral("/elsewhere");
        QVERIFY(QFile::rename(cacheFile, elsewhere));
        QVERIFY(QFile::link(elsewhere, cacheFile));
    } else {
        if (damage == QLatin1String("truncate"))
            bytes.chop(5);
        else if (damage == QLatin1String("flip"))
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        else
            bytes = QByteArray("TagDumps\n") + bytes.mid(9);
        QVERIFY(writeFile(cacheFile, bytes));
    }
    {
        ContentIndex index(folder, f.cache());
        const ContentIndex::Match match = index.find(0, source);
        QCOMPARE(match.kind, ContentIndex::Match::Kind::InFolder);
        QCOMPARE(match.relativePath, QStringLiteral("b.jpg"));
        QCOMPARE(index.hashesMade(), 2); // the source and b.jpg
        index.save();
    }
    QFileInfo info(cacheFile);
    QVERIFY(!info.isSymLink());
    QFile again(cacheFile);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY(ContentHashStore::Parse(again.readAll()));
}

// A dry run into an output folder that does not exist yet plans two identical
// files as the run that makes the folder copies them: once.
void TestOnlyNew::dryRunIntoAFolderNotMadeYet()
{
    Fixture f;
    f.add(QStringLiteral("1.jpg=aaaa=M1"));
    f.add(QStringLiteral("2.jpg=aaaa=M2"));
    f.request.outputFolder = f.root.path() + QStringLiteral("/new/");
    f.request.missingFolderIsEmpty = true;
    NoSink sink;
    const RenameResult dry = PlanRenameJob(f.request, f.reader, sink, {});
    QCOMPARE(dry.refusal, JobRefusal::None);
    QCOMPARE(fates(dry), (QStringList{"copy M1.jpg", "same 1.jpg"}));
    QVERIFY(!QFileInfo::exists(f.request.outputFolder));
}

// The earlier copy is in its place but not reported done when the identical
// later file is planned under "Keep all": the later file waits for it and is
// the same content, not a numbered second copy.
void TestOnlyNew::copyInPlaceButNotDoneYet()
{
    for (const bool run : {false, true}) {
        Fixture f;
        f.request.options.onCollision = OnCollision::Number;
        f.add(QStringLiteral("1.jpg=aaaa=M"));
        f.add(QStringLiteral("2.jpg=aaaa=M"));
        JobHooks hooks;
        hooks.copier = [](const OutputFolder &out, const QString &source, const QString &name) {
            const QString failure = out.copyInto(source, name);
            QThread::msleep(300);
            return failure;
        };
        NoSink sink;
        const RenameResult result = run ? RunRenameJob(f.request, f.reader, sink, {}, hooks)
                                        : PlanRenameJob(f.request, f.reader, sink, {});
        QCOMPARE(fates(result), (QStringList{"copy M.jpg", "same 1.jpg"}));
        if (run)
            QCOMPARE(f.outputFiles(), QStringList{"M.jpg"});
    }
}

// A card mounted inside the output folder stops answering while the folder is
// looked through: the job says that files already there are not recognised,
// blames the card rather than the output folder, and still copies.
void TestOnlyNew::aFolderThatDoesNotAnswerIsSaid()
{
    std::unique_ptr<test::TestMount> card = test::TestMount::exfat(16);
    if (!card->ok())
        QSKIP(qPrintable(card->skipReason()));
    if (::geteuid() != 0 || card->daemonPid() <= 0)
        QSKIP("stopping the card's FUSE daemon needs root and the daemon");
    QVERIFY(writeFile(card->path() + QStringLiteral("/old.jpg"), "aaaa"));
    Fixture f;
    f.add(QStringLiteral("1.jpg=aaaa=M1"));
    // The card's mount point is a folder of the output folder.
    f.request.outputFolder = QFileInfo(card->path()).path() + QLatin1Char('/');
    f.request.fileSystemLimitMs = 1500;
    FailureSink sink;
    QElapsedTimer clock;
    RenameResult result;
    {
        const test::StoppedProcess stopped(card->daemonPid());
        clock.start();
        result = RunRenameJob(f.request, f.reader, sink, {});
    }
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(sink.said.size() == 1 &&
                 sink.said[0].contains(QLatin1String("could not be looked through in time")),
             qPrintable(sink.said.join(QLatin1Char('|'))));
    QCOMPARE(fates(result), QStringList{QStringLiteral("copy M1.jpg")});
    QVERIFY(QFile::exists(f.request.outputFolder + QStringLiteral("M1.jpg")));
}

QTEST_GUILESS_MAIN(TestOnlyNew)
#include "tst_only_new.moc"

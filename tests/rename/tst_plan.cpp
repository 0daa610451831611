/*
 * Checks how a list of files is turned into copies with new names, from three angles. PlanRename
 * plans the whole list at once against the output folder as it stands, PreviewLinesOf turns those
 * plans into the window's lines and marks, and a RenameJob plans and copies one file at a time, in
 * list order, keeping an outcome per index that ReportOf sums up for the final box. Output folders
 * are a local temporary folder, an exFAT card (which ignores letter case) or a 1 MiB tmpfs that a
 * big file overfills. Some tests build a RenameSetup by hand; others run the window's preview and
 * rename actions through RenameFixture, with choices stored in its fake settings.
 */
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "RenameFixture.h"
#include "base/FileRoutines.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "rename/RenamePlan.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// An outcome as the tables spell it: "copy", "earlier 0" (replaces the copy of
// listed file 0), "existing", or the refusal's name.
QString spell(const FilePlan &plan)
{
    // Each outcome is mapped to the short word the tables use. Any outcome not named here, such as
    // NameTaken or NoSelectedTag, falls to "refused", so a table that must tell those apart checks
    // them itself first, as namingOptions does.
    switch (plan.outcome) {
    case RenameOutcome::Copy:
        return QStringLiteral("copy");
    case RenameOutcome::ReplaceEarlierCopy:
        // `replaces` is the index of the listed file whose copy is replaced. For titles x, y, x, x
        // the third file replaces file 0's copy and the fourth replaces file 2's, giving "earlier
        // 0" and "earlier 2".
        return QStringLiteral("earlier %1").arg(plan.replaces);
    case RenameOutcome::ReplaceExisting:
        return QStringLiteral("existing");
    case RenameOutcome::NoTagDump:
        return QStringLiteral("no tags");
    case RenameOutcome::UnsafeName:
        return QStringLiteral("unsafe");
    case RenameOutcome::ListedFile:
        return QStringLiteral("listed");
    case RenameOutcome::FolderInTheWay:
        return QStringLiteral("folder");
    case RenameOutcome::SourceUnusable:
        return QStringLiteral("source");
    case RenameOutcome::CopyFailed:
        return QStringLiteral("failed");
    default:
        return QStringLiteral("refused");
    }
}

// The three refusal marks all read "not copied", so the tables do not tell an unsafe name from a
// listed source or any other refusal.
QString spell(PreviewMark mark)
{
    switch (mark) {
    case PreviewMark::None:
        return QStringLiteral("-");
    case PreviewMark::SharedDestination:
        return QStringLiteral("shared");
    case PreviewMark::ReplacesExisting:
        return QStringLiteral("replaces");
    case PreviewMark::HiddenCopy:
        return QStringLiteral("hidden");
    case PreviewMark::UnsafeName:
    case PreviewMark::ListedSource:
    case PreviewMark::NotCopied:
        return QStringLiteral("not copied");
    case PreviewMark::AlreadyThere:
        return QStringLiteral("already there");
    }
    // Only reached for a value outside the enumerators named above; it yields an empty string,
    // which matches no table entry.
    return {};
}

// Both the access and the modification time are set to `mtime`. Flags 0 makes utimensat follow a
// symbolic link. The result is true only when the call succeeds.
bool setMtime(const QString &path, const struct timespec &mtime)
{
    const struct timespec times[2] = {mtime, mtime};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Every file of `folder` as "name=content", sorted.
QStringList contentsOf(const QString &folder)
{
    // Hidden and system entries are listed too, so a copy whose name starts with a dot or holds
    // odd characters still shows. Names are sorted, and each content is read back as UTF-8 text.
    QStringList got;
    for (const QString &name :
         QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        got << name + QLatin1Char('=') +
                   QString::fromUtf8(RenameFixture::readFile(folder + QLatin1Char('/') + name));
    return got;
}

// An output folder on the local file system, or on an exFAT card, which
// ignores letter case.
struct Folder {
    // For a local folder the temporary directory's path is used at once. For a card an exFAT image
    // is mounted; when that fails `path` stays empty and the caller skips with skipReason().
    explicit Folder(bool card)
    {
        if (!card) {
            path = local.path() + QLatin1Char('/');
            return;
        }
        mount = TestMount::exfat(16);
        if (mount->ok())
            path = mount->path() + QLatin1Char('/');
    }
    // A local folder has no mount, so it gives an empty reason; callers only ask for it after an
    // empty `path`.
    QString skipReason() const { return mount ? mount->skipReason() : QString(); }

    // Created in every case, also when the card is used; it then just stays unused.
    QTemporaryDir local;
    std::unique_ptr<TestMount> mount;
    // The trailing slash lets a test append a file name directly to get a full path.
    QString path; // "" when the card could not be mounted
};

// The folder's state before a row's job: files of other content than any
// source; for names starting with "dir:", folders; for "copyN:name", an
// earlier copy of `sources[N]` (its content and modification time).
void plantBefore(const QString &folder, const QStringList &before, const QStringList &sources = {})
{
    // Built once for all calls. Group 1 is the index into `sources`, group 2 the name to give the
    // copy; "copy1:x (2).jpg" plants a copy of sources[1] as "x (2).jpg".
    static const QRegularExpression copyOf(QStringLiteral("^copy(\\d+):(.*)$"));
    for (const QString &name : before) {
        const QRegularExpressionMatch copy = copyOf.match(name);
        // "dir:" is checked before the copy form, so a "dir:" entry always becomes a folder; mkdir
        // fails, and the check with it, when the name is already there.
        if (name.startsWith(QLatin1String("dir:"))) {
            QVERIFY(QDir(folder).mkdir(name.mid(4)));
        } else if (copy.hasMatch()) {
            // The copy gets the source's bytes and, below, its modification time, so the planner
            // can take it for that source's own earlier copy rather than a foreign file.
            const QString source = sources.at(copy.captured(1).toInt());
            const QString path = folder + copy.captured(2);
            RenameFixture::writeFile(path, RenameFixture::readFile(source));
            struct stat st {
            };
            // QCOMPARE_EQ returns from this function on failure, so a bad stat never leaves `st`
            // unread-from garbage in the copied time.
            QCOMPARE_EQ(::stat(QFile::encodeName(source).constData(), &st), 0);
            QVERIFY(setMtime(path, st.st_mtim));
        } else {
            // "there before" is never the content of any "source N", so the planner sees a file
            // that is no file's earlier copy; companions() later checks these files kept this
            // content.
            RenameFixture::writeFile(folder + name, "there before");
        }
    }
}

// A row's listed sources, 0.jpg, 1.jpg ... in a folder of their own, each
// "source N" and with the TagDump `make(i)` gives it; a source for which it
// says false is listed but never created.
struct Sources {
    // For each index, `make(i)` says whether to create the file and gives its TagDump. A file it
    // declines is still listed with its TagDump, so the planner meets a listed path with no file
    // behind it.
    Sources(qsizetype count, const std::function<std::pair<bool, QString>(int)> &make)
    {
        for (int i = 0; i < int(count); ++i) {
            const QString path = folder.path() + QStringLiteral("/%1.jpg").arg(i);
            const auto [create, tagDump] = make(i);
            if (create)
                RenameFixture::writeFile(path, QByteArray("source ") + QByteArray::number(i));
            // Paths and TagDumps are appended in the same order, so index i of both always
            // describes the same listed file.
            paths << path;
            tagDumps.push_back(tagDump);
        }
    }
    QTemporaryDir folder;
    QStringList paths;
    std::vector<std::optional<QString>> tagDumps;
};

} // namespace

// Each test with a `_data` partner runs once per table row; the rest run once.
class PlanTest : public QObject
{
    Q_OBJECT

private slots:
    void sameDestination_data();
    void sameDestination();
    void failedCopyLeavesItsDestinationFree();
    void failedNumberedCopyLeavesItsNumberFree();
    void namingOptions_data();
    void namingOptions();
    void replaceUnsafe_data();
    void replaceUnsafe();
    void burstKeepsAllInListOrder();
    void storedOptionsReachTheNextPreview();
    void companions_data();
    void companions();
    void companionLinesInThePreview();
    void onlyNewInTheWindow();
    void companionNames_data();
    void companionNames();
    void companionNeverReplacesAListedFile_data();
    void companionNeverReplacesAListedFile();
    void unlistedCompanionIsNeverReplaced_data();
    void unlistedCompanionIsNeverReplaced();
    void companionThatIsALinkIsNotTaken_data();
    void companionThatIsALinkIsNotTaken();
    void earlierCopyIsKnownByItsContent_data();
    void earlierCopyIsKnownByItsContent();
    void earlierCopyOnTheCard_data();
    void earlierCopyOnTheCard();
};

// A numbered copy that fails (the folder is full) leaves its number to the
// next file of the same name.
void PlanTest::failedNumberedCopyLeavesItsNumberFree()
{
    // A 1 MiB tmpfs: the 2 MiB source below cannot fit, so its copy fails while the small ones
    // succeed.
    auto mount = TestMount::tmpfs(QStringLiteral("size=1m"));
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    const QString out = mount->path() + QLatin1Char('/');
    QTemporaryDir src;
    QStringList paths;
    // Listed in this order: a small file, the oversized one, then another small file, all with the
    // same title.
    for (const char *name : {"a.jpg", "big.jpg", "c.jpg"})
        paths << src.path() + QLatin1Char('/') + QLatin1String(name);
    RenameFixture::writeFile(paths[0], "a");
    // 2 << 20 is 2,097,152 bytes, twice the tmpfs size.
    RenameFixture::writeFile(paths[1], QByteArray(2 << 20, 'b'));
    RenameFixture::writeFile(paths[2], "c");
    // The same Title for all three, so every file competes for "x.jpg".
    const std::vector<std::optional<QString>> tagDumps(3, Listing({{"Title", "x"}}));
    const QStringList tags{QStringLiteral("Title")};
    const OutputFolder folder(out);
    const ListedFiles listed(paths);
    const RenameSetup setup{paths, tags, out, folder, listed, NamingOptions(OnCollision::Number)};

    // Planning and copying alternate for each file, so each plan sees what the copies before it
    // actually did, including the failure.
    RenameJob job(setup);
    QStringList planned;
    for (int i = 0; i < 3; ++i) {
        const FilePlan plan = job.plan(i, tagDumps[size_t(i)]);
        planned << plan.newName;
        job.carryOut(i, plan);
    }
    // Trace: a takes x.jpg; big is planned as x (2).jpg and fails; c is then planned after the
    // failure and gets x (2).jpg again, since the failed copy left that number free.
    QCOMPARE(planned, (QStringList{"x.jpg", "x (2).jpg", "x (2).jpg"}));
    const RenameOutcomes &outcomes = job.outcomes();
    // outcomes[1] is an optional filled by carryOut; the plan for big ends as a failed copy.
    QCOMPARE(spell(*outcomes[1]), QStringLiteral("failed"));
    QCOMPARE(RenameFixture::readFile(out + QStringLiteral("x.jpg")), QByteArray("a"));
    QCOMPARE(RenameFixture::readFile(out + QStringLiteral("x (2).jpg")), QByteArray("c"));
}

// Each listed source is "<i>.jpg" with its own content and the Title given;
// a Title starting with "!" is listed but its source is missing. The folder
// holds `before` ("name" a file with other content, "dir:name" a folder).
void PlanTest::sameDestination_data()
{
    // `card` picks the exFAT folder, whose names ignore letter case.
    QTest::addColumn<bool>("card");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QStringList>("marks");

    // On the local disk "Canon.jpg" and "canon.jpg" are two names, so neither copy replaces the
    // other and neither is marked.
    QTest::newRow("local: names in other case are two files")
        << false << QStringList{} << QStringList{"Canon", "canon"} << QStringList{"copy", "copy"}
        << QStringList{"-", "-"};
    // On the card the two names are one: the second copy replaces the first ("earlier 0") and both
    // lines are marked as sharing a destination.
    QTest::newRow("card: names in other case are one file")
        << true << QStringList{} << QStringList{"Canon", "canon"}
        << QStringList{"copy", "earlier 0"} << QStringList{"shared", "shared"};
    // Trace: files 0, 2 and 3 all make x.jpg; 2 replaces 0's copy and 3 replaces 2's, while y's
    // file is alone and unmarked.
    QTest::newRow("three files, one name: each replaces the copy just before it")
        << false << QStringList{} << QStringList{"x", "y", "x", "x"}
        << QStringList{"copy", "copy", "earlier 0", "earlier 2"}
        << QStringList{"shared", "-", "shared", "shared"};
    // The foreign x.jpg is replaced by the first copy only; the second then replaces that copy,
    // not the foreign file again.
    QTest::newRow("a file there before is replaced once, then the earlier copy")
        << false << QStringList{"x.jpg"} << QStringList{"x", "x"}
        << QStringList{"existing", "earlier 0"} << QStringList{"shared", "shared"};
    QTest::newRow("card: a file there before in other case is replaced")
        << true << QStringList{"X.JPG"} << QStringList{"x"} << QStringList{"existing"}
        << QStringList{"replaces"};
    QTest::newRow("local: a file there before in other case is another file")
        << false << QStringList{"X.JPG"} << QStringList{"x"} << QStringList{"copy"}
        << QStringList{"-"};
    // The first source is listed but absent, so its plan is refused as unusable and the second
    // file gets x.jpg as a plain copy.
    QTest::newRow("a refused file does not take its destination")
        << false << QStringList{} << QStringList{"!x", "x"} << QStringList{"source", "copy"}
        << QStringList{"not copied", "-"};
    // On the card the folder "X.jpg" is the destination of both "x.jpg" and "X.jpg", so both
    // copies are refused.
    QTest::newRow("card: a folder in other case is in the way of every copy")
        << true << QStringList{"dir:X.jpg"} << QStringList{"x", "X"}
        << QStringList{"folder", "folder"} << QStringList{"not copied", "not copied"};
}

// The same row is checked three ways: the plan for the whole list, the preview marks, and what a
// job doing one file at a time records.
void PlanTest::sameDestination()
{
    QFETCH(bool, card);
    QFETCH(QStringList, before);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, marks);
    const Folder out(card);
    // An empty path means the card could not be mounted; the row is skipped rather than failed.
    if (out.path.isEmpty())
        QSKIP(qPrintable(out.skipReason()));
    plantBefore(out.path, before);
    // A title starting with "!" makes a listed source that is never created; the "!" is stripped
    // from the title it is given.
    const Sources sources(titles.size(), [&](int i) {
        // "!": a listed source that is not there.
        const bool gone = titles[i].startsWith(QLatin1Char('!'));
        return std::pair{!gone, Listing({{"Title", qPrintable(titles[i].mid(gone ? 1 : 0))}})};
    });
    const QStringList &paths = sources.paths;
    const auto &tagDumps = sources.tagDumps;
    const QStringList tags{QStringLiteral("Title")};
    const OutputFolder folder(out.path);
    // The job and the plan both need an open folder; the check shows the folder's own error when
    // it is not.
    QVERIFY2(folder.isOpen(), qPrintable(folder.error()));
    const ListedFiles listed(paths);
    // No NamingOptions are given, so their defaults apply; the rows expect a later file to replace
    // an earlier one's copy.
    const RenameSetup setup{paths, tags, out.path, folder, listed};

    // Every file is planned against the folder as it is before any copy is made.
    const std::vector<FilePlan> plans = PlanRename(setup, tagDumps);
    // The rows expect one preview line per listed file, in list order.
    const std::vector<PreviewLine> lines = PreviewLinesOf(paths, plans);

    QStringList gotOutcomes;
    for (const FilePlan &plan : plans)
        gotOutcomes << spell(plan);
    QCOMPARE(gotOutcomes, outcomes);
    QStringList gotMarks;
    for (const PreviewLine &line : lines)
        gotMarks << spell(line.mark);
    QCOMPARE(gotMarks, marks);

    // The job, on the same folder, does what the plan said.
    RenameJob job(setup);
    // The job plans each file again just before copying it, after the copies before it are done.
    for (int i = 0; i < int(paths.size()); ++i)
        job.carryOut(i, job.plan(i, tagDumps[size_t(i)]));
    QStringList done;
    // An empty outcome means carryOut was never reached for that index; it is spelled so the
    // comparison shows it.
    for (const auto &outcome : job.outcomes())
        done << (outcome ? spell(*outcome) : QStringLiteral("not reached"));
    // The job must end with the very outcomes the up-front plan foresaw.
    QCOMPARE(done, outcomes);
}

// A copy that fails (the card is full) leaves the destination to the next
// file of that name, which then neither replaces an earlier copy in the report
// nor is marked as doing so.
void PlanTest::failedCopyLeavesItsDestinationFree()
{
    // A 1 MiB tmpfs, so the 2 MiB first file cannot be copied.
    auto mount = TestMount::tmpfs(QStringLiteral("size=1m"));
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    const QString out = mount->path() + QLatin1Char('/');
    QTemporaryDir src;
    const QStringList paths{src.path() + QStringLiteral("/big.jpg"),
                            src.path() + QStringLiteral("/small.jpg")};
    // 2 << 20 bytes is 2 MiB, above the folder's 1 MiB.
    RenameFixture::writeFile(paths[0], QByteArray(2 << 20, 'b'));
    RenameFixture::writeFile(paths[1], "s");
    const std::vector<std::optional<QString>> tagDumps(2, Listing({{"Title", "x"}}));
    const QStringList tags{QStringLiteral("Title")};
    const OutputFolder folder(out);
    const ListedFiles listed(paths);
    const RenameSetup setup{paths, tags, out, folder, listed};
    // Planned up front, before any copy, the small file is expected to replace the big file's
    // copy.
    QCOMPARE(spell(PlanRename(setup, tagDumps)[1]), QStringLiteral("earlier 0"));

    // Run one by one, the big copy fails first, so the small file's plan no longer finds an
    // earlier copy at x.jpg.
    RenameJob job(setup);
    for (int i = 0; i < 2; ++i)
        job.carryOut(i, job.plan(i, tagDumps[size_t(i)]));

    const RenameOutcomes &outcomes = job.outcomes();
    QCOMPARE(spell(*outcomes[0]), QStringLiteral("failed"));
    // A failed copy keeps the reason, and the report below must show that same text.
    QVERIFY(!outcomes[0]->reason.isEmpty());
    QCOMPARE(spell(*outcomes[1]), QStringLiteral("copy"));
    QCOMPARE(RenameFixture::readFile(out + QStringLiteral("x.jpg")), QByteArray("s"));
    // An empty string is passed as the sync failure, so only the file outcomes shape the report.
    const RenameReport report = ReportOf(paths, outcomes, QString());
    QCOMPARE(report.notCopied.size(), size_t(1));
    QCOMPARE(report.notCopied[0].path, paths[0]);
    QCOMPARE(report.notCopied[0].reason, outcomes[0]->reason);
    // No replacement is reported: the only copy made replaced nothing, neither an earlier copy nor
    // a file that was there before.
    QVERIFY(report.replaced.empty());
    QVERIFY(report.existingReplaced.empty());
    // copiedAll() is false because one listed file is in notCopied.
    QVERIFY(!report.copiedAll());
}

// Each listed source is "<i>.jpg" with its own content and the Title given
// ("-": no Title at all). The folder holds `before` as above. `names` is each
// file's copy, or "!" and why it is not copied.
void PlanTest::namingOptions_data()
{
    // `onCollision` and `whenMissing` are the spellings that OnCollisionOf and WhenMissingOf turn
    // into options.
    QTest::addColumn<bool>("card");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QString>("whenMissing");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("number: one name three times")
        << false << QStringList{} << QStringList{"x", "x", "x"} << "number"
        << "dot" << QStringList{"x.jpg", "x (2).jpg", "x (3).jpg"};
    // Trace: x.jpg and x (2).jpg are foreign files, so the two copies go to x (3).jpg and x
    // (4).jpg.
    QTest::newRow("number: past files already in the folder")
        << false << QStringList{"x.jpg", "x (2).jpg"} << QStringList{"x", "x"} << "number"
        << "dot" << QStringList{"x (3).jpg", "x (4).jpg"};
    // File 1's own title "x (2)" takes x (2).jpg as a plain name, so file 2 is numbered past it to
    // x (3).jpg.
    QTest::newRow("number: past a name another copy of the job took")
        << false << QStringList{} << QStringList{"x", "x (2)", "x"} << "number"
        << "dot" << QStringList{"x.jpg", "x (2).jpg", "x (3).jpg"};
    // A folder named x.jpg blocks the plain name just as a file does, so the copy becomes x
    // (2).jpg.
    QTest::newRow("number: past a folder in the way")
        << false << QStringList{"dir:x.jpg"} << QStringList{"x"} << "number"
        << "dot" << QStringList{"x (2).jpg"};
    QTest::newRow("number, local: names in other case are two files")
        << false << QStringList{} << QStringList{"x", "X"} << "number"
        << "dot" << QStringList{"x.jpg", "X.jpg"};
    // On the card the foreign X.JPG takes x.jpg for both files: "x" becomes x (2).jpg and "X" is
    // numbered past that to X (3).jpg.
    QTest::newRow("number, card: other case is the same name, in the folder and in the job")
        << true << QStringList{"X.JPG"} << QStringList{"x", "X"} << "number"
        << "dot" << QStringList{"x (2).jpg", "X (3).jpg"};
    // Trace: the first file gets the free x.jpg; (2) is taken, so the second gets (3); (4) is
    // taken, so the third gets (5); the fourth gets (6).
    QTest::newRow("number: past files in the folder at (2) and (4)")
        << false << QStringList{"x (2).jpg", "x (4).jpg"} << QStringList{"x", "x", "x", "x"}
        << "number"
        << "dot" << QStringList{"x.jpg", "x (3).jpg", "x (5).jpg", "x (6).jpg"};
    // x (2).jpg holds file 1's bytes and time, so only file 1 may reuse it; file 0 is numbered
    // past both planted files to (3) and file 2 to (4).
    QTest::newRow("number: a file's own earlier copy is free for it alone")
        << false << QStringList{"x.jpg", "copy1:x (2).jpg"} << QStringList{"x", "x", "x"}
        << "number"
        << "dot" << QStringList{"x (3).jpg", "x (2).jpg", "x (4).jpg"};
    // The missing source and the file without a Title are both refused, and neither uses up a
    // number, so the last file gets x (2).jpg.
    QTest::newRow("number: a file not copied in between takes no number")
        << false << QStringList{} << QStringList{"x", "!x", "-", "x"} << "number"
        << "skip" << QStringList{"x.jpg", "!source", "!missing", "x (2).jpg"};
    // On the card x (2).JPG already holds the name x (2).jpg, so after x.jpg the numbers jump to
    // (3) and (4).
    QTest::newRow("number, card: (2).JPG in the folder is the name (2).jpg")
        << true << QStringList{"x (2).JPG"} << QStringList{"x", "X", "x"} << "number"
        << "dot" << QStringList{"x.jpg", "X (3).jpg", "x (4).jpg"};
    // "X (2)" is a plain name of its own; on the card it also holds "x (2).jpg", so the later
    // files go to (3) and (4).
    QTest::newRow("number, card: a copy's own name is a numbered name in other case")
        << true << QStringList{} << QStringList{"x", "X (2)", "x", "X"} << "number"
        << "dot" << QStringList{"x.jpg", "X (2).jpg", "x (3).jpg", "X (4).jpg"};
    // With skip, the second "x" loses to the first copy and "y" loses to the foreign y.jpg; both
    // are refused as taken.
    QTest::newRow("skip: the later file and the file in the folder win nothing")
        << false << QStringList{"y.jpg"} << QStringList{"x", "x", "y"} << "skip"
        << "dot" << QStringList{"x.jpg", "!taken", "!taken"};
    QTest::newRow("skip, card: other case is the same name")
        << true << QStringList{} << QStringList{"x", "X"} << "skip"
        << "dot" << QStringList{"x.jpg", "!taken"};
    // With "dot" a file with no Title is named by "." and its extension alone.
    QTest::newRow("missing, dot: \".\" and the extension")
        << false << QStringList{} << QStringList{"-", "x"} << "replace"
        << "dot" << QStringList{".jpg", "x.jpg"};
    // With "original" a file with no Title keeps its source's own name, here 0.jpg.
    QTest::newRow("missing, original: the source's name")
        << false << QStringList{} << QStringList{"-", "x"} << "replace"
        << "original" << QStringList{"0.jpg", "x.jpg"};
    QTest::newRow("missing, skip: not copied")
        << false << QStringList{} << QStringList{"-", "x"} << "replace"
        << "skip" << QStringList{"!missing", "x.jpg"};
    // An empty Title counts as present, so "skip" for missing tags does not apply and the name is
    // "." with the extension.
    QTest::newRow("an empty Title is a tag the file has")
        << false << QStringList{} << QStringList{""} << "replace"
        << "skip" << QStringList{".jpg"};
    // File 0 keeps its own name 0.jpg; file 1's title "0" composes the same name and, numbered,
    // becomes 0 (2).jpg.
    QTest::newRow("missing, original, then numbered against a composed name")
        << false << QStringList{} << QStringList{"-", "0"} << "number"
        << "original" << QStringList{"0.jpg", "0 (2).jpg"};
}

// Checks the planned names, the preview, the job's copies and their contents, and then that
// planning the same list again finds the same names.
void PlanTest::namingOptions()
{
    QFETCH(bool, card);
    QFETCH(QStringList, before);
    QFETCH(QStringList, titles);
    QFETCH(QString, onCollision);
    QFETCH(QString, whenMissing);
    QFETCH(QStringList, names);
    const Folder out(card);
    if (out.path.isEmpty())
        QSKIP(qPrintable(out.skipReason()));
    // "-" gives a TagDump holding only Model, so the selected Title is missing for that file.
    const Sources sources(titles.size(), [&](int i) {
        // "-": a file with none of the selected tags; "!x": titled x, never made.
        const bool missing = titles[i].startsWith(QLatin1Char('!'));
        // The "!" is stripped, so a missing source still carries the title it would have had.
        const QString title = missing ? titles[i].mid(1) : titles[i];
        return std::pair{!missing, title == QLatin1String("-")
                                       ? Listing({{"Model", "M"}})
                                       : Listing({{"Title", qPrintable(title)}})};
    });
    // Planted after the sources exist, because a "copyN:" entry reads source N's bytes and time.
    plantBefore(out.path, before, sources.paths);
    const QStringList &paths = sources.paths;
    const auto &tagDumps = sources.tagDumps;
    const QStringList tags{QStringLiteral("Title")};
    const OutputFolder folder(out.path);
    QVERIFY2(folder.isOpen(), qPrintable(folder.error()));
    const ListedFiles listed(paths);
    NamingOptions options;
    // Both results are dereferenced unchecked, so every row must use a spelling these functions
    // accept.
    options.onCollision = *OnCollisionOf(onCollision);
    options.whenMissing = *WhenMissingOf(whenMissing);
    const RenameSetup setup{paths, tags, out.path, folder, listed, options};

    // A copying plan shows its new name; a refusal shows "!" and a word: "taken", "missing", or
    // the word spell gives.
    auto spellNames = [](const std::vector<FilePlan> &plans) {
        QStringList got;
        for (const FilePlan &plan : plans)
            got << (plan.copies()                              ? plan.newName
                    : plan.outcome == RenameOutcome::NameTaken ? QStringLiteral("!taken")
                    : plan.outcome == RenameOutcome::NoSelectedTag
                        ? QStringLiteral("!missing")
                        : QLatin1Char('!') + spell(plan));
        return got;
    };
    const std::vector<FilePlan> plans = PlanRename(setup, tagDumps);
    QCOMPARE(spellNames(plans), names);
    // Every refusal must carry a reason; on failure the message shows the name it would have had.
    for (const FilePlan &plan : plans)
        QVERIFY2(plan.copies() || !plan.reason.isEmpty(), qPrintable(plan.newName));
    // The preview names the numbered copies.
    const std::vector<PreviewLine> lines = PreviewLinesOf(paths, plans);
    // The preview line of a copying file ends with "/" and its planned name; this relies on one
    // line per listed file, with no companion lines under the default options.
    for (size_t i = 0; i < plans.size(); ++i)
        if (plans[i].copies())
            QVERIFY2(lines[i].text.endsWith(QLatin1Char('/') + plans[i].newName),
                     qPrintable(lines[i].text));

    // The job copies each file to its planned name and lists the rest.
    {
        // The job lives only in this block, so the files are read back below after it has been
        // destroyed.
        RenameJob job(setup);
        for (int i = 0; i < int(paths.size()); ++i)
            job.carryOut(i, job.plan(i, tagDumps[size_t(i)]));
        QStringList done;
        for (const auto &outcome : job.outcomes())
            done << (outcome ? spellNames({*outcome}).constFirst() : QStringLiteral("not reached"));
        QCOMPARE(done, names);
        const RenameReport report = ReportOf(paths, job.outcomes(), QString());
        // The report must list exactly as many files as the table marks with "!".
        QCOMPARE(report.notCopied.size(), size_t(names.filter(QRegularExpression("^!")).size()));
    }
    // Each copied name must hold the bytes of the source with the same index, so numbers went to
    // files in list order.
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].startsWith(QLatin1Char('!')))
            QCOMPARE(RenameFixture::readFile(out.path + names[i]),
                     QByteArray("source ") + QByteArray::number(i));

    // The same list again gets the same names: its earlier copies are free.
    if (options.onCollision != OnCollision::Replace)
        QCOMPARE(spellNames(PlanRename(setup, tagDumps)), names);
}

// The characters a name cannot hold, replaced when a replacement is chosen and
// refused when none is; the planned names are the ones the job writes.
void PlanTest::replaceUnsafe_data()
{
    // `replacement` is what replaces a character a name cannot hold; an empty string turns
    // replacing off, as the "off" rows use it.
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("whenMissing");
    QTest::addColumn<QString>("source"); // the listed file's name
    QTest::addColumn<QString>("title");  // "-": no Title at all
    QTest::addColumn<QString>("name");   // "!unsafe": refused

    // "/" in a tag value is replaced, here by "_".
    QTest::newRow("\"/\" in a value") << false << "_"
                                      << "dot"
                                      << "0.jpg"
                                      << "Phase One A/S"
                                      << "Phase One A_S.jpg";
    // Each "/" is replaced by the chosen "-".
    QTest::newRow("\"/\" from a date format, with another character") << false << "-"
                                                                      << "dot"
                                                                      << "0.jpg"
                                                                      << "2001/02/03"
                                                                      << "2001-02-03.jpg";
    // Trace: a, then \x01 becomes "_", b, then \x1f and \x7f become "__", giving "a_b__" and the
    // extension.
    QTest::newRow("control characters") << false << "_"
                                        << "dot"
                                        << "0.jpg"
                                        << "a\x01"
                                           "b\x1f\x7f"
                                        << "a_b__.jpg";
    // "." itself may be the replacement when the result is still a usable name.
    QTest::newRow("\".\" as the replacement") << false << "."
                                              << "dot"
                                              << "0.jpg"
                                              << "A/S"
                                              << "A.S.jpg";
    // A replacement of two UTF-16 units must be put in whole, not cut in half.
    QTest::newRow("a replacement that is two UTF-16 units")
        << false << QString::fromUtf8("\xf0\x9f\x93\xb7") << "dot"
        << "0.jpg"
        << "A/S" << QString::fromUtf8("A\xf0\x9f\x93\xb7S.jpg");
    // The local folder takes these characters, so they stay as they are.
    QTest::newRow("local: what a card refuses is kept") << false << "_"
                                                        << "dot"
                                                        << "0.jpg"
                                                        << "a?b*c<d>e|f\"g\\h"
                                                        << "a?b*c<d>e|f\"g\\h.jpg";
    QTest::newRow("card: what a card refuses is replaced") << true << "_"
                                                           << "dot"
                                                           << "0.jpg"
                                                           << "a?b*c<d>e|f\"g\\h/i"
                                                           << "a_b_c_d_e_f_g_h_i.jpg";
    // With "original" the source's own name is used, and on the card its ":" and "?" are replaced
    // too.
    QTest::newRow("card: \":\" in a source's own name is replaced") << true << "_"
                                                                    << "original"
                                                                    << "a:b?.jpg"
                                                                    << "-"
                                                                    << "a_b_.jpg";
    QTest::newRow("local: \":\" in a source's own name is kept") << false << "_"
                                                                 << "original"
                                                                 << "a:b?.jpg"
                                                                 << "-"
                                                                 << "a:b?.jpg";
    // The replacement "?" is itself refused by the card, so the name is still unsafe.
    QTest::newRow("card: a replacement the card refuses is still refused") << true << "?"
                                                                           << "dot"
                                                                           << "0.jpg"
                                                                           << "A/S"
                                                                           << "!unsafe";
    // Trace: the title "/" becomes "."; the source "0" has no extension, so the name is "." and
    // "." again, "..", which is refused.
    QTest::newRow("a name that becomes \"..\" is refused") << false << "."
                                                           << "dot"
                                                           << "0"
                                                           << "/"
                                                           << "!unsafe";
    // With replacing off, "/" cannot be put into a name, so the file is refused.
    QTest::newRow("off: \"/\" refused") << false << ""
                                        << "dot"
                                        << "0.jpg"
                                        << "A/S"
                                        << "!unsafe";
    // With replacing off, a control character the local folder takes stays in the name.
    QTest::newRow("off: a control character kept where the folder takes it") << false << ""
                                                                             << "dot"
                                                                             << "0.jpg"
                                                                             << "a\x01"
                                                                                "b"
                                                                             << "a\x01"
                                                                                "b.jpg";
    // With replacing off, the card's refused "?" refuses the file.
    QTest::newRow("off, card: \"?\" refused") << true << ""
                                              << "dot"
                                              << "0.jpg"
                                              << "a?b"
                                              << "!unsafe";
}

// Checks one listed file: the name planned, the preview mark, that the job agrees with the plan,
// and what ends up in the folder.
void PlanTest::replaceUnsafe()
{
    QFETCH(bool, card);
    QFETCH(QString, replacement);
    QFETCH(QString, whenMissing);
    QFETCH(QString, source);
    QFETCH(QString, title);
    QFETCH(QString, name);
    const Folder out(card);
    if (out.path.isEmpty())
        QSKIP(qPrintable(out.skipReason()));
    QTemporaryDir sources;
    const QString path = sources.path() + QLatin1Char('/') + source;
    RenameFixture::writeFile(path, "source 0");
    const QStringList paths{path};
    // "-" gives a TagDump with only Model, so the row's `whenMissing` choice decides the name.
    const std::vector<std::optional<QString>> tagDumps{
        title == QLatin1String("-") ? Listing({{"Model", "M"}})
                                    : Listing({{"Title", title.toUtf8().constData()}})};
    const OutputFolder folder(out.path);
    QVERIFY2(folder.isOpen(), qPrintable(folder.error()));
    const ListedFiles listed(paths);
    // Replace on collision, so only unsafe characters can keep a file from being copied.
    NamingOptions options(OnCollision::Replace, *WhenMissingOf(whenMissing));
    options.replaceUnsafe = replacement;
    const QStringList tags{QStringLiteral("Title")};
    const RenameSetup setup{paths, tags, out.path, folder, listed, options};

    const std::vector<FilePlan> plans = PlanRename(setup, tagDumps);
    QCOMPARE(plans.size(), size_t(1));
    const FilePlan &plan = plans.front();
    // A refused row expects the "unsafe" outcome and a reason the report can show.
    if (name.startsWith(QLatin1Char('!'))) {
        QCOMPARE(QLatin1Char('!') + spell(plan), name);
        QVERIFY(!plan.reason.isEmpty());
    } else {
        QVERIFY2(plan.copies(), qPrintable(plan.reason));
        QCOMPARE(plan.newName, name);
        // The destination is the folder's path, with its trailing slash, followed by the new name.
        QCOMPARE(plan.destination, out.path + name);
        // A name made safe by replacing is shown without a mark: it is an ordinary copy.
        QCOMPARE(spell(PreviewLinesOf(paths, plans).front().mark), QStringLiteral("-"));
    }

    {
        // The job plans the one file again and must reach the same name and the same
        // copy-or-refuse decision.
        RenameJob job(setup);
        job.carryOut(0, job.plan(0, tagDumps[0]));
        const std::optional<FilePlan> done = job.outcomes().front();
        QVERIFY(done);
        QCOMPARE(done->newName, plan.newName);
        QCOMPARE(done->copies(), plan.copies());
    }
    // Hidden and system entries are listed too, so a name starting with a dot or holding control
    // characters is not missed.
    const QStringList written = QDir(out.path).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (name.startsWith(QLatin1Char('!'))) {
        // A refused file leaves the folder empty.
        QCOMPARE(written, QStringList());
    } else {
        QCOMPARE(written, QStringList{name});
        QCOMPARE(RenameFixture::readFile(out.path + name), QByteArray("source 0"));
    }
}

// A burst: five photos taken in one second, the stored choice "number", run
// from the actions as the window runs it.
void PlanTest::burstKeepsAllInListOrder()
{
    // Driven through the window's actions: the stored "number" choice and the selected date tag
    // reach the plan the way they do in the program.
    RenameFixture f;
    f.fake.settings.values.insert(QStringLiteral("OnCollision"), QStringLiteral("number"));
    f.context.selectedTags.setNames({QStringLiteral("Date/Time Original")});
    // Listed out of name order, with each file's own name as its content, so the copies show which
    // file got which number.
    for (const char *name :
         {"IMG_0005.JPG", "IMG_0001.JPG", "IMG_0003.JPG", "IMG_0002.JPG", "IMG_0004.JPG"})
        f.addFile(QString::fromLatin1(name), name,
                  Listing({{"Date/Time Original", "2024:05:01 10:00:00"}}));
    f.actions.RunRename();
    QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done."));
    // All five share one time, so they share one name; the colons of the tag's time become dashes,
    // and the numbers (2) to (5) follow list order.
    const QStringList expected{"2024-05-01 10-00-00.JPG", "2024-05-01 10-00-00 (2).JPG",
                               "2024-05-01 10-00-00 (3).JPG", "2024-05-01 10-00-00 (4).JPG",
                               "2024-05-01 10-00-00 (5).JPG"};
    // outputNames comes back sorted, so the expected names are sorted before the comparison.
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(f.outputNames(), sorted);
    const char *inListOrder[] = {"IMG_0005.JPG", "IMG_0001.JPG", "IMG_0003.JPG", "IMG_0002.JPG",
                                 "IMG_0004.JPG"};
    // The i-th number holds the i-th listed file, not the one first in name order.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(RenameFixture::readFile(f.out() + expected[i]), QByteArray(inListOrder[i]));
}

// A choice stored between two previews shows in the second.
void PlanTest::storedOptionsReachTheNextPreview()
{
    // Three previews: stored defaults, then Number with the original name for missing tags, then
    // the same with "_" as replacement.
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "X"}}));
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Title", "T"}}));
    f.addFile(QStringLiteral("c.jpg"), "C", Listing({{"Model", "A/S"}}));
    f.actions.RunPreview();
    WriteNamingOptions(f.fake.settings, NamingOptions{OnCollision::Number, WhenMissing::Original});
    f.actions.RunPreview();
    NamingOptions replacing{OnCollision::Number, WhenMissing::Original};
    replacing.replaceUnsafe = QStringLiteral("_");
    WriteNamingOptions(f.fake.settings, replacing);
    f.actions.RunPreview();
    QCOMPARE(f.shownPreviews.size(), size_t(3));
    // With the defaults b.jpg, which has no Model, is named "." and its extension; once Original
    // is stored it keeps "b.jpg".
    QCOMPARE(f.shownPreviews[0][1].text, f.src() + QStringLiteral("b.jpg will be renamed to ") +
                                             f.out() + QStringLiteral(".jpg"));
    QCOMPARE(f.shownPreviews[1][1].text, f.src() + QStringLiteral("b.jpg will be renamed to ") +
                                             f.out() + QStringLiteral("b.jpg"));
    // The "/" in c's Model is refused until the stored replacement turns it into "A_S".
    QCOMPARE(f.shownPreviews[0][2].mark, PreviewMark::UnsafeName);
    QCOMPARE(f.shownPreviews[1][2].mark, PreviewMark::UnsafeName);
    QCOMPARE(f.shownPreviews[2][2].mark, PreviewMark::None);
    QCOMPARE(f.shownPreviews[2][2].text, f.src() + QStringLiteral("c.jpg will be renamed to ") +
                                             f.out() + QStringLiteral("A_S.jpg"));
}

// The source folder holds `present`, each file with its own name as content;
// those starting with "*" are listed, in that order, with the Title of
// `titles` ("!": no TagDump). After the job the output folder holds `before`
// (untouched) and `copies`, each "new name=source name"; `notCopied` are the
// source names the final box lists as not copied.
void PlanTest::companions_data()
{
    // `which` is what CompanionsOf turns into the companions option, "sidecars" or "raw".
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QStringList>("notCopied");

    // Only IMG_1's companions follow the photo: IMG_1.CR2 is not taken in sidecar mode, IMG_10.xmp
    // has another base name, and img_1.xmp differs in case on the local disk.
    QTest::newRow("sidecars take the photo's name, the double form stays double")
        << false << "sidecars"
        << "replace" << QStringList{}
        << QStringList{"*IMG_1.JPG", "IMG_1.xmp",  "IMG_1.JPG.xmp", "IMG_1.aae",
                       "IMG_1.CR2",  "IMG_10.xmp", "img_1.xmp"}
        << QStringList{"a"}
        << QStringList{"a.JPG=IMG_1.JPG", "a.JPG.xmp=IMG_1.JPG.xmp", "a.aae=IMG_1.aae",
                       "a.xmp=IMG_1.xmp"}
        << QStringList{};
    // In raw mode the RAW file comes along too, and the upper-case XMP is found.
    QTest::newRow("raw: an upper-case sidecar and the RAW file too")
        << false << "raw"
        << "replace" << QStringList{} << QStringList{"*IMG_1.JPG", "IMG_1.XMP", "IMG_1.CR2"}
        << QStringList{"a"} << QStringList{"a.CR2=IMG_1.CR2", "a.JPG=IMG_1.JPG", "a.XMP=IMG_1.XMP"}
        << QStringList{};
    // A sidecar listed before its photo is still named after the photo, "a", not after its own
    // title "x".
    QTest::newRow("a listed sidecar follows its photo, listed after it")
        << false << "sidecars"
        << "replace" << QStringList{} << QStringList{"*IMG_1.xmp", "*IMG_1.JPG"}
        << QStringList{"x", "a"} << QStringList{"a.JPG=IMG_1.JPG", "a.xmp=IMG_1.xmp"}
        << QStringList{};
    QTest::newRow("raw: a listed RAW file follows its photo")
        << false << "raw"
        << "replace" << QStringList{} << QStringList{"*IMG_1.CR2", "*IMG_1.JPG", "IMG_1.xmp"}
        << QStringList{"r", "a"}
        << QStringList{"a.CR2=IMG_1.CR2", "a.JPG=IMG_1.JPG", "a.xmp=IMG_1.xmp"} << QStringList{};
    // In sidecar mode a listed RAW file is its own photo; being listed first, it takes IMG_1.xmp
    // as its companion.
    QTest::newRow("sidecars: a listed RAW file is a photo of its own, the first takes the xmp")
        << false << "sidecars"
        << "replace" << QStringList{} << QStringList{"*IMG_1.CR2", "*IMG_1.JPG", "IMG_1.xmp"}
        << QStringList{"r", "a"}
        << QStringList{"a.JPG=IMG_1.JPG", "r.CR2=IMG_1.CR2", "r.xmp=IMG_1.xmp"} << QStringList{};
    QTest::newRow("a sidecar listed alone keeps a name of its own")
        << false << "sidecars"
        << "replace" << QStringList{} << QStringList{"*IMG_1.xmp"} << QStringList{"x"}
        << QStringList{"x.xmp=IMG_1.xmp"} << QStringList{};
    // IMG_1's title "../a" is unsafe, so neither it nor its sidecar is copied; IMG_2 has no
    // TagDump, and its listed sidecar follows it into the report.
    QTest::newRow("the companions of a photo with an unsafe name are not copied")
        << false << "sidecars"
        << "replace" << QStringList{}
        << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "*IMG_2.JPG", "*IMG_2.xmp"}
        << QStringList{"../a", "!", "y"} << QStringList{}
        << QStringList{"IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG", "IMG_2.xmp"};
    // a.xmp is a foreign file, so the photo and both companions move together to " (2)".
    QTest::newRow("number: the photo and its companions take one number")
        << false << "sidecars"
        << "number" << QStringList{"a.xmp"} << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "IMG_1.aae"}
        << QStringList{"a"}
        << QStringList{"a (2).JPG=IMG_1.JPG", "a (2).aae=IMG_1.aae", "a (2).xmp=IMG_1.xmp"}
        << QStringList{};
    QTest::newRow("number: two photos of one name keep their pairs")
        << false << "sidecars"
        << "number" << QStringList{}
        << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "*IMG_2.JPG", "IMG_2.xmp"}
        << QStringList{"a", "a"}
        << QStringList{"a (2).JPG=IMG_2.JPG", "a (2).xmp=IMG_2.xmp", "a.JPG=IMG_1.JPG",
                       "a.xmp=IMG_1.xmp"}
        << QStringList{};
    // The listed a.xmp, titled "a", finds a.xmp taken by IMG_1's sidecar and becomes a (2).xmp.
    QTest::newRow("number: a photo numbered past a name only a companion had")
        << false << "sidecars"
        << "number" << QStringList{} << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "*a.xmp"}
        << QStringList{"a", "a"}
        << QStringList{"a (2).xmp=a.xmp", "a.JPG=IMG_1.JPG", "a.xmp=IMG_1.xmp"} << QStringList{};
    // a (2).xmp is foreign, so IMG_2 and its sidecar need a number free for both and go to (3);
    // IMG_3, with no companion, still takes (2).
    QTest::newRow("number: a companion's name taken moves its pair past a number a photo "
                  "alone takes")
        << false << "sidecars"
        << "number" << QStringList{"a (2).xmp"}
        << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "*IMG_2.JPG", "IMG_2.xmp", "*IMG_3.JPG"}
        << QStringList{"a", "a", "a"}
        << QStringList{"a (2).JPG=IMG_3.JPG", "a (3).JPG=IMG_2.JPG", "a (3).xmp=IMG_2.xmp",
                       "a.JPG=IMG_1.JPG", "a.xmp=IMG_1.xmp"}
        << QStringList{};
    QTest::newRow("replace: the later photo's companion replaces the earlier one's")
        << false << "sidecars"
        << "replace" << QStringList{}
        << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "*IMG_2.JPG", "IMG_2.xmp"}
        << QStringList{"a", "a"} << QStringList{"a.JPG=IMG_2.JPG", "a.xmp=IMG_2.xmp"}
        << QStringList{};
    // With skip the photo is copied but its sidecar, whose name is taken, is reported as not
    // copied.
    QTest::newRow("skip: a companion whose name is taken stays behind")
        << false << "sidecars"
        << "skip" << QStringList{"a.xmp"} << QStringList{"*IMG_1.JPG", "IMG_1.xmp"}
        << QStringList{"a"} << QStringList{"a.JPG=IMG_1.JPG"} << QStringList{"IMG_1.xmp"};
    // On the card IMG_1.xmp and IMG_1.XMP would both be a.xmp; one becomes a.XMP and the other is
    // reported as not copied.
    QTest::newRow("card: two sidecars that differ in case only are one name")
        << true << "sidecars"
        << "replace" << QStringList{} << QStringList{"*IMG_1.JPG", "IMG_1.xmp", "IMG_1.XMP"}
        << QStringList{"a"} << QStringList{"a.JPG=IMG_1.JPG", "a.XMP=IMG_1.XMP"}
        << QStringList{"IMG_1.xmp"};
    // On the card the foreign A.XMP takes a.xmp, so the photo and its sidecar move to " (2)".
    QTest::newRow("card, number: a companion's name in other case is taken")
        << true << "sidecars"
        << "number" << QStringList{"A.XMP"} << QStringList{"*IMG_1.JPG", "IMG_1.xmp"}
        << QStringList{"a"} << QStringList{"a (2).JPG=IMG_1.JPG", "a (2).xmp=IMG_1.xmp"}
        << QStringList{};
}

void PlanTest::companions()
{
    QFETCH(bool, card);
    QFETCH(QString, which);
    QFETCH(QString, onCollision);
    QFETCH(QStringList, before);
    QFETCH(QStringList, present);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, notCopied);
    const Folder out(card);
    if (out.path.isEmpty())
        QSKIP(qPrintable(out.skipReason()));
    plantBefore(out.path, before);
    QTemporaryDir src;
    QStringList paths;
    std::vector<std::optional<QString>> tagDumps;
    // Every entry is written with its own name as content; only "*" entries are listed, and titles
    // are taken in listing order.
    for (const QString &entry : present) {
        const QString name = entry.startsWith(QLatin1Char('*')) ? entry.mid(1) : entry;
        const QString path = src.path() + QLatin1Char('/') + name;
        RenameFixture::writeFile(path, name.toUtf8());
        if (!entry.startsWith(QLatin1Char('*')))
            continue;
        // `paths.size()` is the number listed so far, which indexes the next title.
        const QString title = titles[paths.size()];
        paths << path;
        // "!" gives the listed file no TagDump at all.
        tagDumps.push_back(title == QLatin1String("!")
                               ? std::nullopt
                               : std::optional(Listing({{"Title", qPrintable(title)}})));
    }
    const QStringList tags{QStringLiteral("Title")};
    const OutputFolder folder(out.path);
    QVERIFY2(folder.isOpen(), qPrintable(folder.error()));
    const ListedFiles listed(paths);
    NamingOptions options(*OnCollisionOf(onCollision));
    options.companions = *CompanionsOf(which);
    const RenameSetup setup{paths, tags, out.path, folder, listed, options};

    // The report is taken inside the block, while the job and its outcomes still exist.
    RenameReport report;
    {
        RenameJob job(setup);
        for (int i = 0; i < int(paths.size()); ++i)
            job.carryOut(i, job.plan(i, tagDumps[size_t(i)]));
        report = ReportOf(paths, job.outcomes(), QString());
    }
    QStringList made;
    const QDir outDir(out.path);
    // Files planted before the run are left out, so `made` holds only what the job wrote.
    for (const QString &name : outDir.entryList(QDir::Files, QDir::Name))
        if (!before.contains(name))
            made << name + QLatin1Char('=') +
                        QString::fromUtf8(RenameFixture::readFile(out.path + name));
    made.sort();
    copies.sort();
    QCOMPARE(made, copies);
    for (const QString &name : before)
        QCOMPARE(RenameFixture::readFile(out.path + name), QByteArray("there before"));
    QStringList reported;
    // The report lists full paths; only their file names are compared.
    for (const RenameReport::Entry &entry : report.notCopied)
        reported << FileNamePart(entry.path);
    reported.sort();
    QCOMPARE(reported, notCopied);
    // The preview plans the same names the job made.
    QStringList previewed;
    // Lines of files that are not copied are dropped; each kept line yields "new name=source name"
    // from its text: the part after the last "/" and the source path before " will be".
    for (const PreviewLine &line : PreviewLinesOf(paths, PlanRename(setup, tagDumps)))
        if (line.mark != PreviewMark::NotCopied && line.mark != PreviewMark::UnsafeName &&
            line.mark != PreviewMark::ListedSource)
            previewed << line.text.section(QLatin1Char('/'), -1) + QLatin1Char('=') +
                             FileNamePart(line.text.section(QStringLiteral(" will be"), 0, 0));
    previewed.sort();
    // (A copy a later one replaces has a line too.)
    if (!QByteArray(QTest::currentDataTag()).startsWith("replace:"))
        QCOMPARE(previewed, copies);
}

// The preview: a companion's line, indented, below its photo's, also for a
// listed companion listed before it; a refused photo's companion is not copied.
void PlanTest::companionLinesInThePreview()
{
    // The stored "sidecars" choice reaches the preview through the settings; IMG_1.xmp is listed
    // before its photo.
    RenameFixture f;
    f.fake.settings.values.insert(QStringLiteral("Companions"), QStringLiteral("sidecars"));
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    f.addFile(QStringLiteral("IMG_1.xmp"), "x", Listing({{"Title", "x"}}));
    f.addFile(QStringLiteral("IMG_1.JPG"), "j", Listing({{"Title", "a"}}));
    f.addFile(QStringLiteral("IMG_2.JPG"), "k", std::nullopt);
    // IMG_2.aae is not listed; it is found as IMG_2.JPG's companion.
    RenameFixture::writeFile(f.src() + QStringLiteral("IMG_2.aae"), "e");
    f.actions.RunPreview();
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    QStringList texts;
    for (const PreviewLine &line : f.shownPreviews[0])
        texts << line.text;
    // The listed sidecar moves below its photo, indented; IMG_2.JPG has no TagDump, and its
    // companion's line says its photo is not copied.
    QCOMPARE(texts, (QStringList{
                        f.src() + "IMG_1.JPG will be renamed to " + f.out() + "a.JPG",
                        "    " + f.src() + "IMG_1.xmp will be renamed to " + f.out() + "a.xmp",
                        f.src() + "IMG_2.JPG could not read the EXIF tags and rename file.",
                        "    " + f.src() + "IMG_2.aae goes with its photo, which is not copied.",
                    }));
    // The fourth line, IMG_2.aae, carries the NotCopied mark.
    QCOMPARE(f.shownPreviews[0][3].mark, PreviewMark::NotCopied);

    f.actions.RunRename();
    QCOMPARE(f.outputNames(), (QStringList{"a.JPG", "a.xmp"}));
    const QString box = FinalBoxText(f.fake.messageBox);
    // The two not copied are IMG_2.JPG and its companion; the companion's reason names its photo.
    QVERIFY2(box.contains(QStringLiteral("2 files were not copied")), qPrintable(box));
    QVERIFY2(box.contains(f.src() + QStringLiteral("IMG_2.aae: its photo ")), qPrintable(box));
}

// With "Skip files already in the output folder", the preview says where a
// file's content already is, the run copies only the new file, and the final
// box lists the others apart from the failures.
void PlanTest::onlyNewInTheWindow()
{
    // With "OnlyNew" stored, a file whose content is already somewhere in the output folder, even
    // in a subfolder, is not copied again.
    RenameFixture f;
    f.fake.settings.values.insert(QStringLiteral("OnlyNew"), QStringLiteral("true"));
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // old.jpg in the subfolder holds "same", the very content of a.jpg.
    QVERIFY(QDir(f.out()).mkpath(QStringLiteral("2024")));
    RenameFixture::writeFile(f.out() + QStringLiteral("2024/old.jpg"), "same");
    const QString a = f.addFile(QStringLiteral("a.jpg"), "same", Listing({{"Title", "a"}}));
    const QString b = f.addFile(QStringLiteral("b.jpg"), "new!", Listing({{"Title", "b"}}));
    const QString c = f.addFile(QStringLiteral("c.jpg"), "new!", Listing({{"Title", "c"}}));
    f.actions.RunPreview();
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    QStringList texts;
    QStringList marks;
    for (const PreviewLine &line : f.shownPreviews[0]) {
        texts << line.text;
        marks << spell(line.mark);
    }
    // a's content is already in 2024/old.jpg; c has the same content as b, which this run copies,
    // so only b is new.
    QCOMPARE(marks, (QStringList{"already there", "-", "already there"}));
    QCOMPARE(texts, (QStringList{a + " is already there: 2024/old.jpg",
                                 b + " will be renamed to " + f.out() + "b.jpg",
                                 c + " has the same content as " + b}));
    // The summary counts the three listed files as one copied and two already there.
    QCOMPARE(f.shownSummaries.value(0), QStringLiteral("3 files: 1 copied, 2 already there"));

    f.actions.RunRename();
    QCOMPARE(f.outputNames(), QStringList{"b.jpg"});
    const QString box = FinalBoxText(f.fake.messageBox);
    QVERIFY2(box.contains(QStringLiteral("2 files were already in the output folder:\n") + a),
             qPrintable(box));
    // Files already there are listed apart and never counted as not copied.
    QVERIFY2(!box.contains(QStringLiteral("not copied")), qPrintable(box));
}

// A companion's name from its photo's new name, whatever that name became.
void PlanTest::companionNames_data()
{
    // Each row gives the photo's new name and both source paths; CompanionName must derive the
    // companion's new name from them.
    QTest::addColumn<QString>("photoNewName");
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("companion");
    QTest::addColumn<QString>("name");
    QTest::newRow("own extension") << "a.JPG"
                                   << "/s/IMG_1.JPG"
                                   << "/s/IMG_1.XMP"
                                   << "a.XMP";
    QTest::newRow("double form") << "a.JPG"
                                 << "/s/IMG_1.JPG"
                                 << "/s/IMG_1.JPG.xmp"
                                 << "a.JPG.xmp";
    // The number the photo got comes along with its name.
    QTest::newRow("numbered") << "a (2).JPG"
                              << "/s/IMG_1.JPG"
                              << "/s/IMG_1.aae"
                              << "a (2).aae";
    // A photo named "." and its extension gives its companion "." and the companion's own
    // extension.
    QTest::newRow("no tags: dot and extension") << ".JPG"
                                                << "/s/IMG_1.JPG"
                                                << "/s/IMG_1.xmp"
                                                << ".xmp";
    // A photo without extension was named "a."; the companion keeps only "a" and adds ".xmp".
    QTest::newRow("photo without extension") << "a."
                                             << "/s/IMG_1"
                                             << "/s/IMG_1.xmp"
                                             << "a.xmp";
    // The companion is matched to the photo's whole base name "IMG.1", not cut at its first dot.
    QTest::newRow("photo with a dot in its base name") << "a.jpg"
                                                       << "/s/IMG.1.jpg"
                                                       << "/s/IMG.1.xmp"
                                                       << "a.xmp";
}

void PlanTest::companionNames()
{
    QFETCH(QString, photoNewName);
    QFETCH(QString, photo);
    QFETCH(QString, companion);
    QFETCH(QString, name);
    // Pure naming: no files are touched.
    QCOMPARE(CompanionName(photoNewName, photo, companion), name);
}

// A listed file in the output folder has the name a companion would get: it is
// never replaced; with numbering the photo and its companion move on together.
void PlanTest::companionNeverReplacesAListedFile_data()
{
    // `made` is the output folder's file list after the run.
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QStringList>("made");
    // Trace: the photo is copied as a.JPG, its sidecar would be a.xmp, the listed file itself, so
    // it is refused; the listed a.xmp is copied to z.xmp by its own Title.
    QTest::newRow("replace: the companion is not copied")
        << "replace" << QStringList{"a.JPG", "a.xmp", "z.xmp"};
    QTest::newRow("number: both take \" (2)\"")
        << "number" << QStringList{"a (2).JPG", "a (2).xmp", "a.xmp", "z.xmp"};
}

void PlanTest::companionNeverReplacesAListedFile()
{
    QFETCH(QString, onCollision);
    QFETCH(QStringList, made);
    RenameFixture f;
    f.fake.settings.values.insert(QStringLiteral("Companions"), QStringLiteral("sidecars"));
    f.fake.settings.values.insert(QStringLiteral("OnCollision"), onCollision);
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    f.addFile(QStringLiteral("IMG_1.JPG"), "photo", Listing({{"Title", "a"}}));
    RenameFixture::writeFile(f.src() + QStringLiteral("IMG_1.xmp"), "sidecar");
    // A listed file placed in the output folder under the name the sidecar would get.
    const QString listedThere = f.out() + QStringLiteral("a.xmp");
    RenameFixture::writeFile(listedThere, "listed");
    f.list(listedThere, Listing({{"Title", "z"}}));
    f.actions.RunRename();
    QCOMPARE(f.outputNames(), made);
    // Whatever the collision choice, the listed file keeps its content.
    QCOMPARE(RenameFixture::readFile(listedThere), QByteArray("listed"));
    const QString box = FinalBoxText(f.fake.messageBox);
    // Only with replace is the sidecar refused with this reason; with number it moved to a
    // (2).xmp.
    QCOMPARE(box.contains(f.src() + QStringLiteral("IMG_1.xmp: its new name names a listed file")),
             onCollision == QLatin1String("replace"));
}

// The output folder is the photos' own folder. A.jpeg (Model "B") would give its
// sidecar A.xmp the name of B.jpg's sidecar, which the walk did not list: that
// sidecar is as safe as a listed file, found by the folder's letter-case rule.
void PlanTest::unlistedCompanionIsNeverReplaced_data()
{
    // `card` puts the shared folder on the exFAT image, so names ignore letter case.
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QString>("sidecarOfB"); // B.jpg's sidecar, as named in the folder
    QTest::addColumn<QStringList>("after");  // the folder's files after the run
    QTest::addColumn<bool>("refused");       // A.xmp is reported as not copied

    // The folder's files before the run, each "name=content"; the rows add what the run writes.
    const QStringList there{"A.jpeg=photo A", "A.xmp=sidecar A", "B.jpg=photo B"};
    // A.jpeg is copied as B.jpeg, but its sidecar would be B.xmp, B.jpg's own sidecar, so it is
    // refused; B.jpg and its sidecar are copied to Z.jpg and Z.xmp.
    QTest::newRow("replace: the photo is copied, its sidecar is not")
        << false << "replace"
        << "B.xmp"
        << there +
               QStringList{"B.jpeg=photo A", "B.xmp=sidecar B", "Z.jpg=photo B", "Z.xmp=sidecar B"}
        << true;
    // Numbering moves A.jpeg's copy and its sidecar together to B (2), leaving B.xmp alone.
    QTest::newRow("number: the photo and its sidecar move on together")
        << false << "number"
        << "B.xmp"
        << there + QStringList{"B (2).jpeg=photo A", "B (2).xmp=sidecar A", "B.xmp=sidecar B",
                               "Z.jpg=photo B", "Z.xmp=sidecar B"}
        << false;
    // On the card A.xmp's new name B.xmp is the file B.XMP, so it is refused; B.jpg's sidecar is
    // found as B.XMP and copied to Z.XMP.
    QTest::newRow("card: the sidecar in other letter case is the same file")
        << true << "replace"
        << "B.XMP"
        << there +
               QStringList{"B.XMP=sidecar B", "B.jpeg=photo A", "Z.XMP=sidecar B", "Z.jpg=photo B"}
        << true;
    // On the local disk B.xmp is free beside B.XMP, so A.xmp is copied there.
    QTest::newRow("local: a sidecar in other letter case is another name")
        << false << "replace"
        << "B.XMP"
        << there + QStringList{"B.XMP=sidecar B", "B.jpeg=photo A", "B.xmp=sidecar A",
                               "Z.XMP=sidecar B", "Z.jpg=photo B"}
        << false;
}

void PlanTest::unlistedCompanionIsNeverReplaced()
{
    QFETCH(bool, card);
    QFETCH(QString, onCollision);
    QFETCH(QString, sidecarOfB);
    QFETCH(QStringList, after);
    QFETCH(bool, refused);
    RenameFixture f;
    std::unique_ptr<TestMount> mount;
    // The sources and the output are one folder: the local source folder, or the card when `card`
    // is set.
    QString folder = f.src();
    if (card) {
        mount = TestMount::exfat(16);
        if (!mount->ok())
            QSKIP(qPrintable(mount->skipReason()));
        folder = mount->path() + QLatin1Char('/');
    }
    f.context.outputFolder.setText(folder);
    f.fake.settings.values.insert(QStringLiteral("Companions"), QStringLiteral("sidecars"));
    f.fake.settings.values.insert(QStringLiteral("OnCollision"), onCollision);
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    // Only the two photos are listed below; A.xmp and B's sidecar are found as companions.
    for (const auto &[name, content] :
         {std::pair{"A.jpeg", "photo A"}, {"A.xmp", "sidecar A"}, {"B.jpg", "photo B"}})
        RenameFixture::writeFile(folder + QLatin1String(name), content);
    RenameFixture::writeFile(folder + sidecarOfB, "sidecar B");
    f.list(folder + QStringLiteral("A.jpeg"), Listing({{"Model", "B"}}));
    f.list(folder + QStringLiteral("B.jpg"), Listing({{"Model", "Z"}}));

    f.actions.RunRename();

    after.sort();
    QCOMPARE(contentsOf(folder), after);
    const QString box = FinalBoxText(f.fake.messageBox);
    // No file already in the folder may be reported as replaced in any row.
    QVERIFY2(!box.contains(QStringLiteral("in the output folder was replaced")), qPrintable(box));
    QCOMPARE(box.contains(QStringLiteral("1 file was not copied:\n") + folder +
                          QStringLiteral("A.xmp: its new name names the companion of a listed "
                                         "file")),
             refused);
}

// A companion that is a symbolic link is not followed, wherever it leads: its
// line says why, it is not copied and the report lists it.
void PlanTest::companionThatIsALinkIsNotTaken_data()
{
    // `leadsTo` decides where IMG_1.xmp's link points: outside the source folder, to a file beside
    // the photo, or to nothing.
    QTest::addColumn<QString>("leadsTo"); // "outside", "beside" or "nowhere"
    QTest::newRow("a link to a file outside the photo's folder") << "outside";
    QTest::newRow("a link to a file beside the photo") << "beside";
    QTest::newRow("a dangling link") << "nowhere";
}

void PlanTest::companionThatIsALinkIsNotTaken()
{
    QFETCH(QString, leadsTo);
    RenameFixture f;
    f.fake.settings.values.insert(QStringLiteral("Companions"), QStringLiteral("sidecars"));
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    f.addFile(QStringLiteral("IMG_1.JPG"), "photo", Listing({{"Title", "a"}}));
    RenameFixture::writeFile(f.src() + QStringLiteral("IMG_1.aae"), "own sidecar");
    QTemporaryDir elsewhere;
    // The "outside" target sits in a separate temporary folder.
    QString target = elsewhere.path() + QStringLiteral("/secret");
    if (leadsTo == QLatin1String("beside"))
        target = f.src() + QStringLiteral("notes.txt");
    // The "nowhere" target is never created, so the link is left dangling.
    if (leadsTo != QLatin1String("nowhere"))
        RenameFixture::writeFile(target, "not a sidecar");
    const QString link = f.src() + QStringLiteral("IMG_1.xmp");
    // QFile::link makes IMG_1.xmp a symbolic link to the target.
    QVERIFY(QFile::link(target, link));

    f.actions.RunPreview();
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    const auto &lines = f.shownPreviews[0];
    // The link still has its indented line with the name it would get, but it is marked not copied
    // and its tool tip says why.
    QCOMPARE(lines.size(), size_t(3)); // the photo, IMG_1.xmp, IMG_1.aae
    QCOMPARE(lines[1].text, "    " + link + " will be renamed to " + f.out() + "a.xmp");
    QCOMPARE(lines[1].mark, PreviewMark::NotCopied);
    QVERIFY2(lines[1].toolTip.contains(QStringLiteral("symbolic link")),
             qPrintable(lines[1].toolTip));
    // The ordinary sidecar IMG_1.aae is unaffected by the link beside it.
    QCOMPARE(lines[2].mark, PreviewMark::None);

    f.actions.RunRename();
    // Only the photo and its real sidecar reach the output folder; the link's target is never read
    // into a copy.
    QCOMPARE(contentsOf(f.out()), (QStringList{"a.JPG=photo", "a.aae=own sidecar"}));
    const QString box = FinalBoxText(f.fake.messageBox);
    QVERIFY2(box.startsWith(QStringLiteral("Done.\n\n1 file was not copied:\n") + link +
                            QStringLiteral(": it is a symbolic link")),
             qPrintable(box));
}

// A burst of three frames with the same tags, size and time, each of its own
// content. Run 1 copies `first`, run 2 `second` (frame numbers). A file of the
// folder is an earlier copy of a frame only when it holds that frame's bytes.
void PlanTest::earlierCopyIsKnownByItsContent_data()
{
    // `first` and `second` are the frame numbers listed in run 1 and run 2.
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("second");
    QTest::addColumn<QStringList>("after"); // "name=frame", sorted
    // What the final box of run 2 says below "Done." ("" for nothing), up to the
    // first reason.
    QTest::addColumn<QString>("reported");
    // Trace: run 1 makes T.jpg from frame 0 and T (2).jpg from frame 1; in run 2 frame 1 finds its
    // own copy by content, and frame 2 is numbered past both to T (3).jpg.
    QTest::newRow("number: another frame's copy is numbered past, its own is found")
        << "number" << QList<int>{0, 1} << QList<int>{1, 2}
        << QStringList{"T (2).jpg=frame 1", "T (3).jpg=frame 2", "T.jpg=frame 0"} << "";
    // With skip, frame 0's T.jpg is no earlier copy of frames 1 or 2, so both are refused as
    // taken.
    QTest::newRow("skip: another frame's copy takes the name")
        << "skip" << QList<int>{0} << QList<int>{1, 2} << QStringList{"T.jpg=frame 0"}
        << "2 files were not copied:\n%src/frame1.jpg: a file named \"T.jpg\" is already in the "
           "output folder";
    // Frame 0's copy holds other bytes, so frame 1 replacing it is reported as replacing a file
    // already in the folder.
    QTest::newRow("replace: another frame's copy is reported as replaced")
        << "replace" << QList<int>{0} << QList<int>{1} << QStringList{"T.jpg=frame 1"}
        << "1 file that was in the output folder was replaced:\n%out/T.jpg: replaced by the "
           "copy of %src/frame1.jpg";
    // T.jpg holds frame 1's own bytes, so replacing it is not reported.
    QTest::newRow("replace: the frame's own earlier copy is not reported")
        << "replace" << QList<int>{1} << QList<int>{1} << QStringList{"T.jpg=frame 1"} << "";
}

void PlanTest::earlierCopyIsKnownByItsContent()
{
    QFETCH(QString, onCollision);
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, second);
    QFETCH(QStringList, after);
    QFETCH(QString, reported);
    RenameFixture f;
    f.fake.settings.values.insert(QStringLiteral("OnCollision"), onCollision);
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // Every frame gets this one time, fraction included, and all contents are equally long, so
    // only the bytes tell the frames apart.
    const struct timespec second0 {
        1714557600, 250000000
    };
    QStringList frames;
    for (int i = 0; i < 3; ++i) {
        frames << f.src() + QStringLiteral("frame%1.jpg").arg(i);
        RenameFixture::writeFile(frames.back(), QByteArray("frame ") + QByteArray::number(i));
        QVERIFY(setMtime(frames.back(), second0));
        f.reader.tagDumps.insert(frames.back(), Listing({{"Title", "T"}}));
    }
    // Each run lists only the given frames and clears the shown boxes, so FinalBoxText reads the
    // box of that run alone.
    auto run = [&](const QList<int> &which) {
        f.context.files.clear();
        for (int i : which)
            f.context.files << frames[i];
        f.fake.messageBox.shown.clear();
        f.actions.RunRename();
    };
    run(first);
    run(second);

    QCOMPARE(contentsOf(f.out()), after);
    // The trailing "/" is chopped so that "%src/frame1.jpg" yields a single slash.
    QString out = f.out();
    out.chop(1);
    QString src = f.src();
    src.chop(1);
    reported.replace(QStringLiteral("%src"), src).replace(QStringLiteral("%out"), out);
    const QString box = FinalBoxText(f.fake.messageBox);
    if (reported.isEmpty())
        QCOMPARE(box, QStringLiteral("Done."));
    else
        QVERIFY2(box.startsWith(QStringLiteral("Done.\n\n") + reported), qPrintable(box));
}

// On an exFAT card a copy's time is kept to the whole second, so it differs
// from its source's: the copies a run made there are still its earlier copies
// the next time the same list runs.
void PlanTest::earlierCopyOnTheCard_data()
{
    // `names` is expected after both runs; the second run must add nothing.
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("names"); // the card's files after each run
    // Trace: run 1 copies A.jpg, B.jpg and A (2).jpg; run 2 recognizes all three as its earlier
    // copies, so no fourth file appears.
    QTest::newRow("number") << "number" << QStringList{"A", "B", "A"}
                            << QStringList{"A (2).jpg", "A.jpg", "B.jpg"};
    // With skip, run 2 must find A.jpg and B.jpg to be its own copies, not names taken, so its box
    // still says "Done.".
    QTest::newRow("skip") << "skip" << QStringList{"A", "B"} << QStringList{"A.jpg", "B.jpg"};
}

void PlanTest::earlierCopyOnTheCard()
{
    QFETCH(QString, onCollision);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, names);
    auto mount = TestMount::exfat(16);
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    RenameFixture f;
    const QString card = mount->path() + QLatin1Char('/');
    f.context.outputFolder.setText(card);
    f.fake.settings.values.insert(QStringLiteral("OnCollision"), onCollision);
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // Every file has the content "photo", so sizes alone cannot tell them apart.
    for (int i = 0; i < int(titles.size()); ++i) {
        const QString path = f.addFile(QStringLiteral("%1.jpg").arg(i), "photo", // equal sizes
                                       Listing({{"Title", qPrintable(titles[i])}}));
        // An odd second and a fraction: what the card cannot keep.
        QVERIFY(setMtime(path, timespec{1714557601 + 2 * i, 987654321}));
    }
    // Both rounds must end with "Done." and the same card listing.
    for (int round = 1; round <= 2; ++round) {
        f.fake.messageBox.shown.clear();
        f.actions.RunRename();
        QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done."));
        QCOMPARE(QDir(card).entryList(QDir::Files, QDir::Name), names);
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(PlanTest)
#include "tst_plan.moc"

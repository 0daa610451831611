// The rename jobs on their own: a request, a sink and a stop flag in, every
// file's fate and a summary out, with no window state anywhere.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "base/VelmoraError.h"
#include "rename/FateCounts.h"
#include "rename/KeptOutcomes.h"
#include "rename/NameComposition.h"
#include "rename/NameKeyTable.h"
#include "rename/RenameJobs.h"
#include "support/FakeTagReader.h"
#include "support/TestFiles.h"
#include "support/TestMounts.h"

using namespace velmora;

namespace
{

QString modelDump(const char *model)
{
    return QStringLiteral("Camera Model Name               : ") + QString::fromUtf8(model) +
           QStringLiteral("\r\n");
}

// What a sink heard: the files started and done, and the errors said.
class RecordingSink : public IRenameSink
{
public:
    void begin(int total) override { begun = total; }
    void starting(int index, int, const QString &) override { started << index; }
    void fileDone(int index, const FilePlan &) override
    {
        done << index;
        if (onDone)
            onDone(index);
    }
    void failed(JobStage stage, const QString &description) override
    {
        failures << QStringLiteral("%1: %2").arg(int(stage)).arg(description);
    }

    int begun = -1;
    QList<int> started;
    QList<int> done;
    QStringList failures;
    std::function<void(int)> onDone;
};

struct JobFixture {
    JobFixture()
    {
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("src")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
        request.tags = QStringList{QStringLiteral("Camera Model Name")};
        request.outputFolder = out();
        request.fileSystemLimitMs = 10000;
    }
    QString src() const { return root.path() + QStringLiteral("/src/"); }
    QString out() const { return root.path() + QStringLiteral("/out/"); }
    QString add(const QString &name, const QByteArray &content,
                const std::optional<QString> &tagDump)
    {
        const QString path = src() + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        reader.tagDumps.insert(path, tagDump);
        request.paths << path;
        return path;
    }
    QStringList outputNames() const
    {
        return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir root;
    test::FakeTagReader reader;
    RenameRequest request;
};

// Each file's fate and new name, one text per file ("-" for a file not reached).
QStringList fates(const RenameResult &result)
{
    static const char *const kNames[] = {
        "copied",  "numbered",   "replaced earlier", "replaced existing",
        "skipped", "not copied", "with its photo",   "not reached"};
    QStringList out;
    for (const std::optional<FilePlan> &plan : result.files)
        out << (plan ? QString::fromUtf8(kNames[int(FateOf(*plan))]) + QLatin1Char(' ') +
                           plan->newName
                     : QStringLiteral("-"));
    return out;
}

// Everything a front end may show of one plan, with the scratch root written
// as "<root>" so that two fixtures compare. The key and the source size only
// steer planning and are left out.
QString describe(const FilePlan &plan, const QString &root)
{
    QStringList parts{QString::number(int(plan.outcome)),
                      plan.newName,
                      plan.destination,
                      plan.reason,
                      QString::number(plan.number),
                      QString::number(plan.replaces),
                      plan.replacedSource,
                      plan.subfolder,
                      plan.sameAs,
                      plan.source,
                      QString::number(int(plan.hidden)),
                      QString::number(int(plan.replacesExisting))};
    for (const FilePlan &companion : plan.companions)
        parts << QStringLiteral("[") + describe(companion, root) + QStringLiteral("]");
    return parts.join(QLatin1Char('|')).replace(root, QStringLiteral("<root>"));
}

// What a job's result says, the way the command line reads it: each file's
// plan, the report and the summary.
QStringList said(const RenameResult &result, const QString &root)
{
    QStringList lines;
    result.forEachFile([&](qsizetype i, const std::optional<FilePlan> &plan) {
        lines << (plan ? describe(*plan, root) : QStringLiteral("not reached"));
        if (result.reached(i) != plan.has_value() || result.file(i).has_value() != plan.has_value())
            lines << QStringLiteral("reached disagrees");
    });
    lines << result.report().details().replace(root, QStringLiteral("<root>"));
    const RenameSummary summary = result.summary();
    QStringList counts;
    for (int count : summary.files)
        counts << QString::number(count);
    lines << counts.join(QLatin1Char(' ')) +
                 QStringLiteral(" companions %1/%2 replaced %3 hidden %4")
                     .arg(summary.companionsCopied)
                     .arg(summary.companionsNotCopied)
                     .arg(summary.copiesReplaced)
                     .arg(summary.hidden);
    return lines;
}

} // namespace

class TestRenameJobs : public QObject
{
    Q_OBJECT
private slots:
    void fatesAndSummary_data();
    void fatesAndSummary();
    void refusals_data();
    void refusals();
    void missingFolderIsPlannedWithItsFileSystemsRules();
    void stopEndsTheRunAtAFileBoundary();
    void exifToolThatCannotRunIsSaidOnce();
    void fateCountsLine_data();
    void fateCountsLine();
    void leanJobSaysWhatAWholeOneSays_data();
    void leanJobSaysWhatAWholeOneSays();
    void keptOutcomesGiveBackEveryName();
    void copyKeysAreToldApart();
};

// The plan job says what the run job does, file by file, and both count the
// same summary; a model of "the same destination" that ignored the earlier
// files' names or the folder's files would give other fates.
void TestRenameJobs::fatesAndSummary_data()
{
    QTest::addColumn<int>("onCollision");
    QTest::addColumn<int>("whenMissing");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("outputAfter");

    QTest::newRow("number") << int(OnCollision::Number) << int(WhenMissing::Original)
                            << QStringList{"copied A.jpg", "numbered A (2).jpg",
                                           "numbered B (2).jpg", "copied c.jpg", "not copied "}
                            << QStringList{"A (2).jpg", "A.jpg", "B (2).jpg", "B.jpg", "c.jpg"};
    QTest::newRow("replace") << int(OnCollision::Replace) << int(WhenMissing::Dot)
                             << QStringList{"copied A.jpg", "replaced earlier A.jpg",
                                            "replaced existing B.jpg", "copied .jpg", "not copied "}
                             << QStringList{".jpg", "A.jpg", "B.jpg"};
    QTest::newRow("skip") << int(OnCollision::Skip) << int(WhenMissing::Skip)
                          << QStringList{"copied A.jpg", "skipped A.jpg", "skipped B.jpg",
                                         "skipped .jpg", "not copied "}
                          << QStringList{"A.jpg", "B.jpg"};
}

void TestRenameJobs::fatesAndSummary()
{
    QFETCH(int, onCollision);
    QFETCH(int, whenMissing);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, outputAfter);

    for (const bool run : {false, true}) {
        JobFixture f;
        f.request.options = NamingOptions(OnCollision(onCollision), WhenMissing(whenMissing));
        f.add(QStringLiteral("1.jpg"), "first A", modelDump("A"));
        f.add(QStringLiteral("2.jpg"), "second A", modelDump("A"));
        f.add(QStringLiteral("3.jpg"), "B", modelDump("B"));
        f.add(QStringLiteral("c.jpg"), "no model", QStringLiteral("Title : x\r\n"));
        f.add(QStringLiteral("4.jpg"), "unreadable", std::nullopt);
        QFile before(f.out() + QStringLiteral("B.jpg"));
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("was there before");
        before.close();

        RecordingSink sink;
        const RenameResult result = run ? RunRenameJob(f.request, f.reader, sink, {})
                                        : PlanRenameJob(f.request, f.reader, sink, {});
        QCOMPARE(result.refusal, JobRefusal::None);
        QCOMPARE(fates(result), expected);
        QCOMPARE(sink.begun, 5);
        QCOMPARE(sink.done, (QList<int>{0, 1, 2, 3, 4}));

        const RenameSummary summary = result.summary();
        QCOMPARE(summary.listed, 5);
        int total = 0;
        for (int count : summary.files)
            total += count;
        QCOMPARE(total, 5);
        QCOMPARE(summary.count(Fate::NotCopied), 1);
        QCOMPARE(summary.copiesReplaced,
                 onCollision == int(OnCollision::Replace) ? 1 : 0); // 1.jpg's copy
        if (run)
            QCOMPARE(f.outputNames(), outputAfter);
        else
            QCOMPARE(f.outputNames(), QStringList{"B.jpg"}); // the plan changes nothing
    }
}

void TestRenameJobs::refusals_data()
{
    QTest::addColumn<bool>("listFiles");
    QTest::addColumn<QString>("output"); // relative to the scratch root
    QTest::addColumn<bool>("dryRunMayPlanMissing");
    QTest::addColumn<int>("planRefusal");
    QTest::addColumn<int>("runRefusal");

    QTest::newRow("no files") << false << "out" << true << int(JobRefusal::NoFiles)
                              << int(JobRefusal::NoFiles);
    QTest::newRow("output is a file")
        << true << "src/1.jpg" << true << int(JobRefusal::NoFolder) << int(JobRefusal::NoFolder);
    QTest::newRow("missing, planned as empty")
        << true << "new/deeper" << true << int(JobRefusal::None) << int(JobRefusal::NoFolder);
    QTest::newRow("missing, not planned")
        << true << "new/deeper" << false << int(JobRefusal::NoFolder) << int(JobRefusal::NoFolder);
}

void TestRenameJobs::refusals()
{
    QFETCH(bool, listFiles);
    QFETCH(QString, output);
    QFETCH(bool, dryRunMayPlanMissing);
    QFETCH(int, planRefusal);
    QFETCH(int, runRefusal);

    JobFixture f;
    const QString source = f.add(QStringLiteral("1.jpg"), "one", modelDump("A"));
    if (!listFiles)
        f.request.paths.clear();
    f.request.outputFolder = f.root.path() + QLatin1Char('/') + output;
    f.request.missingFolderIsEmpty = dryRunMayPlanMissing;

    RecordingSink sink;
    const RenameResult planned = PlanRenameJob(f.request, f.reader, sink, {});
    QCOMPARE(int(planned.refusal), planRefusal);
    if (planned.refusal == JobRefusal::None)
        QCOMPARE(fates(planned), QStringList{"copied A.jpg"});
    const RenameResult ran = RunRenameJob(f.request, f.reader, sink, {});
    QCOMPARE(int(ran.refusal), runRefusal);
    // A refused job reads nothing and makes nothing.
    QCOMPARE(f.reader.readPaths().size(), planned.refusal == JobRefusal::None ? 1 : 0);
    QVERIFY(!QFileInfo::exists(f.root.path() + QStringLiteral("/new")));
    QVERIFY(f.outputNames().isEmpty());
    QVERIFY(QFileInfo(source).isFile());
}

// A folder that is not made yet is planned with the rules of the file system
// it would be made on: on a card, names that differ only in letter case are
// one file, so the dry run numbers the second.
void TestRenameJobs::missingFolderIsPlannedWithItsFileSystemsRules()
{
    auto mount = test::TestMount::exfat(16);
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    JobFixture f;
    f.request.options = NamingOptions(OnCollision::Number);
    f.add(QStringLiteral("1.jpg"), "one", modelDump("abc"));
    f.add(QStringLiteral("2.jpg"), "two", modelDump("ABC"));
    f.request.outputFolder = mount->path() + QStringLiteral("/not/yet");
    f.request.missingFolderIsEmpty = true;
    RecordingSink sink;
    const RenameResult planned = PlanRenameJob(f.request, f.reader, sink, {});
    QCOMPARE(planned.refusal, JobRefusal::None);
    QCOMPARE(fates(planned), (QStringList{"copied abc.jpg", "numbered ABC (2).jpg"}));
    QVERIFY(!QFileInfo::exists(mount->path() + QStringLiteral("/not")));
    QCOMPARE(QDir(mount->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .size(),
             0); // nothing probed by writing

    // On this machine's own file system the two names are two files.
    f.request.outputFolder = f.root.path() + QStringLiteral("/not/yet");
    QCOMPARE(fates(PlanRenameJob(f.request, f.reader, sink, {})),
             (QStringList{"copied abc.jpg", "copied ABC.jpg"}));
}

// Once the stop flag turns true the run starts no other copy: the files
// already done keep their whole copies, the rest are not reached, and the
// output folder holds no temporary file.
void TestRenameJobs::stopEndsTheRunAtAFileBoundary()
{
    JobFixture f;
    constexpr int kFiles = 40; // more than the run queues ahead of its copies
    for (int i = 0; i < kFiles; ++i)
        f.add(QStringLiteral("%1.jpg").arg(i), QByteArray(100000, char('a' + i)),
              modelDump(QByteArray::number(i).constData()));
    bool stop = false;
    RecordingSink sink;
    sink.onDone = [&](int index) { stop = stop || index == 1; };
    const RenameResult result = RunRenameJob(
        f.request, f.reader, sink, [&] { return stop; }, JobHooks{});
    QVERIFY(result.stopped);
    const RenameSummary summary = result.summary();
    const int copied = summary.count(Fate::Copied);
    QVERIFY2(copied >= 2 && copied < kFiles, qPrintable(fates(result).join(QLatin1Char('|'))));
    QCOMPARE(summary.count(Fate::NotReached), kFiles - copied);
    QStringList names = f.outputNames();
    QCOMPARE(names.size(), copied);
    for (const QString &name : names) {
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
        QCOMPARE(QFileInfo(f.out() + name).size(), qint64(100000));
    }
    for (int i = 0; i < kFiles; ++i)
        QCOMPARE(bool(result.files[size_t(i)]), i < copied);
}

// ExifTool that cannot run is said once; the files after it get no TagDump
// and are reported not copied, not silently named ".jpg".
void TestRenameJobs::exifToolThatCannotRunIsSaidOnce()
{
    JobFixture f;
    f.request.options = NamingOptions(OnCollision::Number, WhenMissing::Original);
    for (int i = 0; i < 3; ++i)
        f.add(QStringLiteral("%1.jpg").arg(i), "x", modelDump("A"));
    f.reader.onRead = [](const QString &) {
        throw VelmoraError(QStringLiteral("exiftool: not found"));
    };
    for (const bool run : {false, true}) {
        RecordingSink sink;
        const RenameResult result = run ? RunRenameJob(f.request, f.reader, sink, {})
                                        : PlanRenameJob(f.request, f.reader, sink, {});
        QCOMPARE(sink.failures.size(), 1);
        QVERIFY2(sink.failures.first().contains(QStringLiteral("exiftool: not found")),
                 qPrintable(sink.failures.first()));
        QCOMPARE(result.readerFailure, QStringLiteral("exiftool: not found"));
        QCOMPARE(result.summary().count(Fate::NotCopied), 3);
        QVERIFY(f.outputNames().isEmpty());
    }
}

// The line of counts the preview and the final boxes show: every fate that
// occurs, in a fixed order, none that does not; numbers grouped as the
// locale groups them.
void TestRenameJobs::fateCountsLine_data()
{
    QTest::addColumn<QList<int>>("counts"); // by Fate, in its order
    QTest::addColumn<int>("companionsCopied");
    QTest::addColumn<int>("companionsNotCopied");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("line");
    QTest::newRow("one file") << QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0} << 0 << 0 << "en_US"
                              << "1 file: 1 copied";
    QTest::newRow("thousands grouped, zero counts left out")
        << QList<int>{1960, 0, 35, 0, 0, 5, 0, 0, 0} << 0 << 0 << "en_US"
        << "2,000 files: 1,960 copied, 35 copied over an earlier copy, 5 not copied";
    QTest::newRow("grouped as the locale groups")
        << QList<int>{1200, 0, 0, 0, 0, 0, 0, 0, 0} << 0 << 0 << "de_DE"
        << "1.200 files: 1.200 copied";
    QTest::newRow("every fate, in a fixed order")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} << 0 << 0 << "en_US"
        << "45 files: 1 copied, 2 copied under a numbered name, 3 copied over an earlier copy, "
           "4 copied over a file already there, 5 skipped, 6 not copied, 7 with their photo, "
           "9 already there, 8 not started";
    QTest::newRow("a second import")
        << QList<int>{200, 0, 0, 0, 0, 0, 0, 0, 1800} << 0 << 0 << "en_US"
        << "2,000 files: 200 copied, 1,800 already there";
    QTest::newRow("companions after the files")
        << QList<int>{2, 0, 0, 0, 0, 0, 0, 0, 0} << 3 << 1 << "en_US"
        << "2 files: 2 copied; companion files: 3 copied, 1 not copied";
    QTest::newRow("a stop before anything: only the files not started")
        << QList<int>{0, 0, 0, 0, 0, 0, 0, 2, 0} << 0 << 0 << "en_US"
        << "2 files: 2 not started";
}

void TestRenameJobs::fateCountsLine()
{
    QFETCH(QList<int>, counts);
    QFETCH(int, companionsCopied);
    QFETCH(int, companionsNotCopied);
    QFETCH(QString, locale);
    QFETCH(QString, line);
    QCOMPARE(counts.size(), kFateCount);
    RenameSummary summary;
    for (int i = 0; i < kFateCount; ++i) {
        summary.files[size_t(i)] = counts[i];
        summary.listed += counts[i];
    }
    summary.companionsCopied = companionsCopied;
    summary.companionsNotCopied = companionsNotCopied;
    QCOMPARE(FateCountsLine(summary, QLocale(locale)), line);
}

QTEST_GUILESS_MAIN(TestRenameJobs)
#include "tst_jobs.moc"

// A lean job (the command line's: TagDumps dropped as soon as each file is
// planned, outcomes kept small) says of every file, in the report and in the
// summary exactly what a job keeping whole plans says, planned or run, over
// collisions, files already there, missing tags, unreadable files, unsafe and
// non-ASCII names, hidden copies, companions and subfolders.
void TestRenameJobs::leanJobSaysWhatAWholeOneSays_data()
{
    QTest::addColumn<int>("onCollision");
    QTest::addColumn<int>("whenMissing");
    QTest::addColumn<int>("companions");
    QTest::addColumn<QString>("folders");

    QTest::newRow("number") << int(OnCollision::Number) << int(WhenMissing::Original)
                            << int(Companions::Off) << QString();
    QTest::newRow("replace, hidden")
        << int(OnCollision::Replace) << int(WhenMissing::Dot) << int(Companions::Off) << QString();
    QTest::newRow("skip") << int(OnCollision::Skip) << int(WhenMissing::Skip)
                          << int(Companions::Off) << QString();
    QTest::newRow("companions, number") << int(OnCollision::Number) << int(WhenMissing::Dot)
                                        << int(Companions::Sidecars) << QString();
    QTest::newRow("companions, replace") << int(OnCollision::Replace) << int(WhenMissing::Original)
                                         << int(Companions::Sidecars) << QString();
    QTest::newRow("subfolders, number")
        << int(OnCollision::Number) << int(WhenMissing::Original) << int(Companions::Sidecars)
        << QStringLiteral("{Camera Model Name}/x");
}

void TestRenameJobs::leanJobSaysWhatAWholeOneSays()
{
    QFETCH(int, onCollision);
    QFETCH(int, whenMissing);
    QFETCH(int, companions);
    QFETCH(QString, folders);

    for (const bool run : {false, true}) {
        QStringList whole;
        QStringList wholeOutput;
        for (const bool lean : {false, true}) {
            JobFixture f;
            f.request.lean = lean;
            f.request.options = NamingOptions(OnCollision(onCollision), WhenMissing(whenMissing));
            f.request.options.companions = Companions(companions);
            f.request.options.folders = folders;
            f.add(QStringLiteral("1.jpg"), "first A", modelDump("A"));
            f.add(QStringLiteral("2.jpg"), "second A", modelDump("A"));
            f.add(QStringLiteral("3.jpg"), "B", modelDump("B"));
            f.add(QStringLiteral("4.jpg"), "no model", QStringLiteral("Title : x\r\n"));
            f.add(QStringLiteral("5.jpg"), "unreadable", std::nullopt);
            f.add(QStringLiteral("6.jpg"), "accented", modelDump("Caf\xc3\xa9 \xe2\x82\xac"));
            f.add(QStringLiteral("7.jpg"), "slash", modelDump("x/y"));
            f.add(QStringLiteral("8.jpg"), "photo", modelDump("A"));
            f.add(QStringLiteral("8.xmp"), "listed sidecar", modelDump("Z"));
            test::WriteFile(f.src() + QStringLiteral("1.xmp"), "unlisted sidecar");
            test::WriteFile(f.out() + QStringLiteral("B.jpg"), "was there before");

            RecordingSink sink;
            const RenameResult result = run ? RunRenameJob(f.request, f.reader, sink, {})
                                            : PlanRenameJob(f.request, f.reader, sink, {});
            QCOMPARE(result.refusal, JobRefusal::None);
            QCOMPARE(result.lean, lean);
            QCOMPARE(result.files.empty(), lean);
            QVERIFY(sink.failures.isEmpty());
            const QStringList lines = said(result, f.root.path());
            QStringList output;
            QDirIterator it(f.out(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                output << it.next().mid(f.out().size());
            output.sort();
            if (!lean) {
                whole = lines;
                wholeOutput = output;
                continue;
            }
            QCOMPARE(lines, whole);
            QCOMPARE(output, wholeOutput);
        }
    }
}

// The outcomes a lean job keeps over many files give every new name back as
// it was kept, however many megabytes the names take in all, long and
// non-ASCII ones too.
void TestRenameJobs::keptOutcomesGiveBackEveryName()
{
    const QString folder = QStringLiteral("/out/");
    const int files = 12000; // names of about 100 to 250 bytes: megabytes in all
    auto nameOf = [](int i) {
        return QString(QChar(u'a' + i % 26)).repeated(60 + i % 90) + QStringLiteral(" \u00e9 ") +
               QString::number(i) + QStringLiteral(".jpg");
    };
    KeptOutcomes kept(files, folder);
    for (int i = 0; i < files; ++i) {
        FilePlan plan;
        plan.outcome = RenameOutcome::Copy;
        plan.newName = nameOf(i);
        plan.subfolder = i % 3 == 0 ? QStringLiteral("sub") : QString();
        plan.destination = DestinationPath(folder, plan.relativePath());
        plan.number = i % 5;
        kept.keep(i, plan);
    }
    for (int i = 0; i < files; ++i) {
        const std::optional<FilePlan> plan = kept.at(i);
        QVERIFY(plan);
        QCOMPARE(plan->newName, nameOf(i));
        QCOMPARE(plan->destination, DestinationPath(folder, plan->relativePath()));
        QCOMPARE(plan->number, i % 5);
    }
}

// The table of the copies' keys says of every key what a plain hash table
// says: over thousands of keys (it grows many times), keys named again, a
// lone surrogate against the replacement character UTF-8 would put in its
// place, and a copy made halfway that keeps what it saw then.
void TestRenameJobs::copyKeysAreToldApart()
{
    auto keyOf = [](int i) {
        switch (i % 4) {
        case 0:
            return QStringLiteral("IMG_%1.jpg").arg(i);
        case 1:
            return QStringLiteral("caf\u00e9 %1.jpg").arg(i % 300);
        case 2:
            return QString(QChar(0xD800)) + QString::number(i % 50);
        default:
            return QString(QChar(0xFFFD)) + QString::number(i % 50);
        }
    };
    NameKeyTable table;
    QHash<QString, int> expected;
    NameKeyTable halfway;
    QHash<QString, int> expectedHalfway;
    for (int i = 0; i < 5000; ++i) {
        table.insert(keyOf(i), i);
        expected.insert(keyOf(i), i);
        if (i == 2500) {
            halfway = table;
            expectedHalfway = expected;
        }
    }
    const QStringList unknown{QStringLiteral("IMG_5000.jpg"), QStringLiteral("img_4.jpg"),
                              QString(QChar(0xDC00)) + QStringLiteral("1"), QString()};
    for (const auto &[seen, want] :
         {std::pair<const NameKeyTable *, const QHash<QString, int> *>{&table, &expected},
          {&halfway, &expectedHalfway}}) {
        QCOMPARE(seen->size(), int(want->size()));
        for (auto it = want->cbegin(); it != want->cend(); ++it)
            QCOMPARE(seen->value(it.key()), std::optional<int>(it.value()));
        for (const QString &key : unknown)
            QCOMPARE(seen->value(key), std::nullopt);
    }
    QCOMPARE(halfway.value(keyOf(4000)), std::nullopt);
}

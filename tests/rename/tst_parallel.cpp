// The job with copies queued ahead of one or two copy workers against the same
// job copying one file at a time: on the same files the output folders must end
// byte for byte the same, and the reports list the same files in the same
// groups and order. And the workers' batched ends: none is lost or held back.

#include <QDir>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

#include "RenameFixture.h"
#include "platform/fake/FakePlatform.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/CopyWorker.h"
#include "rename/RenameJob.h"
#include "support/FakeTagReader.h"
#include "support/TestFiles.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// The listed files of one case and where they live: sources in `src`, copies
// into `out` (which may hold sources too).
struct Tree {
    QString src;
    QString out;
    QStringList paths;
    std::vector<std::optional<QString>> tagDumps;

    QString add(const QString &folder, const QString &name, const QByteArray &content,
                const std::optional<QString> &tagDump)
    {
        const QString path = folder + name;
        RenameFixture::writeFile(path, content);
        list(path, tagDump);
        return path;
    }
    void list(const QString &path, const std::optional<QString> &tagDump)
    {
        paths << path;
        tagDumps.push_back(tagDump);
    }
};

std::optional<QString> model(const char *value)
{
    return Listing({{"Model", value}});
}

QByteArray filled(int kib, char c)
{
    return QByteArray(kib * 1024, c);
}

// Names that differ only in letter case: one destination on a card, three on a
// Linux disk. Big files before small ones with the same name, so that a later
// copy that did not wait would finish first.
void sharedDestinations(Tree &t)
{
    RenameFixture::writeFile(t.out + QStringLiteral("Old.jpg"), "was there before");
    RenameFixture::writeFile(t.out + QStringLiteral("keep.txt"), "not touched");
    t.add(t.src, QStringLiteral("big1.jpg"), filled(3072, 'a'), model("Same"));
    t.add(t.src, QStringLiteral("other1.jpg"), filled(2048, 'o'), model("Other"));
    t.add(t.src, QStringLiteral("small1.jpg"), "first small", model("SAME"));
    t.add(t.src, QStringLiteral("old.jpg"), filled(1024, 'p'), model("Old"));
    t.add(t.src, QStringLiteral("big2.jpg"), filled(2048, 'b'), model("same"));
    t.add(t.src, QStringLiteral("other2.jpg"), "second other", model("Other"));
    t.add(t.src, QStringLiteral("dot.jpg"), filled(512, 'd'), model(".dot"));
    t.add(t.src, QStringLiteral("small2.jpg"), "second small", model("Same"));
    t.add(t.src, QStringLiteral("solo.jpg"), filled(1536, 's'), model("Solo"));
    t.add(t.src, QStringLiteral("late1.jpg"), filled(4096, 'l'), model("Late"));
    t.add(t.src, QStringLiteral("late2.jpg"), "right after", model("Late"));
}

// Files that are never copied, between files that are; some sources sit in the
// output folder, and names that name them are refused.
void refusalsAndListedSources(Tree &t)
{
    QVERIFY(QDir(t.out).mkpath(QStringLiteral("Dir.jpg")));
    t.add(t.src, QStringLiteral("a.jpg"), filled(2048, 'a'), model("A"));
    t.add(t.src, QStringLiteral("nodump.jpg"), "no tags", std::nullopt);
    t.add(t.out, QStringLiteral("P.jpg"), filled(1024, 'p'), model("Q"));
    t.add(t.out, QStringLiteral("Q.jpg"), "q", model("P"));
    t.add(t.src, QStringLiteral("unsafe.jpg"), "unsafe", model("../up"));
    t.add(t.src, QStringLiteral("dir.jpg"), "dir", model("Dir"));
    t.list(t.src + QStringLiteral("gone.jpg"), model("Gone"));
    t.add(t.src, QStringLiteral("b.jpg"), filled(1024, 'b'), model("A"));
    t.add(t.out, QStringLiteral("R.jpg"), filled(512, 'r'), model("Renamed"));
    t.add(t.src, QStringLiteral("c.jpg"), "c", model("C"));
}

// More than a 1 MiB folder takes: what is copied and what fails must not
// depend on which copies ran side by side.
void fillsTheFolder(Tree &t)
{
    t.add(t.src, QStringLiteral("one.jpg"), filled(400, '1'), model("One"));
    t.add(t.src, QStringLiteral("two.jpg"), filled(400, '2'), model("Two"));
    t.add(t.src, QStringLiteral("three.jpg"), filled(400, '3'), model("Three"));
    t.add(t.src, QStringLiteral("tiny.jpg"), "tiny", model("Tiny"));
    t.add(t.src, QStringLiteral("big.jpg"), filled(2048, 'B'), model("Big"));
    t.add(t.src, QStringLiteral("four.jpg"), filled(150, '4'), model("Four"));
    t.add(t.src, QStringLiteral("five.jpg"), filled(150, '5'), model("Five"));
    t.add(t.src, QStringLiteral("one2.jpg"), filled(100, 'x'), model("One"));
}

// Photos copied with their sidecars, where a copy shares its name with an
// earlier one only through a sidecar: a sidecar's name an earlier photo's
// sidecar has, the name of an earlier listed sidecar, and an earlier photo's
// sidecar's name given to a later listed sidecar. The earlier copies are the
// big ones, so a later one that did not wait would end first.
void companionDestinations(Tree &t)
{
    t.add(t.src, QStringLiteral("a.jpg"), filled(1024, 'a'), model("Same"));
    RenameFixture::writeFile(t.src + QStringLiteral("a.xmp"), filled(4096, 'x'));
    t.add(t.src, QStringLiteral("b.tif"), "b", model("Same"));
    RenameFixture::writeFile(t.src + QStringLiteral("b.xmp"), "sidecar of b");
    t.add(t.src, QStringLiteral("lone.xmp"), filled(4096, 'l'), model("Late"));
    t.add(t.src, QStringLiteral("c.jpg"), "c", model("Late"));
    RenameFixture::writeFile(t.src + QStringLiteral("c.xmp"), "sidecar of c");
    t.add(t.src, QStringLiteral("d.jpg"), filled(1024, 'd'), model("Other"));
    RenameFixture::writeFile(t.src + QStringLiteral("d.jpg.xmp"), filled(4096, 'y'));
    t.add(t.src, QStringLiteral("e.xmp"), "listed sidecar e", model("Other.jpg"));
}

// Gives every file and folder of the tree one fixed modification time, so
// that two trees built one after the other look alike.
void settle(const Tree &t)
{
    const timespec when[2] = {{1630411200, 0}, {1630411200, 0}};
    for (const QString &root : {t.src, t.out}) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(it.next()).constData(), when,
                                AT_SYMLINK_NOFOLLOW) == 0);
    }
}

struct JobCase {
    const char *name;
    const char *fileSystem; // "disk", "exfat" or "tmpfs" (1 MiB) for the output folder
    void (*build)(Tree &);
    Companions companions = Companions::Off;
};

const JobCase kCases[] = {
    {"shared destinations, disk", "disk", sharedDestinations},
    {"shared destinations, exFAT", "exfat", sharedDestinations},
    {"refusals and listed sources, disk", "disk", refusalsAndListedSources},
    {"refusals and listed sources, exFAT", "exfat", refusalsAndListedSources},
    {"full tmpfs", "tmpfs", fillsTheFolder},
    {"companions, disk", "disk", companionDestinations, Companions::Sidecars},
};

const char *outcomeName(RenameOutcome outcome)
{
    switch (outcome) {
    case RenameOutcome::Copy:
        return "Copy";
    case RenameOutcome::ReplaceEarlierCopy:
        return "ReplaceEarlierCopy";
    case RenameOutcome::ReplaceExisting:
        return "ReplaceExisting";
    case RenameOutcome::NoTagDump:
        return "NoTagDump";
    case RenameOutcome::UnsafeName:
        return "UnsafeName";
    case RenameOutcome::FolderUnusable:
        return "FolderUnusable";
    case RenameOutcome::NameTooLong:
        return "NameTooLong";
    case RenameOutcome::PathTooLong:
        return "PathTooLong";
    case RenameOutcome::ListedFile:
        return "ListedFile";
    case RenameOutcome::FolderInTheWay:
        return "FolderInTheWay";
    case RenameOutcome::SourceUnusable:
        return "SourceUnusable";
    case RenameOutcome::CopyFailed:
        return "CopyFailed";
    case RenameOutcome::NameTaken:
        return "NameTaken";
    case RenameOutcome::NoSelectedTag:
        return "NoSelectedTag";
    case RenameOutcome::AlreadyThere:
        return "AlreadyThere";
    case RenameOutcome::SameContent:
        return "SameContent";
    case RenameOutcome::PhotoNotCopied:
        return "PhotoNotCopied";
    case RenameOutcome::WithItsPhoto:
        return "WithItsPhoto";
    }
    return "?";
}

struct JobResult {
    QMap<QString, QString> folder; // the output folder, every entry with its digest
    QString outcomes;              // each file's outcome and what it replaced
    QString report;                // the "Done." box's details
};

// A job on a tree's files, set up the way the rename action sets one up, with
// "Model" as the one selected tag.
struct TreeJob {
    const QStringList tags{QStringLiteral("Model")};
    const ListedFiles listed;
    const OutputFolder folder;
    RenameJob job;

    TreeJob(const Tree &t, int workers, int ahead = RenameJob::kDefaultAhead,
            Companions companions = Companions::Off)
        : listed(t.paths), folder(t.out),
          job(RenameSetup{t.paths, tags, t.out, folder, listed, withCompanions(companions)},
              workers, ahead)
    {
    }
    static NamingOptions withCompanions(Companions companions)
    {
        NamingOptions options;
        options.companions = companions;
        return options;
    }
};

// Runs the job the way the rename action does: plan, copy, next file; then the
// flush and the report. Paths are written relative to the tree.
JobResult runJob(Tree &t, int workers, int ahead, Companions companions)
{
    JobResult result;
    {
        TreeJob on(t, workers, ahead, companions);
        RenameJob &job = on.job;
        for (int i = 0; i < int(t.paths.size()); ++i)
            job.carryOut(i, job.plan(i, t.tagDumps[size_t(i)]));
        const QString syncFailure = job.flush({});
        for (const std::optional<FilePlan> &done : job.outcomes()) {
            if (!done) {
                result.outcomes += QStringLiteral("not reached\n");
                continue;
            }
            result.outcomes += QString::fromLatin1(outcomeName(done->outcome)) + QLatin1Char(' ') +
                               done->newName + QLatin1Char(' ') + QString::number(done->replaces) +
                               QLatin1Char('\n');
        }
        result.report = ReportOf(t.paths, job.outcomes(), syncFailure).details();
    }
    result.report.replace(t.src, QStringLiteral("<src>/")).replace(t.out, QStringLiteral("<out>/"));
    result.folder = RenameFixture::snapshot(t.out);
    return result;
}

// Where one run's files live: a scratch folder for the sources, and the output
// folder on the file system the case asks for.
struct Place {
    QTemporaryDir scratch;
    std::unique_ptr<TestMount> mount;
    QString skip;
    Tree tree;

    Place(const QString &fileSystem, TestMount *shared, const QString &sub)
    {
        QString outRoot = scratch.path();
        if (fileSystem == QLatin1String("tmpfs")) {
            mount = TestMount::tmpfs(QStringLiteral("size=1m"));
            if (!mount->ok()) {
                skip = mount->skipReason();
                return;
            }
            outRoot = mount->path();
        } else if (shared) {
            outRoot = shared->path();
        }
        tree.src = scratch.path() + QStringLiteral("/src/");
        tree.out = outRoot + QLatin1Char('/') + sub + QStringLiteral("/out/");
        QDir().mkpath(tree.src);
        QDir().mkpath(tree.out);
    }
};

} // namespace

class ParallelTest : public QObject
{
    Q_OBJECT

private slots:
    void sameEndAsOneAtATime_data();
    void sameEndAsOneAtATime();
    void stopWhileWaitingStartsNoCopy();
    void fileDoneInListOrderWhenCopiesOvertake();
    void bigFilesAreNotQueuedAhead();
    void bigFilesStillRunSideBySide();
    void endsComeOnceFewEnoughAreLeft();
    void noCopyIsLeftOpenOnceTheJobEnds();
};

void ParallelTest::sameEndAsOneAtATime_data()
{
    QTest::addColumn<int>("which");
    for (int i = 0; i < int(std::size(kCases)); ++i)
        QTest::newRow(kCases[i].name) << i;
}

void ParallelTest::sameEndAsOneAtATime()
{
    QFETCH(int, which);
    const JobCase &c = kCases[which];
    const QString fileSystem = QString::fromLatin1(c.fileSystem);
    std::unique_ptr<TestMount> card;
    if (fileSystem == QLatin1String("exfat")) {
        card = TestMount::exfat(64);
        if (!card->ok())
            QSKIP(qPrintable(card->skipReason()));
    }
    struct Run {
        const char *name;
        int workers;
        int ahead;
    };
    // The first one copies one file at a time; the others must end the same.
    const Run runs[] = {{"one at a time", 1, 0},
                        {"one worker, copies queued", 1, RenameJob::kDefaultAhead},
                        {"two workers, copies queued", 2, RenameJob::kDefaultAhead}};
    std::vector<std::unique_ptr<Place>> places;
    for (const Run &run : runs) {
        places.push_back(
            std::make_unique<Place>(fileSystem, card.get(), QString::fromLatin1(run.name)));
        if (!places.back()->skip.isEmpty())
            QSKIP(qPrintable(places.back()->skip));
        c.build(places.back()->tree);
        settle(places.back()->tree);
    }
    for (size_t r = 1; r < std::size(runs); ++r)
        QCOMPARE(RenameFixture::snapshot(places[r]->tree.out),
                 RenameFixture::snapshot(places[0]->tree.out));

    const JobResult sequential =
        runJob(places[0]->tree, runs[0].workers, runs[0].ahead, c.companions);
    QVERIFY(!sequential.folder.isEmpty());
    for (size_t r = 1; r < std::size(runs); ++r) {
        const JobResult other =
            runJob(places[r]->tree, runs[r].workers, runs[r].ahead, c.companions);
        const QString name = QString::fromLatin1(runs[r].name);
        auto against = [&](const char *what, const QString &got, const QString &want) {
            return QStringLiteral("%1, %2:\n%3\nagainst one at a time:\n%4")
                .arg(name, QString::fromLatin1(what), got, want)
                .toUtf8();
        };
        QVERIFY2(other.outcomes == sequential.outcomes,
                 against("outcomes", other.outcomes, sequential.outcomes).constData());
        QVERIFY2(other.report == sequential.report,
                 against("report", other.report, sequential.report).constData());
        auto entries = [](const QMap<QString, QString> &folder) {
            QStringList lines;
            for (auto it = folder.begin(); it != folder.end(); ++it)
                lines << it.key() + QLatin1Char(' ') + it.value();
            return lines.join(u'\n');
        };
        QVERIFY2(other.folder == sequential.folder,
                 against("output folder", entries(other.folder), entries(sequential.folder))
                     .constData());
    }
}

void ParallelTest::stopWhileWaitingStartsNoCopy()
{
    // Stopped while the second file waited for the one worker: the copy already
    // running finishes, the second never starts and is not reached.
    Place place(QStringLiteral("disk"), nullptr, QStringLiteral("run"));
    Tree &t = place.tree;
    const QByteArray big = filled(8192, 'a');
    t.add(t.src, QStringLiteral("a.jpg"), big, model("A"));
    t.add(t.src, QStringLiteral("b.jpg"), "b", model("B"));
    TreeJob on(t, 1);
    RenameJob &job = on.job;
    int asked = 0;
    const auto stopAfterFirstLook = [&] { return ++asked > 1; };

    QVERIFY(job.carryOut(0, job.plan(0, t.tagDumps[0])));
    QVERIFY(!job.carryOut(1, job.plan(1, t.tagDumps[1]), stopAfterFirstLook));
    QVERIFY(job.flush({}).isEmpty());

    QCOMPARE(QDir(t.out).entryList(QDir::Files | QDir::Hidden), QStringList{"A.jpg"});
    QCOMPARE(RenameFixture::readFile(t.out + QStringLiteral("A.jpg")), big);
    QVERIFY(job.outcomes()[0]);
    QVERIFY(!job.outcomes()[1]);
}

void ParallelTest::fileDoneInListOrderWhenCopiesOvertake()
{
    // The first copy is held until the second has finished: the workers end
    // them out of order, the job still tells each file once, in list order.
    Place place(QStringLiteral("disk"), nullptr, QStringLiteral("run"));
    Tree &t = place.tree;
    t.add(t.src, QStringLiteral("a.jpg"), "a", model("A"));
    t.add(t.src, QStringLiteral("b.jpg"), "b", model("B"));
    t.add(t.src, QStringLiteral("n.jpg"), "n", std::nullopt); // no TagDump: no copy
    t.add(t.src, QStringLiteral("c.jpg"), "c", model("C"));
    TreeJob on(t, 2);
    RenameJob &job = on.job;
    QSemaphore secondDone;
    QMutex mutex;
    QStringList finished; // names in the order the workers ended their copies
    job.setCopier([&](const OutputFolder &into, const QString &source, const QString &name) {
        if (name == QLatin1String("A.jpg") && !secondDone.tryAcquire(1, 5000))
            return QStringLiteral("the second copy never ended");
        const QString failure = into.copyInto(source, name);
        QMutexLocker lock(&mutex);
        finished << name;
        if (name == QLatin1String("B.jpg"))
            secondDone.release();
        return failure;
    });
    QList<int> told;
    QObject::connect(&job, &RenameJob::fileDone, &job, [&](int index) { told << index; });

    for (int i = 0; i < int(t.paths.size()); ++i)
        QVERIFY(job.carryOut(i, job.plan(i, t.tagDumps[size_t(i)])));
    QVERIFY(job.flush({}).isEmpty());

    QCOMPARE(finished.first(), QStringLiteral("B.jpg")); // the second overtook the first
    QCOMPARE(told, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(job.outcomes()[0]->outcome, RenameOutcome::Copy);
    QCOMPARE(job.outcomes()[2]->outcome, RenameOutcome::NoTagDump);
    QCOMPARE(QDir(t.out).entryList(QDir::Files), (QStringList{"A.jpg", "B.jpg", "C.jpg"}));
}

void ParallelTest::bigFilesAreNotQueuedAhead()
{
    // One worker, held on the first copy until a timer lets it go and the run
    // is stopped: a small second file is queued at once, a big third one waits
    // for the copies before it, and the stop seen after that wait keeps it from
    // being copied, as it would be one copy at a time.
    Place place(QStringLiteral("disk"), nullptr, QStringLiteral("run"));
    Tree &t = place.tree;
    t.add(t.src, QStringLiteral("a.jpg"), "a", model("A"));
    t.add(t.src, QStringLiteral("b.jpg"), "b", model("B"));
    const QString big = t.add(t.src, QStringLiteral("big.jpg"), "", model("Big"));
    QVERIFY(QFile::resize(big, RenameJob::kAheadBytes)); // sparse
    // Declared before the job: its workers may still use them while it goes.
    QSemaphore release;
    QMutex mutex;
    QStringList copied;
    bool stopped = false;
    TreeJob on(t, 1);
    RenameJob &job = on.job;
    const auto letGo = qScopeGuard([&] { release.release(); }); // after a failed check
    job.setCopier([&](const OutputFolder &, const QString &, const QString &name) {
        if (name == QLatin1String("A.jpg") && !release.tryAcquire(1, 5000))
            return QStringLiteral("never let go");
        QMutexLocker lock(&mutex);
        copied << name;
        return QString();
    });
    QTimer::singleShot(50, &job, [&] {
        stopped = true;
        release.release();
    });

    QVERIFY(job.carryOut(0, job.plan(0, t.tagDumps[0])));
    QVERIFY(job.carryOut(1, job.plan(1, t.tagDumps[1])));
    QVERIFY(!stopped); // queued without waiting for the first copy
    QVERIFY(!job.carryOut(2, job.plan(2, t.tagDumps[2]), [&] { return stopped; }));
    QVERIFY(job.flush({}).isEmpty());

    QCOMPARE(copied, (QStringList{"A.jpg", "B.jpg"}));
    QVERIFY(job.outcomes()[1]);
    QVERIFY(!job.outcomes()[2]);
}

void ParallelTest::bigFilesStillRunSideBySide()
{
    // Files too big to queue ahead: when one of two copies ends, the next file
    // starts on the free worker while the other copy still runs. The first copy
    // is held until the third has started.
    Place place(QStringLiteral("disk"), nullptr, QStringLiteral("run"));
    Tree &t = place.tree;
    for (const char *name : {"a", "b", "c"}) {
        const QString path =
            t.add(t.src, QString::fromLatin1(name) + QStringLiteral(".jpg"), "", model(name));
        QVERIFY(QFile::resize(path, RenameJob::kAheadBytes / 2)); // sparse
    }
    QSemaphore thirdStarted; // before the job, which its workers may outlast
    TreeJob on(t, 2);
    RenameJob &job = on.job;
    const auto letGo = qScopeGuard([&] { thirdStarted.release(); }); // after a failed check
    job.setCopier([&](const OutputFolder &, const QString &, const QString &name) {
        if (name == QLatin1String("c.jpg"))
            thirdStarted.release();
        if (name == QLatin1String("a.jpg") && !thirdStarted.tryAcquire(1, 5000))
            return QStringLiteral("the third copy did not start beside it");
        return QString();
    });

    for (int i = 0; i < int(t.paths.size()); ++i)
        QVERIFY(job.carryOut(i, job.plan(i, t.tagDumps[size_t(i)])));
    QVERIFY(job.flush({}).isEmpty());

    QCOMPARE(job.outcomes()[0]->reason, QString());
    QCOMPARE(job.outcomes()[0]->outcome, RenameOutcome::Copy);
}

void ParallelTest::endsComeOnceFewEnoughAreLeft()
{
    // Woken only when nothing is left to end: two quick jobs end while a third
    // is held, and their ends wait. Asking to be woken with one left hands them
    // over at once; the last end comes when the held job ends.
    // Declared before the workers, whose jobs use them; a failed check lets the
    // held job go before the workers wait for it.
    QList<int> delivered;
    QSemaphore release;
    QAtomicInt ended = 0;
    CopyWorkers workers(2);
    const auto letGo = qScopeGuard([&] { release.release(); });
    workers.setWakeWhenAtMost(0);
    QObject::connect(&workers, &CopyWorkers::done, &workers,
                     [&](int id, const QString &) { delivered << id; });
    workers.post(3, [&] {
        release.acquire();
        return QString();
    });
    for (int id : {1, 2})
        workers.post(id, [&] {
            ended.fetchAndAddOrdered(1);
            return QString();
        });
    QTRY_COMPARE(ended.loadAcquire(), 2);
    QTest::qWait(50);
    QVERIFY(delivered.isEmpty());
    QCOMPARE(workers.pending(), 3);

    workers.setWakeWhenAtMost(1);
    QTRY_COMPARE(delivered.size(), 2);
    QCOMPARE(QSet<int>(delivered.begin(), delivered.end()), (QSet<int>{1, 2}));

    release.release();
    QTRY_COMPARE(delivered.size(), 3);
    QCOMPARE(delivered.last(), 3);
    QCOMPARE(workers.pending(), 0);
}

// The copies made last stay open on the copy workers' threads until the page
// cache may let them go; a card taken out once the job is done must find none
// of them open, or it cannot be unmounted.
void ParallelTest::noCopyIsLeftOpenOnceTheJobEnds()
{
    Place place(QStringLiteral("disk"), nullptr, QStringLiteral("run"));
    Tree &t = place.tree;
    if (!test::OnExt4XfsOrBtrfs(t.out))
        QSKIP("needs the temporary folder on an ext4, xfs or btrfs disk; it is not");
    const char *models[] = {"A", "B", "C", "D"};
    for (const char *name : models)
        t.add(t.src, QString::fromLatin1(name).toLower() + QStringLiteral(".jpg"),
              filled(64, name[0]), model(name));
    const QString out = QFileInfo(t.out).canonicalFilePath() + QLatin1Char('/');
    auto openInOutput = [&out] {
        QStringList open;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
            if (const QString target = QFile::symLinkTarget(fds.filePath(fd));
                target.startsWith(out))
                open << target;
        return open;
    };
    {
        TreeJob on(t, 2);
        RenameJob &job = on.job;
        for (int i = 0; i < int(std::size(models)); ++i)
            QVERIFY(job.carryOut(i, job.plan(i, t.tagDumps[i])));
        QVERIFY(job.flush({}).isEmpty());
        QVERIFY(!openInOutput().isEmpty()); // the workers still hold the copies
    }
    QCOMPARE(openInOutput(), QStringList());
    QCOMPARE(QDir(t.out).entryList(QDir::Files), (QStringList{"A.jpg", "B.jpg", "C.jpg", "D.jpg"}));
}

QTEST_MAIN(ParallelTest)
#include "tst_parallel.moc"

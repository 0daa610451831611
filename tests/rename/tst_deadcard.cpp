// A memory card whose file system stops answering in the middle of an action
// (its exFAT FUSE daemon stopped): the preview and the run end within about the
// read limit, the files on the card and a folder on it are reported as not
// answering, the files elsewhere are copied, and a stop ends the wait at once.

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "RenameFixture.h"
#include "platform/FileSystemCalls.h"
#include "rename/CopyWorker.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "support/Gate.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// A card with two listed photos on it and two on the disk, "Model" selected.
struct DeadCard {
    RenameFixture f;
    std::unique_ptr<TestMount> mount = TestMount::exfat(16);
    QStringList onCard;
    QStringList onDisk;

    QString skipReason() const
    {
        if (!mount->ok())
            return mount->skipReason();
        if (::geteuid() != 0)
            return QStringLiteral("stopping the card's FUSE daemon needs root");
        if (mount->daemonPid() <= 0)
            return QStringLiteral("the card's FUSE daemon was not found");
        return QString();
    }
    void list(bool outputOnCard)
    {
        f.context.selectedTags.setNames({QStringLiteral("Model")});
        f.fake.settings.values.insert(QStringLiteral("ReadTimeoutSeconds"), QStringLiteral("2"));
        const QString card = mount->path() + QLatin1Char('/');
        for (const char *name : {"c1.jpg", "c2.jpg"}) {
            const QString path = card + QLatin1String(name);
            RenameFixture::writeFile(path, QByteArray("card ") + name);
            if (!outputOnCard)
                f.list(path, Listing({{"Model", name}}));
        }
        for (const char *name : {"d1.jpg", "d2.jpg"})
            onDisk << f.addFile(QLatin1String(name), QByteArray("disk ") + name,
                                Listing({{"Model", name}}));
        if (outputOnCard) {
            QVERIFY(QDir().mkpath(card + QStringLiteral("out")));
            f.context.outputFolder.setText(card + QStringLiteral("out/"));
        } else {
            onCard << card + QStringLiteral("c1.jpg") << card + QStringLiteral("c2.jpg");
            // Card, disk, card, disk: the files after the first dead one go on.
            f.context.files = {onCard[0], onDisk[0], onCard[1], onDisk[1]};
        }
    }
};

using test::Gate;

// One listed file and a job on it, set up as the rename run sets one up.
struct OneFileJob {
    QTemporaryDir root;
    QStringList paths;
    QStringList tags{QStringLiteral("Model")};
    QString folderText;
    ListedFiles listed;
    std::unique_ptr<OutputFolder> folder;

    OneFileJob()
    {
        QDir(root.path()).mkpath(QStringLiteral("out"));
        paths << root.path() + QStringLiteral("/a.jpg");
        RenameFixture::writeFile(paths[0], "A");
        folderText = root.path() + QStringLiteral("/out/");
        listed = ListedFiles(paths);
        folder = std::make_unique<OutputFolder>(folderText);
    }
    RenameSetup setup() const { return RenameSetup{paths, tags, folderText, *folder, listed}; }
};

} // namespace

class DeadCardTest : public QObject
{
    Q_OBJECT
private slots:
    void runEndsWithinTheLimit_data();
    void runEndsWithinTheLimit();
    void previewEndsWithinTheLimit();
    void stopEndsTheWaitAtOnce();
    void copyThatMakesNoProgressIsGivenUp_data();
    void copyThatMakesNoProgressIsGivenUp();
};

void DeadCardTest::runEndsWithinTheLimit_data()
{
    QTest::addColumn<bool>("outputOnCard");
    QTest::newRow("photos on the card, output folder on the disk") << false;
    QTest::newRow("output folder on the card") << true;
}

void DeadCardTest::runEndsWithinTheLimit()
{
    QFETCH(bool, outputOnCard);
    DeadCard card;
    if (const QString reason = card.skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    card.list(outputOnCard);
    QElapsedTimer clock;
    {
        const StoppedProcess stopped(card.mount->daemonPid());
        clock.start();
        card.f.actions.RunRename();
    }
    const qint64 took = clock.elapsed();

    // One limit of 2 s for the card, however many files are on it and whatever
    // looks at it.
    QVERIFY2(took >= 2000 && took < 3900, qPrintable(QString::number(took)));
    const QString box = FinalBoxText(card.f.fake.messageBox);
    if (outputOnCard) {
        QCOMPARE(box, QStringLiteral("Done.\n\n2 files were not copied:\n%1: the output folder's "
                                     "file system did not answer within 2 seconds\n%2: the output "
                                     "folder's file system did not answer within 2 seconds")
                          .arg(card.onDisk[0], card.onDisk[1]));
        return;
    }
    QCOMPARE(box, QStringLiteral("Done.\n\n2 files were not copied:\n%1: its file system did not "
                                 "answer within 2 seconds\n%2: its file system did not answer "
                                 "within 2 seconds")
                      .arg(card.onCard[0], card.onCard[1]));
    QCOMPARE(card.f.outputNames(),
             (QStringList{QStringLiteral("d1.jpg.jpg"), QStringLiteral("d2.jpg.jpg")}));
    QCOMPARE(RenameFixture::readFile(card.f.out() + QStringLiteral("d2.jpg.jpg")),
             QByteArray("disk d2.jpg"));
}

void DeadCardTest::previewEndsWithinTheLimit()
{
    DeadCard card;
    if (const QString reason = card.skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    card.list(false);
    QElapsedTimer clock;
    {
        const StoppedProcess stopped(card.mount->daemonPid());
        clock.start();
        card.f.actions.RunPreview();
    }
    const qint64 took = clock.elapsed();

    QVERIFY2(took >= 2000 && took < 3900, qPrintable(QString::number(took)));
    QCOMPARE(card.f.shownPreviews.size(), size_t(1));
    const std::vector<PreviewLine> &lines = card.f.shownPreviews.front();
    QCOMPARE(lines.size(), size_t(4));
    for (int i : {0, 2}) {
        QCOMPARE(lines[size_t(i)].mark, PreviewMark::NotCopied);
        QCOMPARE(lines[size_t(i)].toolTip,
                 QStringLiteral("Will not be copied: its file system did not answer within 2 "
                                "seconds."));
    }
    for (int i : {1, 3})
        QCOMPARE(lines[size_t(i)].mark, PreviewMark::None);
    QVERIFY(card.f.outputNames().isEmpty());
}

// Escape while the card does not answer, long before the limit (60 s): the run
// stops at once, with no final box.
void DeadCardTest::stopEndsTheWaitAtOnce()
{
    DeadCard card;
    if (const QString reason = card.skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    card.list(false);
    card.f.fake.settings.values.insert(QStringLiteral("ReadTimeoutSeconds"), QStringLiteral("60"));
    QElapsedTimer clock;
    {
        const StoppedProcess stopped(card.mount->daemonPid());
        QTimer::singleShot(300, [&card] { card.f.context.gate.requestAbort(); });
        clock.start();
        card.f.actions.RunRename();
    }
    const qint64 took = clock.elapsed();

    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QCOMPARE(FinalBoxText(card.f.fake.messageBox), QStringLiteral("<no box>"));
    QVERIFY(!card.f.context.gate.isRunning());
    QCOMPARE(card.f.context.pointer.value(), Pointer::Default);
}

void DeadCardTest::copyThatMakesNoProgressIsGivenUp_data()
{
    QTest::addColumn<bool>("moving");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("stopAtMs");   // -1: no stop
    QTest::addColumn<QString>("reason"); // "" for a copy made
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    const QString noAnswer = QStringLiteral("the copy made no progress: its or the output folder's "
                                            "file system did not answer within 1 second");
    const QString stopped = QStringLiteral("the copy made no progress for a second after the run "
                                           "was stopped");
    QTest::newRow("a copy stuck on a file system that does not answer")
        << false << 500 << -1 << noAnswer << 500 << 1500;
    QTest::newRow("a slow copy that moves on") << true << 500 << -1 << "" << 1500 << 60000;
    QTest::newRow("a stop gives up a stuck copy within a second")
        << false << 60000 << 200 << stopped << 1000 << 2500;
    QTest::newRow("a stop lets a copy that moves finish")
        << true << 60000 << 200 << "" << 1500 << 60000;
}

// The copier stands in for the copy: stuck at a gate, or writing a byte every
// 100 ms for 1.5 s.
void DeadCardTest::copyThatMakesNoProgressIsGivenUp()
{
    QFETCH(bool, moving);
    QFETCH(int, limitMs);
    QFETCH(int, stopAtMs);
    QFETCH(QString, reason);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    auto gate = std::make_shared<Gate>();
    // What the copy found when it went on: -1 not yet, 1 given up, 0 not.
    auto givenUp = std::make_shared<std::atomic<int>>(-1);
    QElapsedTimer clock;
    std::optional<FilePlan> outcome;
    {
        OneFileJob one;
        FileSystemCalls calls(limitMs);
        RenameJob job(one.setup());
        job.setFileSystemCalls(&calls, nullptr);
        bool stop = false;
        job.setStop([&stop] { return stop; });
        const QString trickle = one.root.path() + QStringLiteral("/trickle");
        job.setCopier([gate, givenUp, moving, trickle](const OutputFolder &, const QString &,
                                                       const QString &) {
            if (!moving) {
                gate->wait();
                givenUp->store(CopyWorkers::givenUp() ? 1 : 0);
                return QString();
            }
            const int fd = ::open(QFile::encodeName(trickle).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            for (int i = 0; i < 15; ++i) {
                if (::write(fd, "x", 1) != 1)
                    return QStringLiteral("the trickle failed");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(fd);
            givenUp->store(CopyWorkers::givenUp() ? 1 : 0);
            return QString();
        });
        // Without the limit the stuck copy would hold the job for good.
        QTimer::singleShot(10000, [gate] { gate->release(); });
        if (stopAtMs >= 0)
            QTimer::singleShot(stopAtMs, [&stop] { stop = true; });
        clock.start();
        const FilePlan plan = job.plan(0, Listing({{"Model", "X"}}));
        QVERIFY(plan.copies());
        QVERIFY(job.carryOut(0, plan));
        outcome = job.outcomes()[0];
    } // the job goes; a copy left behind is not waited for
    const qint64 took = clock.elapsed();
    gate->release();

    QVERIFY(outcome);
    QCOMPARE(outcome->outcome, reason.isEmpty() ? RenameOutcome::Copy : RenameOutcome::CopyFailed);
    QCOMPARE(outcome->reason, reason);
    QVERIFY2(took >= minMs && took < maxMs, qPrintable(QString::number(took)));
    // A copy given up knows it when it wakes up, so that it puts nothing in
    // place; one that was not given up puts its copy in place.
    QTRY_VERIFY_WITH_TIMEOUT(givenUp->load() >= 0, 5000);
    QCOMPARE(givenUp->load() == 1, !reason.isEmpty());
}

QTEST_GUILESS_MAIN(DeadCardTest)
#include "tst_deadcard.moc"

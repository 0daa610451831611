// Calls that touch files, made with a time limit on a thread of their own:
// which file system a path is on, a call that returns, one that never does (left
// behind, its file system given up at once afterwards, the others going on), a
// stop while one is waited for, and a call left behind that wakes up after
// everything that made it has gone.

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/FileSystemCalls.h"
#include "support/Gate.h"

using namespace velmora;

namespace
{

// Mounts of a small tree, as /proc/self/mountinfo lists them (a space in a
// mount point written as "\040").
const QByteArray kMounts = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "30 22 0:5 / /mnt/card rw - fuseblk /dev/loop0 rw\n"
                           "31 22 0:6 / /mnt/card/inner rw - tmpfs tmpfs rw\n"
                           "32 22 0:7 / /media/My\\040Card rw - vfat /dev/sdb1 rw\n";

using test::Gate;

} // namespace

class TestFileSystemCalls : public QObject
{
    Q_OBJECT
private slots:
    void mountOf_data();
    void mountOf();
    void aCallThatReturnsGivesItsResult();
    void aCallThatNeverReturnsCostsOneLimitForItsFileSystem();
    void aCallWithoutATouchedPathGivesUpEveryPathItNamed();
    void aStopEndsTheWaitWhileEventsRun();
    void aCallLeftBehindWakesUpSafelyAfterwards();
};

void TestFileSystemCalls::mountOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mount");
    QTest::newRow("a file on the root") << "/home/u/a.jpg"
                                        << "/";
    QTest::newRow("a file on a mount") << "/mnt/card/DCIM/a.jpg"
                                       << "/mnt/card";
    QTest::newRow("the mount point itself") << "/mnt/card/"
                                            << "/mnt/card";
    QTest::newRow("the longest mount wins") << "/mnt/card/inner/a.jpg"
                                            << "/mnt/card/inner";
    QTest::newRow("a name that only starts like a mount") << "/mnt/cardboard/a.jpg"
                                                          << "/";
    QTest::newRow("dot-dot resolved by the text") << "/mnt/card/inner/../a.jpg"
                                                  << "/mnt/card";
    QTest::newRow("an escaped space") << "/media/My Card/a.jpg"
                                      << "/media/My Card";
}

void TestFileSystemCalls::mountOf()
{
    QFETCH(QString, path);
    QFETCH(QString, mount);
    QCOMPARE(MountTable::fromMountInfo(kMounts).mountOf(path), mount);
}

void TestFileSystemCalls::aCallThatReturnsGivesItsResult()
{
    FileSystemCalls calls(2000, {}, MountTable::fromMountInfo(kMounts));
    CallEnd end = CallEnd::Stopped;
    const std::optional<int> got = calls.result<int>(
        {QStringLiteral("/mnt/card/a.jpg")}, [] { return 42; }, &end);
    QCOMPARE(end, CallEnd::Done);
    QCOMPARE(got, std::optional<int>(42));
    QVERIFY(calls.deadMounts().isEmpty());
}

void TestFileSystemCalls::aCallThatNeverReturnsCostsOneLimitForItsFileSystem()
{
    auto gate = std::make_shared<Gate>();
    {
        FileSystemCalls calls(300, {}, MountTable::fromMountInfo(kMounts));
        const QString onCard = QStringLiteral("/mnt/card/a.jpg");
        const QString onDisk = QStringLiteral("/home/u/out");
        QElapsedTimer clock;
        clock.start();
        // Touches the output folder on the disk, then hangs on the card.
        const CallEnd hung = calls.run({onCard, onDisk}, [gate, onCard, onDisk] {
            TouchingPath(onDisk);
            TouchingPath(onCard);
            gate->wait();
        });
        const qint64 took = clock.elapsed();
        QCOMPARE(hung, CallEnd::TimedOut);
        QVERIFY2(took >= 300 && took < 1500, qPrintable(QString::number(took)));
        QCOMPARE(calls.deadMounts(), QSet<QString>{QStringLiteral("/mnt/card")});
        QVERIFY(calls.noAnswerReason().contains(QLatin1String("did not answer within 1 second")));

        // The next file on the card is given up at once, without a call.
        bool ran = false;
        clock.restart();
        QCOMPARE(calls.run({QStringLiteral("/mnt/card/b.jpg"), onDisk}, [&ran] { ran = true; }),
                 CallEnd::Unreachable);
        QVERIFY(!ran);
        QVERIFY(clock.elapsed() < 100);
        QVERIFY(!calls.reachable(QStringLiteral("/mnt/card/DCIM")));
        QVERIFY(calls.reachable(QStringLiteral("/mnt/card/inner/c.jpg")));

        // Another file system goes on, on a fresh thread.
        CallEnd end = CallEnd::Stopped;
        QCOMPARE(calls.result<int>(
                     {onDisk}, [] { return 7; }, &end),
                 std::optional<int>(7));
        QCOMPARE(end, CallEnd::Done);
    } // the thread still waiting at the gate is not waited for here
    gate->release();
}

void TestFileSystemCalls::aCallWithoutATouchedPathGivesUpEveryPathItNamed()
{
    auto gate = std::make_shared<Gate>();
    {
        FileSystemCalls calls(100, {}, MountTable::fromMountInfo(kMounts));
        QCOMPARE(calls.run({QStringLiteral("/mnt/card/a.jpg"), QStringLiteral("/media/My Card/x")},
                           [gate] { gate->wait(); }),
                 CallEnd::TimedOut);
        QCOMPARE(calls.deadMounts(),
                 (QSet<QString>{QStringLiteral("/mnt/card"), QStringLiteral("/media/My Card")}));
        QVERIFY(calls.reachable(QStringLiteral("/home/u")));
    }
    gate->release();
}

void TestFileSystemCalls::aStopEndsTheWaitWhileEventsRun()
{
    auto gate = std::make_shared<Gate>();
    bool stop = false;
    {
        FileSystemCalls calls(
            60000, [&stop] { return stop; }, MountTable::fromMountInfo(kMounts));
        // Escape, as the window's event loop delivers it while the call hangs.
        QTimer::singleShot(150, [&stop] { stop = true; });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(calls.run({QStringLiteral("/mnt/card/a.jpg")}, [gate] { gate->wait(); }),
                 CallEnd::Stopped);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // A stop says nothing about the file system.
        QVERIFY(calls.deadMounts().isEmpty());
    }
    gate->release();
}

void TestFileSystemCalls::aCallLeftBehindWakesUpSafelyAfterwards()
{
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto owned = std::make_shared<QString>(QStringLiteral("what the call owns"));
    std::weak_ptr<QString> watch = owned;
    {
        FileSystemCalls calls(100, {}, MountTable::fromMountInfo(kMounts));
        QCOMPARE(calls.run({QStringLiteral("/mnt/card/a.jpg")},
                           [gate, finished, owned = std::move(owned)] {
                               gate->wait();
                               // Touches only what it owns, after all else has gone.
                               TouchingPath(*owned);
                               *finished = !owned->isEmpty();
                           }),
                 CallEnd::TimedOut);
    }
    QVERIFY(!watch.expired()); // held by the call left behind
    gate->release();
    QTRY_VERIFY(finished->load());
    QTRY_VERIFY(watch.expired()); // let go of once it has ended
}

QTEST_GUILESS_MAIN(TestFileSystemCalls)
#include "tst_platform_fscalls.moc"

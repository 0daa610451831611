// The one wait of the actions: how it ends (before it starts, by a signal, by a
// tick that raises), that an application quitting meanwhile does not end it, and
// work run aside while the events run.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <atomic>

#include "base/VelmoraError.h"
#include "platform/ActionWait.h"

using namespace velmora;

class TestActionWait : public QObject
{
    Q_OBJECT
private slots:
    void ends_data();
    void ends();
    void workAsideLetsEventsRun();
    // Last: an application told to quit keeps its event loops from running.
    void applicationQuittingDoesNotEndTheWait();
};

void TestActionWait::ends_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("waited");
    QTest::addColumn<QString>("error");
    QTest::newRow("finished before it runs") << "before" << false << "";
    QTest::newRow("finished by a later event") << "timer" << true << "";
    QTest::newRow("a tick raises") << "tick" << true << "tick 3 failed";
}

void TestActionWait::ends()
{
    QFETCH(QString, how);
    QFETCH(bool, waited);
    QFETCH(QString, error);
    QList<int> ticks;
    ActionWait wait(5, [&](int n) {
        ticks << n;
        if (how == QLatin1String("tick") && n == 3)
            throw VelmoraError(QStringLiteral("tick %1 failed").arg(n));
    });
    if (how == QLatin1String("before"))
        wait.finish();
    if (how == QLatin1String("timer"))
        QTimer::singleShot(40, &wait, &ActionWait::finish);
    // A safety pause ends a wait that nothing else ends; the checks below fail then.
    QTimer::singleShot(5000, &wait, [&] {
        wait.fail(std::make_exception_ptr(VelmoraError(QStringLiteral("never ended"))));
    });
    QString raised;
    bool result = false;
    try {
        result = wait.run();
    } catch (const VelmoraError &e) {
        raised = e.description();
    }
    QCOMPARE(raised, error);
    QCOMPARE(result, waited && error.isEmpty());
    QVERIFY(wait.isFinished());
    if (how == QLatin1String("before"))
        QVERIFY(ticks.isEmpty());
    if (how == QLatin1String("tick"))
        QCOMPARE(ticks, (QList<int>{1, 2, 3}));
    if (how == QLatin1String("timer"))
        QVERIFY(!ticks.isEmpty() && ticks.first() == 1);
}

// Work run aside goes on another thread while this one runs its events: the
// work below finishes only once an event posted here has run (or gives up
// after 5 s). What it raises comes back.
void TestActionWait::workAsideLetsEventsRun()
{
    std::atomic<bool> eventRan = false;
    bool sawEvent = false;
    QThread *workThread = nullptr;
    QTimer::singleShot(0, [&] { eventRan = true; });
    RunAside([&] {
        workThread = QThread::currentThread();
        QDeadlineTimer patience(5000);
        while (!eventRan && !patience.hasExpired())
            QThread::msleep(1);
        sawEvent = eventRan;
    });
    QVERIFY(sawEvent);
    QVERIFY(workThread != QThread::currentThread());

    QString raised;
    try {
        RunAside([] { throw VelmoraError(QStringLiteral("work failed")); });
    } catch (const VelmoraError &e) {
        raised = e.description();
    }
    QCOMPARE(raised, QStringLiteral("work failed"));
}

void TestActionWait::applicationQuittingDoesNotEndTheWait()
{
    ActionWait wait;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(150, &wait, &ActionWait::finish);
    QVERIFY(wait.run());
    QVERIFY(wait.isFinished());
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestActionWait)
#include "tst_platform_wait.moc"

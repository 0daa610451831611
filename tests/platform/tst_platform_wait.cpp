// The one wait of the actions: how it ends (before it starts, by a signal, by a
// tick that raises) and that an application quitting meanwhile does not end it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include "base/VelmoraError.h"
#include "platform/ActionWait.h"

using namespace velmora;

class TestActionWait : public QObject
{
    Q_OBJECT
private slots:
    void ends_data();
    void ends();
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

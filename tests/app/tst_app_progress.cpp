// The progress bar repaints at most once per interval and always ends on the
// action's latest text and value.

#include <QProgressBar>
#include <QTest>

#include "app/Form1.h"
#include "app/ProgressThrottle.h"
#include "platform/fake/FakePlatform.h"
#include "support/NoReader.h"

using namespace velmora;
using Shown = ProgressThrottle::Shown;

class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    // Offers at given times (ms) and what the bar shows at each, with flushes
    // when they come due.
    void throttle()
    {
        ProgressThrottle throttle(33);
        // The first change after a rest shows at once.
        QCOMPARE(throttle.offer(QStringLiteral("Processing: a.jpg"), 1, 1000),
                 std::optional<Shown>(Shown{QStringLiteral("Processing: a.jpg"), 1}));
        QCOMPARE(throttle.dueMs(), -1);
        // Changes within the interval wait; the latest one is what shows.
        QCOMPARE(throttle.offer(QStringLiteral("Processing: b.jpg"), 2, 1005), std::nullopt);
        QCOMPARE(throttle.offer(QStringLiteral("Processing: c.jpg"), 3, 1020), std::nullopt);
        QCOMPARE(throttle.dueMs(), 1033);
        QCOMPARE(throttle.flush(1033),
                 std::optional<Shown>(Shown{QStringLiteral("Processing: c.jpg"), 3}));
        QCOMPARE(throttle.dueMs(), -1);
        QCOMPARE(throttle.flush(1040), std::nullopt); // nothing pending
        // A change back to what is shown within the interval shows nothing new.
        QCOMPARE(throttle.offer(QStringLiteral("Processing: d.jpg"), 4, 1050), std::nullopt);
        QCOMPARE(throttle.offer(QStringLiteral("Processing: c.jpg"), 3, 1060), std::nullopt);
        QCOMPARE(throttle.flush(1066), std::nullopt);
        // After a rest of an interval, at once again.
        QCOMPARE(throttle.offer(QStringLiteral("Progress Bar"), 0, 1200),
                 std::optional<Shown>(Shown{QStringLiteral("Progress Bar"), 0}));
    }

    // Ten thousand changes without a pause reach the bar as a handful of
    // repaints, and the bar ends on the last one.
    void barFollowsTheLatest()
    {
        fake::FakePlatform fake;
        test::NoReader reader;
        MainContext context(fake.platform, reader);
        Form1 window(context);
        QProgressBar *bar = window.ProgressBar1();
        int valueChanges = 0;
        connect(bar, &QProgressBar::valueChanged, this, [&] { ++valueChanges; });
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 10000; ++i) {
            context.progress.setValue(i % 100 + 1);
            context.progress.setText(QStringLiteral("Processing: %1.jpg").arg(i));
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        const qint64 elapsed = clock.elapsed();
        QTRY_COMPARE(bar->text(), QStringLiteral("Processing: 10000.jpg"));
        QCOMPARE(bar->value(), 10000 % 100 + 1);
        // One repaint per 33 ms at most, plus the first and the last.
        QVERIFY2(valueChanges <= elapsed / 33 + 3,
                 qPrintable(QStringLiteral("%1 updates in %2 ms").arg(valueChanges).arg(elapsed)));
    }
};

QTEST_MAIN(TestProgress)
#include "tst_app_progress.moc"

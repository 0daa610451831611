// The progress line of a run on a terminal: what it says at a given point, and
// that it is redrawn at most ten times a second while the last file always
// shows.

#include <QTest>

#include <cstdint>

#include "cli/ProgressLine.h"

using velmora::cli::ProgressLine;
using velmora::cli::ProgressText;

class TestCliProgress : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing done yet: no rate, no time left")
            << 0 << 300 << qint64(5000) << "0 of 300 files, 0%";
        QTest::newRow("no time passed yet") << 3 << 300 << qint64(0) << "3 of 300 files, 1%";
        QTest::newRow("seconds left, rounded up")
            << 12 << 300 << qint64(1500) << "12 of 300 files, 4%, 8.0 files/s, 36 s left";
        QTest::newRow("minutes left")
            << 10 << 1000 << qint64(10000) << "10 of 1000 files, 1%, 1.0 files/s, 16 min 30 s left";
        QTest::newRow("hours left")
            << 1 << 10000 << qint64(2000) << "1 of 10000 files, 0%, 0.5 files/s, 5 h 33 min left";
        QTest::newRow("all done") << 40 << 40 << qint64(4000)
                                  << "40 of 40 files, 100%, 10.0 files/s, 0 s left";
        QTest::newRow("percent of a huge list without overflow")
            << 2000000 << 3000000 << qint64(1000000)
            << "2000000 of 3000000 files, 66%, 2000.0 files/s, 8 min 20 s left";
    }
    void text()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(ProgressText(done, total, elapsedMs), text);
    }

    // Updates as a fast run makes them, on a clock the test moves: the first
    // shows, then one per 100 ms at most (the latest), and the last always.
    void throttle()
    {
        std::int64_t now = 1000;
        ProgressLine line([&now] { return now; });
        QCOMPARE(line.update(0, 50), std::optional<QString>(QStringLiteral("0 of 50 files, 0%")));
        now += 40;
        QCOMPARE(line.update(1, 50), std::nullopt);
        now += 59;
        QCOMPARE(line.update(2, 50), std::nullopt); // 99 ms after the last one shown
        now += 1;
        QCOMPARE(line.update(3, 50), std::optional<QString>(QStringLiteral(
                                         "3 of 50 files, 6%, 30.0 files/s, 2 s left")));
        now += 10;
        QCOMPARE(line.update(4, 50), std::nullopt);
        // The last file shows however soon it comes.
        QCOMPARE(line.update(50, 50), std::optional<QString>(QStringLiteral(
                                          "50 of 50 files, 100%, 454.5 files/s, 0 s left")));
        // Over seven seconds of updates every 7 ms: at most ten a second, and
        // not much fewer (one every 15 updates, 105 ms apart).
        int shown = 0;
        for (int i = 0; i < 1000; ++i) {
            now += 7;
            shown += line.update(i, 100000) ? 1 : 0;
        }
        QVERIFY2(shown >= 60 && shown <= 70, qPrintable(QString::number(shown)));
    }
};

QTEST_GUILESS_MAIN(TestCliProgress)
#include "tst_cli_progress.moc"

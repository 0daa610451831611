// The progress shown while one file's TagDump is awaited, tick by tick.

#include <QtTest>

#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "tags/ProcessWait.h"

using namespace velmora;

class WaitRuleTest : public QObject
{
    Q_OBJECT
private slots:
    void tick_data();
    void tick();
    void valueCreepsAndStops();
    void manyFilesOnlyCount();
    void endText();
    void zeroFileCountRaisesWhenValueIsDue();
};

// Each row gives the tick number, caption, start value and file count, plus the text and value
// expected back, where an empty optional means that field is left unchanged on that tick.
void WaitRuleTest::tick_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("startValue");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<int>>("value");

    QTest::newRow("before the 50th tick nothing shows")
        << 49 << QStringLiteral("x") << 0 << 1 << std::optional<QString>() << std::optional<int>();
    // Ticks before 50 are silent; from tick 50 the shown count is n minus 50, so tick 60 shows 10.
    QTest::newRow("50th tick counts 0 and sets the start value")
        << 50 << QStringLiteral("x") << 30 << 1
        << std::optional<QString>(QStringLiteral("x, Please wait.. 0")) << std::optional<int>(30);
    QTest::newRow("60th tick with a caption")
        << 60 << QStringLiteral("Processing: a.jpg") << 0 << 1
        << std::optional<QString>(QStringLiteral("Processing: a.jpg, Please wait.. 10"))
        << std::optional<int>();
    QTest::newRow("empty caption has no comma")
        << 61 << QString() << 0 << 1 << std::optional<QString>(QStringLiteral("Please wait.. 11"))
        << std::optional<int>();
    // Value steps fall every 150 ticks after tick 50, so tick 200 is step one and tick 350 is step
    // two; one file's share of 100 gives a step of 10.
    QTest::newRow("one file: 200th tick is one step")
        << 200 << QString() << 0 << 1 << std::optional<QString>(QStringLiteral("Please wait.. 150"))
        << std::optional<int>(10);
    QTest::newRow("one file: 350th tick is two steps")
        << 350 << QString() << 0 << 1 << std::optional<QString>(QStringLiteral("Please wait.. 300"))
        << std::optional<int>(20);
    QTest::newRow("between value ticks only the text")
        << 351 << QString() << 0 << 1 << std::optional<QString>(QStringLiteral("Please wait.. 301"))
        << std::optional<int>();
    QTest::newRow("four files from 50: step 2 (2.5 to even), limit 73")
        << 200 << QString() << 50 << 4
        << std::optional<QString>(QStringLiteral("Please wait.. 150")) << std::optional<int>(52);
    // Twenty steps of 2 from 50 would reach 90, but the value is capped at start plus share minus
    // step: 50 + 25 - 2 = 73.
    QTest::newRow("limit stops the value one step short of the next share")
        << 50 + 150 * 20 << QString() << 50 << 4
        << std::optional<QString>(QStringLiteral("Please wait.. 3000")) << std::optional<int>(73);
    // Eleven steps of 3 would give 33, which is capped at 0 + 33.3 - 3, so 30.
    QTest::newRow("three files: share 33.3, step 3, limit 30")
        << 50 + 150 * 11 << QString() << 0 << 3
        << std::optional<QString>(QStringLiteral("Please wait.. 1650")) << std::optional<int>(30);
}

void WaitRuleTest::tick()
{
    QFETCH(int, n);
    QFETCH(QString, caption);
    QFETCH(int, startValue);
    QFETCH(int, fileCount);
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<int>, value);
    // WaitTick only computes the effect, so it can be checked without a sink.
    const WaitTickEffect effect = WaitTick(n, caption, startValue, fileCount);
    QCOMPARE(effect.text, text);
    QCOMPARE(effect.value, value);
}

namespace
{

// A progress sink that keeps every value it is given: the wait reports to any
// sink, not only to the window's bar.
class RecordingSink : public IProgressSink
{
public:
    QString text() const override { return m_text; }
    // An empty history reads as 0, so a first value of 0 is never recorded.
    int value() const override { return values.isEmpty() ? 0 : values.last(); }
    void setText(const QString &text) override { m_text = text; }
    void setValue(int value) override
    {
        // Only changes are kept, so repeated values at the cap leave the list unchanged.
        if (value != this->value())
            values << value;
    }
    QList<int> values;

private:
    QString m_text;
};

} // namespace

// A sink driven tick by tick, as a fake clock would: one file from 0 reaches 90
// and stays there.
void WaitRuleTest::valueCreepsAndStops()
{
    RecordingSink sink;
    const WaitProgress progress{&sink, QStringLiteral("Run"), 0, 1};
    // Twelve value steps are run, but at 10 each they stop at the cap of 90, so nine distinct
    // values are recorded.
    for (int n = 1; n <= 50 + 150 * 12; ++n)
        ApplyWaitTick(progress, n);
    QCOMPARE(sink.values, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    QCOMPARE(sink.text(), QStringLiteral("Run, Please wait.. 1800"));
    // Ending the wait puts the caption back as the text and leaves the value where it stopped.
    EndWait(progress);
    QCOMPARE(sink.text(), QStringLiteral("Run"));
    QCOMPARE(sink.value(), 90);
}

void WaitRuleTest::manyFilesOnlyCount()
{
    // For 20 or more files the share is 5 or less, so the step is 0.5 or less and rounds to 0,
    // leaving the value untouched.
    for (int files : {20, 21, 500}) {
        ProgressState bar;
        // The sink already holds the start value, so tick 50 setting it changes nothing.
        bar.setValue(7);
        const WaitProgress progress{&bar, QString(), 7, files};
        for (int n = 1; n <= 50 + 150 * 5; ++n)
            ApplyWaitTick(progress, n);
        QCOMPARE(bar.value(), 7);
        QCOMPARE(bar.text(), QStringLiteral("Please wait.. 750"));
    }
}

void WaitRuleTest::endText()
{
    ProgressState bar;
    bar.setText(QStringLiteral("something"));
    // With an empty caption, ending the wait falls back to a fixed default text.
    EndWait(WaitProgress{&bar, QString(), 0, 1});
    QCOMPARE(bar.text(), QStringLiteral("Progress Bar"));
    EndWait(WaitProgress{&bar, QStringLiteral("Processing: a.jpg"), 0, 1});
    QCOMPARE(bar.text(), QStringLiteral("Processing: a.jpg"));
}

void WaitRuleTest::zeroFileCountRaisesWhenValueIsDue()
{
    QVERIFY(WaitTick(49, QString(), 0, 0).text == std::nullopt);
    QVERIFY(WaitTick(51, QString(), 0, 0).text.has_value());
    // With zero files only ticks that are due to set a value raise; ticks 49 and 51 do not.
    QVERIFY_THROWS_EXCEPTION(VelmoraError, WaitTick(50, QString(), 0, 0));
}

QTEST_GUILESS_MAIN(WaitRuleTest)
#include "tst_tags_wait.moc"

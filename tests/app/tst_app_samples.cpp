// The sample files: the scrambled snapshot recorded at the first start, and
// "Load Sample/Example Files", which appends the recorded files still there and
// offers to open their folder.

#include <QPushButton>
#include <QtTest>

#include "app/Form1.h"
#include "app/Samples.h"
#include "base/FileRoutines.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtSettingsStore.h"
#include "support/NoReader.h"

using namespace velmora;

namespace
{

// The key passed to ScrambleText and UnscrambleText; the known values below are worked out from
// its letter codes.
const QString kKey = QStringLiteral("wobblers");

// A main window whose settings live in a real settings file in a temporary
// folder, or in the fake store.
struct SampleFixture {
    // Members are built in declaration order, so dir and fakes exist before store and platform
    // refer to them. realSettings picks the settings file under dir or the fake store.
    explicit SampleFixture(bool realSettings = true)
        : store(dir.filePath(QStringLiteral("settings/Quillmark.conf"))),
          platform{fakes.messageBox,
                   fakes.inputPrompt,
                   fakes.fileDialog,
                   fakes.folderPicker,
                   realSettings ? static_cast<ISettingsStore &>(store) : fakes.settings,
                   fakes.desktop,
                   fakes.random,
                   fakes.clock,
                   fakes.folders,
                   fakes.events}
    {
        // The program, desktop and temporary folders all point inside the test folder.
        QDir root(dir.path());
        root.mkpath(QStringLiteral("prog/Samples"));
        root.mkpath(QStringLiteral("Desktop"));
        fakes.folders.program = dir.filePath(QStringLiteral("prog"));
        fakes.folders.desktop = dir.filePath(QStringLiteral("Desktop"));
        fakes.folders.env[QStringLiteral("TEMP")] = dir.filePath(QStringLiteral("temp"));
    }
    QString samples() const { return fakes.folders.program + QStringLiteral("/Samples"); }
    // Writes a small file into Samples and returns its full path, which is what the snapshot
    // records.
    QString addSample(const QString &name)
    {
        QFile file(samples() + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create sample %s", qPrintable(name));
        file.write("sample");
        return file.fileName();
    }
    // Reads the stored snapshot and unscrambles it; an absent value reads as the empty text.
    QString snapshotPlain()
    {
        return UnscrambleText(platform.settings.read(QStringLiteral("Snapshot"), QString()), kKey,
                              fakes.events);
    }
    // Button 4 is the one whose handler the failure report names as PushButton4_Click.
    void clickLoad() { QTest::mouseClick(form.button(4), Qt::LeftButton); }

    QTemporaryDir dir;
    fake::FakePlatform fakes;
    QtSettingsStore store;
    Platform platform;
    velmora::test::NoReader reader;
    MainContext context{platform, reader};
    Form1 form{context};
};

// Sorting lets a test compare lists without relying on the order in which the folder was listed.
QStringList sortedCopy(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestAppSamples : public QObject
{
    Q_OBJECT
private slots:
    void scrambleKnownValues_data();
    void scrambleKnownValues();
    void snapshotRoundTripsThroughTheSettingsFile_data();
    void snapshotRoundTripsThroughTheSettingsFile();
    void scrambleOverflow();
    void firstStartRecordsTheSamples_data();
    void firstStartRecordsTheSamples();
    void loadAppendsRecordedSamplesInOrder();
    void loadSkipsGoneAndNewSamples();
    void loadWithoutSnapshotStillAsks();
    void loadFailureIsReported();
};

void TestAppSamples::scrambleKnownValues_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("scrambled");
    // 'A' 65 + 'w' 119 = 184; 'z' 122 + 'o' 111 = 233.
    QTest::newRow("codes add up") << "Az" << QString(QChar(184)) + QChar(233);
    // The UTF-8 bytes of "ÿ" are 195 and 191: 195 + 119 = 314 and 191 + 111 = 302
    // wrap by 255 to 59 (";") and 47 ("/").
    QTest::newRow("sums of 256 and more wrap by 255")
        << QStringLiteral("\u00ff") << QStringLiteral(";/");
    // The key starts again after its eighth letter: "wobblers" + "w".
    QTest::newRow("the key repeats")
        << QStringLiteral("\x01\x01\x01\x01\x01\x01\x01\x01\x01") << QStringLiteral("xpccmfstx");
    // Empty text scrambles to empty text with no yields.
    QTest::newRow("empty text") << ""
                                << "";
}

void TestAppSamples::scrambleKnownValues()
{
    QFETCH(QString, plain);
    QFETCH(QString, scrambled);
    fake::FakeEventPump events;
    QCOMPARE(ScrambleText(plain, kKey, events), scrambled);
    QCOMPARE(events.yields, int(plain.toUtf8().size())); // one yield per byte
    // Unscrambling with the same key restores the text, including the sums that wrapped.
    QCOMPARE(UnscrambleText(scrambled, kKey, events), plain);
}

// The rows cover non-Latin text, characters the settings file format must escape, and a text of
// over ten thousand bytes that is still under the length limit tested below.
void TestAppSamples::snapshotRoundTripsThroughTheSettingsFile_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("plain paths") << QStringLiteral(
        "/opt/velmora/Samples/a.jpg|/opt/velmora/Samples/b.png");
    QTest::newRow("accented and non-Latin names")
        << QStringLiteral("/home/zo\u00eb/Samples/caf\u00e9.jpg|/srv/\u65e5\u672c/\U0001F4F7.png");
    QTest::newRow("characters the settings file escapes")
        << QStringLiteral(" lead;=\"\\#,[x]\ttab\nline\r% trail ");
    QString everyByte;
    // Codes 1 to 127; code 0 is left out.
    for (int c = 1; c < 128; ++c)
        everyByte += QChar(c);
    QTest::newRow("every ASCII code") << everyByte;
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("/usr/lib/velmora/Samples/sample_%1_\u00e9t\u00e9.jpg").arg(i);
    QTest::newRow("a long snapshot") << many.join(QLatin1Char('|'));
}

void TestAppSamples::snapshotRoundTripsThroughTheSettingsFile()
{
    QFETCH(QString, plain);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quillmark.conf"));
    fake::FakeEventPump events;
    const QString scrambled = ScrambleText(plain, kKey, events);
    // Each UTF-8 byte gives one scrambled character, so the size equals the byte count rather than
    // the character count.
    QCOMPARE(scrambled.size(), plain.toUtf8().size());
    QVERIFY(scrambled != plain);

    // Separate store objects write and read the value, so it really passes through the file.
    QtSettingsStore(file).write(QStringLiteral("Snapshot"), scrambled);
    const QString stored = QtSettingsStore(file).read(QStringLiteral("Snapshot"), QString());

    QCOMPARE(stored, scrambled); // byte for byte
    QCOMPARE(UnscrambleText(stored, kKey, events), plain);
}

void TestAppSamples::scrambleOverflow()
{
    fake::FakeEventPump events;
    // 32767 bytes is the largest length accepted; one byte more raises an exception, and the same
    // limit holds for unscrambling.
    QCOMPARE(ScrambleText(QString(32767, QLatin1Char('a')), kKey, events).size(), 32767);
    QVERIFY_THROWS_EXCEPTION(VelmoraError,
                             ScrambleText(QString(32768, QLatin1Char('a')), kKey, events));
    QVERIFY_THROWS_EXCEPTION(VelmoraError,
                             UnscrambleText(QString(32768, QLatin1Char('a')), kKey, events));
}

void TestAppSamples::firstStartRecordsTheSamples_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("samplesFolder");
    QTest::newRow("three samples, one hidden, one with an accent")
        << QStringList{"harbour.jpg", ".hidden.png", QStringLiteral("caf\u00e9.txt")} << true;
    QTest::newRow("an empty folder records the empty text") << QStringList{} << true;
    QTest::newRow("no folder records the empty text") << QStringList{} << false;
}

void TestAppSamples::firstStartRecordsTheSamples()
{
    QFETCH(QStringList, names);
    QFETCH(bool, samplesFolder);

    SampleFixture f;
    QStringList expected;
    for (const QString &name : names)
        expected << f.addSample(name);
    // A subfolder inside Samples must not appear in the snapshot.
    QDir(f.samples()).mkpath(QStringLiteral("subfolder")); // folders are not samples
    if (!samplesFolder)
        QVERIFY(QDir(f.samples()).removeRecursively());

    // Form_Load records the snapshot when none is stored yet.
    f.form.Form_Load();

    // The key must be present even when the recorded list is empty, so reading with a different
    // default shows that it was written.
    QVERIFY(f.store.read(QStringLiteral("Snapshot"), QStringLiteral("<missing>")) !=
            QLatin1String("<missing>"));
    const QString plain = f.snapshotPlain();
    // The paths are joined by '|'. An empty snapshot is handled by hand, because splitting an
    // empty string gives one empty item.
    QCOMPARE(sortedCopy(plain.isEmpty() ? QStringList() : plain.split(QLatin1Char('|'))),
             sortedCopy(expected));

    // A later start leaves a recorded snapshot alone; an empty one is tried again.
    const QString before = f.store.read(QStringLiteral("Snapshot"), QString());
    // Recreates Samples for the row that removed it.
    QDir().mkpath(f.samples());
    const QString later = f.addSample(QStringLiteral("later.jpg"));
    f.form.Form_Load();
    const QString after = f.store.read(QStringLiteral("Snapshot"), QString());
    // After an empty first record, the second start sees only later.jpg, so that path is the whole
    // snapshot.
    if (names.isEmpty())
        QCOMPARE(f.snapshotPlain(), later);
    else
        QCOMPARE(after, before);
}

void TestAppSamples::loadAppendsRecordedSamplesInOrder()
{
    SampleFixture f;
    for (const char *name : {"harbour.jpg", "garden.jpg", "notes.txt"})
        f.addSample(QLatin1String(name));
    // Records the snapshot directly, without going through Form_Load.
    RecordSampleSnapshot(f.context);
    const QStringList recorded = f.snapshotPlain().split(QLatin1Char('|'));
    QCOMPARE(recorded.size(), 3);
    f.context.fileList.append(QStringLiteral("/already/listed.jpg"));

    // The fake box answers the question with the queued Yes.
    f.fakes.messageBox.answers.enqueue(MessageAnswer::Yes);
    f.clickLoad();

    // The recorded paths follow the entry that was already listed, in snapshot order.
    QCOMPARE(f.context.fileList.entries(), QStringList{"/already/listed.jpg"} + recorded);
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const fake::ShownMessage &question = f.fakes.messageBox.shown.front();
    QCOMPARE(question.text,
             QStringLiteral("Would you like this software to open the folder where these "
                            "sample files are stored (so that you can view them before "
                            "working with them)?"));
    QCOMPARE(question.title, ApplicationTitle());
    QCOMPARE(question.icon, MessageIcon::None);
    QCOMPARE(question.buttons, MessageButtons::YesNo);
    // Yes opens the Samples folder, passed with a trailing separator.
    QCOMPARE(f.fakes.desktop.folders, QStringList{f.samples() + QLatin1Char('/')});

    // A second click appends nothing and asks again; No opens nothing.
    f.fakes.messageBox.answers.enqueue(MessageAnswer::No);
    f.clickLoad();
    // The count stays at four: recorded paths that are already listed are not appended twice.
    QCOMPARE(f.context.fileList.count(), 4);
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(2));
    QCOMPARE(f.fakes.desktop.folders.size(), 1);
}

void TestAppSamples::loadSkipsGoneAndNewSamples()
{
    SampleFixture f;
    const QString a = f.addSample(QStringLiteral("a.jpg"));
    const QString b = f.addSample(QStringLiteral("b.jpg"));
    const QString c = f.addSample(QStringLiteral("c.jpg"));
    RecordSampleSnapshot(f.context);
    const QStringList recorded = f.snapshotPlain().split(QLatin1Char('|'));
    // b is removed after recording, and added-later.jpg is not in the snapshot, so neither of them
    // is loaded.
    QVERIFY(QFile::remove(b));
    f.addSample(QStringLiteral("added-later.jpg"));
    // A listed path that differs only in letter case does not count as listed.
    f.context.fileList.append(a.toUpper());

    f.clickLoad();

    // a is appended even though its uppercase form is listed; c is still there and is appended.
    QStringList expected{a.toUpper()};
    for (const QString &path : recorded)
        if (path != b)
            expected << path;
    QCOMPARE(f.context.fileList.entries(), expected);
    QVERIFY(expected.contains(c));
    // The question is asked once, even without a queued answer.
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
}

void TestAppSamples::loadWithoutSnapshotStillAsks()
{
    SampleFixture f;
    f.addSample(QStringLiteral("a.jpg"));
    // With no snapshot recorded nothing is appended, yet the Yes/No question is still shown.
    f.clickLoad();
    QCOMPARE(f.context.fileList.count(), 0);
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    QCOMPARE(f.fakes.messageBox.shown.front().buttons, MessageButtons::YesNo);
}

void TestAppSamples::loadFailureIsReported()
{
    SampleFixture f(false);
    // Every settings read fails, so the handler reports the error before it reaches the question.
    f.fakes.settings.failReads = true;
    f.clickLoad();
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1)); // the report, and no question
    const fake::ShownMessage &report = f.fakes.messageBox.shown.front();
    QCOMPARE(report.title, QStringLiteral("Application Error"));
    QVERIFY2(report.text.contains(
                 QStringLiteral("\nin Velmorix2021/08/31.Form1.PushButton4_Click at line 100\n\n")),
             qPrintable(report.text));
}

// QTEST_MAIN provides a full QApplication, which the Form1 widgets need.
QTEST_MAIN(TestAppSamples)
#include "tst_app_samples.moc"

// The main window: its controls, the start-up sequence and shutdown.

#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include "app/FileRoutines.h"
#include "app/Form1.h"
#include "filelist/FileListView.h"
#include "platform/fake/FakePlatform.h"

using namespace velmora;

namespace
{

class NoReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &) override {}
    std::optional<QString> readTagDump(const QString &, const WaitProgress &) override
    {
        return {};
    }
    void cancel() override { ++cancels; }
    int cancels = 0;
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A home for one main window: program folder, desktop, temporary folder and an
// installed ExifTool, all in a temporary directory.
struct Fixture {
    Fixture()
    {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("prog"));
        root.mkpath(QStringLiteral("Desktop"));
        root.mkpath(QStringLiteral("temp"));
        fakes.folders.program = dir.filePath(QStringLiteral("prog"));
        fakes.folders.desktop = dir.filePath(QStringLiteral("Desktop"));
        fakes.folders.env[QStringLiteral("TEMP")] = dir.filePath(QStringLiteral("temp"));
        const QString tool = dir.filePath(QStringLiteral("exiftool"));
        QFile file(tool);
        if (file.open(QIODevice::WriteOnly))
            file.write(kTool);
        fakes.folders.executables[QStringLiteral("exiftool")] = tool;
    }
    Form1 &form()
    {
        if (!window)
            window = std::make_unique<Form1>(context);
        return *window;
    }
    QString copyPath() { return ExifToolCopyPath(fakes.folders); }

    static constexpr const char *kTool = "#!/usr/bin/perl\n# installed program\n";
    QTemporaryDir dir;
    fake::FakePlatform fakes;
    NoReader reader;
    MainContext context{fakes.platform, reader};
    std::unique_ptr<Form1> window;
};

} // namespace

class TestAppForm1 : public QObject
{
    Q_OBJECT
private slots:
    void controlsFollowTheLayout();
    void firstStartWithoutSettings();
    void storedEmptyOutputFolderStaysEmpty();
    void existingExifToolCopyIsKeptAndDeletedAtExit();
    void missingExifToolIsReportedAndStartUpGoesOn();
    void failingStepsReportTheirNumberAndStartUpGoesOn();
    void outputFolderChangesAreStoredWhateverTheirSource();
    void refusedSettingWritesAreReported();
    void homePageVisit_data();
    void homePageVisit();
    void pointerConvention();
    void skinIsAppliedWhenPresent();
};

void TestAppForm1::controlsFollowTheLayout()
{
    Fixture f;
    Form1 &form = f.form();
    QCOMPARE(form.size(), QSize(1064, 448));
    const struct {
        QWidget *widget;
        QRect geometry;
    } controls[] = {
        {form.ListView1(), QRect(8, 8, 520, 331)},
        {form.ListView2(), QRect(536, 8, 520, 95)},
        {form.ListView3(), QRect(536, 109, 456, 169)},
        {form.button(6), QRect(8, 345, 256, 27)},
        {form.button(1), QRect(272, 345, 256, 27)},
        {form.button(5), QRect(8, 379, 256, 27)},
        {form.button(4), QRect(272, 379, 256, 27)},
        {form.button(9), QRect(8, 414, 520, 27)},
        {form.button(3), QRect(1000, 109, 56, 80)},
        {form.button(10), QRect(1000, 197, 56, 80)},
        {form.button(2), QRect(536, 284, 520, 27)},
        {form.Frame1(), QRect(536, 318, 520, 54)},
        {form.Text1(), QRect(16, 20, 442, 23)},
        {form.button(7), QRect(464, 20, 40, 23)},
        {form.button(8), QRect(536, 379, 520, 27)},
        {form.ProgressBar1(), QRect(536, 414, 520, 27)},
    };
    for (const auto &control : controls)
        QCOMPARE(control.widget->geometry(), control.geometry);

    const QStringList captions = {"1. Add All Files In Folder",
                                  "3. Preview Rename Results Before 'Renaming'",
                                  "Move\nUp",
                                  "Load Sample/Example Files",
                                  "Clear List",
                                  "1. Add File(s)",
                                  "...",
                                  "4. Start Renaming",
                                  "2. Start Extracting EXIF Tags",
                                  "Move\nDown"};
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(form.button(n)->text(), captions[n - 1]);
    QCOMPARE(form.Frame1()->title(), QStringLiteral("Save Results To This Folder"));
    QCOMPARE(form.ProgressBar1()->format(), QStringLiteral("Progress Bar"));
    QCOMPARE(form.ListView1()->toolTip(),
             QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                            "line to right and out of window to reveal full names."));
    QCOMPARE(form.ListView3()->toolTip(),
             QStringLiteral("Move | line to right and out of window to reveal full names."));
    QVERIFY(form.font().bold());
    QCOMPARE(form.font().pointSize(), 9);
}

void TestAppForm1::firstStartWithoutSettings()
{
    Fixture f;
    Form1 &form = f.form();
    form.Form_Load();

    QVERIFY(f.fakes.messageBox.shown.empty());
    const QString desktop = f.fakes.folders.desktop + QStringLiteral("/");
    QCOMPARE(form.Text1()->text(), desktop);
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), desktop);
    QCOMPARE(form.windowTitle(), QStringLiteral("Velmora"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Velmora"));

    const struct {
        QTreeView *view;
        QString header;
        int width;
    } lists[] = {{form.ListView1(), QStringLiteral("File(s)"), 467},
                 {form.ListView2(), QStringLiteral("Possible Tags"), 467},
                 {form.ListView3(), QStringLiteral("Selected Tags"), 400}};
    for (const auto &list : lists) {
        QCOMPARE(list.view->model()->headerData(0, Qt::Horizontal).toString(), list.header);
        QCOMPARE(list.view->header()->sectionSize(0), list.width);
    }

    // The ExifToolCopy is the installed program, private and executable.
    QCOMPARE(readAll(f.copyPath()), QByteArray(Fixture::kTool));
    QVERIFY(QFileInfo(f.copyPath()).isExecutable());

    // Typing writes the setting on every change.
    form.Text1()->clear();
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QString());
    QTest::keyClicks(form.Text1(), QStringLiteral("/o"));
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QStringLiteral("/o"));
}

void TestAppForm1::storedEmptyOutputFolderStaysEmpty()
{
    Fixture f;
    f.fakes.settings.values[QStringLiteral("Text1")] = QString();
    f.form().Form_Load();
    QCOMPARE(f.form().Text1()->text(), QString());
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QString());
}

void TestAppForm1::existingExifToolCopyIsKeptAndDeletedAtExit()
{
    Fixture f;
    const QString working = EnsureWorkingFolder(f.fakes.folders);
    {
        QFile old(f.copyPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left by a run that was killed");
    }
    Form1 &form = f.form();
    form.Form_Load();
    QCOMPARE(readAll(f.copyPath()), QByteArray("left by a run that was killed"));

    QSignalSpy unloaded(&form, &Form1::unloaded);
    form.show();
    QVERIFY(form.close());
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!PathExists(f.copyPath()));
    QVERIFY(IsFolder(working));
    QCOMPARE(f.reader.cancels, 1);
    QVERIFY(f.context.gate.abortRequested());
}

void TestAppForm1::missingExifToolIsReportedAndStartUpGoesOn()
{
    Fixture f;
    f.fakes.folders.executables.clear();
    f.form().Form_Load();
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const QString text = f.fakes.messageBox.shown[0].text;
    QVERIFY2(text.contains(QStringLiteral("ExifTool is not installed")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("sudo apt-get install libimage-exiftool-perl")));
    QVERIFY(text.contains(QStringLiteral("in Velmorix2021/08/31.Form1.Form_Load at line 146")));
    QVERIFY(!PathExists(f.copyPath())); // nothing half-made is left to run
    QCOMPARE(f.form().Text1()->text(), f.fakes.folders.desktop + QStringLiteral("/"));
}

void TestAppForm1::failingStepsReportTheirNumberAndStartUpGoesOn()
{
    Fixture f;
    f.fakes.settings.failReads = true;
    f.fakes.folders.desktop.clear();
    f.form().Form_Load();
    QStringList lines;
    for (const auto &shown : f.fakes.messageBox.shown) {
        QCOMPARE(shown.title, QStringLiteral("Application Error"));
        lines << shown.text.section(QStringLiteral("at line "), 1, 1)
                     .section(QLatin1Char('\n'), 0, 0);
    }
    QCOMPARE(lines, (QStringList{"108", "144"}));
    // The steps after the failed ones still ran.
    QCOMPARE(f.form().ListView3()->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Selected Tags"));
    QVERIFY(PathExists(f.copyPath()));
}

void TestAppForm1::outputFolderChangesAreStoredWhateverTheirSource()
{
    Fixture f;
    Form1 &form = f.form();
    form.Form_Load();
    f.fakes.settings.writes.clear();

    // Picked with the browse button.
    f.fakes.folderPicker.answers.enqueue(QStringLiteral("/srv/pics"));
    QTest::mouseClick(form.button(7), Qt::LeftButton);
    QCOMPARE(form.Text1()->text(), QStringLiteral("/srv/pics/"));
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QStringLiteral("/srv/pics/"));
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("LastFolderDot")),
             QStringLiteral("/srv/pics"));

    // Typed: one write per keystroke, and the last one is what stays.
    f.fakes.settings.writes.clear();
    form.Text1()->selectAll();
    QTest::keyClicks(form.Text1(), QStringLiteral("/tmp"));
    QCOMPARE(f.fakes.settings.writes.count(QStringLiteral("Text1")), 4);
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QStringLiteral("/tmp"));
    QCOMPARE(f.context.outputFolder.text(), QStringLiteral("/tmp"));
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void TestAppForm1::refusedSettingWritesAreReported()
{
    Fixture f;
    f.fakes.settings.failWrites = true;
    Form1 &form = f.form();
    form.Form_Load();
    // The snapshot (108) and the output folder (144) could not be stored.
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(2));
    QVERIFY(f.fakes.messageBox.shown[0].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.Form_Load at line 108")));
    QVERIFY(f.fakes.messageBox.shown[1].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.Form_Load at line 144")));

    // Typing goes on; each refused write is reported by the box's change handler.
    QTest::keyClicks(form.Text1(), QStringLiteral("x"));
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(3));
    QVERIFY(f.fakes.messageBox.shown[2].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.Text1_Change at line 100")));
    QCOMPARE(f.context.outputFolder.text(), form.Text1()->text());
}

void TestAppForm1::homePageVisit_data()
{
    QTest::addColumn<double>("draw");
    QTest::addColumn<bool>("visits");
    QTest::newRow("n = 7 opens the home page") << 0.065 << true;
    QTest::newRow("n = 8 does nothing") << 0.07 << false;
    QTest::newRow("n = 6 does nothing") << 0.0599 << false;
    QTest::newRow("n = 100 does nothing") << 0.999 << false;
}

void TestAppForm1::homePageVisit()
{
    QFETCH(double, draw);
    QFETCH(bool, visits);
    Fixture f;
    f.fakes.clock.seconds = 4242;
    f.fakes.random.values.enqueue(draw);
    f.form().Form_Load();
    QCOMPARE(f.fakes.random.seeds, std::vector<std::uint32_t>{4242});
    QCOMPARE(f.fakes.desktop.urls.size(), visits ? 1 : 0);
    if (visits)
        QCOMPARE(f.fakes.desktop.urls[0].scheme(), QStringLiteral("https"));
}

void TestAppForm1::pointerConvention()
{
    Fixture f;
    Form1 &form = f.form();
    form.show();
    QTest::mouseMove(form.button(9));
    QCOMPARE(f.context.pointer.value(), Pointer::Hand);
    QCOMPARE(form.cursor().shape(), form.handCursor().shape());
    QTest::mouseMove(form.ListView2()->viewport());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);

    f.context.pointer.set(Pointer::Busy);
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    QTest::mouseMove(form.button(8));
    QTest::mouseMove(form.Frame1());
    QCOMPARE(f.context.pointer.value(), Pointer::Busy);
}

void TestAppForm1::skinIsAppliedWhenPresent()
{
    Fixture f;
    QDir(f.fakes.folders.program).mkpath(QStringLiteral("x"));
    QFile skin(f.fakes.folders.program + QStringLiteral("/x/o.cjs"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.write("QPushButton { color: rgb(1, 2, 3); }");
    skin.close();
    Form1 &form = f.form();
    form.Form_Load();
    QCOMPARE(form.styleSheet(), QStringLiteral("QPushButton { color: rgb(1, 2, 3); }"));
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

    Fixture plain;
    plain.form().Form_Load();
    QCOMPARE(plain.form().styleSheet(), QString());
    QCOMPARE(plain.form().palette().color(QPalette::Window), QColor(Qt::white));
}

QTEST_MAIN(TestAppForm1)
#include "tst_app_form1.moc"

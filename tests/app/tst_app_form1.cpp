// The main window: its controls, the start-up sequence and shutdown.

#include <QTimer>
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

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Form1.h"
#include "base/FileRoutines.h"
#include "filelist/FileListView.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtSettingsStore.h"
#include "support/TestMounts.h"
#include "tags/ExifToolReader.h"

using namespace velmora;

namespace
{

// A reader that answers every request at once with a failure and counts its cancellations. The
// fixture uses it so that no window reads a real tag dump, and the shutdown checks read `cancels`.
class NoReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &) override {}
    // Fails synchronously, inside `request`, with an empty message.
    void request(const QString &path) override { emit failed(path, QString()); }
    void cancel() override { ++cancels; }
    int cancels = 0;
};

// A reader whose answer for one file never comes, as with a stalled network
// mount: the request stays open until cancel(), or until a long safety pause
// ends it (which a test counts as a failure to cancel).
class StallingReader : public ITagDumpReader
{
public:
    // The safety timer fires once. Its handler marks the read as timed out and releases it the
    // same way `cancel` does, so a run that never cancels still finishes.
    StallingReader()
    {
        m_safety.setSingleShot(true);
        QObject::connect(&m_safety, &QTimer::timeout, this, [this] {
            timedOut = true;
            release();
        });
    }
    void prefetch(const QStringList &) override {}
    void request(const QString &path) override
    {
        reads << path;
        // Every file except the stalling one is answered at once with a one-line dump giving
        // Camera Model Name as Cam. When `stallOn` is empty, no file stalls.
        if (stallOn.isEmpty() || !path.endsWith(stallOn)) {
            emit tagDumpReady(path, QStringLiteral("Camera Model Name               : Cam\n"));
            return;
        }
        // Keeps the path so that `release` can fail it later. Only one stalled request is held; a
        // second one overwrites the first.
        m_stalled = path;
        // Twenty seconds, far longer than Escape should ever take to arrive.
        m_safety.start(20000);
        // `onStall` runs inside `request`, before it returns, so a caller can schedule its Escape
        // while the action is still waiting.
        if (onStall)
            onStall();
    }
    void cancel() override
    {
        // Counted even when nothing is stalled.
        ++cancels;
        release();
    }

    QString stallOn; // the file (name ending) that gets no answer
    std::function<void()> onStall;
    QStringList reads;
    int cancels = 0;
    bool timedOut = false;

private:
    void release()
    {
        m_safety.stop();
        // `std::exchange` clears the stored path before `failed` is emitted, so a second cancel or
        // a late timeout finds nothing and emits no second failure.
        if (const QString path = std::exchange(m_stalled, QString()); !path.isEmpty())
            emit failed(path, QString());
    }

    QString m_stalled;
    QTimer m_safety;
};

// WCAG contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel in 0..1 is put through the piecewise sRGB linearising
    // curve, then the channels are weighted with green heaviest and blue lightest.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both terms keeps pure black from dividing by zero. For example, white (1)
    // against black (0) gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A desktop palette with light texts on dark surfaces.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// The strongest contrast between any pixel of `area` in `image` and `background`.
double strongestContrast(const QImage &image, const QRect &area, const QColor &background)
{
    // Starts at 1, the ratio of a colour with itself, so an empty or fully clipped area reports 1.
    double best = 1.0;
    // Clipping keeps `pixelColor` inside the image when the measured area overhangs the grabbed
    // picture.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    return best;
}

// The names in the possible-tags list, in list order.
QStringList tagNames(const MainContext &context)
{
    QStringList names;
    for (int i = 0; i < context.possibleTags.count(); ++i)
        names << context.possibleTags.nameAt(i);
    return names;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unopenable file reads as the marker bytes, so a failed QCOMPARE shows `<missing>` rather
    // than an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A home for one main window: program folder, desktop, temporary folder and an
// installed ExifTool, all in a temporary directory.
struct Fixture {
    // Lays out program, desktop and TEMP folders under the temporary directory. It then writes an
    // `exiftool` file holding `kTool` and registers it as the executable found for `exiftool`.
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
        // The file is written with default permissions and no execute bit.
        // firstStartWithoutSettings checks that the copy the window makes is executable all the
        // same.
        if (file.open(QIODevice::WriteOnly))
            file.write(kTool);
        fakes.folders.executables[QStringLiteral("exiftool")] = tool;
    }
    // The window is made on first use, so a test can change the fakes (folders, settings,
    // executables) before it exists.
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
    // Declared after `fakes` and `reader` because it refers to both. Members are built in
    // declaration order, so both exist before the context does.
    MainContext context{fakes.platform, reader};
    // The last member, so it is destroyed first, before the context, reader and fakes it uses.
    std::unique_ptr<Form1> window;
};

} // namespace

// QtTest runs each private slot as a test in declaration order. A slot named X_data supplies the
// rows for X.
class TestAppForm1 : public QObject
{
    Q_OBJECT
private slots:
    void controlsFollowTheLayout();
    void firstStartWithoutSettings();
    void tabFollowsTheFourSteps();
    void firstStartWithoutADesktopFolder_data();
    void firstStartWithoutADesktopFolder();
    void storedEmptyOutputFolderStaysEmpty();
    void leftoverExifToolCopyIsReplacedAndDeletedAtExit();
    void missingExifToolIsReportedAndStartUpGoesOn();
    void failingStepsReportTheirNumberAndStartUpGoesOn();
    void outputFolderChangesAreStoredWhateverTheirSource();
    void refusedSettingWritesAreReportedOnce();
    void unwritableSettingsFileOnAReadOnlyMount();
    void workingFolderOfSomeoneElseKeepsItsFilesAtExit_data();
    void workingFolderOfSomeoneElseKeepsItsFilesAtExit();
    void escapeStopsTheRunningAction_data();
    void escapeStopsTheRunningAction();
    void escapeEndsAReadFromAHungExifTool();
    void escapeWhileIdleDoesNothing();
    void progressTextIsShownLiterally_data();
    void progressTextIsShownLiterally();
    void textsOnTheWhiteBackgroundStayDarkOnADarkDesktop();
    void homePageVisit_data();
    void homePageVisit();
    void pointerConvention();
    void skinIsAppliedWhenPresent();
};

// Checks the window size and the geometry of each control, relative to its parent widget. It then
// checks the captions, the frame title, the progress-bar format, the tooltips and the window font.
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

    // `captions[n - 1]` is the text of button n. The numbered steps therefore do not follow button
    // numbers: step 1 is buttons 6 and 1, step 2 is button 9, step 3 is button 2 and step 4 is
    // button 8.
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

// Many desktops have no desktop folder: the window then starts with the
// pictures folder rather than a folder it would refuse; the design's desktop
// folder stays the default wherever it exists, and a stored folder wins.
void TestAppForm1::firstStartWithoutADesktopFolder_data()
{
    // Each row sets whether the desktop and pictures folders exist and whether Text1 is stored.
    // `expected` names the folder under the temporary directory that Text1 must show, followed by
    // "/". When neither folder exists, the desktop path is kept even though it is missing.
    QTest::addColumn<bool>("desktopExists");
    QTest::addColumn<bool>("picturesExists");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("expected"); // "Desktop", "Pictures" or "Stored", with "/"

    QTest::newRow("desktop folder there") << true << true << false << "Desktop";
    QTest::newRow("no desktop folder") << false << true << false << "Pictures";
    QTest::newRow("neither there") << false << false << false << "Desktop";
    QTest::newRow("a stored folder wins") << false << true << true << "Stored";
}

void TestAppForm1::firstStartWithoutADesktopFolder()
{
    QFETCH(bool, desktopExists);
    QFETCH(bool, picturesExists);
    QFETCH(bool, stored);
    QFETCH(QString, expected);
    Fixture f;
    if (!desktopExists)
        QVERIFY(QDir(f.fakes.folders.desktop).removeRecursively());
    // The pictures path is set in every row, even when the folder is not made, so only its
    // existence differs between rows.
    f.fakes.folders.pictures = f.dir.filePath(QStringLiteral("Pictures"));
    if (picturesExists)
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("Pictures")));
    if (stored)
        f.fakes.settings.values.insert(QStringLiteral("Text1"), f.dir.filePath("Stored/"));
    f.form().Form_Load();
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.form().Text1()->text(), f.dir.filePath(expected) + QLatin1Char('/'));
}

void TestAppForm1::tabFollowsTheFourSteps()
{
    Fixture f;
    Form1 &form = f.form();
    const QStringList expected{"ListView1",   "PushButton6",  "PushButton1", "PushButton5",
                               "PushButton4", "PushButton9",  "ListView2",   "ListView3",
                               "PushButton3", "PushButton10", "PushButton2", "Text1",
                               "PushButton7", "PushButton8"};
    QStringList order;
    QWidget *start = form.ListView1();
    QWidget *w = start;
    // Walks the focus chain from ListView1, keeping only named controls that accept Tab. The walk
    // ends on returning to the start, or once `order` grows past `expected`, so the comparison
    // below sees at most one extra name.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && expected.contains(w->objectName()))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != start && order.size() <= expected.size());
    QCOMPARE(order, expected);
}

void TestAppForm1::firstStartWithoutSettings()
{
    Fixture f;
    Form1 &form = f.form();
    form.Form_Load();

    QVERIFY(f.fakes.messageBox.shown.empty());
    const QString desktop = f.fakes.folders.desktop + QStringLiteral("/");
    QCOMPARE(form.Text1()->text(), desktop);
    // Form_Load stores the default it chose, so the next start finds the same folder.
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
        // Each list's single column has its header caption and a fixed width.
        QCOMPARE(list.view->header()->sectionSize(0), list.width);
    }

    // The ExifToolCopy is the installed program, private and executable.
    QCOMPARE(readAll(f.copyPath()), QByteArray(Fixture::kTool));
    // The copy must be executable even though the installed file written by the fixture is not.
    QVERIFY(QFileInfo(f.copyPath()).isExecutable());

    // Typing writes the setting on every change.
    form.Text1()->clear();
    // Clearing the box is itself a change and stores the empty text; each of the two keystrokes
    // below then writes again.
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QString());
    QTest::keyClicks(form.Text1(), QStringLiteral("/o"));
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QStringLiteral("/o"));
}

void TestAppForm1::storedEmptyOutputFolderStaysEmpty()
{
    Fixture f;
    // An empty stored value counts as a value, not as an absence: Form_Load keeps it instead of
    // putting the desktop folder in.
    f.fakes.settings.values[QStringLiteral("Text1")] = QString();
    f.form().Form_Load();
    QCOMPARE(f.form().Text1()->text(), QString());
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QString());
}

void TestAppForm1::leftoverExifToolCopyIsReplacedAndDeletedAtExit()
{
    Fixture f;
    // The working folder is made first so that a stale copy can be planted at the very path where
    // the window puts its own.
    const QString working = EnsureWorkingFolder(f.fakes.folders);
    {
        QFile old(f.copyPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left by a run that was killed");
    }
    Form1 &form = f.form();
    form.Form_Load();
    // The copy is of the ExifTool installed now, not of whatever ran before.
    QCOMPARE(readAll(f.copyPath()), QByteArray(Fixture::kTool));

    // Closing the shown window emits `unloaded` once. It deletes the copy but keeps the working
    // folder, cancels the reader once and leaves the gate's abort request raised.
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
    // With no executable registered, ExifTool is not found. A single message says it is not
    // installed, gives the install command and names the failing step.
    f.fakes.folders.executables.clear();
    f.form().Form_Load();
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const QString text = f.fakes.messageBox.shown[0].text;
    QVERIFY2(text.contains(QStringLiteral("ExifTool is not installed")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("sudo apt-get install libimage-exiftool-perl")));
    QVERIFY(text.contains(QStringLiteral("in Velmorix2021/08/31.Form1.Form_Load at line 146")));
    QVERIFY(!PathExists(f.copyPath())); // nothing half-made is left to run
    // The steps after the failure still run: Text1 gets the desktop default.
    QCOMPARE(f.form().Text1()->text(), f.fakes.folders.desktop + QStringLiteral("/"));
}

void TestAppForm1::failingStepsReportTheirNumberAndStartUpGoesOn()
{
    Fixture f;
    // Two failures at once: settings reads fail and the desktop path is empty.
    f.fakes.settings.failReads = true;
    f.fakes.folders.desktop.clear();
    f.form().Form_Load();
    QStringList lines;
    for (const auto &shown : f.fakes.messageBox.shown) {
        QCOMPARE(shown.title, QStringLiteral("Application Error"));
        // Keeps the step number each report names, taken from after its "at line " marker up to
        // the end of that text line. The reports must arrive in this order, one per failed step.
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
    // Form_Load's own writes are dropped so that only writes caused below are counted.
    f.fakes.settings.writes.clear();

    // Picked with the browse button.
    f.fakes.folderPicker.answers.enqueue(QStringLiteral("/srv/pics"));
    QTest::mouseClick(form.button(7), Qt::LeftButton);
    QCOMPARE(form.Text1()->text(), QStringLiteral("/srv/pics/"));
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QStringLiteral("/srv/pics/"));
    // The picker's answer is stored without a slash as the last folder picked, and with a slash in
    // Text1.
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("LastFolderDot")),
             QStringLiteral("/srv/pics"));

    // Typed: one write per keystroke, and the last one is what stays.
    f.fakes.settings.writes.clear();
    form.Text1()->selectAll();
    QTest::keyClicks(form.Text1(), QStringLiteral("/tmp"));
    // Select-all followed by typing "/tmp" replaces the text in four keystrokes, and each
    // keystroke is one write.
    QCOMPARE(f.fakes.settings.writes.count(QStringLiteral("Text1")), 4);
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Text1")), QStringLiteral("/tmp"));
    // The shared output folder follows the box, so the actions use what was typed.
    QCOMPARE(f.context.outputFolder.text(), QStringLiteral("/tmp"));
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void TestAppForm1::refusedSettingWritesAreReportedOnce()
{
    Fixture f;
    f.fakes.settings.failWrites = true;
    Form1 &form = f.form();
    form.Form_Load();
    // The snapshot (108) could not be stored: reported. The output folder (144)
    // could not be stored either: that goes unsaid.
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    QCOMPARE(f.fakes.messageBox.shown[0].title, QStringLiteral("Application Error"));
    QVERIFY(f.fakes.messageBox.shown[0].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.Form_Load at line 108")));

    // Every keystroke is kept in the box and is what the actions use; no more
    // reports, from this handler or any other.
    form.Text1()->selectAll();
    QTest::keyClicks(form.Text1(), QStringLiteral("/srv/photos/out"));
    QCOMPARE(form.Text1()->text(), QStringLiteral("/srv/photos/out"));
    QCOMPARE(f.context.outputFolder.text(), QStringLiteral("/srv/photos/out"));
    f.fakes.folderPicker.answers.enqueue(QStringLiteral("/srv/pics"));
    // The browse button still works and appends the slash, and the message count stays at one.
    QTest::mouseClick(form.button(7), Qt::LeftButton);
    QCOMPARE(form.Text1()->text(), QStringLiteral("/srv/pics/"));
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
}

void TestAppForm1::unwritableSettingsFileOnAReadOnlyMount()
{
    // A read-only tmpfs. When the mount cannot be made here, the test is skipped with the mount's
    // own reason.
    auto mount = test::TestMount::tmpfs(QStringLiteral("ro,size=1m"));
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    QtSettingsStore store(mount->path() + QStringLiteral("/Quillmark.conf"));
    // Checks first that the real store raises on write, so the window below meets a genuine
    // failure.
    QVERIFY_THROWS_EXCEPTION(VelmoraError,
                             store.write(QStringLiteral("Text1"), QStringLiteral("/x/")));

    Fixture f;
    Platform platform = f.fakes.platform;
    // The fakes' platform, except that the settings store is the real one on the read-only mount.
    Platform withStore{platform.messageBox,
                       platform.inputPrompt,
                       platform.fileDialog,
                       platform.folderPicker,
                       store,
                       platform.desktop,
                       platform.random,
                       platform.clock,
                       platform.folders,
                       platform.events};
    MainContext context(withStore, f.reader);
    // Form_Load is not called, so the only write comes from the Text1 change handler. It is
    // reported once, and the text is still kept in the box and in the context.
    Form1 form(context);
    QTest::keyClicks(form.Text1(), QStringLiteral("/home/u/out"));
    QCOMPARE(form.Text1()->text(), QStringLiteral("/home/u/out"));
    QCOMPARE(context.outputFolder.text(), QStringLiteral("/home/u/out"));
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    QVERIFY(f.fakes.messageBox.shown[0].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.Text1_Change at line 100")));
    // The refused write leaves no settings file behind.
    QVERIFY(!QFile::exists(store.fileName()));
}

void TestAppForm1::workingFolderOfSomeoneElseKeepsItsFilesAtExit_data()
{
    // Only the private folder, made by this user with mode 0700, is emptied at exit. A link, a
    // folder owned by another user, or a folder others may write keeps the planted file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("a link to another folder") << "link" << false;
    QTest::newRow("a folder of another user") << "foreign" << false;
    QTest::newRow("a folder that others may write") << "open" << false;
    QTest::newRow("the private folder") << "private" << true;
}

void TestAppForm1::workingFolderOfSomeoneElseKeepsItsFilesAtExit()
{
    QFETCH(QString, kind);
    QFETCH(bool, deleted);
    Fixture f;
    // The working path expected here is TEMP, then "velmora-" and the user id. It is made before
    // the window starts, so the window finds it already there.
    const QString working = f.fakes.folders.env.value(QStringLiteral("TEMP")) +
                            QStringLiteral("/velmora-") + QString::number(::getuid());
    QString holder = working; // the folder that really holds "exiftool"
    if (kind == QLatin1String("link")) {
        holder = f.dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(holder));
        // The working path becomes a symbolic link to `holder`, so the planted file really lives
        // elsewhere.
        QCOMPARE_EQ(::symlink(QFile::encodeName(holder).constData(),
                              QFile::encodeName(working).constData()),
                    0);
    } else {
        QCOMPARE_EQ(::mkdir(QFile::encodeName(working).constData(), 0700), 0);
        if (kind == QLatin1String("open"))
            QCOMPARE_EQ(::chmod(QFile::encodeName(working).constData(), 0777), 0);
    }
    const QString file = holder + QStringLiteral("/exiftool");
    {
        QFile planted(file);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("someone else's file");
    }
    // Giving the folder to another uid needs privileges; without them this row is skipped. The
    // file is planted before the hand-over.
    if (kind == QLatin1String("foreign") &&
        ::chown(QFile::encodeName(working).constData(), ::getuid() + 4242, ::getgid()) != 0)
        QSKIP("cannot give the folder to another user here (needs root)");

    Form1 &form = f.form();
    form.show();
    QVERIFY(form.close());
    // The file exists exactly when it was not to be deleted, and a kept file's content is
    // untouched.
    QCOMPARE(QFile::exists(file), !deleted);
    if (!deleted)
        QCOMPARE(readAll(file), QByteArray("someone else's file"));
}

void TestAppForm1::escapeStopsTheRunningAction_data()
{
    // Each row starts a different action and presses Escape with focus in a different control.
    // Button 9 extracts, button 2 previews and button 8 renames.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("focus"); // the control that has the keyboard focus
    QTest::newRow("extraction") << 9 << "ListView1";
    QTest::newRow("preview") << 2 << "Text1";
    QTest::newRow("rename run") << 8 << "PushButton8";
}

void TestAppForm1::escapeStopsTheRunningAction()
{
    QFETCH(int, button);
    QFETCH(QString, focus);
    Fixture f;
    // A reader and context of its own rather than the fixture's, so the stalling reader serves
    // every action.
    StallingReader reader;
    MainContext context(f.fakes.platform, reader);
    Form1 form(context);
    QDir(f.dir.path()).mkpath(QStringLiteral("out"));
    const QString out = f.dir.filePath(QStringLiteral("out"));
    QStringList files;
    // The middle file stalls; the third file must never be read.
    for (const char *name : {"first.jpg", "stalls.jpg", "third.jpg"}) {
        files << f.dir.filePath(QLatin1String(name));
        QFile file(files.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    context.fileList.append(files);
    context.outputFolder.setText(out + QLatin1Char('/'));
    context.selectedTags.setNames({QStringLiteral("Camera Model Name")});
    form.show();
    form.activateWindow();
    // The window must be active for the scheduled Escape to reach the focused control.
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // The user presses Escape while the read hangs.
    QWidget *focused = form.findChild<QWidget *>(focus);
    QVERIFY(focused);
    reader.stallOn = QStringLiteral("stalls.jpg");
    // Escape is scheduled 10 ms after the stall, so it arrives while the click below is still
    // inside the running action, which must be processing events.
    reader.onStall = [&] {
        QTimer::singleShot(10, &form, [&] { QTest::keyClick(focused, Qt::Key_Escape); });
    };
    // The checks below expect the action to have ended by the time the click returns, stopped
    // either by Escape or by the safety timer.
    QTest::mouseClick(form.button(button), Qt::LeftButton);

    QVERIFY2(!reader.timedOut, "Escape did not end the hung read");
    QVERIFY(reader.cancels >= 1);
    QVERIFY(!reader.reads.contains(files[2])); // nothing after the stop
    QVERIFY(!context.gate.isRunning());
    QCOMPARE(context.pointer.value(), Pointer::Default);
    QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(context.progress.value(), 0);
    QTRY_COMPARE(form.ProgressBar1()->text(), QStringLiteral("Progress Bar"));
    // What was done stays done.
    if (button == 9)
        QCOMPARE(tagNames(context), QStringList{"Camera Model Name"});
    if (button == 8)
        QVERIFY(QFile::exists(out + QStringLiteral("/Cam.jpg")));

    // The next action runs to its end, and so does a folder dropped afterwards.
    reader.stallOn.clear();
    reader.reads.clear();
    context.possibleTags.clear();
    QTest::mouseClick(form.button(9), Qt::LeftButton);
    QCOMPARE(reader.reads, files);
    QCOMPARE(tagNames(context), QStringList{"Camera Model Name"});
    const int before = context.fileList.count();
    form.fileListActions().dropPaths({out});
    // Dropping the output folder adds what it holds. After a rename run that is Cam.jpg; otherwise
    // the folder is empty, so a file is made and the folder dropped again to show that walks still
    // run.
    QCOMPARE(context.fileList.count(), before + (button == 8 ? 1 : 0));
    if (button != 8) {
        QFile extra(out + QStringLiteral("/dropped.jpg"));
        QVERIFY(extra.open(QIODevice::WriteOnly));
        extra.close();
        form.fileListActions().dropPaths({out});
        QCOMPARE(context.fileList.count(), before + 1);
    }
}

void TestAppForm1::escapeEndsAReadFromAHungExifTool()
{
    Fixture f;
    {
        // An ExifTool that starts and then never answers.
        QFile tool(f.fakes.folders.executables.value(QStringLiteral("exiftool")));
        QVERIFY(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Replaces the exiftool file with a script that sleeps, so the reader starts a process
        // that never answers.
        tool.write("#!/bin/sh\nexec sleep 300\n");
    }
    ExifToolReader reader(f.fakes.folders, f.fakes.events);
    MainContext context(f.fakes.platform, reader);
    Form1 form(context);
    form.Form_Load();
    QVERIFY(f.fakes.messageBox.shown.empty());
    const QString photo = f.dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(photo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    context.fileList.append(QStringList{photo});
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Once ExifTool runs, the user presses Escape; a long safety pause ends the
    // read otherwise, and counts as a failure.
    QList<qint64> children;
    QTimer watch;
    // Polls every 50 ms until the reader reports child processes, records them once, then presses
    // Escape.
    connect(&watch, &QTimer::timeout, &form, [&] {
        if (!children.isEmpty() || reader.childProcessIds().isEmpty())
            return;
        children = reader.childProcessIds();
        QTest::keyClick(form.ListView1(), Qt::Key_Escape);
    });
    watch.start(50);
    bool timedOut = false;
    // Safety net: after 20 s the reader is cancelled directly, and the read is marked as timed
    // out.
    QTimer::singleShot(20000, &form, [&] {
        timedOut = true;
        reader.cancel();
    });
    QTest::mouseClick(form.button(9), Qt::LeftButton);
    watch.stop();

    QVERIFY2(!timedOut, "Escape did not end the read");
    QVERIFY(!children.isEmpty());
    for (qint64 pid : std::as_const(children))
        QTRY_VERIFY2(::kill(pid_t(pid), 0) != 0, "an ExifTool child still runs");
    QCOMPARE(context.pointer.value(), Pointer::Default);
    QCOMPARE(form.ProgressBar1()->text(), QStringLiteral("Progress Bar"));
    QVERIFY(!context.gate.isRunning());
}

void TestAppForm1::escapeWhileIdleDoesNothing()
{
    Fixture f;
    Form1 &form = f.form();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.ListView1(), Qt::Key_Escape);
    // Escape while idle neither cancels the reader nor raises the abort request.
    QCOMPARE(f.reader.cancels, 0);
    QVERIFY(!f.context.gate.abortRequested());

    // A folder dropped afterwards is walked to its end.
    QDir(f.dir.path()).mkpath(QStringLiteral("drop/sub"));
    QFile file(f.dir.filePath(QStringLiteral("drop/sub/a.jpg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    form.fileListActions().dropPaths({f.dir.filePath(QStringLiteral("drop"))});
    // The only entry is the file in the nested folder, showing the drop walked to its end.
    QCOMPARE(f.context.fileList.entries(), QStringList{file.fileName()});
}

void TestAppForm1::progressTextIsShownLiterally_data()
{
    // Each text holds percent sequences that QProgressBar's format would otherwise treat as
    // placeholders (%p, %v, %m) or as an escaped percent. The bar must show the text exactly as
    // given.
    QTest::addColumn<QString>("text");
    QTest::newRow("percent and a letter p") << "Processing: 50%part.jpg";
    QTest::newRow("value and maximum") << "Processing: %v of %m.jpg";
    QTest::newRow("a doubled percent") << "Processing: 100%%.jpg";
    QTest::newRow("a trailing percent") << "Processing: 7%";
}

void TestAppForm1::progressTextIsShownLiterally()
{
    QFETCH(QString, text);
    Fixture f;
    Form1 &form = f.form();
    f.context.progress.setValue(42);
    f.context.progress.setText(text);
    QTRY_COMPARE(form.ProgressBar1()->text(), text); // the bar repaints on its own clock
    // The value is applied to the bar as well as the text.
    QCOMPARE(form.ProgressBar1()->value(), 42);
}

void TestAppForm1::textsOnTheWhiteBackgroundStayDarkOnADarkDesktop()
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkPalette());
    // Restores the application palette when the scope ends, so later tests see the original
    // palette even if a check here fails and returns early.
    auto restore = qScopeGuard([&] { QApplication::setPalette(before); });

    Fixture f;
    Form1 &form = f.form();
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The frame's title, drawn on the forced white background, reads well.
    QGroupBox *frame = form.Frame1();
    const QImage image = frame->grab().toImage();
    const QFontMetrics metrics(frame->font());
    // The title box starts at the frame's top-left and spans the title's width plus 24 pixels of
    // slack, and its height plus 2.
    const QRect title(0, 0, metrics.horizontalAdvance(frame->title()) + 24, metrics.height() + 2);
    const double titleContrast = strongestContrast(image, title, Qt::white);
    // Some pixel in that box must reach at least 4.5 : 1 against white, meaning the title text is
    // drawn dark.
    QVERIFY2(titleContrast >= 4.5, qPrintable(QString::number(titleContrast)));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    // The window's own background is white, and its WindowText contrasts with it.
    QVERIFY(contrast(form.palette().color(QPalette::WindowText), Qt::white) >= 4.5);

    // Controls on their own base keep the desktop's colours.
    for (QWidget *control : std::initializer_list<QWidget *>{form.Text1(), form.ListView1()}) {
        // Text1 and ListView1 paint on their own base, so they keep the dark palette's text and
        // base colours. Button 7 keeps its button text colour too.
        QCOMPARE(control->palette().color(QPalette::Text), darkPalette().color(QPalette::Text));
        QCOMPARE(control->palette().color(QPalette::Base), darkPalette().color(QPalette::Base));
    }
    QCOMPARE(form.button(7)->palette().color(QPalette::ButtonText),
             darkPalette().color(QPalette::ButtonText));

    // With a skin the background is the button face, and the title follows it.
    Fixture skinned;
    QDir(skinned.fakes.folders.program).mkpath(QStringLiteral("x"));
    QFile skin(skinned.fakes.folders.program + QStringLiteral("/x/o.cjs"));
    QVERIFY(skin.open(QIODevice::WriteOnly));
    skin.close();
    skinned.form().Form_Load();
    const QPalette face = skinned.form().Frame1()->palette();
    QVERIFY(contrast(face.color(QPalette::WindowText), face.color(QPalette::Window)) >= 4.5);
}

void TestAppForm1::homePageVisit_data()
{
    // Each row feeds one random draw to Form_Load. Only the first row's draw leads to a home-page
    // visit; the draws just below and above it, and a high one, lead to none.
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
    // The clock's seconds become the seed, so exactly one seed, 4242, is expected.
    f.fakes.clock.seconds = 4242;
    f.fakes.random.values.enqueue(draw);
    f.form().Form_Load();
    QCOMPARE(f.fakes.random.seeds, std::vector<std::uint32_t>{4242});
    // A visit opens exactly one https URL through the desktop fake.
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
    // Hovering a button sets the shared pointer to Hand, and the window's cursor follows it.
    QCOMPARE(f.context.pointer.value(), Pointer::Hand);
    QCOMPARE(form.cursor().shape(), form.handCursor().shape());
    QTest::mouseMove(form.ListView2()->viewport());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);

    // The "..." button inside Frame1 is a button like the others; the frame's
    // own background is background.
    QTest::mouseMove(form.button(7));
    QCOMPARE(f.context.pointer.value(), Pointer::Hand);
    QCOMPARE(form.cursor().shape(), form.handCursor().shape());
    // A point near the frame's top-right corner lies clear of button 7 and counts as plain
    // background.
    QTest::mouseMove(form.Frame1(), QPoint(form.Frame1()->width() - 4, 6));
    QCOMPARE(f.context.pointer.value(), Pointer::Default);

    // Busy wins over hovering: while it is set, moving over buttons or the frame leaves the
    // pointer Busy and the cursor a wait cursor.
    f.context.pointer.set(Pointer::Busy);
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    QTest::mouseMove(form.button(8));
    QTest::mouseMove(form.button(7));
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
    // The skin's text becomes the window's style sheet unchanged.
    QCOMPARE(form.styleSheet(), QStringLiteral("QPushButton { color: rgb(1, 2, 3); }"));
    // With a skin, the window's Window colour is the button face. Without one, Form_Load leaves it
    // white and sets no style sheet.
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

    Fixture plain;
    plain.form().Form_Load();
    QCOMPARE(plain.form().styleSheet(), QString());
    QCOMPARE(plain.form().palette().color(QPalette::Window), QColor(Qt::white));
}

QTEST_MAIN(TestAppForm1)
#include "tst_app_form1.moc"

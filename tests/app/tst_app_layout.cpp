// The main window at sizes other than the design's, on screens of other sizes,
// and its place kept from one start to the next. The offscreen platform runs
// with two screens: a laptop's 1366 x 768 (primary) and, right of it, a
// 1920 x 1080 screen at 200 % in logical pixels, 960 x 540.

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

#include "app/Form1.h"
#include "app/Form1Layout.h"
#include "app/WindowPlace.h"
#include "filelist/FileListView.h"
#include "platform/fake/FakePlatform.h"
#include "support/NoReader.h"

using namespace velmora;

// Registers the optional rect with Qt's meta-type system, so that QTest::addColumn and QFETCH can
// hold it in a QVariant for the screenAreaOf rows, where an empty optional means that no screen
// was chosen.
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace
{

// The two screen rects that kScreens writes, so tests can compare against the screens the
// offscreen platform reports.
const QRect kLaptop(0, 0, 1366, 768);
const QRect kSmall(1366, 0, 960, 540);
// Written to a file by main and handed to the offscreen platform as its configfile;
// windowFrameMargins gives windows a frame, so frameGeometry is larger than geometry, which the
// frame-size rows rely on.
const char *const kScreens = R"({
    "windowFrameMargins": true,
    "screens": [
        {"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0},
        {"name": "small", "x": 1366, "y": 0, "width": 960, "height": 540,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}
    ]
})";

// Pairs a control's name with its rect so a problem message can name the control.
struct Named {
    const char *name;
    QRect rect;
};

// The controls that sit on the window itself, with their rects.
std::vector<Named> topLevelRects(const Form1Layout &l)
{
    // Only controls placed on the window itself; Text1 and PushButton7 are left out because their
    // rects are in Frame1's coordinates, and pushButton[0] is not used.
    std::vector<Named> rects = {
        {"ListView1", l.listView1},       {"ListView2", l.listView2},
        {"ListView3", l.listView3},       {"Frame1", l.frame1},
        {"ProgressBar1", l.progressBar1}, {"PushButton1", l.pushButton[1]},
        {"PushButton2", l.pushButton[2]}, {"PushButton3", l.pushButton[3]},
        {"PushButton4", l.pushButton[4]}, {"PushButton5", l.pushButton[5]},
        {"PushButton6", l.pushButton[6]}, {"PushButton8", l.pushButton[8]},
        {"PushButton9", l.pushButton[9]}, {"PushButton10", l.pushButton[10]}};
    return rects;
}

// Formats a rect for messages, e.g. QRect(1366, 0, 960, 540) becomes "(1366,0 960x540)".
QString str(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What is wrong with the layout at `client`: overlaps, controls outside the
// window, buttons that left their lists. Empty when nothing is.
QStringList layoutProblems(const Form1Layout &l, QSize client)
{
    QStringList problems;
    const QRect window(QPoint(0, 0), client);
    const auto rects = topLevelRects(l);
    // Each pair is compared once (j > i), so the 14 rects give 91 overlap checks; an empty rect is
    // reported as outside, since QRect::intersects never reports it.
    for (size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].rect.isEmpty() || !window.contains(rects[i].rect))
            problems << QStringLiteral("%1 %2 is not inside the window")
                            .arg(rects[i].name, str(rects[i].rect));
        for (size_t j = i + 1; j < rects.size(); ++j)
            if (rects[i].rect.intersects(rects[j].rect))
                problems << QStringLiteral("%1 overlaps %2").arg(rects[i].name, rects[j].name);
    }
    // Text1 and "..." are in Frame1's coordinates, so the frame is taken at the origin with only
    // its size; QRect::right() is left + width - 1, so a frame 400 wide needs "..." to end at x
    // 383 for the 16 px gap.
    const QRect frame(QPoint(0, 0), l.frame1.size());
    if (!frame.contains(l.text1) || !frame.contains(l.pushButton[7]) ||
        l.text1.intersects(l.pushButton[7]))
        problems << QStringLiteral("Text1 or \"...\" is not in its place in Frame1");
    // "..." at the frame's right end, Text1 up to it.
    if (frame.right() - l.pushButton[7].right() != 16 ||
        l.pushButton[7].left() - l.text1.right() != 7)
        problems << QStringLiteral("Text1 and \"...\" do not end where the frame ends");
    // The buttons under the file list, across its width.
    for (int n : {6, 1, 5, 4, 9})
        if (l.pushButton[n].top() <= l.listView1.bottom() ||
            l.pushButton[n].left() < l.listView1.left() ||
            l.pushButton[n].right() > l.listView1.right())
            problems << QStringLiteral("PushButton%1 is not under the file list").arg(n);
    // Button 9 must take the list's whole width, and buttons 1 and 4 must end exactly at its right
    // edge, not merely inside it.
    if (l.pushButton[9].left() != l.listView1.left() ||
        l.pushButton[9].right() != l.listView1.right() ||
        l.pushButton[1].right() != l.listView1.right() ||
        l.pushButton[4].right() != l.listView1.right())
        problems << QStringLiteral("the buttons under the file list do not span it");
    // Move Up and Move Down at the right of Selected Tags, from its top.
    for (int n : {3, 10})
        if (l.pushButton[n].left() <= l.listView3.right() ||
            l.pushButton[n].right() != l.listView2.right() ||
            l.pushButton[n].top() < l.listView3.top() ||
            l.pushButton[n].bottom() > l.listView3.bottom())
            problems << QStringLiteral("PushButton%1 is not beside Selected Tags").arg(n);
    // Move Up sits flush with the top of Selected Tags; Move Down only has to stay inside the
    // list's height.
    if (l.pushButton[3].top() != l.listView3.top())
        problems << QStringLiteral("Move Up does not start at the list's top");
    // The right column's bottom controls span it and keep their heights.
    for (const QRect &r : {l.pushButton[2], l.frame1, l.pushButton[8], l.progressBar1})
        if (r.left() != l.listView2.left() || r.right() != l.listView2.right() ||
            r.top() <= l.listView3.bottom())
            problems
                << QStringLiteral("%1 is not across the right column below the lists").arg(str(r));
    // Both columns end as far above the window's bottom as in the design.
    if (client.height() - 1 - l.pushButton[9].bottom() != 7 ||
        client.height() - 1 - l.progressBar1.bottom() != 7)
        problems << QStringLiteral("the bottom rows are not at the window's bottom");
    // For a 448 high window the last pixel row is 447, so the bottom check just above needs
    // PushButton9 and the progress bar to end at row 440.
    return problems;
}

// Builds a Form1 on fakes. The members are initialised in declaration order: fakes before the
// settings reference that may bind to it, platform before context, and form last. They are
// destroyed in reverse, so the form goes before the temporary folder. A shared store passed in
// outlives the fixture, so a second fixture sees what the first one wrote.
struct Fixture {
    // The platform takes every fake part, but the settings store is swapped for the shared one
    // when one is given.
    explicit Fixture(fake::FakeSettingsStore *shared = nullptr)
        : settings(shared ? *shared : fakes.settings), platform{
                                                           fakes.messageBox, fakes.inputPrompt,
                                                           fakes.fileDialog, fakes.folderPicker,
                                                           settings,         fakes.desktop,
                                                           fakes.random,     fakes.clock,
                                                           fakes.folders,    fakes.events}
    {
        // Closing the window clears its working folder: a private one here.
        fakes.folders.env[QStringLiteral("TEMP")] = temp.path();
    }
    // Declared first so it is destroyed last, after the form that uses it as TEMP.
    QTemporaryDir temp;
    fake::FakePlatform fakes;
    fake::FakeSettingsStore &settings;
    Platform platform;
    velmora::test::NoReader reader;
    // Refers to platform and reader, so it must be declared after both.
    MainContext context{platform, reader};
    Form1 form{context};
};

// The window's frame lies inside the screen area.
bool insideScreen(const QWidget &window, const QRect &area)
{
    // frameGeometry includes the title bar and borders, so the whole framed window has to fit, not
    // only its client area.
    return area.contains(window.frameGeometry());
}

} // namespace

// Each slot ending in _data supplies the rows that QtTest runs through the slot of the same name
// without the suffix.
class TestAppLayout : public QObject
{
    Q_OBJECT
private slots:
    void layoutHoldsAtEverySize_data();
    void layoutHoldsAtEverySize();
    void listsTakeTheRoom();
    void captionsFitAtTheMinimumSize();
    void controlsFollowTheWindowBackAndForth();

    void placeText_data();
    void placeText();
    void screenAreaOfAPlace_data();
    void screenAreaOfAPlace();
    void fitIntoArea_data();
    void fitIntoArea();

    void placeIsRememberedAcrossStarts_data();
    void placeIsRememberedAcrossStarts();
    void unusableStoredPlaceOpensAtTheDesignSize_data();
    void unusableStoredPlaceOpensAtTheDesignSize();
    void storedPlaceIsFittedToItsScreen_data();
    void storedPlaceIsFittedToItsScreen();
    void firstStartOnASmallScreenFitsIt();
};

void TestAppLayout::layoutHoldsAtEverySize_data()
{
    QTest::addColumn<QSize>("client");
    QTest::newRow("design size") << QSize(1064, 448);
    QTest::newRow("1600 x 1000") << QSize(1600, 1000);
    QTest::newRow("odd width and height") << QSize(1601, 1001);
    QTest::newRow("full HD") << QSize(1920, 1050);
    // Screen sizes less room for a frame, so the window would fit those screens.
    QTest::newRow("960 x 540 screen less a frame") << QSize(950, 500);
    QTest::newRow("1366 x 768 screen less a frame") << QSize(1356, 700);
    QTest::newRow("minimum size") << Form1MinimumSize();
    // One pixel above the minimum catches rounding when the extra room is split between the
    // columns and lists.
    QTest::newRow("just above the minimum") << Form1MinimumSize() + QSize(1, 1);
    QTest::newRow("wide and low") << QSize(1900, 400);
    QTest::newRow("narrow and high") << QSize(800, 1000);
}

void TestAppLayout::layoutHoldsAtEverySize()
{
    QFETCH(QSize, client);
    // The layout is computed from the size alone, with no window; every problem found is joined
    // into the failure message.
    const QStringList problems = layoutProblems(LayOutForm1(client), client);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestAppLayout::listsTakeTheRoom()
{
    const Form1Layout design = LayOutForm1(Form1DesignSize());
    const Form1Layout large = LayOutForm1(QSize(1600, 1000));
    // Here extra is (1600 - 1064, 1000 - 448) = (536, 552), so the file list must grow by (268,
    // 552).
    const QSize extra = QSize(1600, 1000) - Form1DesignSize();

    // All of the extra height to the file list, two thirds of it to Possible
    // Tags and the rest to Selected Tags; half the extra width to each column.
    QCOMPARE(large.listView1.size() - design.listView1.size(),
             QSize(extra.width() / 2, extra.height()));
    const int possibleGrowth = large.listView2.height() - design.listView2.height();
    const int selectedGrowth = large.listView3.height() - design.listView3.height();
    QCOMPARE(possibleGrowth + selectedGrowth, extra.height());
    // Of the 552 extra rows, Possible Tags gets about 368 and Selected Tags about 184; a
    // difference of 2 is allowed for rounding.
    QVERIFY2(qAbs(possibleGrowth - 2 * selectedGrowth) <= 2,
             qPrintable(QStringLiteral("%1 and %2").arg(possibleGrowth).arg(selectedGrowth)));
    // The two columns together take all 536 extra columns.
    QCOMPARE(large.listView2.width() + large.listView1.width(),
             design.listView2.width() + design.listView1.width() + extra.width());

    // Buttons, the frame and the progress bar keep their heights; the Move
    // buttons keep their size.
    for (int n : {1, 2, 4, 5, 6, 7, 8, 9})
        QCOMPARE(large.pushButton[n].height(), design.pushButton[n].height());
    for (int n : {3, 10})
        QCOMPARE(large.pushButton[n].size(), design.pushButton[n].size());
    QCOMPARE(large.frame1.height(), design.frame1.height());
    QCOMPARE(large.text1.height(), design.text1.height());
    QCOMPARE(large.progressBar1.height(), design.progressBar1.height());
    // "..." keeps its size while Text1 widens, so the extra width of the frame goes to Text1.
    QCOMPARE(large.pushButton[7].size(), design.pushButton[7].size());
    QVERIFY(large.text1.width() > design.text1.width());

    // At the smallest size Selected Tags is lower than the two Move buttons at
    // their design height: they share what there is, with the design's gap.
    const Form1Layout small = LayOutForm1(Form1MinimumSize());
    QVERIFY(small.listView3.height() < 2 * design.pushButton[3].height() + 8);
    // The rows strictly between the two Move buttons: top - bottom - 1 counts the pixels of the
    // gap, which must stay 8.
    QCOMPARE(small.pushButton[10].top() - small.pushButton[3].bottom() - 1, 8);
    QVERIFY(small.pushButton[10].bottom() <= small.listView3.bottom());
    // Below the minimum the minimum's layout holds.
    QCOMPARE(LayOutForm1(QSize(300, 200)).listView1, small.listView1);
}

// Every caption fits its button at the smallest size the window allows, and
// every list keeps room for a few rows.
void TestAppLayout::captionsFitAtTheMinimumSize()
{
    Fixture f;
    f.form.show();
    f.form.resize(QSize(100, 100));
    // A resize below the minimum is clamped by the window to Form1MinimumSize.
    QCOMPARE(f.form.size(), Form1MinimumSize());
    for (int n = 1; n <= 10; ++n) {
        QPushButton *button = f.form.button(n);
        // The caption's lines with a little room on either side.
        const QSize needed =
            button->fontMetrics().boundingRect(QRect(), Qt::AlignCenter, button->text()).size() +
            QSize(8, 4);
        QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
                 qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                .arg(button->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(button->width())
                                .arg(button->height())));
    }
    // The list's viewport excludes its header and borders, so it must have room for at least two
    // rows of the form's font.
    const int row = f.form.fontMetrics().height();
    for (QTreeView *list :
         {static_cast<QTreeView *>(f.form.ListView1()), f.form.ListView2(), f.form.ListView3()})
        QVERIFY2(list->viewport()->height() >= 2 * row,
                 qPrintable(list->objectName() + QStringLiteral(" is too low")));
}

// The widgets follow the window as it grows, shrinks and returns to the design
// size, where they are back at the design's places.
void TestAppLayout::controlsFollowTheWindowBackAndForth()
{
    Fixture f;
    Form1 &form = f.form;
    // Reads the live widgets' geometries in the same order as rectsOf, so the two vectors compare
    // element by element.
    const auto rectsNow = [&form] {
        return std::vector<QRect>{form.ListView1()->geometry(), form.ListView2()->geometry(),
                                  form.ListView3()->geometry(), form.Frame1()->geometry(),
                                  form.Text1()->geometry(),     form.ProgressBar1()->geometry(),
                                  form.button(1)->geometry(),   form.button(2)->geometry(),
                                  form.button(3)->geometry(),   form.button(4)->geometry(),
                                  form.button(5)->geometry(),   form.button(6)->geometry(),
                                  form.button(7)->geometry(),   form.button(8)->geometry(),
                                  form.button(9)->geometry(),   form.button(10)->geometry()};
    };
    const auto rectsOf = [](const Form1Layout &l) {
        return std::vector<QRect>{
            l.listView1,     l.listView2,     l.listView3,     l.frame1,
            l.text1,         l.progressBar1,  l.pushButton[1], l.pushButton[2],
            l.pushButton[3], l.pushButton[4], l.pushButton[5], l.pushButton[6],
            l.pushButton[7], l.pushButton[8], l.pushButton[9], l.pushButton[10]};
    };
    // The form is already laid out at the design size before it is shown.
    const std::vector<QRect> atDesign = rectsNow();
    QCOMPARE(atDesign, rectsOf(LayOutForm1(Form1DesignSize())));
    form.show();
    // Grows past the design size, shrinks below it to 820 x 410, then returns; each time the
    // widgets must match a fresh layout of that size.
    for (const QSize size : {QSize(1600, 1000), QSize(820, 410), Form1DesignSize()}) {
        form.resize(size);
        QCOMPARE(form.size(), size);
        QCOMPARE(rectsNow(), rectsOf(LayOutForm1(size)));
    }
    // After the round trip every widget is back exactly where it started.
    QCOMPARE(rectsNow(), atDesign);
}

// A place is written as "x,y,w,h", with ",maximized" added to mark a maximized window; negative
// coordinates are allowed, for screens left of or above the primary one.
void TestAppLayout::placeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("maximized");

    QTest::newRow("normal") << "100,50,1200,700" << true << QRect(100, 50, 1200, 700) << false;
    QTest::newRow("maximized") << "0,0,1064,448,maximized" << true << QRect(0, 0, 1064, 448)
                               << true;
    QTest::newRow("left of the primary screen")
        << "-1800,-20,900,500" << true << QRect(-1800, -20, 900, 500) << false;
    QTest::newRow("empty") << "" << false << QRect() << false;
    QTest::newRow("not numbers") << "a,b,c,d" << false << QRect() << false;
    QTest::newRow("three numbers") << "1,2,3" << false << QRect() << false;
    QTest::newRow("five numbers") << "1,2,3,4,5" << false << QRect() << false;
    QTest::newRow("unknown state") << "1,2,300,400,minimized" << false << QRect() << false;
    QTest::newRow("zero width") << "1,2,0,400" << false << QRect() << false;
    QTest::newRow("negative height") << "1,2,300,-400" << false << QRect() << false;
    // A height of 4000000 is refused, though it is a positive whole number.
    QTest::newRow("beyond any screen") << "1,2,300,4000000" << false << QRect() << false;
    QTest::newRow("fraction") << "1.5,2,300,400" << false << QRect() << false;
    QTest::newRow("the format of another program")
        << "@ByteArray(\\x1\\xd9\\xd0\\xcb)" << false << QRect() << false;
}

void TestAppLayout::placeText()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(QRect, geometry);
    QFETCH(bool, maximized);
    // An unreadable text gives an empty optional rather than a default place.
    const std::optional<WindowPlace> place = ParseWindowPlace(text);
    QCOMPARE(place.has_value(), readable);
    if (!readable)
        return;
    QCOMPARE(place->geometry, geometry);
    QCOMPARE(place->maximized, maximized);
    // Formatting a parsed place must give back the same text, so every readable row is in the one
    // form the program writes.
    QCOMPARE(FormatWindowPlace(*place), text);
}

void TestAppLayout::screenAreaOfAPlace_data()
{
    QTest::addColumn<QRect>("client");
    QTest::addColumn<std::optional<QRect>>("area");
    const std::optional<QRect> none;

    // The screen is picked by how much of the window it holds. For 1200,20 900x400 the laptop
    // holds 166 columns and the small screen 734, so the small one wins. For the 3000 x 2000 rect,
    // the laptop holds 1366 * 768 pixels against the small screen's 960 * 540.
    QTest::newRow("on the laptop") << QRect(100, 100, 800, 400) << std::optional(kLaptop);
    QTest::newRow("on the small screen") << QRect(1400, 20, 800, 400) << std::optional(kSmall);
    QTest::newRow("mostly on the small screen")
        << QRect(1200, 20, 900, 400) << std::optional(kSmall);
    QTest::newRow("larger than both") << QRect(-50, -50, 3000, 2000) << std::optional(kLaptop);
    QTest::newRow("left of every screen") << QRect(-2000, 100, 1064, 448) << none;
    QTest::newRow("below every screen") << QRect(100, 900, 1064, 448) << none;
    QTest::newRow("a screen that is gone") << QRect(2400, 0, 1064, 448) << none;
    // Only 4 columns (x 0 to 3) are on the laptop here, and in the next row only 8 rows (y 0 to
    // 7); that little counts as no screen.
    QTest::newRow("only a sliver shows") << QRect(-1060, 100, 1064, 448) << none;
    QTest::newRow("only the bottom edge shows") << QRect(100, -440, 1064, 448) << none;
}

void TestAppLayout::screenAreaOfAPlace()
{
    QFETCH(QRect, client);
    QFETCH(std::optional<QRect>, area);
    QCOMPARE(ScreenAreaOf(client, {kLaptop, kSmall}), area);
}

void TestAppLayout::fitIntoArea_data()
{
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("fitted");
    const QMargins titled(4, 30, 4, 4);
    // With the panel, the area runs from y 32 to 767. The titled frame adds 4 px on the left,
    // right and bottom, and 30 px on top.
    const QRect area(0, 32, 1366, 736); // a panel at the top

    QTest::newRow("fits as it is")
        << QRect(100, 100, 1064, 448) << titled << area << QRect(100, 100, 1064, 448);
    // The frame's right edge would be at 800 + 1064 + 4 = 1868, so the window moves left until the
    // frame ends at 1366: x = 1366 - 4 - 1064 = 298.
    QTest::newRow("over the right edge")
        << QRect(800, 100, 1064, 448) << titled << area << QRect(298, 100, 1064, 448);
    // The frame's top would be at 40 - 30 = 10, under the panel, so the client moves down to 32 +
    // 30 = 62. In the next row the bottom moves up to 768 - 4 - 448 = 316.
    QTest::newRow("title bar under the panel")
        << QRect(100, 40, 1064, 448) << titled << area << QRect(100, 62, 1064, 448);
    QTest::newRow("over the bottom edge")
        << QRect(100, 600, 1064, 448) << titled << area << QRect(100, 316, 1064, 448);
    // The width shrinks to 1366 - 8 = 1358, at x 4. Below, the height becomes 736 - 34 = 702, at y
    // 62.
    QTest::newRow("wider than the screen")
        << QRect(0, 100, 2000, 448) << titled << area << QRect(4, 100, 1358, 448);
    QTest::newRow("higher than the screen")
        << QRect(10, 0, 1064, 900) << titled << area << QRect(10, 62, 1064, 702);
    // The fitted size, 800 x 400, is larger than the 640 x 360 area; the size is kept, and the
    // client's top-left goes just inside the frame, at (4, 30).
    QTest::newRow("screen smaller than the minimum: top left inside")
        << QRect(50, 50, 1064, 448) << titled << QRect(0, 0, 640, 360) << QRect(4, 30, 800, 400);
    // With no frame, 1064 is cut to the small screen's 960 at its left edge, 1366; the height fits
    // from y 50, since 50 + 448 stays within 540.
    QTest::newRow("no frame, another screen")
        << QRect(2200, 50, 1064, 448) << QMargins() << kSmall << QRect(1366, 50, 960, 448);
}

void TestAppLayout::fitIntoArea()
{
    QFETCH(QRect, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, area);
    QFETCH(QRect, fitted);
    QCOMPARE(FitIntoArea(client, frame, area, Form1MinimumSize()), fitted);
}

void TestAppLayout::placeIsRememberedAcrossStarts_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("enlarged on the laptop") << QRect(40, 60, 1300, 680) << false;
    QTest::newRow("on the small screen") << QRect(1400, 30, 900, 480) << false;
    QTest::newRow("maximized on the laptop") << QRect(100, 100, 1064, 448) << true;
}

void TestAppLayout::placeIsRememberedAcrossStarts()
{
    QFETCH(QRect, geometry);
    QFETCH(bool, maximized);
    // The one store outlives both fixtures, standing in for the settings kept between two starts.
    fake::FakeSettingsStore settings;
    {
        // The inner scope destroys the first window before the second is built, as when the
        // program ends and starts again.
        Fixture first(&settings);
        first.form.restorePlace();
        first.form.show();
        first.form.setGeometry(geometry);
        // Maximizing after setGeometry keeps that rect as the normal geometry, which is what must
        // come back.
        if (maximized)
            first.form.showMaximized();
        QTRY_COMPARE(first.form.isMaximized(), maximized);
        // Closing is where the place is stored; the next line checks that the key was written.
        QVERIFY(first.form.close());
    }
    QVERIFY(settings.values.contains(QStringLiteral("WindowGeometry")));

    Fixture second(&settings);
    second.form.restorePlace();
    second.form.show();
    // QTRY polls while events are processed, since the window's state settles through the event
    // loop after show.
    QTRY_COMPARE(second.form.isMaximized(), maximized);
    // When maximized, the normal geometry is the place the window returns to when restored, and it
    // must match the one set before maximizing.
    QCOMPARE(second.form.normalGeometry(), geometry);
    if (!maximized)
        QTRY_COMPARE(second.form.geometry(), geometry);
}

void TestAppLayout::unusableStoredPlaceOpensAtTheDesignSize_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("refused");
    // The small screen ends at x 2325, so a window at 3000 is on no screen.
    QTest::newRow("off every screen") << "3000,200,1200,600" << false;
    QTest::newRow("above every screen") << "100,-2000,1200,600" << false;
    QTest::newRow("unreadable") << "1200x600+100+100" << false;
    QTest::newRow("empty") << "" << false;
    // The text is readable, but the store fails every read, so nothing is restored.
    QTest::newRow("the store refuses") << "100,100,1200,600" << true;
}

void TestAppLayout::unusableStoredPlaceOpensAtTheDesignSize()
{
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    Fixture f;
    f.fakes.settings.values.insert(QStringLiteral("WindowGeometry"), stored);
    f.fakes.settings.failReads = refused;
    f.form.restorePlace();
    QCOMPARE(f.form.size(), Form1DesignSize());
    // The window system places it, as it did before there were places.
    QVERIFY(!f.form.testAttribute(Qt::WA_Moved));
    // Bad data is passed over without showing the user a message box.
    QVERIFY(f.fakes.messageBox.shown.empty());
    f.form.show();
    QTRY_VERIFY(insideScreen(f.form, kLaptop));
}

void TestAppLayout::storedPlaceIsFittedToItsScreen_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    // Subtracted from the small screen's size below: 960 x 540 less the frame gives a client of
    // 956 x 536.
    const QSize frame(4, 4); // the offscreen platform's frame: 2 px on every side

    QTest::newRow("too large for the small screen")
        << "1400,20,1600,1000" << kSmall << kSmall.size() - frame;
    // 700 + 1064 runs past 1366, so the window moves back onto the laptop at its full size.
    QTest::newRow("over the laptop's right edge")
        << "700,100,1064,448" << kLaptop << QSize(1064, 448);
    // 300 x 200 is enlarged to the minimum size.
    QTest::newRow("smaller than the minimum") << "100,100,300,200" << kLaptop << Form1MinimumSize();
    // 300 + 500 runs past the small screen's 540 rows, so the window moves up at its full size.
    QTest::newRow("half off the small screen's bottom")
        << "1500,300,900,500" << kSmall << QSize(900, 500);
}

void TestAppLayout::storedPlaceIsFittedToItsScreen()
{
    QFETCH(QString, stored);
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    Fixture f;
    f.fakes.settings.values.insert(QStringLiteral("WindowGeometry"), stored);
    f.form.restorePlace();
    f.form.show();
    // The frame's rect goes into the failure message, to show where the window ended up.
    QTRY_VERIFY2(insideScreen(f.form, area), qPrintable(str(f.form.frameGeometry())));
    QCOMPARE(f.form.size(), size);
}

// Nothing stored, and the window opens on the small screen: it shrinks to fit
// it, frame and all, and every control stays inside it.
void TestAppLayout::firstStartOnASmallScreenFitsIt()
{
    // Finds the QScreen made from the small entry of kScreens; the test cannot run without it.
    QScreen *small = nullptr;
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry() == kSmall)
            small = screen;
    QVERIFY(small);
    Fixture f;
    // Set before restorePlace, so that with nothing stored the size is chosen for this screen.
    f.form.setScreen(small);
    f.form.restorePlace();
    // Checked before show: the window is already no wider than the small screen.
    QVERIFY(f.form.width() <= kSmall.width());
    // The offscreen platform shows new windows at the origin, on the laptop;
    // a window system places this one on the small screen, here at its corner.
    f.form.move(kSmall.topLeft());
    f.form.show();
    QTRY_VERIFY2(insideScreen(f.form, kSmall), qPrintable(str(f.form.frameGeometry())));
    // It had to shrink below the design width of 1064 to fit the 960 px screen.
    QVERIFY(f.form.width() < Form1DesignSize().width());
    const QRect window = f.form.rect();
    // Only the window's direct children, whose geometries are in its own coordinates.
    for (QWidget *control : f.form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(window.contains(control->geometry()), qPrintable(control->objectName()));
}

// Writes the screen file and chooses the offscreen platform before QApplication exists, because
// the platform is loaded when the application is built.
int main(int argc, char *argv[])
{
    // Declared before the application, so the file stays in place while the platform runs.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    // Returns 1 if the folder or the file cannot be made or written.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(kScreens) < 0)
        return 1;
    // Closing flushes the file before the platform reads it.
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestAppLayout test;
    // Records this source's folder for QtTest before the tests run.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_layout.moc"

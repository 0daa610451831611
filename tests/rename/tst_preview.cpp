/*
 * Qt Test cases for the rename preview: the RunPreview action driven through RenameFixture, the
 * Form2 preview window, its PreviewResultModel and the PreviewWindowGeometry placement function.
 * The action tests fill a fixture's list and folders, run the preview, and then check four things:
 * the lines handed to shownPreviews, the message boxes, the reads the fixture's reader saw, and
 * that nothing is written to disk. The Form2 tests build a window directly with a FakeMessageBox,
 * feed lines through results().setLines, and check layout, colours, tooltips, legend and geometry.
 * Each test builds its own fixture or window, so no state carries from one test to the next.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

#include "RenameFixture.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "app/Form2.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// Collects only the text of each preview line, in order, so a whole preview compares as one
// QStringList; marks and tooltips are dropped.
QStringList texts(const std::vector<PreviewLine> &lines)
{
    QStringList out;
    for (const PreviewLine &line : lines)
        out << line.text;
    return out;
}

// The fixed middle of a line for a file that gets a new name: source path, then kWill, then the
// destination path.
const QString kWill = QStringLiteral(" will be renamed to ");
// The ending of a line for a file whose tags gave no name; it follows the source path directly.
const QString kCouldNot = QStringLiteral(" could not read the EXIF tags and rename file.");

} // namespace

// Each slot pair named x_data and x is data-driven: Qt Test runs x once per row that x_data adds,
// and x reads the columns with QFETCH.
class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void linesInListOrder();
    void emptySelection();
    void marksLinesTheRunWouldNotCopy();
    void secondPreviewShowsOnlyItsOwnLines();
    void readingProgress_data();
    void readingProgress();
    void refusedWhileAnotherActionRuns();
    void form2Layout();
    void form2ColoursEveryMark_data();
    void form2ColoursEveryMark();
    void form2ShowsManyLines();
    void form2LegendNamesTheColoursUsed_data();
    void form2LegendNamesTheColoursUsed();
    void form2ListTakesTheRoom();
    void previewWindowGeometry_data();
    void previewWindowGeometry();
    void form2RemembersItsGeometry_data();
    void form2RemembersItsGeometry();
    void linesShowBytesThatAreNotUtf8Readably();
};

// The rows cover the two refusals RunPreview gives before reading anything. The first row shows
// that the empty list is checked before the folder, since a missing folder still yields "No files
// added."
void PreviewTest::refusals_data()
{
    QTest::addColumn<bool>("listFile");
    QTest::addColumn<QString>("folder"); // relative to the scratch tree; "-" for empty text
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list comes before a bad folder") << false << "missing"
                                                          << "No files added.";
    QTest::newRow("empty list with a good folder") << false << "out"
                                                   << "No files added.";
    QTest::newRow("empty folder text") << true << "-"
                                       << "Folder does not exist. Please select another folder.";
    QTest::newRow("missing folder") << true << "missing"
                                    << "Folder does not exist. Please select another folder.";
    QTest::newRow("folder naming a file") << true << "src/a.jpg"
                                          << "Folder does not exist. Please select another folder.";
}

void PreviewTest::refusals()
{
    QFETCH(bool, listFile);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    RenameFixture f;
    RenameFixture::writeFile(f.src() + QStringLiteral("a.jpg"), "A");
    if (listFile)
        f.list(f.src() + QStringLiteral("a.jpg"), QStringLiteral("A : x\n"));
    // "-" maps to an empty QString so that an empty folder field fits in a QString column. Any
    // other value is joined under the scratch root, so "src/a.jpg" names an existing file, not a
    // folder.
    f.context.outputFolder.setText(
        folder == QLatin1String("-") ? QString() : f.root.path() + QLatin1Char('/') + folder);

    f.actions.RunPreview();

    // Exactly one plain OK box with the application title is expected, and the refusal must come
    // before any tag read or preview window.
    QCOMPARE(f.fake.messageBox.shown.size(), size_t(1));
    const auto &box = f.fake.messageBox.shown.front();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, ApplicationTitle());
    QCOMPARE(box.icon, MessageIcon::None);
    QCOMPARE(box.buttons, MessageButtons::Ok);
    QVERIFY(f.reader.reads.empty());
    QCOMPARE(f.windowsCreated, 0);
}

void PreviewTest::linesInListOrder()
{
    RenameFixture f;
    // Two tags are selected, so a name is their values joined by a space in this order. The colons
    // in the date become hyphens in the expected name: "2021:08:31 10:15:42" gives "2021-08-31
    // 10-15-42".
    f.context.selectedTags.setNames({QStringLiteral("Create Date"), QStringLiteral("Model")});
    const QString tagDump = Listing({{"ExifTool Version Number", "12.57"},
                                     {"Directory", "/somewhere"},
                                     {"Create Date", "2021:08:31 10:15:42"},
                                     {"Model", "Canon EOS 80D"}});
    // Each file probes a reading case. a has both tags. b has no dump and c has an empty one, and
    // both give kCouldNot. d's dump has neither tag, so its name is only ".tif". e has only Model,
    // which gives "X100.jpg". The extension keeps its case, as a's ".JPG" shows.
    const QString a = f.addFile(QStringLiteral("a.JPG"), "A", tagDump);
    const QString b = f.addFile(QStringLiteral("b.png"), "B", std::nullopt); // no TagDump
    const QString c = f.addFile(QStringLiteral("c.jpg"), "C", QString());    // empty text
    const QString d = f.addFile(QStringLiteral("d.tif"), "D", QStringLiteral("empty file"));
    const QString e = f.addFile(QStringLiteral("e.jpg"), "E", Listing({{"Model", "X100"}}));
    // a is listed a second time and the expected lines repeat its line, so duplicates are kept,
    // not merged.
    f.list(a, tagDump); // listed twice
    // This snapshot is taken before the run; the matching snapshot afterwards proves that a
    // preview creates and changes no file.
    const auto before = RenameFixture::snapshot(f.root.path());

    f.actions.RunPreview();

    QVERIFY(f.fake.messageBox.shown.empty());
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    const QStringList expected{
        a + kWill + f.out() + QStringLiteral("2021-08-31 10-15-42 Canon EOS 80D.JPG"),
        b + kCouldNot,
        c + kCouldNot,
        d + kWill + f.out() + QStringLiteral(".tif"),
        e + kWill + f.out() + QStringLiteral("X100.jpg"),
        a + kWill + f.out() + QStringLiteral("2021-08-31 10-15-42 Canon EOS 80D.JPG"),
    };
    QCOMPARE(texts(f.shownPreviews.front()), expected);
    // The reader may read ahead, and is asked once per line in list order.
    QCOMPARE(f.reader.prefetched, QList<QStringList>{f.context.files});
    QStringList asked;
    for (const auto &read : f.reader.reads)
        asked << read.path;
    QCOMPARE(asked, f.context.files);
    // Nothing written: no copy, no stray file.
    QCOMPARE(RenameFixture::snapshot(f.root.path()), before);
    // The progress bar and the mouse pointer must be back at their resting states once the preview
    // ends.
    QCOMPARE(f.context.progress.value(), 0);
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
}

void PreviewTest::emptySelection()
{
    RenameFixture f;
    // The folder is typed without a trailing slash and no tags are selected. The expected paths
    // still use f.out(), so the separator is added when joining, and each new name is only the
    // source's extension.
    f.context.outputFolder.setText(f.root.path() + QStringLiteral("/out")); // no trailing "/"
    const QString a = f.addFile(QStringLiteral("a.JPG"), "A", Listing({{"Model", "X"}}));
    const QString b = f.addFile(QStringLiteral("b.jpeg"), "B", Listing({{"Model", "Y"}}));

    f.actions.RunPreview();

    QCOMPARE(f.shownPreviews.size(), size_t(1));
    QCOMPARE(texts(f.shownPreviews.front()),
             (QStringList{a + kWill + f.out() + QStringLiteral(".JPG"),
                          b + kWill + f.out() + QStringLiteral(".jpeg")}));
}

void PreviewTest::marksLinesTheRunWouldNotCopy()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // The files are chosen to hit each mark. "1/200" puts a slash in the name (UnsafeName). t1 and
    // t2 both compose to "twin.jpg", and both lines are marked SharedDestination, not just the
    // second. hits composes to "kept.jpg", a file that is itself on the list (ListedSource).
    const QString plain = f.addFile(QStringLiteral("plain.jpg"), "P", Listing({{"Title", "own"}}));
    const QString slash =
        f.addFile(QStringLiteral("slash.jpg"), "S", Listing({{"Title", "1/200"}}));
    const QString twin1 = f.addFile(QStringLiteral("t1.jpg"), "1", Listing({{"Title", "twin"}}));
    const QString twin2 = f.addFile(QStringLiteral("t2.jpg"), "2", Listing({{"Title", "twin"}}));
    // Lives in the output folder and is listed: a name composing to it is refused.
    const QString kept = f.out() + QStringLiteral("kept.jpg");
    RenameFixture::writeFile(kept, "K");
    // kept is a listed file inside the output folder; its own line stays plain, since its new name
    // "x.jpg" collides with nothing.
    f.list(kept, Listing({{"Title", "x"}}));
    const QString hits = f.addFile(QStringLiteral("hits.jpg"), "H", Listing({{"Title", "kept"}}));

    f.actions.RunPreview();

    QCOMPARE(f.shownPreviews.size(), size_t(1));
    const auto &lines = f.shownPreviews.front();
    QCOMPARE(lines.size(), size_t(6));
    struct Expect {
        QString text;
        PreviewMark mark;
    };
    const Expect expected[] = {
        {plain + kWill + f.out() + QStringLiteral("own.jpg"), PreviewMark::None},
        {slash + kWill + f.out() + QStringLiteral("1/200.jpg"), PreviewMark::UnsafeName},
        {twin1 + kWill + f.out() + QStringLiteral("twin.jpg"), PreviewMark::SharedDestination},
        {twin2 + kWill + f.out() + QStringLiteral("twin.jpg"), PreviewMark::SharedDestination},
        {kept + kWill + f.out() + QStringLiteral("x.jpg"), PreviewMark::None},
        {hits + kWill + f.out() + QStringLiteral("kept.jpg"), PreviewMark::ListedSource},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].text, expected[i].text);
        QCOMPARE(lines[i].mark, expected[i].mark);
        // A tooltip is present exactly when a line carries a mark, and empty on every plain line.
        QCOMPARE(lines[i].toolTip.isEmpty(), expected[i].mark == PreviewMark::None);
    }
}

void PreviewTest::secondPreviewShowsOnlyItsOwnLines()
{
    RenameFixture f;
    const QString a = f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "X"}}));
    f.actions.RunPreview();
    // The list is cleared between the runs. The second run must open a new window (two are
    // created) holding only b's line, with nothing left over from a's run.
    f.context.files.clear();
    const QString b = f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Model", "X"}}));
    f.actions.RunPreview();

    QCOMPARE(f.windowsCreated, 2);
    QCOMPARE(f.shownPreviews.size(), size_t(2));
    QCOMPARE(texts(f.shownPreviews[1]), QStringList{b + kWill + f.out() + QStringLiteral(".jpg")});
}

void PreviewTest::readingProgress_data()
{
    // abortAt counts reads from 0; the row with 1 aborts during the second read.
    QTest::addColumn<int>("abortAt"); // the read during which the window closes; -1 never
    QTest::newRow("to the end") << -1;
    QTest::newRow("window closed while reading") << 1;
}

void PreviewTest::readingProgress()
{
    QFETCH(int, abortAt);
    RenameFixture f;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        f.addFile(QString::fromUtf8(name), "x", Listing({{"Model", "X"}}));
    // reads.size() - 1 is compared with abortAt, and the gate is asked to abort at that read. With
    // abortAt 1, the expectations below require that b.jpg is the last file read.
    f.reader.onRead = [&](const QString &) {
        if (int(f.reader.reads.size()) - 1 == abortAt)
            f.context.gate.requestAbort();
    };

    f.actions.RunPreview();

    // Each read builds on the bar showing that file and the share read before it.
    QStringList captions;
    QList<int> values;
    for (const auto &read : f.reader.reads) {
        captions << read.caption;
        values << read.startValue;
    }
    const QStringList all{"Reading: a.jpg", "Reading: b.jpg", "Reading: c.jpg", "Reading: d.jpg"};
    // Worked numbers: four files give each a 25% share, so the reads start at 0, 25, 50 and 75.
    // With abortAt 1 only two reads happen, a.jpg at 0 and b.jpg at 25, and no preview is shown.
    // Either way the bar ends at 0 with its "Progress Bar" caption.
    const int reads = abortAt < 0 ? 4 : abortAt + 1;
    QCOMPARE(captions, all.mid(0, reads));
    QCOMPARE(values, (QList<int>{0, 25, 50, 75}).mid(0, reads));
    QCOMPARE(f.context.progress.value(), 0);
    QCOMPARE(f.context.progress.text(), QStringLiteral("Progress Bar"));
    QCOMPARE(f.shownPreviews.size(), size_t(abortAt < 0 ? 1 : 0));
}

void PreviewTest::refusedWhileAnotherActionRuns()
{
    RenameFixture f;
    f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "X"}}));
    // The ticket is held in a named variable so the gate stays taken across the RunPreview call.
    // The preview must then do nothing at all, not even show a message.
    auto ticket = f.context.gate.tryStart();
    f.actions.RunPreview();
    QVERIFY(f.fake.messageBox.shown.empty());
    QCOMPARE(f.windowsCreated, 0);
    QVERIFY(f.reader.reads.empty());
}

void PreviewTest::form2Layout()
{
    fake::FakeMessageBox messageBox;
    Form2 form(messageBox, QIcon());
    // One plain line and two lines with different marks, so the way each row is drawn can be
    // compared.
    std::vector<PreviewLine> lines{
        {QStringLiteral("plain"), PreviewMark::None, QString()},
        {QStringLiteral("shared"), PreviewMark::SharedDestination, QStringLiteral("why")},
        {QStringLiteral("refused"), PreviewMark::UnsafeName, QStringLiteral("because")}};
    form.results().setLines(lines);

    form.setSummary(QStringLiteral("3 files: 2 copied, 1 not copied"));

    QVERIFY(messageBox.shown.empty());
    QCOMPARE(form.windowTitle(), QStringLiteral("Preview"));
    // At its design size the list is where the design puts it, with the
    // summary and the legend below it, inside the window; the window can be
    // made larger and smaller, and has no minimise button.
    QCOMPARE(form.designSize().width(), 968);
    QVERIFY(form.designSize().height() > 248);
    QVERIFY(form.minimumWidth() < 968 && form.minimumHeight() < 248);
    QVERIFY(form.maximumWidth() > 2000 && form.maximumHeight() > 2000);
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    // The window's font must be bold Arial at 9 points.
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QVERIFY(form.font().bold());
    QCOMPARE(form.font().pointSize(), 9);
    // The window is sized to its design size before it is shown, so the list geometry checked
    // below is the designed one; waiting for exposure lets the layout settle first.
    form.resize(form.designSize());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeView *list = form.ListView1();
    QCOMPARE(list->geometry(), QRect(8, 8, 952, 234));
    QVERIFY(form.summaryLine()->isVisible() && form.legend()->isVisible());
    QVERIFY(form.summaryLine()->geometry().top() > list->geometry().bottom());
    QVERIFY(form.legend()->geometry().top() > form.summaryLine()->geometry().bottom());
    QVERIFY(form.legend()->geometry().bottom() < form.height());
    QCOMPARE(list->model()->columnCount(), 1);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Result(s)"));
    // A single column titled "Result(s)", whose section is 900 pixels wide.
    QCOMPARE(list->header()->sectionSize(0), 900);

    const QAbstractItemModel *model = list->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("shared"));
    // Row 0 (plain) has no foreground and no tooltip, while row 1 (SharedDestination) has a
    // foreground. Rows 1 and 2 use different backgrounds, so the two marks are told apart by
    // background.
    QVERIFY(!model->index(0, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(model->index(1, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(model->index(2, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(model->index(1, 0).data(Qt::BackgroundRole) !=
            model->index(2, 0).data(Qt::BackgroundRole));
    QCOMPARE(model->index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("because"));
    QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
}

void PreviewTest::form2ColoursEveryMark_data()
{
    QTest::addColumn<PreviewMark>("mark");
    QTest::newRow("unsafe name") << PreviewMark::UnsafeName;
    QTest::newRow("listed file") << PreviewMark::ListedSource;
    QTest::newRow("shared destination") << PreviewMark::SharedDestination;
    QTest::newRow("not copied") << PreviewMark::NotCopied;
    QTest::newRow("replaces an existing file") << PreviewMark::ReplacesExisting;
    QTest::newRow("hidden copy") << PreviewMark::HiddenCopy;
}

// A marked line stands out from a plain one in colour and keeps its text.
void PreviewTest::form2ColoursEveryMark()
{
    QFETCH(PreviewMark, mark);
    fake::FakeMessageBox messageBox;
    Form2 form(messageBox, QIcon());
    form.results().setLines({{QStringLiteral("plain"), PreviewMark::None, QString()},
                             {QStringLiteral("marked"), mark, QStringLiteral("why")}});
    const QAbstractItemModel *model = form.ListView1()->model();
    const QModelIndex marked = model->index(1, 0);
    // The marked row keeps its text and tooltip and has both a foreground and a background set;
    // its background must differ from the plain row's.
    QCOMPARE(marked.data().toString(), QStringLiteral("marked"));
    QCOMPARE(marked.data(Qt::ToolTipRole).toString(), QStringLiteral("why"));
    QVERIFY(marked.data(Qt::ForegroundRole).isValid());
    QVERIFY(marked.data(Qt::BackgroundRole).isValid());
    QVERIFY(marked.data(Qt::BackgroundRole) != model->index(0, 0).data(Qt::BackgroundRole));
}

void PreviewTest::form2ShowsManyLines()
{
    // A hundred thousand lines go in as one reset and the window can scroll to
    // the last of them.
    fake::FakeMessageBox messageBox;
    Form2 form(messageBox, QIcon());
    std::vector<PreviewLine> lines(100000);
    // Row i reads "/p/i.jpg will be renamed to /o/i.jpg", so the last row, index 99999, has a
    // known text to check.
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].text = QStringLiteral("/p/%1.jpg will be renamed to /o/%1.jpg").arg(i);
    // All hundred thousand lines are moved in as one vector in a single setLines call.
    form.results().setLines(std::move(lines));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeView *list = form.ListView1();
    const QModelIndex last = list->model()->index(99999, 0);
    list->scrollTo(last);
    QCOMPARE(last.data().toString(),
             QStringLiteral("/p/99999.jpg will be renamed to /o/99999.jpg"));
    // The last row's visual rect must meet the viewport, which shows it was scrolled into view and
    // is not just present in the model.
    QVERIFY(list->visualRect(last).intersects(list->viewport()->rect()));
}

// A line keeps a source name's bytes; the window shows each byte that is not
// UTF-8 as U+FFFD, in the line and in its tooltip.
void PreviewTest::linesShowBytesThatAreNotUtf8Readably()
{
    // DecodeFileName gets raw bytes, one of which is not valid UTF-8. The destination reuses the
    // source's last five characters, which are that byte's character and ".jpg", as the expected
    // display text shows.
    const QString source = DecodeFileName("/photos/caf\xe9.jpg");
    const QString line = source + kWill + QStringLiteral("/out/caf") + source.right(5);
    // The model is tested alone, without a window or a view.
    PreviewResultModel model;
    model.setLines({PreviewLine{line, PreviewMark::HiddenCopy, source}});
    // The expected display spells U+FFFD in UTF-8 where the source had its unreadable byte.
    const QString shownSource = QString::fromUtf8("/photos/caf\xef\xbf\xbd.jpg");
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(),
             shownSource + kWill + QString::fromUtf8("/out/caf\xef\xbf\xbd.jpg"));
    QCOMPARE(model.data(model.index(0), Qt::ToolTipRole).toString(), shownSource);
    // lines() still returns the text exactly as set, so only the displayed text and the tooltip
    // are changed; the stored line keeps the source's bytes.
    QCOMPARE(model.lines().front().text, line);
}

void PreviewTest::form2LegendNamesTheColoursUsed_data()
{
    QTest::addColumn<QList<PreviewMark>>("marks");
    QTest::addColumn<QStringList>("legend");
    // The legend captions are expected in this fixed order. UnsafeName, ListedSource and NotCopied
    // share one "not copied" entry, None adds nothing, and AlreadyThere gets its own entry after
    // "not copied".
    const QString notCopied = QStringLiteral("not copied");
    const QString sameName = QStringLiteral("same new name: the later copy wins");
    const QString replaces = QStringLiteral("replaces a file in the folder");
    const QString hidden = QStringLiteral("hidden file (name starts with \".\")");
    QTest::newRow("nothing marked: no legend")
        << QList<PreviewMark>{PreviewMark::None} << QStringList();
    QTest::newRow("three reasons for not copying are one colour")
        << QList<PreviewMark>{PreviewMark::UnsafeName, PreviewMark::ListedSource,
                              PreviewMark::NotCopied}
        << QStringList{notCopied};
    QTest::newRow("all four, in a fixed order whatever the lines' order")
        << QList<PreviewMark>{PreviewMark::HiddenCopy, PreviewMark::None,
                              PreviewMark::ReplacesExisting, PreviewMark::SharedDestination,
                              PreviewMark::NotCopied}
        << QStringList{notCopied, sameName, replaces, hidden};
    QTest::newRow("only those used")
        << QList<PreviewMark>{PreviewMark::SharedDestination, PreviewMark::HiddenCopy}
        << QStringList{sameName, hidden};
    QTest::newRow("already there is not the colour of a failure")
        << QList<PreviewMark>{PreviewMark::AlreadyThere, PreviewMark::NotCopied}
        << QStringList{notCopied, QStringLiteral("already in the output folder: not copied again")};
}

// The legend names each colour the lines have and no other, and its swatches
// have exactly the lines' colours.
void PreviewTest::form2LegendNamesTheColoursUsed()
{
    QFETCH(QList<PreviewMark>, marks);
    QFETCH(QStringList, legend);
    fake::FakeMessageBox messageBox;
    Form2 form(messageBox, QIcon());
    std::vector<PreviewLine> lines;
    for (PreviewMark mark : marks)
        lines.push_back({QStringLiteral("line"), mark, QString()});
    // A window shown before keeps no entry of it.
    form.results().setLines({{QStringLiteral("old"), PreviewMark::ReplacesExisting, QString()}});
    form.results().setLines(lines);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QStringList texts;
    // Legend entries are found by object name: "LegendText" labels give the captions in child
    // order, and "LegendSwatch" labels give the colours.
    for (const QLabel *label : form.legend()->findChildren<QLabel *>(QStringLiteral("LegendText")))
        texts << label->text();
    QCOMPARE(texts, legend);
    // With no captions, the legend widget is hidden.
    QCOMPARE(form.legend()->isVisible(), !legend.isEmpty());

    QSet<QRgb> swatches;
    for (const QLabel *swatch :
         form.legend()->findChildren<QLabel *>(QStringLiteral("LegendSwatch"))) {
        // Each swatch's colour is read from the centre pixel of its pixmap, away from any border.
        const QImage image = swatch->pixmap().toImage();
        swatches << image.pixel(image.width() / 2, image.height() / 2);
    }
    QSet<QRgb> used;
    const QAbstractItemModel *model = form.ListView1()->model();
    // Only rows with a background colour count, so plain rows add nothing. The colours are
    // compared as sets, so a colour used by several rows counts once.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QVariant background = model->index(row, 0).data(Qt::BackgroundRole);
        if (background.isValid())
            used << background.value<QBrush>().color().rgb();
    }
    QCOMPARE(swatches, used);
}

// Made larger, the window gives the room to the list; the lines below keep
// their height and stay at the bottom. Made small, the list still shows.
void PreviewTest::form2ListTakesTheRoom()
{
    fake::FakeMessageBox messageBox;
    Form2 form(messageBox, QIcon());
    // A NotCopied line gives the legend an entry, so the legend is shown and its position can be
    // measured.
    form.results().setLines({{QStringLiteral("a line"), PreviewMark::NotCopied, QString()}});
    form.setSummary(QStringLiteral("1 file: 1 not copied"));
    form.resize(form.designSize());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeView *list = form.ListView1();
    const QRect before = list->geometry();
    const int summaryHeight = form.summaryLine()->height();
    // This is the gap from the legend's bottom to the window's bottom; it must stay the same after
    // resizing, which keeps the legend pinned to the bottom.
    const int belowLegend = form.height() - form.legend()->geometry().bottom();

    // Growing the window by 300 wide and 200 tall must add all of both to the list, with its
    // top-left unchanged. QTRY_ retries because layouts apply a resize through events.
    form.resize(form.width() + 300, form.height() + 200);
    QTRY_COMPARE(list->geometry(), before.adjusted(0, 0, 300, 200));
    QCOMPARE(form.summaryLine()->height(), summaryHeight);
    QCOMPARE(form.height() - form.legend()->geometry().bottom(), belowLegend);
    // The summary line stretches with the list to the same width.
    QCOMPARE(form.summaryLine()->width(), list->width());

    // At the minimum size the list shrinks but keeps a positive size, and the legend still ends
    // inside the window.
    form.resize(form.minimumSize());
    QTRY_VERIFY(list->height() < before.height());
    QVERIFY(list->height() > 0 && list->width() > 0);
    QVERIFY(form.legend()->geometry().bottom() < form.height());
}

void PreviewTest::previewWindowGeometry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<QRect>>("screens"); // free areas; the first is the primary
    QTest::addColumn<QRect>("expected");
    const QRect big(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 984);
    const QSize design(968, 290);
    // Worked: centred on the 1920x1040 area, x = (1920 - 968) / 2 = 476 and y = (1040 - 290) / 2 =
    // 375.
    const QRect centred(QPoint(476, 375), design);
    QTest::newRow("nothing stored: the design size, centred")
        << QString() << QList<QRect>{big} << centred;
    // The stored text holds x, y, width and height, separated by commas.
    QTest::newRow("stored on the screen: as stored")
        << "100,80,1400,900" << QList<QRect>{big} << QRect(100, 80, 1400, 900);
    QTest::newRow("stored on a second screen: kept there")
        << "2000,100,1000,700" << QList<QRect>{big, right} << QRect(2000, 100, 1000, 700);
    // Without the second screen, x 2000 lies past the 1920-wide primary. The stored place is
    // dropped and the window is centred as if nothing were stored.
    QTest::newRow("that screen is gone: off every screen, ignored")
        << "2000,100,1000,700" << QList<QRect>{big} << centred;
    // A y of -600 puts the title bar above the screen's top, so the stored rect is refused even
    // though part of it overlaps the screen.
    QTest::newRow("title bar above the screen: ignored")
        << "100,-600,1000,500" << QList<QRect>{big} << centred;
    // Worked: the rect is too large for the area, so it is cut to 1920 - 16 = 1904 wide and 1040 -
    // 40 = 1000 tall and placed at (8, 32). That leaves 8 pixels at the sides and bottom and 32 at
    // the top.
    QTest::newRow("larger than the screen: shrunk and moved onto it")
        << "-200,100,2500,1500" << QList<QRect>{big} << QRect(8, 32, 1904, 1000);
    // Text that is not four numbers, or that has a zero size, falls back to the centred design
    // place.
    QTest::newRow("unreadable: ignored") << "wide" << QList<QRect>{big} << centred;
    QTest::newRow("three numbers: ignored") << "1,2,3" << QList<QRect>{big} << centred;
    QTest::newRow("no size: ignored") << "100,80,0,500" << QList<QRect>{big} << centred;
    // Worked: on an 800x600 area the width becomes 800 - 16 = 784 at x 8. The 290 height fits and
    // is centred vertically: (600 - 290) / 2 = 155.
    QTest::newRow("a screen smaller than the design: fits it")
        << QString() << QList<QRect>{QRect(0, 0, 800, 600)} << QRect(8, 155, 784, 290);
}

void PreviewTest::previewWindowGeometry()
{
    QFETCH(QString, stored);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, expected);
    // The design size passed is 968x290, which the centred rows above assume.
    QCOMPARE(PreviewWindowGeometry(stored, QSize(968, 290), screens, screens.first()), expected);
}

void PreviewTest::form2RemembersItsGeometry_data()
{
    QTest::addColumn<bool>("storeRefuses");
    QTest::newRow("kept in the store") << false;
    QTest::newRow("a store that refuses: the design size, no box") << true;
}

// The window opens as it was last closed, in a store's "PreviewGeometry"; a
// place that is on no screen any more gives the place a window gets with
// nothing stored.
void PreviewTest::form2RemembersItsGeometry()
{
    QFETCH(bool, storeRefuses);
    fake::FakeMessageBox messageBox;
    fake::FakeSettingsStore settings;
    // One flag makes the fake store fail both reads and writes. The window must then open at its
    // fresh place and show no message box.
    settings.failReads = settings.failWrites = storeRefuses;
    // Opens a preview window, hands it to `use` once it shows, and returns
    // where it showed.
    auto open = [&](const std::function<void(Form2 &)> &use) {
        Form2 form(messageBox, QIcon());
        form.rememberGeometryIn(settings);
        form.results().setLines({{QStringLiteral("line"), PreviewMark::None, QString()}});
        form.setSummary(QStringLiteral("1 file: 1 copied"));
        QRect shown;
        // A zero-delay singleShot only queues the callback, so it runs once an event loop turns,
        // here while showModal waits. It records the shown geometry, lets use act, then closes the
        // window so showModal returns.
        QTimer::singleShot(0, &form, [&] {
            shown = form.geometry();
            use(form);
            form.close();
        });
        form.showModal();
        return shown;
    };
    // The first window is moved to (40, 60, 640, 420) before it closes, and the close is expected
    // to store that as "40,60,640,420".
    const QRect fresh = open([](Form2 &form) {
        form.setGeometry(40, 60, 640, 420);
        QTRY_COMPARE(form.geometry(), QRect(40, 60, 640, 420));
    });
    QVERIFY(!fresh.isEmpty());
    const QRect again = open([](Form2 &) {});
    // A refusing store kept nothing, so the second window opens where the first one did.
    if (storeRefuses) {
        QCOMPARE(again, fresh);
    } else {
        QCOMPARE(settings.values.value(QStringLiteral("PreviewGeometry")),
                 QStringLiteral("40,60,640,420"));
        QCOMPARE(again, QRect(40, 60, 640, 420));
        // A stored place far off every screen must be ignored, giving the same place a fresh
        // window gets.
        settings.values[QStringLiteral("PreviewGeometry")] = QStringLiteral("-9000,-9000,640,420");
        QCOMPARE(open([](Form2 &) {}), fresh);
    }
    QVERIFY(messageBox.shown.empty());
}

// QTEST_MAIN builds main() with the application object that the widget tests need and runs each
// private slot. The .moc include after it is needed because PreviewTest declares Q_OBJECT inside
// this .cpp file.
QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"

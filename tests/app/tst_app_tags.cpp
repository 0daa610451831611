// The tag lists of the main window: extraction of the sample files through its
// buttons, ticking, ordering and Clear List, typing a filter into Possible Tags,
// the counts beside the names and their values on hover, with the platform
// fakes.

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/Form1.h"
#include "app/PossibleTagsFilter.h"
#include "base/FileRoutines.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeTagReader.h"
#include "support/TaggedJpegs.h"
#include "support/TestPaths.h"
#include "tags/ExifToolReader.h"

using namespace velmora;
using velmora::test::FakeTagReader;
using velmora::test::Listing;

namespace
{

// Test fixture that every GUI test here builds fresh. Members are constructed in declaration
// order: fakes, then reader, then context, then form. The context's initializer reads
// fakes.platform and possibly reader, and form's default initializer takes context, so reordering
// these fields would hand them unconstructed objects.
struct Fixture {
    // With a reader passed, the context reads through it and the FakeTagReader member is left out
    // of extraction. With none, the fake serves the dumps that extract() stores. Showing the form
    // and making it the active window lets key clicks and focus checks reach its widgets.
    explicit Fixture(ITagDumpReader *realReader = nullptr)
        : context(fakes.platform, realReader ? *realReader : static_cast<ITagDumpReader &>(reader))
    {
        form.show();
        QApplication::setActiveWindow(&form);
    }
    QPushButton *button(int n) { return form.button(n); }
    // Names in the model's own order, unaffected by any text typed into the view. Compare shown(),
    // which goes through the view's model.
    QStringList possible() const
    {
        QStringList names;
        for (int i = 0; i < context.possibleTags.count(); ++i)
            names << context.possibleTags.nameAt(i);
        return names;
    }
    // The names ListView2 shows, in its order.
    QStringList shown() const
    {
        QStringList names;
        const QAbstractItemModel *model = form.ListView2()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }
    // An invalid current index yields an empty string, which is what the "nothing matches" row
    // expects.
    QString currentName() const { return form.ListView2()->currentIndex().data().toString(); }
    // The view's index of a possible tag, found by name.
    QModelIndex viewIndex(const QString &name) const
    {
        for (int i = 0; i < context.possibleTags.count(); ++i)
            if (context.possibleTags.nameAt(i) == name)
                return form.tagFilter()->viewIndex(i);
        // Unknown name: an invalid index, which toggle() would make current before pressing Space.
        return {};
    }
    // Names added this way carry no counts; only extraction sets those.
    void addNames(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            context.possibleTags.add(QString::fromUtf8(name));
    }
    // Ticks or unticks a possible tag as the user does: Space on the item.
    void toggle(const QString &name)
    {
        // The Space key acts on the current row, so the current index is set first.
        QTreeView *view = form.ListView2();
        view->setCurrentIndex(viewIndex(name));
        QTest::keyClick(view, Qt::Key_Space);
    }
    // Lists the files and runs "2. Start Extracting EXIF Tags" on them.
    void extract(const QList<QPair<QString, std::optional<QString>>> &files)
    {
        // Each path goes into the file list, and its dump goes to the fake reader under the same
        // path. A std::nullopt dump stands for a file read without a TagDump, which still counts
        // among the files read.
        for (const auto &[path, tagDump] : files) {
            context.fileList.append(path);
            reader.tagDumps.insert(path, tagDump);
        }
        // The extraction runs inside this click, so the lists are filled by the time extract()
        // returns.
        QTest::mouseClick(button(9), Qt::LeftButton);
    }
    // The tooltip shown when the pointer rests at `pos` of ListView2's rows.
    QString tooltipAt(const QPoint &pos)
    {
        // Hiding any earlier tooltip first means isVisible() below reflects only this event.
        QToolTip::hideText();
        QWidget *rows = form.ListView2()->viewport();
        // The event carries the local position for the viewport and the global one for placing the
        // tip. It goes to the viewport, which receives the item view's mouse and help events.
        QHelpEvent help(QEvent::ToolTip, pos, rows->mapToGlobal(pos));
        QApplication::sendEvent(rows, &help);
        // No tooltip shown for that point gives an empty string.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    int selectedRow() const
    {
        // Returns -1 when nothing is selected, so a test can tell "no selection" from row 0.
        const auto rows = context.selectedTagsSelection.selectedIndexes();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    void select(int row)
    {
        // ClearAndSelect leaves exactly this row selected and current, which is the row the up and
        // down buttons act on.
        context.selectedTagsSelection.setCurrentIndex(context.selectedTags.index(row),
                                                      QItemSelectionModel::ClearAndSelect);
    }

    // Declared before context and form; see the note on Fixture about construction order.
    fake::FakePlatform fakes;
    FakeTagReader reader;
    MainContext context;
    Form1 form{context};
};

} // namespace

// Each slot builds its own Fixture, so no window or list state carries from one test to the next.
// Each _data slot supplies the rows for the slot of the same name.
class AppTagsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test slot.
    void initTestCase() { SetApplicationTitle(); }
    void clearListEmptiesTheTagLists();
    void samplesThroughTheRealReader();
    void ticksRebuildInSortedOrder();
    void moves_data();
    void moves();
    void movesOnEmptyListDoNothing();
    void moveWithoutSelectionIsReported();
    void movedItemStaysVisible();
    void extractionReadsAsTheNamingOptionsPrint_data();
    void extractionReadsAsTheNamingOptionsPrint();
    void typingFiltersTheNames_data();
    void typingFiltersTheNames();
    void keysWhileFiltering();
    void escapeReachesTheWindowOnlyWithoutFilter();
    void checkBoxClickInFilteredList();
    void newExtractionClearsTheFilter();
    void filterFieldStaysOnTheBottomEdge();
    void countsAndValuesOfTheFilesRead();
    void countsGroupDigits();
    void countStaysInSightInANarrowList();
    void tooltips_data();
    void tooltips();
    void countsAndValuesOfRealPhotos();
};

void AppTagsTest::clearListEmptiesTheTagLists()
{
    Fixture f;
    f.context.fileList.append(QStringLiteral("/1.jpg"));
    f.context.possibleTags.add(QStringLiteral("Make"));
    f.context.possibleTags.add(QStringLiteral("Model"));
    // The selected list is filled directly, not by ticking, so the click alone must empty all
    // three lists.
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    QTest::mouseClick(f.button(5), Qt::LeftButton);
    QCOMPARE(f.context.fileList.count(), 0);
    QCOMPARE(f.context.possibleTags.count(), 0);
    QCOMPARE(f.context.selectedTags.count(), 0);
}

// A new user: the sample files, then "2. Start Extracting EXIF Tags".
void AppTagsTest::samplesThroughTheRealReader()
{
    // Both tests that use the real reader skip rather than fail when no exiftool is on the path.
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    // The temporary folder serves as both desktop and TEMP, and it is removed when home goes out
    // of scope.
    QTemporaryDir home;
    fake::FakePlatform fakes;
    // With the program folder set to the source tree, button 4 must put at least one file in the
    // list.
    fakes.folders.program = QStringLiteral(VELMORA_SOURCE_DIR);
    fakes.folders.desktop = home.path();
    fakes.folders.env.insert(QStringLiteral("TEMP"), home.path());
    fakes.folders.executables.insert(QStringLiteral("exiftool"), exiftool);
    ExifToolReader reader(fakes.folders, fakes.events);
    MainContext context(fakes.platform, reader);
    Form1 form(context);
    // Form_Load is called directly because this form is never shown.
    form.Form_Load();
    QTest::mouseClick(form.button(4), Qt::LeftButton);
    QVERIFY(context.fileList.count() > 0);
    // Clearing the recorded boxes first means the check after extraction sees only boxes raised by
    // it.
    fakes.messageBox.shown.clear();
    QTest::mouseClick(form.button(9), Qt::LeftButton);
    QVERIFY(fakes.messageBox.shown.empty());
    QStringList names;
    for (int i = 0; i < context.possibleTags.count(); ++i)
        names << context.possibleTags.nameAt(i);
    // Each of these names must be found. QVERIFY2 reports the missing one by name.
    for (const char *name : {"File Name", "File Size", "MIME Type", "Image Width"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    QVERIFY(!names.contains(QStringLiteral("Directory")));
    QVERIFY(!names.contains(QStringLiteral("ExifTool Version Number")));
    // The extracted names must already be in lessThan order; sorting a copy must leave it equal.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), PossibleTagModel::lessThan);
    QCOMPARE(names, sorted);
    // A set as large as the list means no name appears twice.
    QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    // The pointer must be back to Default once the extraction click returns.
    QCOMPARE(context.pointer.value(), Pointer::Default);
}

void AppTagsTest::extractionReadsAsTheNamingOptionsPrint_data()
{
    // storeRefuses makes every settings read fail; dateFormat and quickTimeUtc are the options the
    // reader must end up with.
    QTest::addColumn<bool>("storeRefuses");
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<bool>("quickTimeUtc");
    QTest::newRow("options stored") << false << QStringLiteral("%Y-%m-%d") << true;
    // When the settings cannot be read, the reader gets an empty date format and UTC off, though
    // both values sit in the store.
    QTest::newRow("a store that refuses: plain") << true << QString() << false;
}

// Extraction reads the TagDumps the way the preview and the run will name
// files from them, so those need not read every file again.
void AppTagsTest::extractionReadsAsTheNamingOptionsPrint()
{
    QFETCH(bool, storeRefuses);
    QFETCH(QString, dateFormat);
    QFETCH(bool, quickTimeUtc);
    Fixture f;
    // A stale option value is preset, so the test can tell the options were replaced rather than
    // left alone.
    f.reader.tagDumpOptions = TagDumpOptions{QStringLiteral("left from before"), true};
    f.fakes.settings.values.insert(QStringLiteral("DateFormat"), QStringLiteral("%Y-%m-%d"));
    f.fakes.settings.values.insert(QStringLiteral("QuickTimeUTC"), QStringLiteral("true"));
    f.fakes.settings.failReads = storeRefuses;
    f.context.fileList.append(QStringLiteral("/1.jpg"));
    f.reader.tagDumps.insert(QStringLiteral("/1.jpg"), test::Listing({{"Make", "M"}}));
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    // The single listed file is read exactly once.
    QCOMPARE(f.reader.readPaths(), QStringList{QStringLiteral("/1.jpg")});
    // The extra parentheses keep the brace initializer's comma from splitting the macro's
    // arguments.
    QCOMPARE(f.reader.tagDumpOptions, (TagDumpOptions{dateFormat, quickTimeUtc}));
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Make")});
}

void AppTagsTest::ticksRebuildInSortedOrder()
{
    Fixture f;
    for (const char *name : {"Make", "Date", "Model", "Lens"})
        f.context.possibleTags.add(QLatin1String(name));
    f.toggle(QStringLiteral("Make"));
    f.toggle(QStringLiteral("Date"));
    // Ticking Make, then Date, gives Date, Make: the selected list is rebuilt in sorted order, not
    // in tick order.
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("Date"), QStringLiteral("Make")}));
    f.toggle(QStringLiteral("Lens"));
    // After Lens is ticked, the list reads Date, Lens, Make, so row 2 is Make. Moving it up gives
    // Date, Make, Lens.
    f.select(2);
    QTest::mouseClick(f.button(3), Qt::LeftButton); // Make before Lens
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("Date"), QStringLiteral("Make"), QStringLiteral("Lens")}));
    // Unticking Date rebuilds the list sorted as Lens, Make, dropping the order set by the move.
    f.toggle(QStringLiteral("Date")); // a tick change discards the custom order
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("Lens"), QStringLiteral("Make")}));
}

void AppTagsTest::moves_data()
{
    // button 3 moves up and button 10 down. selected is the row chosen before the click, order the
    // letters after it, and selectedAfter the row selected after it.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("selectedAfter");
    // Example: ABCD with row 2 (C) selected; up swaps C and B to ACBD, and the selection follows C
    // to row 1.
    QTest::newRow("up moves the item one place up") << 3 << 2 << QStringLiteral("ACBD") << 1;
    QTest::newRow("up on the first item changes nothing") << 3 << 0 << QStringLiteral("ABCD") << 0;
    QTest::newRow("down moves the item one place down") << 10 << 1 << QStringLiteral("ACBD") << 2;
    QTest::newRow("down on the second-to-last makes it last")
        << 10 << 2 << QStringLiteral("ABDC") << 3;
    QTest::newRow("down on the last item changes nothing")
        << 10 << 3 << QStringLiteral("ABCD") << 3;
}

void AppTagsTest::moves()
{
    QFETCH(int, button);
    QFETCH(int, selected);
    QFETCH(QString, order);
    QFETCH(int, selectedAfter);
    Fixture f;
    f.context.selectedTags.setNames(
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    f.select(selected);
    // Focus starts on the clicked button, so the check below shows the click moves focus to
    // ListView3.
    f.button(button)->setFocus();
    QTest::mouseClick(f.button(button), Qt::LeftButton);
    // The names are joined with no separator, giving "ACBD" and the like to compare with the row's
    // order.
    QCOMPARE(f.context.selectedTags.names().join(QString()), order);
    QCOMPARE(f.selectedRow(), selectedAfter);
    QVERIFY(f.form.ListView3()->hasFocus());
    // Clicking again keeps moving the same tag.
    if (order != QStringLiteral("ABCD") && selectedAfter > 0 && selectedAfter < 3) {
        const QString moved = f.context.selectedTags.at(selectedAfter);
        QTest::mouseClick(f.button(button), Qt::LeftButton);
        // Whatever row the second move gives, the selection must still be on the same tag.
        QCOMPARE(f.context.selectedTags.at(f.selectedRow()), moved);
    }
    // No row, the edge cases included, may raise a message box.
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void AppTagsTest::movesOnEmptyListDoNothing()
{
    Fixture f;
    for (int button : {3, 10}) {
        // Focus is put on button 9 before each click. An empty list must leave focus off
        // ListView3, unlike a list with no selection.
        f.button(9)->setFocus();
        QTest::mouseClick(f.button(button), Qt::LeftButton);
        QVERIFY(!f.form.ListView3()->hasFocus());
    }
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void AppTagsTest::moveWithoutSelectionIsReported()
{
    Fixture f;
    f.context.selectedTags.setNames({QStringLiteral("A"), QStringLiteral("B")});
    // With names but nothing selected, each click raises one message box and leaves the order
    // unchanged.
    QTest::mouseClick(f.button(3), Qt::LeftButton);
    QTest::mouseClick(f.button(10), Qt::LeftButton);
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(2));
    // Each box's text must name the click handler of the button pressed, up first and then down.
    QVERIFY(f.fakes.messageBox.shown[0].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton3_Click at line 102")));
    QVERIFY(f.fakes.messageBox.shown[1].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton10_Click at line 102")));
    QVERIFY(f.form.ListView3()->hasFocus());
}

void AppTagsTest::movedItemStaysVisible()
{
    Fixture f;
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("Tag %1").arg(i, 2, 10, QLatin1Char('0'));
    f.context.selectedTags.setNames(names);
    // The last row is selected while the view shows the top. Forty moves up take Tag 59 from row
    // 59 to row 19.
    f.select(59);
    QTreeView *view = f.form.ListView3();
    view->scrollToTop();
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(f.button(3), Qt::LeftButton);
    QCOMPARE(f.context.selectedTags.at(19), QStringLiteral("Tag 59"));
    QCOMPARE(f.selectedRow(), 19);
    const QRect item = view->visualRect(f.context.selectedTags.index(19));
    // The row's whole rectangle must lie inside the viewport, so the moves must have scrolled the
    // view to the moved item.
    QVERIFY(view->viewport()->rect().contains(item));
}

namespace
{

// Listed in the order the view shows them; keysWhileFiltering compares the unfiltered list to this
// array as it stands.
const char *const kNames[] = {"Camera Model",
                              "Camera Model Name",
                              "Create Date",
                              "Date/Time Original",
                              "File Modification Date/Time",
                              "Lens Model",
                              "Make",
                              "Sub Sec Date/Time Original"};

} // namespace

void AppTagsTest::typingFiltersTheNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QStringList>("expected");
    // The typed text, the backspaces pressed after it, the rows expected, and the name expected to
    // be current.
    QTest::addColumn<QString>("current"); // the first match, or the one kept
    QTest::newRow("letter case ignored, blanks typed")
        << QStringLiteral("date/time orig") << 0
        << QStringList{QStringLiteral("Date/Time Original"),
                       QStringLiteral("Sub Sec Date/Time Original")}
        << QStringLiteral("Date/Time Original");
    // "DEL" matches the "del" inside each name holding "Model", whatever the letter case.
    QTest::newRow("anywhere in the name")
        << QStringLiteral("DEL") << 0
        << QStringList{QStringLiteral("Camera Model"), QStringLiteral("Camera Model Name"),
                       QStringLiteral("Lens Model")}
        << QStringLiteral("Camera Model");
    // "Lens Model" and "Camera Model" end at "Model", so only "Camera Model Name" holds "model "
    // with its blank.
    QTest::newRow("a blank that ends the text")
        << QStringLiteral("model ") << 0 << QStringList{QStringLiteral("Camera Model Name")}
        << QStringLiteral("Camera Model Name");
    // "model n" leaves only "Camera Model Name", which becomes current. After three backspaces the
    // text is "model", and the wider match keeps that name current.
    QTest::newRow("backspace takes back a letter; the current name stays")
        << QStringLiteral("model nx") << 3
        << QStringList{QStringLiteral("Camera Model"), QStringLiteral("Camera Model Name"),
                       QStringLiteral("Lens Model")}
        << QStringLiteral("Camera Model Name");
    QTest::newRow("nothing matches") << QStringLiteral("zq") << 0 << QStringList{} << QString();
}

// Typing into Possible Tags shows only the names holding the text and ticks
// nothing, the blanks in it included.
void AppTagsTest::typingFiltersTheNames()
{
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QStringList, expected);
    QFETCH(QString, current);
    Fixture f;
    for (const char *name : kNames)
        f.context.possibleTags.add(QLatin1String(name));
    QTreeView *view = f.form.ListView2();
    view->setFocus();
    QTest::keyClicks(view, typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(view, Qt::Key_Backspace);
    QCOMPARE(f.shown(), expected);
    // chopped() removes the backspaced letters from the end; e.g. "model nx" less 3 gives "model".
    const QString text = typed.chopped(backspaces);
    QCOMPARE(f.form.tagFilter()->text(), text);
    QVERIFY(f.form.tagFilter()->field()->isVisible());
    QCOMPARE(f.form.tagFilter()->field()->text(), text);
    QCOMPARE(f.currentName(), current);
    // Typed blanks must not tick anything, though Space with nothing typed does.
    QVERIFY(f.context.possibleTags.checkedNames().isEmpty());
    QCOMPARE(f.context.selectedTags.count(), 0);
}

void AppTagsTest::keysWhileFiltering()
{
    Fixture f;
    for (const char *name : kNames)
        f.context.possibleTags.add(QLatin1String(name));
    QTreeView *view = f.form.ListView2();
    view->setFocus();
    // Space with nothing typed ticks the current name, as before.
    view->setCurrentIndex(f.viewIndex(QStringLiteral("Make")));
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(f.context.selectedTags.names(), QStringList{QStringLiteral("Make")});
    // With nothing typed, the filter field stays hidden.
    QVERIFY(!f.form.tagFilter()->field()->isVisible());

    // Return ticks the current one of the matching names; Down moves among them.
    QTest::keyClicks(view, QStringLiteral("date/time"));
    QCOMPARE(f.currentName(), QStringLiteral("Date/Time Original"));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(f.currentName(), QStringLiteral("File Modification Date/Time"));
    // Return ticks File Modification Date/Time. Down then keypad Enter ticks Sub Sec Date/Time
    // Original, and the list is sorted with Make.
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("File Modification Date/Time"), QStringLiteral("Make"),
                          QStringLiteral("Sub Sec Date/Time Original")}));
    QTest::keyClick(view, Qt::Key_Return); // again: unticked
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("File Modification Date/Time"), QStringLiteral("Make")}));
    // Typing on keeps the current name while it matches.
    QTest::keyClicks(view, QStringLiteral(" orig"));
    QCOMPARE(f.shown(), (QStringList{QStringLiteral("Date/Time Original"),
                                     QStringLiteral("Sub Sec Date/Time Original")}));
    QCOMPARE(f.currentName(), QStringLiteral("Sub Sec Date/Time Original"));
    QTest::keyClick(view, Qt::Key_Backspace);
    QCOMPARE(f.form.tagFilter()->text(), QStringLiteral("date/time ori"));
    // Escape: every name again, the ticks as they were, the current name kept.
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(f.form.tagFilter()->text(), QString());
    QVERIFY(!f.form.tagFilter()->field()->isVisible());
    QStringList all;
    for (const char *name : kNames)
        all << QLatin1String(name);
    QCOMPARE(f.shown(), all);
    QCOMPARE(f.context.possibleTags.checkedNames(),
             (QStringList{QStringLiteral("File Modification Date/Time"), QStringLiteral("Make")}));
    QCOMPARE(f.currentName(), QStringLiteral("Sub Sec Date/Time Original"));
    // The window's shortcuts with Ctrl still work while a text is typed.
    QTest::keyClicks(view, QStringLiteral("x"));
    QSignalSpy options(f.form.namingOptionsAction(), &QAction::triggered);
    QTest::keyClick(view, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(options.count(), 1);
    QCOMPARE(f.form.tagFilter()->text(), QStringLiteral("x"));
}

// Escape stops a running action from anywhere in the window; in Possible Tags
// it clears a typed text first, and only that.
void AppTagsTest::escapeReachesTheWindowOnlyWithoutFilter()
{
    Fixture f;
    f.addNames({"Make", "Model"});
    QShortcut *escape = nullptr;
    // The window's Escape shortcut is found among the form's children, and the test requires one.
    for (QShortcut *shortcut : f.form.findChildren<QShortcut *>())
        if (shortcut->key() == QKeySequence(Qt::Key_Escape))
            escape = shortcut;
    QVERIFY(escape);
    QSignalSpy stops(escape, &QShortcut::activated);
    QTreeView *view = f.form.ListView2();
    view->setFocus();
    // "ma" matches only Make. The first Escape clears it and must not reach the shortcut.
    QTest::keyClicks(view, QStringLiteral("ma"));
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(stops.count(), 0);
    QCOMPARE(f.shown(), (QStringList{QStringLiteral("Make"), QStringLiteral("Model")}));
    // With no text left, the second Escape reaches the shortcut once.
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(stops.count(), 1);
}

// A click on a check box in the filtered list ticks the name in that row.
void AppTagsTest::checkBoxClickInFilteredList()
{
    Fixture f;
    for (const char *name : kNames)
        f.context.possibleTags.add(QLatin1String(name));
    QTreeView *view = f.form.ListView2();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("date"));
    // With "date" typed, view row 1 is Date/Time Original, while row 1 of the full list is Camera
    // Model Name. The click must tick the name in the view's row, not the model's.
    const QModelIndex row = view->model()->index(1, 0);
    QCOMPARE(row.data().toString(), QStringLiteral("Date/Time Original"));
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(row);
    // Asking the style for the check indicator's rectangle with these features puts the click
    // where the box is drawn in that row.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box =
        view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(f.context.possibleTags.checkedNames(),
             QStringList{QStringLiteral("Date/Time Original")});
    QCOMPARE(f.context.selectedTags.names(), QStringList{QStringLiteral("Date/Time Original")});
}

void AppTagsTest::newExtractionClearsTheFilter()
{
    Fixture f;
    f.addNames({"Old Make", "Old Model"});
    QTreeView *view = f.form.ListView2();
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("model"));
    QCOMPARE(f.shown(), QStringList{QStringLiteral("Old Model")});
    // The new extraction replaces the old names, clears the typed text and hides the field.
    f.extract({{QStringLiteral("/1.jpg"), Listing({{"Make", "A"}, {"Model", "B"}})}});
    QCOMPARE(f.form.tagFilter()->text(), QString());
    QVERIFY(!f.form.tagFilter()->field()->isVisible());
    QCOMPARE(f.shown(), (QStringList{QStringLiteral("Make"), QStringLiteral("Model")}));
    // Typed again: the text starts afresh.
    view->setFocus();
    // "ma" must match Make alone, showing the text did not go on from "model".
    QTest::keyClicks(view, QStringLiteral("ma"));
    QCOMPARE(f.shown(), QStringList{QStringLiteral("Make")});
}

// The field lies over the bottom right corner of the rows, whatever the list's
// size, and moving down the matches scrolls the current name out from under it.
void AppTagsTest::filterFieldStaysOnTheBottomEdge()
{
    Fixture f;
    for (int i = 0; i < 40; ++i)
        f.context.possibleTags.add(QStringLiteral("Tag %1").arg(i, 2, 10, QLatin1Char('0')));
    QTreeView *view = f.form.ListView2();
    view->setFocus();
    // "tag 3" matches Tag 30 to Tag 39, ten rows.
    QTest::keyClicks(view, QStringLiteral("tag 3"));
    QCOMPARE(f.shown().size(), 10);
    QLineEdit *field = f.form.tagFilter()->field();
    QVERIFY(field->isVisible());
    // The view's own size is read when the list is built, before any resize, so the last pass
    // restores the view to its starting size.
    for (const QSize size : {QSize(300, 200), QSize(700, 60), view->size()}) {
        view->resize(size);
        const QRect rows = view->viewport()->geometry();
        QVERIFY(rows.contains(field->geometry()));
        QCOMPARE(field->geometry().bottom(), rows.bottom());
        QCOMPARE(field->geometry().right(), rows.right());
        // The field must lie in the right half of the rows, over the bottom right corner.
        QVERIFY(field->geometry().left() >= rows.left() + rows.width() / 2);
    }
    // Shifting by the viewport's position turns the field's rectangle into viewport coordinates,
    // where visualRect() gives its rows.
    const QRect under = field->geometry().translated(-view->viewport()->pos());
    // With the name column as wide as the rows, each row rectangle spans the width and would meet
    // the field if a row lay under it.
    view->header()->resizeSection(0, view->viewport()->width()); // names across the rows
    // Seven Down presses walk rows 1 to 7, and no current row may be under the field.
    for (int row = 1; row < 8; ++row) {
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), row);
        QVERIFY2(!view->visualRect(view->currentIndex()).intersects(under),
                 qPrintable(f.currentName()));
    }
}

// Beside each name: the files read that have it, out of the files read; a file
// without a TagDump counts as read.
void AppTagsTest::countsAndValuesOfTheFilesRead()
{
    Fixture f;
    // Four files: Make is in a, b and d, Model in a only, ISO in d only. c has no TagDump but
    // still counts, so each total is 4.
    f.extract({{QStringLiteral("/p/a.jpg"), Listing({{"Make", "Canon"}, {"Model", "EOS 80D"}})},
               {QStringLiteral("/p/b.jpg"), Listing({{"Make", "Canon"}})},
               {QStringLiteral("/p/c.jpg"), std::nullopt},
               {QStringLiteral("/p/d.jpg"), Listing({{"Make", "Fuji"}, {"ISO", "200"}})}});
    const QAbstractItemModel *model = f.form.ListView2()->model();
    QStringList counts;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // Each row is recorded as "name=files with the tag|count text", e.g. "Make=3|3 of 4". The
        // rows come in the view's sorted order.
        counts << index.data().toString() + QLatin1Char('=') +
                      index.data(PossibleTagModel::FilesWithTagRole).toString() + QLatin1Char('|') +
                      index.data(PossibleTagModel::CountTextRole).toString();
    }
    QCOMPARE(counts, (QStringList{QStringLiteral("ISO=1|1 of 4"), QStringLiteral("Make=3|3 of 4"),
                                  QStringLiteral("Model=1|1 of 4")}));
    // A name added later has no count.
    f.context.possibleTags.add(QStringLiteral("Lens"));
    QVERIFY(
        !f.viewIndex(QStringLiteral("Lens")).data(PossibleTagModel::FilesWithTagRole).isValid());
    QCOMPARE(f.viewIndex(QStringLiteral("Lens")).data(PossibleTagModel::CountTextRole).toString(),
             QString());
}

// The counts in the user's locale; the name stays as it is.
void AppTagsTest::countsGroupDigits()
{
    const QLocale before;
    // The scope guard restores the default locale even when a failed QCOMPARE returns early from
    // the slot.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    PossibleTagModel model;
    model.add(QStringLiteral("Make"));
    // The counts are set before either locale is chosen. The text changing with the locale shows
    // it is formatted when read.
    model.setCounts({{QStringLiteral("Make"), 1998, {}}}, 2000);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(model.index(0).data(PossibleTagModel::CountTextRole).toString(),
             QStringLiteral("1,998 of 2,000"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(model.index(0).data(PossibleTagModel::CountTextRole).toString(),
             QStringLiteral("1.998 of 2.000"));
    // The name itself is not locale-formatted.
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("Make"));
}

// A column wider than the list shows (a small window): the count is drawn at
// the list's right edge, where it can be read, not off at the column's.
void AppTagsTest::countStaysInSightInANarrowList()
{
    PossibleTagModel model;
    model.add(QStringLiteral("ISO"));
    model.setCounts({{QStringLiteral("ISO"), 7, {}}}, 9);
    QTreeView view;
    view.setHeaderHidden(true);
    new PossibleTagsFilter(&view, model);
    // A 300-pixel view with a 2000-pixel column whose last section does not stretch makes the
    // column far wider than what is shown.
    view.resize(300, 120);
    view.header()->setStretchLastSection(false);
    view.header()->resizeSection(0, 2000);
    view.show();
    // Waiting for exposure ensures the viewport is laid out and can be grabbed as drawn.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shown = view.viewport()->grab().toImage();
    const QRect row = view.visualRect(view.model()->index(0, 0));
    // Text-dark ink in the right half of the shown row (the name "ISO" sits at
    // the left; a current row's frame is light).
    bool inked = false;
    // Scans the right half of the grabbed image within the row's height. Any pixel with lightness
    // below 160 on QColor's 0 to 255 scale counts as the count's ink.
    for (int x = shown.width() / 2; x < shown.width() && !inked; ++x)
        for (int y = row.top(); y <= row.bottom() && y < shown.height() && !inked; ++y)
            inked = shown.pixelColor(x, y).lightness() < 160;
    QVERIFY2(inked, "the count is not drawn where the list shows it");
}

void AppTagsTest::tooltips_data()
{
    // An empty name means a point below the last name, where no row is.
    QTest::addColumn<QString>("name"); // "" for the empty space below the names
    QTest::addColumn<QString>("tooltip");
    // Model is in four files, but the tooltip lists only the first three. Each line gives the file
    // name without its folder and the value.
    QTest::newRow("the first three files that have the tag")
        << QStringLiteral("Model")
        << QStringLiteral(
               "IMG_0001.jpg: Canon EOS 80D\nIMG_0003.jpg: X100V\nIMG_0004.jpg: Pixel 6");
    // Once the tooltip is parsed as rich text, the plain text must equal the raw value, tags and
    // ampersand included.
    QTest::newRow("markup in a value is shown as text")
        << QStringLiteral("Title") << QStringLiteral("IMG_0002.jpg: <b>bold</b> & co");
    QTest::newRow("empty space: the list's own tooltip")
        << QString()
        << QStringLiteral("Move | line to right and out of window to reveal full names.");
}

void AppTagsTest::tooltips()
{
    QFETCH(QString, name);
    QFETCH(QString, tooltip);
    Fixture f;
    f.extract({{QStringLiteral("/p/IMG_0001.jpg"), Listing({{"Model", "Canon EOS 80D"}})},
               {QStringLiteral("/p/IMG_0002.jpg"), Listing({{"Title", "<b>bold</b> & co"}})},
               {QStringLiteral("/p/IMG_0003.jpg"), Listing({{"Model", "X100V"}})},
               {QStringLiteral("/p/IMG_0004.jpg"), Listing({{"Model", "Pixel 6"}})},
               {QStringLiteral("/p/IMG_0005.jpg"), Listing({{"Model", "Z 6"}})}});
    QTreeView *view = f.form.ListView2();
    // Five files give only two names, Model and Title. A point 20 pixels in and 5 above the
    // viewport's bottom lies below both rows.
    const QPoint at = name.isEmpty() ? QPoint(20, view->viewport()->height() - 5)
                                     : view->visualRect(f.viewIndex(name)).center();
    // For the empty-space row, the point must hit no row.
    QVERIFY(!view->indexAt(at).isValid() || !name.isEmpty());
    // The tooltip is parsed as HTML and compared as plain text, so escaped markup reads back as
    // literal text.
    QTextDocument shown;
    shown.setHtml(f.tooltipAt(at));
    QCOMPARE(shown.toPlainText(), tooltip);
}

// Photos written by ExifTool, one of them without a camera model, read by it.
void AppTagsTest::countsAndValuesOfRealPhotos()
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    QTemporaryDir folder;
    // Three tagged files are made in the temporary folder. The test requires all three.
    const QStringList paths = bench::MakeTaggedJpegs(folder.path(), 3, exiftool);
    QCOMPARE(paths.size(), 3);
    // "-Model=" has ExifTool delete the Model tag, here in the second photo only.
    QVERIFY(bench::WriteTags(exiftool, paths[1], {QStringLiteral("-Model=")}));
    fake::FakePlatform fakes;
    fakes.folders.env.insert(QStringLiteral("TEMP"), folder.path());
    fakes.folders.executables.insert(QStringLiteral("exiftool"), exiftool);
    ExifToolReader reader(fakes.folders, fakes.events);
    // The Fixture reads through the real reader, so the fake reader's dumps play no part here.
    Fixture f(&reader);
    for (const QString &path : paths)
        f.context.fileList.append(path);
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QVERIFY(f.fakes.messageBox.shown.empty());
    const auto countOf = [&f](const char *name) {
        return f.viewIndex(QLatin1String(name)).data(PossibleTagModel::CountTextRole).toString();
    };
    // With the second photo's model removed, Camera Model Name counts 2 of 3, and its tooltip
    // lists only the other two files.
    QCOMPARE(countOf("Camera Model Name"), QStringLiteral("2 of 3"));
    QCOMPARE(countOf("Make"), QStringLiteral("3 of 3"));
    QCOMPARE(countOf("GPS Latitude"), QStringLiteral("1 of 3"));
    QCOMPARE(f.viewIndex(QStringLiteral("Camera Model Name")).data(Qt::ToolTipRole).toString(),
             QStringLiteral("photo-00000.jpg: Model 0\nphoto-00002.jpg: Model 2"));
}

// QTEST_MAIN creates the application and runs the slots. The moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(AppTagsTest)
#include "tst_app_tags.moc"

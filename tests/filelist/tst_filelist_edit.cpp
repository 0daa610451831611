// Editing the file list through ListView1: removal, "Clear List", reordering by
// dragging with its auto-scroll, and the drag pointer.

#include <QScrollBar>
#include <QtTest>

#include "FileListFixture.h"
#include "support/TestPaths.h"

using namespace velmora;
using velmora::test::FileListFixture;

namespace
{

// Splits on spaces and drops empty parts, so "" gives an empty list and "A B A" gives three
// entries. The tests build both the starting list and the expected list this way.
QStringList letters(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// These are the five ways removal() tries to remove an entry. Backspace is the case that is
// expected to remove nothing.
enum class Removal { DoubleClickEntry, DoubleClickBelow, Delete, ShiftDelete, Backspace };

} // namespace

// Registering the enum lets QTest::addColumn<Removal> and QFETCH carry it as test data.
Q_DECLARE_METATYPE(Removal)

class TestFileListEdit : public QObject
{
    Q_OBJECT
private slots:
    // Each *_data slot fills a table of rows, and QtTest runs the slot of the same name without
    // the suffix once per row.
    void removal_data();
    void removal();
    void clearList_data();
    void clearList();
    void dragReorders_data();
    void dragReorders();
    void autoScroll_data();
    void autoScroll();
    void dragPointer_data();
    void dragPointer();
};

void TestFileListEdit::removal_data()
{
    QTest::addColumn<QString>("entries");
    // A value of -1 makes removal() skip f.select(), so the list starts with no selection.
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<Removal>("action");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("expected");

    QTest::newRow("double-click on an entry removes it")
        << "A B C" << 0 << Removal::DoubleClickEntry << false << "A C";
    QTest::newRow("double-click below the entries removes the selected one")
        << "A B C" << 2 << Removal::DoubleClickBelow << false << "A B";
    QTest::newRow("Delete removes the selected entry")
        << "A B C" << 1 << Removal::Delete << false << "A C";
    QTest::newRow("Delete with Shift removes it too")
        << "A B C" << 0 << Removal::ShiftDelete << false << "B C";
    // Selecting row 2 of "A B A" must remove the second A and keep the first. This shows that
    // removal goes by row, not by text.
    QTest::newRow("duplicates: only the selected one goes")
        << "A B A" << 2 << Removal::Delete << false << "A B";
    QTest::newRow("another key removes nothing")
        << "A B C" << 1 << Removal::Backspace << false << "A B C";
    QTest::newRow("nothing selected removes nothing")
        << "A B C" << -1 << Removal::Delete << false << "A B C";
    QTest::newRow("empty list: double-click does nothing")
        << "" << -1 << Removal::DoubleClickBelow << false << "";
    QTest::newRow("empty list: Delete does nothing") << "" << -1 << Removal::Delete << false << "";
    // With the pointer set to Busy, neither the Delete key nor a double-click may remove anything.
    QTest::newRow("busy: Delete removes nothing")
        << "A B C" << 1 << Removal::Delete << true << "A B C";
    QTest::newRow("busy: double-click removes nothing")
        << "A B C" << 0 << Removal::DoubleClickEntry << true << "A B C";
}

void TestFileListEdit::removal()
{
    QFETCH(QString, entries);
    QFETCH(int, selected);
    QFETCH(Removal, action);
    QFETCH(bool, busy);
    QFETCH(QString, expected);

    FileListFixture f;
    f.files().append(letters(entries));
    // Rows with -1 never call select(), which is how the "nothing selected" and empty-list rows
    // start.
    if (selected >= 0)
        f.select(selected);
    // The busy pointer is set before the action, because the rows expect removal to be refused
    // while it is set.
    if (busy)
        f.context.pointer.set(Pointer::Busy);

    QWidget *viewport = f.list().viewport();
    switch (action) {
    case Removal::DoubleClickEntry:
        // The first press of the double-click selects the entry under the pointer (B).
        QTest::mouseClick(viewport, Qt::LeftButton, {}, f.centreOf(1));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, f.centreOf(1));
        break;
    case Removal::DoubleClickBelow:
        // The point lies in the last three pixels of the viewport, below the three entries. The
        // row expects the selection made before (row 2) to stay, since "A B" is the expected
        // result.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 3));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 3));
        break;
    case Removal::Delete:
        // Keys are sent to the list widget itself, while mouse events go to its viewport.
        QTest::keyClick(&f.list(), Qt::Key_Delete);
        break;
    case Removal::ShiftDelete:
        QTest::keyClick(&f.list(), Qt::Key_Delete, Qt::ShiftModifier);
        break;
    case Removal::Backspace:
        QTest::keyClick(&f.list(), Qt::Key_Backspace);
        break;
    }
    // The whole list is compared, so a wrong entry removed or an extra removal both fail the row.
    QCOMPARE(f.files().entries(), letters(expected));
}

void TestFileListEdit::clearList_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("filesLeft");
    QTest::newRow("idle: everything is emptied") << false << 0;
    // When busy, all three files must stay. The tag lists are cleared in both rows.
    QTest::newRow("busy: the files stay, the tag lists are emptied") << true << 3;
}

void TestFileListEdit::clearList()
{
    QFETCH(bool, busy);
    QFETCH(int, filesLeft);

    FileListFixture f;
    f.files().append(letters(QStringLiteral("A B C")));
    if (busy)
        f.context.pointer.set(Pointer::Busy);

    // Button 5 is "Clear List"; the folder tests click the same index for it.
    f.click(5);

    QCOMPARE(f.files().count(), filesLeft);
    // The tag lists are emptied, busy or not.
    QCOMPARE(f.context.possibleTagsCleared, 1);
    QCOMPARE(f.context.selectedTagsCleared, 1);
    // Clearing never asks for confirmation here: no message box may appear, busy or idle.
    QVERIFY(f.fakes.messageBox.shown.empty());
}

// A drag script: "p1" press on row 1, "pe" press below the entries, "m3" move over
// row 3, "r" release, "d" the Delete key.
void TestFileListEdit::dragReorders_data()
{
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("selected");

    // Each move swaps the dragged B with the row it hovers, so B moves down one step at a time: A
    // C B D E, then A C D B E, then A C D E B. The selection follows B to row 4.
    QTest::newRow("slow drag from 2 to 5 shifts the others up") << "A B C D E"
                                                                << "p1 m1 m2 m3 m4 r"
                                                                << "A C D E B" << 4;
    // The move goes straight from row 1 to row 4, so B and E trade places and the rows between
    // them do not move.
    QTest::newRow("jump from 2 to 5 swaps the two ends") << "A B C D E"
                                                         << "p1 m4 r"
                                                         << "A E C D B" << 4;
    // D moves up step by step: A B D C E, then A D B C E, then D A B C E.
    QTest::newRow("slow drag upwards") << "A B C D E"
                                       << "p3 m2 m1 m0 r"
                                       << "D A B C E" << 0;
    QTest::newRow("equal texts are never swapped") << "A B B C"
                                                   << "p1 m2 r"
                                                   << "A B B C" << 1;
    // At m2 the hovered B equals the dragged B, so nothing moves and the source stays at row 1. At
    // m3 the source swaps with C at row 3, giving A C B B.
    QTest::newRow("an equal entry is jumped over") << "A B B C"
                                                   << "p1 m2 m3 r"
                                                   << "A C B B" << 3;
    QTest::newRow("moves after the release swap nothing") << "A B C"
                                                          << "p0 r m1 m2"
                                                          << "A B C" << 0;
    // The release ends the first drag. The press below the entries hits no row, so the drag reuses
    // the last source, A at row 0. The move to row 2 then swaps A with C.
    QTest::newRow("a press below the entries drags the last source") << "A B C D"
                                                                     << "p0 r pe m2 r"
                                                                     << "C B A D" << 2;
    // Delete removes B, the last source. The later press below the entries then has no source, so
    // m2 moves nothing and the selection is empty.
    QTest::newRow("a removed drag source counts as none") << "A B C D"
                                                          << "p1 r d pe m2 r"
                                                          << "A C D" << -1;
}

void TestFileListEdit::dragReorders()
{
    QFETCH(QString, entries);
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QFETCH(int, selected);

    FileListFixture f;
    f.files().append(letters(entries));
    QWidget *viewport = f.list().viewport();
    // This point must hit no row: "pe" steps use it, and the QVERIFY checks that premise before
    // any step runs.
    const QPoint below(20, viewport->height() - 3);
    QVERIFY(!f.list().indexAt(below).isValid());

    // `at` keeps its value between steps, so "r" and "d" act at the last point used. "pe" uses
    // `below`, and every other step reads the row number after its letter.
    QPoint at;
    for (const QString &step : letters(script)) {
        if (step == QLatin1String("pe") || step == QLatin1String("r") || step == QLatin1String("d"))
            at = step == QLatin1String("pe") ? below : at;
        else
            at = f.centreOf(step.mid(1).toInt());
        // The first letter picks the action: p is a press, m a move, r a release, d the Delete
        // key.
        if (step.startsWith(QLatin1Char('p')))
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        else if (step.startsWith(QLatin1Char('m')))
            QTest::mouseMove(viewport, at);
        else if (step == QLatin1String("r"))
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        else if (step == QLatin1String("d"))
            QTest::keyClick(&f.list(), Qt::Key_Delete);
    }

    QCOMPARE(f.files().entries(), letters(expected));
    // The selection is read from the context's selection model. The first selected row is
    // compared, with -1 standing for no selection.
    const QModelIndexList chosen = f.context.fileListSelection.selectedIndexes();
    QCOMPARE(chosen.isEmpty() ? -1 : chosen.first().row(), selected);
}

namespace
{
// Each value picks a point in the viewport: y = 1 for the top, height - 2 for the bottom, height /
// 2 for the middle.
enum class Place { Top, Middle, Bottom };
}
Q_DECLARE_METATYPE(Place)

void TestFileListEdit::autoScroll_data()
{
    QTest::addColumn<int>("firstShown");  // row scrolled to the top first; -1: the end
    QTest::addColumn<int>("pressOffset"); // the pressed row, counted from the top row shown
    QTest::addColumn<Place>("moveTo");
    QTest::addColumn<bool>("sameText"); // the hovered entry has the dragged text
    QTest::addColumn<int>("scroll");    // expected direction: -1 up, 0 none, 1 down

    QTest::newRow("swap near the bottom edge reveals the entry below")
        << 0 << 0 << Place::Bottom << false << 1;
    // Row 50 is at the top, so the pressed row is 54. The move onto row 50 at the top edge must
    // scroll up until row 49 is fully visible.
    QTest::newRow("swap near the top edge reveals the entry above")
        << 50 << 4 << Place::Top << false << -1;
    QTest::newRow("swap in the middle scrolls nothing") << 0 << 0 << Place::Middle << false << 0;
    // The hovered top row here is row 0. No entry lies above it, so the swap does not scroll.
    QTest::newRow("swap with the first entry scrolls nothing")
        << 0 << 4 << Place::Top << false << 0;
    QTest::newRow("swap with the last entry scrolls nothing")
        << -1 << 1 << Place::Bottom << false << 0;
    // sameText gives the hovered row the dragged text, so the move swaps nothing and must leave
    // the scroll bar where it was.
    QTest::newRow("a move that swaps nothing never scrolls")
        << 0 << 0 << Place::Bottom << true << 0;
}

void TestFileListEdit::autoScroll()
{
    QFETCH(int, firstShown);
    QFETCH(int, pressOffset);
    QFETCH(Place, moveTo);
    QFETCH(bool, sameText);
    QFETCH(int, scroll);

    FileListFixture f;
    QStringList entries;
    // The padded numbers (img_000 to img_099) keep all 100 texts distinct, so every move onto
    // another row is a real swap.
    for (int i = 0; i < 100; ++i)
        entries << QStringLiteral("/photos/img_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
    f.files().append(entries);
    if (firstShown < 0)
        f.list().scrollToBottom();
    else
        f.list().scrollTo(f.files().index(firstShown), QAbstractItemView::PositionAtTop);
    // The events are processed so that the scroll takes effect before indexAt() and visualRect()
    // read row positions.
    QApplication::processEvents();

    QWidget *viewport = f.list().viewport();
    const int height = viewport->height();
    const int topRow = f.list().indexAt(QPoint(20, 1)).row();
    const int pressed = topRow + pressOffset;
    int y = moveTo == Place::Top ? 1 : moveTo == Place::Bottom ? height - 2 : height / 2;
    if (!f.list().indexAt(QPoint(20, y)).isValid()) // a gap below the last entry
        y = f.list().visualRect(f.files().index(f.files().count() - 1)).bottom() - 1;
    const QPoint target(20, y);
    const int hovered = f.list().indexAt(target).row();
    QVERIFY(hovered >= 0 && hovered != pressed);
    // This copies the pressed text onto the hovered row before the drag, which is what makes the
    // move swap nothing.
    if (sameText)
        f.files().setTextAt(hovered, f.files().at(pressed));
    const QString dragged = f.files().at(pressed);
    const int before = f.list().verticalScrollBar()->value();

    QTest::mousePress(viewport, Qt::LeftButton, {}, f.centreOf(pressed));
    QTest::mouseMove(viewport, target);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, target);

    // This check holds both after a swap and after an equal-text move, since the hovered row then
    // holds the dragged text either way.
    QCOMPARE(f.files().at(hovered), dragged);
    const int after = f.list().verticalScrollBar()->value();
    // The sign of the change gives -1, 0 or 1. For example, a scroll value going from 10 to 12
    // gives 1 - 0 = 1.
    QCOMPARE((after > before) - (after < before), scroll);
    if (scroll != 0) {
        // The row one step beyond the hovered row, in the scroll direction, must lie wholly inside
        // the viewport.
        const QRect revealed = f.list().visualRect(f.files().index(hovered + scroll));
        QVERIFY(viewport->rect().contains(revealed));
    }
}

void TestFileListEdit::dragPointer_data()
{
    QTest::addColumn<bool>("imageBesideProgram");
    QTest::newRow("the image beside the program is the drag pointer") << true;
    QTest::newRow("without the image the arrow stays") << false;
}

void TestFileListEdit::dragPointer()
{
    QFETCH(bool, imageBesideProgram);

    FileListFixture f;
    if (imageBesideProgram)
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/resources/drag.ico"),
                            f.fakes.folders.program + QStringLiteral("/drag.ico")));
    f.files().append(letters(QStringLiteral("A B C")));
    QWidget *viewport = f.list().viewport();

    QTest::mousePress(viewport, Qt::LeftButton, {}, f.centreOf(0));
    // The pointer changes on the press itself. It is a 32×32 bitmap cursor when the image is
    // present and stays an arrow when it is not.
    QCOMPARE(f.list().cursor().shape(), imageBesideProgram ? Qt::BitmapCursor : Qt::ArrowCursor);
    if (imageBesideProgram)
        QCOMPARE(f.list().cursor().pixmap().size(), QSize(32, 32));
    // The move jumps straight from row 0 to row 2, so A and C trade places and B stays in the
    // middle.
    QTest::mouseMove(viewport, f.centreOf(2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, f.centreOf(2));

    QCOMPARE(f.files().entries(), letters(QStringLiteral("C B A")));
    // After the release the pointer must be back to the arrow in both rows.
    QCOMPARE(f.list().cursor().shape(), Qt::ArrowCursor);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestFileListEdit)
#include "tst_filelist_edit.moc"

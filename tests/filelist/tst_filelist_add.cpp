// Adding files through "1. Add File(s)" and by dropping files and folders on
// ListView1.

#include <QDrag>
#include <QMimeData>
#include <QtTest>

#include "FileListFixture.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "support/RawNames.h"
#include "app/FileListActions.h"

using namespace velmora;
using velmora::test::FileListFixture;

// Each test slot below takes its rows from the `_data` slot of the same name. Only the
// drag-and-drop tests share one fixture, reached through dndWindow; the other tests build a fresh
// fixture per row.
class TestFileListAdd : public QObject
{
    Q_OBJECT
    // Drag events sent by hand go through the application's drag manager, which
    // remembers the widget that accepted the last drag. One window serves every
    // drag test, so that the manager never points at a window that is gone.
    std::unique_ptr<FileListFixture> m_dnd;
    // Creates the shared window on first use. On every call it empties the list and resets the
    // pointer, so no row sees what an earlier row left behind.
    FileListFixture &dndWindow();

private slots:
    // Destroys the shared window once, after the last test, while the application object still
    // exists.
    void cleanupTestCase() { m_dnd.reset(); }
    void addFiles_data();
    void addFiles();
    void overlongSelection_data();
    void overlongSelection();
    void dragOver_data();
    void dragOver();
    void drop_data();
    void drop();
    void dropOfNamesThatAreNotUtf8();
};

void TestFileListAdd::addFiles_data()
{
    // Each inner list is what the fake file dialog returns for one click of button 6; an empty
    // inner list stands for cancelling the dialog.
    QTest::addColumn<QList<QStringList>>("answers"); // one per click
    QTest::addColumn<QStringList>("expected");

    // The doubled separator survives, so chosen paths are listed unchanged, without normalising.
    QTest::newRow("one file is added exactly as returned")
        << QList<QStringList>{{"/data//pics/one.jpg"}} << QStringList{"/data//pics/one.jpg"};
    QTest::newRow("several files: folder, separator and name")
        << QList<QStringList>{{"/data/pics/a.jpg", "/data/pics/b c.jpg"}}
        << QStringList{"/data/pics/a.jpg", "/data/pics/b c.jpg"};
    // Expects "/a" rather than "//a": joining the root folder and a name must not add a second
    // separator.
    QTest::newRow("several files in the root folder get single separators")
        << QList<QStringList>{{"/a", "/b", "/c"}} << QStringList{"/a", "/b", "/c"};
    QTest::newRow("the same file chosen twice is listed twice")
        << QList<QStringList>{{"/data/x.jpg"}, {"/data/x.jpg"}}
        << QStringList{"/data/x.jpg", "/data/x.jpg"};
    QTest::newRow("cancel adds nothing") << QList<QStringList>{{}} << QStringList{};
}

void TestFileListAdd::addFiles()
{
    QFETCH(QList<QStringList>, answers);
    QFETCH(QStringList, expected);

    FileListFixture f;
    // Each answer is queued just before its click, so the click that opens the dialog receives
    // exactly that answer.
    for (const QStringList &answer : answers) {
        f.fakes.fileDialog.answers.enqueue(answer);
        f.click(6);
    }

    QCOMPARE(f.files().entries(), expected);
    // Only the first dialog's title and filter are checked; the "cancel" row still opens the
    // dialog once.
    QCOMPARE(f.fakes.fileDialog.titles.value(0),
             QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(f.fakes.fileDialog.filters.value(0), QStringLiteral("All Files (*.*)"));
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void TestFileListAdd::overlongSelection_data()
{
    // 2,999 names of 9 characters in "/d" take 29,994 characters in the dialog's
    // result form (folder, names, a NUL after each, one more at the end); the
    // last name is lengthened to reach the buffer's 30,000 or one more.
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("added");
    QTest::newRow("a selection that just fits is added") << 6 << true;
    QTest::newRow("one character more is refused with nothing added") << 7 << false;
}

void TestFileListAdd::overlongSelection()
{
    QFETCH(int, extra);
    QFETCH(bool, added);

    QStringList chosen;
    // Builds "/d/f0000.jpg" to "/d/f2998.jpg". Each name is 9 characters plus a NUL, giving
    // 29,990; with "/d" and its NUL and the closing NUL, the total is 29,994.
    for (int i = 0; i < 2999; ++i)
        chosen << QStringLiteral("/d/f%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    // Inserting after "/d/" lengthens only the last name. An extra of 6 gives 30,000, which still
    // fits; an extra of 7 gives 30,001, one character too many.
    chosen.last().insert(3, QString(extra, QLatin1Char('x')));
    // Guards the arithmetic above, so each row really tests the limit it claims to test.
    QCOMPARE(FileDialogResultLength(chosen), 29994 + extra);

    FileListFixture f;
    // The entry already in the list shows two things: an accepted selection is appended after
    // existing entries, and a refused one leaves them untouched.
    f.files().append(QStringLiteral("/kept.jpg"));
    f.fakes.fileDialog.answers.enqueue(chosen);
    f.click(6);

    if (added) {
        QCOMPARE(f.files().count(), 1 + 2999);
        // Row 2999 is the last appended entry, so it must be the lengthened last name.
        QCOMPARE(f.files().at(2999), chosen.at(2998));
        QVERIFY(f.fakes.messageBox.shown.empty());
        return;
    }
    // Nothing from an oversized selection is added; the list is refused as a whole.
    QCOMPARE(f.files().entries(), QStringList{"/kept.jpg"});
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const fake::ShownMessage &box = f.fakes.messageBox.shown.front();
    QCOMPARE(box.text, QStringLiteral("You've selected too many files to add.\n\n"
                                      "Please try adding via the \"Add All\" button."));
    QCOMPARE(box.title, ApplicationTitle());
    QCOMPARE(box.icon, MessageIcon::None);
    QCOMPARE(box.buttons, MessageButtons::Ok);
}

FileListFixture &TestFileListAdd::dndWindow()
{
    if (!m_dnd) {
        m_dnd = std::make_unique<FileListFixture>();
        // The first drag creates the drag manager; on the offscreen platform such
        // a drag ends at once.
        auto *drag = new QDrag(&m_dnd->view);
        drag->setMimeData(new QMimeData);
        drag->exec();
    }
    // A row of drop() may leave entries and a busy pointer behind; clearing both here keeps each
    // row independent.
    m_dnd->files().clear();
    m_dnd->context.pointer.set(Pointer::Default);
    return *m_dnd;
}

namespace
{

// Sets only the formats it is given, so an empty url list yields text-only data. The caller owns
// the returned object.
QMimeData *dragData(const QList<QUrl> &urls, const QString &text = {})
{
    auto *data = new QMimeData;
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!text.isEmpty())
        data->setText(text);
    return data;
}
} // namespace

void TestFileListAdd::dragOver_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    // A local folder is accepted as readily as a local file.
    QTest::newRow("local files are accepted")
        << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.jpg"), QUrl::fromLocalFile("/tmp")} << QString()
        << true;
    QTest::newRow("text is refused") << QList<QUrl>{} << QStringLiteral("/tmp/a.jpg") << false;
    QTest::newRow("a web address is refused")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.jpg"))} << QString() << false;
    // A single non-local address is enough to refuse the whole drag.
    QTest::newRow("local files mixed with a web address are refused")
        << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.jpg"),
                       QUrl(QStringLiteral("https://example.org/b.jpg"))}
        << QString() << false;
}

void TestFileListAdd::dragOver()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    FileListFixture &f = dndWindow();
    // The events only borrow the mime data, so the test keeps ownership of it.
    std::unique_ptr<QMimeData> data(dragData(urls, text));
    const QPoint at = f.list().viewport()->rect().center();
    // Acceptance is checked on both enter and move, because the view decides again on each event.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(f.list().viewport(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(f.list().viewport(), &move);
    QCOMPARE(move.isAccepted(), accepted);
    if (accepted) // the effect the drag source proposed
        QCOMPARE(move.dropAction(), move.proposedAction());
}

void TestFileListAdd::drop_data()
{
    // The names are joined to the temporary folder when the urls are built.
    QTest::addColumn<QStringList>("dropped"); // relative to the fixture
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("expected");

    // A folder's files in natural order, then its subfolders'.
    const QStringList treeFiles{"tree/.hidden.jpg", "tree/a.jpg", "tree/sub/b.jpg"};
    QTest::newRow("a mix of files and folders keeps the drop order")
        << QStringList{"one.txt", "tree", "two.txt"} << false
        << (QStringList{"one.txt"} + treeFiles + QStringList{"two.txt"});
    QTest::newRow("two folders: the first folder's files first")
        << QStringList{"other", "tree"} << false << (QStringList{"other/c.jpg"} + treeFiles);
    QTest::newRow("a folder with a trailing separator gives single separators")
        << QStringList{"tree/"} << false << treeFiles;
    // "gone.jpg" is never created, which stands for a path removed between drag and drop.
    QTest::newRow("a path gone before the drop is skipped")
        << QStringList{"gone.jpg", "one.txt"} << false << QStringList{"one.txt"};
    // A busy pointer does not hold the drop back.
    QTest::newRow("a drop is handled while busy")
        << QStringList{"tree", "one.txt"} << true << (treeFiles + QStringList{"one.txt"});
}

void TestFileListAdd::drop()
{
    QFETCH(QStringList, dropped);
    QFETCH(bool, busy);
    QFETCH(QStringList, expected);

    FileListFixture &f = dndWindow();
    // "tree/~lock.jpg" is created but appears in no expected list, so dropping a folder leaves it
    // out, while "tree/.hidden.jpg" is listed.
    for (const char *name : {"one.txt", "two.txt", "tree/a.jpg", "tree/~lock.jpg",
                             "tree/.hidden.jpg", "tree/sub/b.jpg", "other/c.jpg"})
        f.makeFile(QLatin1String(name));
    if (busy)
        f.context.pointer.set(Pointer::Busy);

    QList<QUrl> urls;
    for (const QString &name : dropped)
        urls << QUrl::fromLocalFile(f.dir.filePath(name));
    std::unique_ptr<QMimeData> data(dragData(urls));
    const QPoint at = f.list().viewport()->rect().center();
    // The enter event comes first, because the view must accept the drag before the drop is
    // delivered.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(f.list().viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(f.list().viewport(), &drop);

    QStringList want;
    for (const QString &name : expected)
        want << f.dir.filePath(name);
    // Listed entries are absolute paths, so the expected names are made absolute the same way.
    QCOMPARE(f.files().entries(), want);
    // Drops show no message box, even when one of the dropped paths is missing.
    QVERIFY(f.fakes.messageBox.shown.empty());
}

// A file manager sends each byte of a name that is not UTF-8 percent-encoded
// ("caf%E9.jpg"); the dropped file and a dropped folder's files are listed with
// those bytes.
void TestFileListAdd::dropOfNamesThatAreNotUtf8()
{
    FileListFixture &f = dndWindow();
    // Works in bytes throughout, because these names cannot pass through a QString unchanged.
    const QByteArray root = QFile::encodeName(f.dir.path());
    const QByteArray file = root + "/caf\xe9.jpg";
    const QByteArray folder = root + "/\xc9t\xe9";
    const QByteArray inFolder = folder + "/na\xefve.jpg";
    // The scope guards remove the raw folder and file even when a QCOMPARE below ends the test
    // early.
    const auto cleanUp = qScopeGuard([&] { velmora::test::RemoveRawTree(folder); });
    const auto cleanUpFile = qScopeGuard([&] { ::unlink(file.constData()); });
    QCOMPARE(velmora::test::WriteRawFile(file, "x"), 0);
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QCOMPARE(velmora::test::WriteRawFile(inFolder, "y"), 0);

    QList<QUrl> urls;
    for (const QByteArray &path : {file, folder})
        urls << QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
    std::unique_ptr<QMimeData> data(dragData(urls));
    const QPoint at = f.list().viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(f.list().viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(f.list().viewport(), &drop);

    QList<QByteArray> listed;
    for (const QString &path : f.files().entries())
        listed << EncodeFileName(path);
    QCOMPARE(listed, (QList<QByteArray>{file, inFolder}));
    QVERIFY(f.fakes.messageBox.shown.empty());
}

// Supplies main() and the application object that the widgets and drag events need.
QTEST_MAIN(TestFileListAdd)
#include "tst_filelist_add.moc"

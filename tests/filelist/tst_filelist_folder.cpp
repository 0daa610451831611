// "1. Add All Files In Folder": the prompt, the picker and their settings, the
// breadth-first folder walk with its folder, file and name rules, the busy
// pointer, and what the walk does with folders it cannot read.

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "FileListFixture.h"
#include "base/FileRoutines.h"
#include "filelist/AddFolder.h"
#include "app/FileListActions.h"
#include "platform/ErrorReport.h"

using namespace velmora;
using velmora::test::FileListFixture;

namespace
{

// The fixture tree below "tree". Folders that the walk must skip hold a file
// each, so that entering them would show.
void makeTree(FileListFixture &f)
{
    // Judging by kEveryFile, the walk leaves out ~lock.txt, the folders bad?name, ctl…, nel… and
    // del…, and the raw folder made below. It keeps hidden names such as .hidden.txt and .hid.
    for (const char *name :
         {"tree/top.txt", "tree/photo.JPG", "tree/noext", "tree/.hidden.txt", "tree/~lock.txt",
          "tree/notes..txt", "tree/a/a1.txt", "tree/a/a2.jpg", "tree/a/deep/d1.txt",
          "tree/a/deep/deeper/e1.txt", "tree/b/b1.txt", "tree/b/bsub/s1.txt", "tree/.hid/h1.txt",
          "tree/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5/ok.txt", "tree/bad?name/q.txt",
          "tree/ctl\x01name/c.txt", "tree/nel\xc2\x85name/n.txt", "tree/del\x7fname/x.txt"})
        f.makeFile(QString::fromUtf8(name));
    // A folder name that is not UTF-8.
    const QByteArray bad =
        QFile::encodeName(f.dir.filePath(QStringLiteral("tree"))) + "/raw\xff\xfe";
    // The folder is made with mkdir() from raw bytes, because a QString path would be re-encoded
    // and could not hold these bytes.
    QCOMPARE_EQ(::mkdir(bad.constData(), 0755), 0);
    f.rawFolders << bad;
    // Links back up the tree and sideways to a folder seen already.
    const QByteArray tree = QFile::encodeName(f.dir.filePath(QStringLiteral("tree")));
    // loop points to tree itself, a/up points back to tree, and b/toA points sideways to a.
    // Following any of them would list files a second time.
    QCOMPARE_EQ(::symlink(".", (tree + "/loop").constData()), 0);
    QCOMPARE_EQ(::symlink("..", (tree + "/a/up").constData()), 0);
    QCOMPARE_EQ(::symlink("../a", (tree + "/b/toA").constData()), 0);
}

// What the whole tree gives for "*": level by level, each folder's files in
// natural order, and the folders of a level in their parents' order, each
// parent's in natural order.
const QStringList kEveryFile{".hidden.txt",
                             "noext",
                             "notes..txt",
                             "photo.JPG",
                             "top.txt",
                             ".hid/h1.txt",
                             "a/a1.txt",
                             "a/a2.jpg",
                             "b/b1.txt",
                             QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5/ok.txt"),
                             "a/deep/d1.txt",
                             "b/bsub/s1.txt",
                             "a/deep/deeper/e1.txt"};

// Returns the part before the last slash: "a/deep/d1.txt" gives "a/deep", and "top.txt" gives ""
// for the tree itself.
QString folderOf(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}
// Counts folder levels: "" is 0, "a" is 1, and "a/deep" is 2.
int depthOf(const QString &folder)
{
    return folder.isEmpty() ? 0 : int(folder.count(QLatin1Char('/'))) + 1;
}

// Checks the walk order of `paths` (relative to the tree): each folder's files
// come together, folders come level by level, and within a level the folders
// follow the order of their parents one level up. Returns "" or the fault.
QString walkOrderFault(const QStringList &paths)
{
    // Records one entry per run of consecutive files from the same folder.
    QStringList runs; // folders in the order their files came
    for (const QString &path : paths) {
        const QString folder = folderOf(path);
        if (runs.isEmpty() || runs.last() != folder) {
            // If a folder already has a run and a new one starts, its files were split by another
            // folder's files.
            if (runs.contains(folder))
                return QStringLiteral("files of %1 are not together").arg(folder);
            runs << folder;
        }
    }
    for (qsizetype i = 1; i < runs.size(); ++i) {
        const int before = depthOf(runs[i - 1]), now = depthOf(runs[i]);
        // A run may never be shallower than the one before it, because levels must come in
        // increasing depth.
        if (now < before)
            return QStringLiteral("%1 comes after the deeper %2").arg(runs[i], runs[i - 1]);
        // Below level 1, two folders of the same depth must follow their parents' order in runs.
        // For example, b/bsub may follow a/deep because a's run comes before b's, but not the
        // other way round.
        if (now == before && now > 1 &&
            runs.indexOf(folderOf(runs[i])) < runs.indexOf(folderOf(runs[i - 1])))
            return QStringLiteral("%1 comes before its parent's turn").arg(runs[i - 1]);
    }
    // An empty string means the order passed every check.
    return {};
}

QStringList relativeTo(const QString &root, const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out << (path.startsWith(root + QLatin1Char('/')) ? path.mid(root.size() + 1)
                                                         : QStringLiteral("<outside> ") + path);
    return out;
}

// The list is taken by value and sorted, so callers can compare contents without depending on
// listing order.
QStringList sortedCopy(QStringList list)
{
    list.sort();
    return list;
}

// Lowers the effective capabilities that let root read any folder; the permitted
// set stays, so they can be raised again. False when that is not possible.
class DacOverrideDropped
{
public:
    DacOverrideDropped()
    {
        // Only root holds these capabilities. For anyone else the constructor does nothing and
        // m_dropped stays false.
        if (::geteuid() != 0)
            return;
        // Version 3 of the capability interface uses two data structs, one for bits 0–31 and one
        // for bits 32–63, which is why m_saved has two elements.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Both capabilities have numbers below 32, so they sit in element 0. Only the effective
        // set is cleared, and the permitted set stays.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // The destructor restores m_saved only if this capset() call succeeded.
        m_dropped = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~DacOverrideDropped()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // Copying is deleted, since each copy's destructor would apply the restore again.
    DacOverrideDropped(const DacOverrideDropped &) = delete;
    DacOverrideDropped &operator=(const DacOverrideDropped &) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

bool canList(const QString &folder)
{
    // Trying opendir() shows whether this process can list the folder right now, with or without
    // lowered capabilities.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir)
        ::closedir(dir);
    return dir != nullptr;
}

} // namespace

class TestFileListFolder : public QObject
{
    Q_OBJECT
private slots:
    void walkOrderAndRules_data();
    void walkOrderAndRules();
    void namesInNaturalOrder();
    void outputFolderIsNotEntered_data();
    void outputFolderIsNotEntered();
    void promptAndPicker_data();
    void promptAndPicker();
    void busyDuringTheWalk();
    void stopRequestEndsTheWalk();
    void listingFilesKeepsTheWindowLive();
    void eventsRunWhileFilesAreListed_data();
    void eventsRunWhileFilesAreListed();
    void deniedFolderIsLeftOutSilently();
    void listingErrorIsReturnedAndTheWalkGoesOn();
    void listingErrorIsReportedByTheHandler_data();
    void listingErrorIsReportedByTheHandler();
    void rootFolderIsWalked();
    void listFilesInFolder_data();
    void listFilesInFolder();
    void unsafeCharacters_data();
    void unsafeCharacters();
};

void TestFileListFolder::walkOrderAndRules_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("* adds every file, level by level") << "*" << kEveryFile;
    QTest::newRow("an extension ignores letter case")
        << "jpg" << QStringList{"photo.JPG", "a/a2.jpg"};
    QTest::newRow("txt finds names ending in .txt")
        << "txt"
        << QStringList{".hidden.txt",
                       "notes..txt",
                       "top.txt",
                       ".hid/h1.txt",
                       "a/a1.txt",
                       "b/b1.txt",
                       QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5/ok.txt"),
                       "a/deep/d1.txt",
                       "b/bsub/s1.txt",
                       "a/deep/deeper/e1.txt"};
    // The dot is not stripped, so only a name containing "..txt", such as notes..txt, matches.
    QTest::newRow("a leading dot is used as typed") << ".txt" << QStringList{"notes..txt"};
    QTest::newRow("wildcards typed in the extension match through the whole tree")
        << "J?g" << QStringList{"photo.JPG", "a/a2.jpg"};
    // An extension nothing has must add nothing and show no message.
    QTest::newRow("an extension nothing has adds nothing") << "xyz" << QStringList{};
}

void TestFileListFolder::walkOrderAndRules()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, expected);

    FileListFixture f;
    makeTree(f);
    const QString tree = f.dir.filePath(QStringLiteral("tree"));
    // The answers are consumed in order: the extension prompt comes first, then the folder picker.
    f.fakes.inputPrompt.answers.enqueue(extension);
    f.fakes.folderPicker.answers.enqueue(tree);

    // Button 1 is "1. Add All Files In Folder".
    f.click(1);

    const QStringList got = relativeTo(tree, f.files().entries());
    QCOMPARE(got, expected); // once each: no file twice through a link
    // The order check is independent of `expected` and reports the faulty folder along with the
    // whole list.
    const QString fault = walkOrderFault(got);
    QVERIFY2(fault.isEmpty(),
             qPrintable(fault + QStringLiteral(" in:\n") + got.join(QLatin1Char('\n'))));
    QVERIFY(f.fakes.messageBox.shown.empty());
    // The pointer must be back to default once the walk ends.
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
}

// Many names, made in an order that neither creation order nor a hashed
// directory gives back: the list holds them as a file manager shows them.
void TestFileListFolder::namesInNaturalOrder()
{
    FileListFixture f;
    const QString root = f.dir.filePath(QStringLiteral("many"));
    constexpr int kCount = 400;
    QStringList expected;
    // IMG_1 to IMG_400 are listed in numeric order, as natural order gives: IMG_2 comes before
    // IMG_10.
    for (int n = 1; n <= kCount; ++n)
        expected << QStringLiteral("IMG_%1.jpg").arg(n);
    // Equal but for case and leading zeros: the bytes decide.
    expected.insert(2, QStringLiteral("img_2.JPG"));
    // After both inserts the list begins IMG_1, IMG_02.jpg, IMG_2, img_2.JPG.
    expected.insert(1, QStringLiteral("IMG_02.jpg"));
    // These subfolders come after the files of many itself, in numeric order (2, 3, 10), and
    // inside each DSC_9 comes before DSC_10.
    const QStringList folders{"Trip 2", "trip 3", "Trip 10"};
    for (const QString &folder : folders) {
        expected << folder + QStringLiteral("/DSC_9.jpg") << folder + QStringLiteral("/DSC_10.jpg");
    }
    // There are 408 names, and 211 shares no factor with 408, so (i*211) % 408 visits every index
    // once in a scattered order: 0, 211, 14, …
    for (qsizetype i = 0; i < expected.size(); ++i)
        f.makeFile(QStringLiteral("many/") + expected[(i * 211) % expected.size()]);

    f.fakes.inputPrompt.answers.enqueue(QStringLiteral("jpg"));
    f.fakes.folderPicker.answers.enqueue(root);
    f.click(1);
    QCOMPARE(relativeTo(root, f.files().entries()), expected);
}

// The output folder inside the walked folder, named by any path that leads to
// it, is not entered, nor reached through a link; the copies in it are not
// listed. Its files: out/c.jpg and out/deeper/d.jpg.
void TestFileListFolder::outputFolderIsNotEntered_data()
{
    QTest::addColumn<QString>("skip"); // relative to the walked folder; "/" for itself
    QTest::addColumn<QStringList>("expected");

    const QStringList withoutOut{"a.jpg", "sub/b.jpg"};
    QTest::newRow("its path") << "out" << withoutOut;
    QTest::newRow("its path with a slash and a dot") << "./out/" << withoutOut;
    QTest::newRow("a link to it") << "sub/toOut" << withoutOut;
    QTest::newRow("a folder deeper in it: the rest of it is listed")
        << "out/deeper" << QStringList{"a.jpg", "out/c.jpg", "sub/b.jpg"};
    QTest::newRow("no folder to skip")
        << "" << QStringList{"a.jpg", "out/c.jpg", "sub/b.jpg", "out/deeper/d.jpg"};
    QTest::newRow("a folder that is not there")
        << "gone" << QStringList{"a.jpg", "out/c.jpg", "sub/b.jpg", "out/deeper/d.jpg"};
    QTest::newRow("the walked folder itself is walked")
        << "/" << QStringList{"a.jpg", "out/c.jpg", "sub/b.jpg", "out/deeper/d.jpg"};
}

void TestFileListFolder::outputFolderIsNotEntered()
{
    QFETCH(QString, skip);
    QFETCH(QStringList, expected);
    FileListFixture f;
    for (const char *name :
         {"walked/a.jpg", "walked/sub/b.jpg", "walked/out/c.jpg", "walked/out/deeper/d.jpg"})
        f.makeFile(QString::fromLatin1(name));
    const QString root = f.dir.filePath(QStringLiteral("walked"));
    // The link is made after the files, and it points from sub to the out folder.
    QCOMPARE_EQ(::symlink("../out", QFile::encodeName(root + QStringLiteral("/sub/toOut"))), 0);
    // "" gives no folder to skip, "/" gives the walked folder itself, and anything else is joined
    // below the root.
    const QString skipFolder = skip.isEmpty()               ? QString()
                               : skip == QLatin1String("/") ? root
                                                            : root + QLatin1Char('/') + skip;

    // AddFolderTree is called directly with a separate model, so its result and errors can be
    // checked without the window.
    FileListModel list;
    const FolderTreeResult result =
        AddFolderTree(root, QStringLiteral("*.jpg"), list, {f.fakes.events}, skipFolder);
    QCOMPARE(relativeTo(root, list.entries()), expected);
    // The count returned must equal the number of entries listed, with no errors.
    QCOMPARE(result.added, int(expected.size()));
    QVERIFY(result.errors.empty());
}

void TestFileListFolder::promptAndPicker_data()
{
    QTest::addColumn<QString>("storedExtension"); // "-": missing
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("pickFolder");
    QTest::addColumn<QString>("savedExtension");
    QTest::addColumn<bool>("lastFolderSaved");

    // An empty answer cancels the prompt. The picker must then not be shown and no setting may be
    // written.
    QTest::newRow("cancelled prompt saves nothing") << "jpg"
                                                    << "" << true << "jpg" << false;
    // An empty path cancels the picker. The new extension is still saved, but LastFolder keeps its
    // old value.
    QTest::newRow("cancelled picker keeps the new extension") << "-"
                                                              << "png" << false << "png" << false;
    QTest::newRow("both answered save both") << "jpg"
                                             << "txt" << true << "txt" << true;
}

void TestFileListFolder::promptAndPicker()
{
    QFETCH(QString, storedExtension);
    QFETCH(QString, answer);
    QFETCH(bool, pickFolder);
    QFETCH(QString, savedExtension);
    QFETCH(bool, lastFolderSaved);

    FileListFixture f;
    const QString folder = f.dir.filePath(QStringLiteral("pics"));
    f.makeFile(QStringLiteral("pics/one.txt"));
    const QString oldFolder = f.dir.filePath(QStringLiteral("prog"));
    // Seeding LastFolder lets the test check that the picker starts there.
    f.fakes.settings.values[QStringLiteral("LastFolder")] = oldFolder;
    // "-" leaves Extension unset, and the prompt is then expected to offer "*".
    if (storedExtension != QLatin1String("-"))
        f.fakes.settings.values[QStringLiteral("Extension")] = storedExtension;
    f.fakes.inputPrompt.answers.enqueue(answer);
    f.fakes.folderPicker.answers.enqueue(pickFolder ? folder : QString());

    f.click(1);

    QCOMPARE(f.fakes.inputPrompt.asked.size(), size_t(1));
    const auto &prompt = f.fakes.inputPrompt.asked.front();
    QCOMPARE(prompt.title, ApplicationTitle());
    QCOMPARE(prompt.prompt,
             QStringLiteral("Enter file extension to load:\n\n(* for all files, txt for "
                            "all txt files, doc for all doc files, etc.)"));
    QCOMPARE(prompt.defaultAnswer,
             storedExtension == QLatin1String("-") ? QStringLiteral("*") : storedExtension);
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("Extension")), savedExtension);
    QCOMPARE(f.fakes.settings.values.value(QStringLiteral("LastFolder")),
             lastFolderSaved ? folder : oldFolder);
    if (answer.isEmpty()) {
        QVERIFY(f.fakes.folderPicker.asked.empty());
        QVERIFY(f.fakes.settings.writes.isEmpty());
    } else {
        QCOMPARE(f.fakes.folderPicker.asked.size(), size_t(1));
        QCOMPARE(f.fakes.folderPicker.asked.front().title, QStringLiteral("Please select folder:"));
        QCOMPARE(f.fakes.folderPicker.asked.front().initialFolder, oldFolder);
    }
    // Only the row that picks the folder and answers "txt" lists pics/one.txt.
    QCOMPARE(f.files().count(), lastFolderSaved && answer == QLatin1String("txt") ? 1 : 0);
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void TestFileListFolder::busyDuringTheWalk()
{
    FileListFixture f;
    makeTree(f);
    // A selected entry is present so that a Delete not refused during the walk would show up as a
    // lost /kept.jpg.
    f.files().append(QStringLiteral("/kept.jpg"));
    f.select(0);
    f.fakes.inputPrompt.answers.enqueue(QStringLiteral("*"));
    f.fakes.folderPicker.answers.enqueue(f.dir.filePath(QStringLiteral("tree")));

    // While the walk yields, the user presses Delete, clicks "Clear List" and
    // starts another folder walk.
    int busyYields = 0;
    // The hook runs at each yield the walk makes to let events through.
    f.fakes.events.onYield = [&] {
        if (f.context.pointer.isBusy())
            ++busyYields;
        // At the first yield the simulated user presses Delete, clears the list and starts a
        // second walk. All three must be refused while busy.
        if (f.fakes.events.yields == 1) {
            QTest::keyClick(&f.list(), Qt::Key_Delete);
            f.click(5);
            f.click(1);
        }
    };
    f.click(1);

    QVERIFY(busyYields > 5);
    QCOMPARE(f.fakes.events.yields, busyYields); // every yield of the walk was under the hourglass
    QCOMPARE(f.files().at(0), QStringLiteral("/kept.jpg"));
    // The kept entry plus one of each file in the tree: nothing was removed and nothing was added
    // twice.
    QCOMPARE(f.files().count(), 1 + kEveryFile.size());
    QCOMPARE(f.fakes.inputPrompt.asked.size(), size_t(1)); // the second walk was refused
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
}

void TestFileListFolder::stopRequestEndsTheWalk()
{
    FileListFixture f;
    // Forty subfolders with one file each make the walk yield many times.
    for (int i = 0; i < 40; ++i)
        f.makeFile(QStringLiteral("wide/f%1/p.jpg").arg(i));
    const QString wide = f.dir.filePath(QStringLiteral("wide"));
    // The action is asked to stop (Escape in the window) while the walk lists the
    // first folder's subfolders.
    int yieldsAfterEscape = -1;
    f.fakes.events.onYield = [&] {
        if (yieldsAfterEscape >= 0)
            ++yieldsAfterEscape;
        else if (f.fakes.events.yields == 3) {
            f.context.gate.requestAbort();
            yieldsAfterEscape = 0;
        }
    };
    f.fakes.inputPrompt.answers.enqueue(QStringLiteral("*"));
    f.fakes.folderPicker.answers.enqueue(wide);
    f.click(1);

    // At most one more yield may follow the request, and no file may have been listed.
    QVERIFY2(yieldsAfterEscape <= 1, qPrintable(QString::number(yieldsAfterEscape)));
    QCOMPARE(f.files().count(), 0);
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QVERIFY(!f.context.gate.isRunning());

    // The next walk goes to its end.
    f.fakes.events.onYield = {};
    f.fakes.inputPrompt.answers.enqueue(QStringLiteral("*"));
    f.fakes.folderPicker.answers.enqueue(wide);
    f.click(1);
    QCOMPARE(f.files().count(), 40);
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void TestFileListFolder::listingFilesKeepsTheWindowLive()
{
    // After the walk has found the folders, their files are listed folder by
    // folder with the window's events handled between them, so a large tree
    // shows its first files at once and Escape still stops it.
    FileListFixture f;
    for (int i = 0; i < 40; ++i)
        f.makeFile(QStringLiteral("wide/f%1/p.jpg").arg(i));
    const QString wide = f.dir.filePath(QStringLiteral("wide"));
    // The expectations below rely on the walk yielding once after each folder's file, with the
    // slice set to 0.
    f.actions.setEventSliceMs(0);
    int yieldsWithFilesListed = 0;
    f.fakes.events.onYield = [&] {
        // Yields made while folders are still being found, before any file is listed, are ignored.
        if (f.files().count() == 0)
            return;
        if (++yieldsWithFilesListed == 5)
            f.context.gate.requestAbort();
    };
    f.fakes.inputPrompt.answers.enqueue(QStringLiteral("*"));
    f.fakes.folderPicker.answers.enqueue(wide);
    f.click(1);

    QCOMPARE(yieldsWithFilesListed, 5);
    // Five yields with files listed means five folders were listed, one file each, before the
    // stop.
    QCOMPARE(f.files().count(), 5); // the files of the folders listed before Escape stay
    QCOMPARE(f.files().at(0), QDir(wide).filePath(QStringLiteral("f0/p.jpg")));
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QVERIFY(!f.context.gate.isRunning());
}

void TestFileListFolder::eventsRunWhileFilesAreListed_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("1. Add All Files In Folder") << false;
    QTest::newRow("a folder dropped on the list") << true;
}

// A walk lets the window's events run while it adds the folders' files to the
// list, folder by folder, not only while it looks for the folders: a tree of a
// thousand folders would otherwise hold the window still for seconds.
void TestFileListFolder::eventsRunWhileFilesAreListed()
{
    QFETCH(bool, dropped);
    FileListFixture f;
    // Three folders with two files each: counts of 2 and 4 at a yield show events ran between
    // folders.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            f.makeFile(QStringLiteral("three/f%1/p%2.jpg").arg(i).arg(j));
    const QString three = f.dir.filePath(QStringLiteral("three"));
    f.actions.setEventSliceMs(0);
    QList<int> listedAtYield;
    f.fakes.events.onYield = [&] { listedAtYield << f.files().count(); };
    if (dropped) {
        f.actions.dropPaths({three});
    } else {
        f.fakes.inputPrompt.answers.enqueue(QStringLiteral("jpg"));
        f.fakes.folderPicker.answers.enqueue(three);
        f.click(1);
    }
    // The hook captures locals by reference, so it is cleared before the checks.
    f.fakes.events.onYield = {};

    QCOMPARE(f.files().count(), 6);
    // Events ran after the first folder's files were listed and after the second's.
    QStringList counts;
    for (int count : std::as_const(listedAtYield))
        counts << QString::number(count);
    QVERIFY2(listedAtYield.contains(2) && listedAtYield.contains(4),
             qPrintable(QStringLiteral("files listed at each yield: ") + counts.join(u' ')));
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void TestFileListFolder::deniedFolderIsLeftOutSilently()
{
    FileListFixture f;
    f.makeFile(QStringLiteral("tree/open/o.txt"));
    f.makeFile(QStringLiteral("tree/locked/l.txt"));
    f.makeFile(QStringLiteral("tree/locked/inner/i.txt"));
    f.makeFile(QStringLiteral("tree/t.txt"));
    const QString locked = f.dir.filePath(QStringLiteral("tree/locked"));
    // Removing every permission makes the folder unreadable. The guard gives the owner rights back
    // when the test leaves, including on a skip or a failed check.
    QVERIFY(QFile::setPermissions(locked, {}));
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    // Declared after the guard, so it is destroyed first: the capabilities come back before the
    // permissions do.
    DacOverrideDropped lowered;
    // If the folder can still be listed, no denial can be tested here, so the test is skipped.
    if (canList(locked))
        QSKIP("This process reads folders whatever their permissions (root without a way to "
              "lower its capabilities); a denied folder cannot be made here.");

    f.fakes.inputPrompt.answers.enqueue(QStringLiteral("*"));
    f.fakes.folderPicker.answers.enqueue(f.dir.filePath(QStringLiteral("tree")));
    f.click(1);

    const QStringList got = relativeTo(f.dir.filePath(QStringLiteral("tree")), f.files().entries());
    // Both locked and its inner folder are left out, and no message box is shown.
    QCOMPARE(got, (QStringList{"t.txt", "open/o.txt"}));
    QVERIFY(f.fakes.messageBox.shown.empty());
}

// Runs `action` with no file descriptor left, so that listing a folder fails
// with "too many open files": not a missing permission, so it is an error the
// walk reports. False when the open-file limit cannot be lowered here.
template <class Action> bool withoutFreeDescriptors(Action &&action)
{
    struct rlimit saved {
    };
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return false;
    struct rlimit tight = saved;
    // The soft limit is capped at 256 so that filling the table takes at most a few hundred dup()
    // calls.
    tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0)
        return false;
    std::vector<int> filler;
    // dup(0) is repeated until it fails, which uses up every free descriptor.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        filler.push_back(fd);
    // errno is saved right after the failing dup(), before the action can change it.
    const int fillError = errno;
    action();
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The action has run and the limit is restored either way. True only if filling stopped for
    // lack of descriptors.
    return fillError == EMFILE;
}

void TestFileListFolder::listingErrorIsReturnedAndTheWalkGoesOn()
{
    FileListFixture f;
    f.makeFile(QStringLiteral("x/sub/1.txt"));
    f.makeFile(QStringLiteral("y/sub/2.txt"));
    // The trailing slashes stay in the error text, because the message uses each folder as given.
    QStringList folders{f.dir.filePath(QStringLiteral("x/")), f.dir.filePath(QStringLiteral("y/"))};

    WalkErrors errors;
    if (!withoutFreeDescriptors(
            [&] { errors = GetSubDirectories2016(folders, true, {f.fakes.events}); }))
        QSKIP("The open-file limit cannot be lowered here.");

    // The walk itself shows nothing; it returns one error per folder and goes on.
    QVERIFY(f.fakes.messageBox.shown.empty());
    const QString reason = QString::fromLocal8Bit(std::strerror(EMFILE));
    // Each error carries 108, and the two errors come in the order of the folders.
    QCOMPARE(errors,
             (WalkErrors{
                 {QStringLiteral("Cannot list the folders in %1: %2").arg(folders[0], reason), 108},
                 {QStringLiteral("Cannot list the folders in %1: %2").arg(folders[1], reason), 108},
             }));
    QCOMPARE(folders.size(), 2); // reported folders stay, unexpanded

    // The errors are shown only here, one box per error, with the walk's location and code 108.
    ReportWalkErrors(f.fakes.messageBox, errors);
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(2));
    for (size_t i = 0; i < 2; ++i) {
        const auto &box = f.fakes.messageBox.shown[i];
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        QCOMPARE(box.text, ErrorReportText(errors[i].description, WalkErrorLocation(), 108));
    }
}

void TestFileListFolder::listingErrorIsReportedByTheHandler_data()
{
    QTest::addColumn<bool>("drop");
    QTest::newRow("folder button") << false;
    QTest::newRow("folder drop") << true;
}

void TestFileListFolder::listingErrorIsReportedByTheHandler()
{
    QFETCH(bool, drop);
    FileListFixture f;
    f.makeFile(QStringLiteral("x/sub/1.txt"));
    const QString folder = f.dir.filePath(QStringLiteral("x"));
    FileListActions &actions = f.actions;
    if (!drop) {
        f.fakes.inputPrompt.answers.enqueue(QStringLiteral("*"));
        f.fakes.folderPicker.answers.enqueue(folder);
    }
    if (!withoutFreeDescriptors([&] {
            if (drop)
                actions.dropPaths({folder});
            else
                actions.PushButton1_Click();
        }))
        QSKIP("The open-file limit cannot be lowered here.");

    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const auto &box = f.fakes.messageBox.shown.front();
    QCOMPARE(box.title, QStringLiteral("Application Error"));
    // The handler names the folder with a trailing slash, hence "%1/".
    QCOMPARE(box.text,
             ErrorReportText(QStringLiteral("Cannot list the folders in %1/: %2")
                                 .arg(folder, QString::fromLocal8Bit(std::strerror(EMFILE))),
                             WalkErrorLocation(), 108));
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
}

void TestFileListFolder::rootFolderIsWalked()
{
    FileListFixture f;
    // The root is given as "//". Each folder found keeps that prefix and a trailing slash, and
    // NormalisePath collapses the doubled slash once a file name is added.
    QStringList folders{QStringLiteral("//")};
    GetSubDirectories2016(folders, false, {f.fakes.events});
    QVERIFY(folders.contains(QStringLiteral("//tmp/")));
    QCOMPARE(NormalisePath(QStringLiteral("//tmp/") + QStringLiteral("a.txt")),
             QStringLiteral("/tmp/a.txt"));
    for (const QString &folder : folders)
        QVERIFY2(folder.startsWith(QStringLiteral("//")) && folder.endsWith(QLatin1Char('/')),
                 qPrintable(folder));
}

void TestFileListFolder::listFilesInFolder_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    const QString camera = QStringLiteral("g.t\U0001F4F7f"); // a character beyond 16 bits
    // Neither the folder sub.jpg nor the dangling link dangling.jpg appears in any expected list.
    QTest::newRow("*.* matches every file, with or without a dot")
        << "*.*" << QStringList{".hidden", "IMG_0001.JPG", "a.jpg", "b.jpeg", "c.tif",  "d.TIF",
                                "e.tiff",  "f.tf",         camera,  "noext",  "star.j*"};
    QTest::newRow("*.jpg ignores letter case") << "*.jpg" << QStringList{"IMG_0001.JPG", "a.jpg"};
    QTest::newRow("a star in the extension is a wildcard, any letter case")
        << "*.jp*" << QStringList{"IMG_0001.JPG", "a.jpg", "b.jpeg"};
    // The wildcard also matches the literal star in star.j*.
    QTest::newRow("a star in the extension also matches a star")
        << "*.j*" << QStringList{"IMG_0001.JPG", "a.jpg", "b.jpeg", "star.j*"};
    QTest::newRow("a star takes as many characters as it needs")
        << "*.j*g" << QStringList{"IMG_0001.JPG", "a.jpg", "b.jpeg"};
    QTest::newRow("a star at the end may match nothing")
        << "*.jpg*" << QStringList{"IMG_0001.JPG", "a.jpg"};
    // The character beyond 16 bits counts as one character for '?', so g.t…f matches t?f.
    QTest::newRow("a question mark stands for exactly one character")
        << "*.t?f" << QStringList{"c.tif", "d.TIF", camera};
    // A plain name matches case-insensitively: NOEXT finds noext.
    QTest::newRow("a name that is not a pattern matches itself only")
        << "NOEXT" << QStringList{"noext"};
    QTest::newRow("a star in a name that is not a pattern is literal")
        << "star.j*" << QStringList{"star.j*"};
}

void TestFileListFolder::listFilesInFolder()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);

    FileListFixture f;
    for (const char *name :
         {"d/.hidden", "d/IMG_0001.JPG", "d/a.jpg", "d/b.jpeg", "d/c.tif", "d/d.TIF", "d/e.tiff",
          "d/f.tf", "d/g.t\U0001F4F7f", "d/noext", "d/star.j*", "d/sub.jpg/inner.jpg"})
        f.makeFile(QString::fromUtf8(name));
    const QString folder = f.dir.filePath(QStringLiteral("d"));
    QCOMPARE_EQ(::symlink("nowhere",
                          QFile::encodeName(folder + QStringLiteral("/dangling.jpg")).constData()),
                0);

    // Sorting first means only which names are returned is checked, not their order.
    QCOMPARE(sortedCopy(ListFilesInFolder(folder, pattern)), expected);
    // A folder that does not exist gives an empty list.
    QCOMPARE(ListFilesInFolder(f.dir.filePath(QStringLiteral("missing")), QStringLiteral("*.*")),
             QStringList());
}

void TestFileListFolder::unsafeCharacters_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("unsafe");

    QTest::newRow("plain name") << QByteArray("Holiday 2021") << false;
    QTest::newRow("question mark") << QByteArray("what?") << true;
    QTest::newRow("control character") << QByteArray("tab\there") << true;
    QTest::newRow("code 127") << QByteArray("del\x7f") << true;
    QTest::newRow("code 128") << QByteArray("\xc2\x80") << true;
    QTest::newRow("code 159") << QByteArray("\xc2\x9f") << true;
    QTest::newRow("code 160 is safe") << QByteArray("\xc2\xa0") << false;
    QTest::newRow("letters outside Latin-1 are safe")
        << QByteArray("\xe6\x97\xa5\xe6\x9c\xac") << false;
    QTest::newRow("characters beyond 16 bits are safe") << QByteArray("\xf0\x9f\x93\xb7") << false;
    // A byte that is not UTF-8 is kept as a byte (DecodeFileName), not read as a
    // control character.
    QTest::newRow("bytes that are not UTF-8 are safe") << QByteArray("raw\xff\x85") << false;
    QTest::newRow("a cut-off UTF-8 sequence is safe") << QByteArray("cut\xe6\x97") << false;
    // A control byte is still found when it comes right after a byte that is not UTF-8.
    QTest::newRow("a control character beside bytes that are not UTF-8")
        << QByteArray("raw\xff\x01") << true;
}

void TestFileListFolder::unsafeCharacters()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, unsafe);
    QCOMPARE(HasUnsafeCharacters(name), unsafe);
}

QTEST_MAIN(TestFileListFolder)
#include "tst_filelist_folder.moc"

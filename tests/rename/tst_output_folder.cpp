// The output folder as a run meets it on real file systems: a memory card that
// ignores letter case, a folder swapped for a link midway, and the one rule that
// decides each file's fate, seen alike by the preview and by the run.

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RenameFixture.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// Lists every entry of a folder, hidden and system ones included but not "." and "..", sorted by
// name, so that a comparison sees any probe file or hidden temporary file left behind.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets a file's access and modification times to the same value; flags 0 makes utimensat follow a
// link, and the result is true only when the call succeeds.
bool setMtime(const QString &path, const struct timespec &mtime)
{
    const struct timespec times[2] = {mtime, mtime};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

// Each test that has a matching _data slot runs once per row added there, and reads that row's
// columns with QFETCH.
class OutputFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void caseProbe_data();
    void caseProbe();
    void letterCaseOnTheCard_data();
    void letterCaseOnTheCard();
    void folderSwappedForALinkMidway();
    void listedFilesJoinedFromParts();
    void previewAndRunAgree_data();
    void previewAndRunAgree();
    void namesTheCardRefuses_data();
    void namesTheCardRefuses();
};

// The card rows expect letter case to be ignored whether the folder holds a file or not, including
// the card's root with nothing in it; the local rows expect case to count either way.
void OutputFolderTest::caseProbe_data()
{
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("folder"); // inside the file system; "" for its root
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("ignoresCase");
    QTest::newRow("card folder holding a file") << true << "DCIM" << true << true;
    QTest::newRow("empty card folder") << true << "DCIM" << false << true;
    QTest::newRow("empty card root needs a probe file") << true << "" << false << true;
    QTest::newRow("local folder holding a file") << false << "Photos" << true << false;
    QTest::newRow("empty local folder") << false << "Photos" << false << false;
}

// Builds a folder from the row, opens an OutputFolder on it and checks that the case test matches
// the row and that the folder's entries are unchanged afterwards.
void OutputFolderTest::caseProbe()
{
    QFETCH(bool, card);
    QFETCH(QString, folder);
    QFETCH(bool, withFile);
    QFETCH(bool, ignoresCase);
    // Declared outside the if so that the card stays mounted until the test returns, past every
    // check on its folder.
    std::unique_ptr<TestMount> mount;
    // A local temporary folder is made even for card rows; its path is the base only when no card
    // replaces it.
    QTemporaryDir local;
    QString base = local.path();
    if (card) {
        mount = TestMount::exfat(16);
        if (!mount->ok())
            QSKIP(qPrintable(mount->skipReason()));
        base = mount->path();
    }
    // An empty folder column means the base itself, so "" on a card tests the card's root.
    const QString path = folder.isEmpty() ? base : base + QLatin1Char('/') + folder;
    QVERIFY(QDir().mkpath(path));
    if (withFile)
        RenameFixture::writeFile(path + QStringLiteral("/IMG_0001.JPG"), "x");
    // Taken before the OutputFolder exists, so the last check catches anything its constructor
    // leaves in the folder.
    const QStringList before = entries(path);

    const OutputFolder out(path);

    QVERIFY2(out.isOpen(), qPrintable(out.error()));
    QCOMPARE(out.ignoresCase(), ignoresCase);
    // Two names that differ only in letter case must get equal keys exactly when the folder
    // ignores case, and different keys otherwise.
    QCOMPARE(out.key(QStringLiteral("Canon.JPG")) == out.key(QStringLiteral("canon.jpg")),
             ignoresCase);
    QCOMPARE(entries(path), before); // a probe file, if any, is gone again
}

void OutputFolderTest::letterCaseOnTheCard_data()
{
    QTest::addColumn<bool>("card");
    QTest::newRow("exFAT card: one file per name whatever its case") << true;
    QTest::newRow("local folder: case tells names apart") << false;
}

// The card's own folder is the output folder and holds listed files; a listed
// IMG_0001.JPG composes the name of another listed file in other letter case,
// and two more files compose canon.jpg and Canon.jpg.
void OutputFolderTest::letterCaseOnTheCard()
{
    // On the card IMG_0001.JPG composes "2021-08-31 10-15-42.JPG", which the card takes for the
    // listed dated file, and canon.jpg and Canon.jpg become one file; on the local folder all six
    // names stay apart.
    QFETCH(bool, card);
    RenameFixture f;
    std::unique_ptr<TestMount> mount;
    // The trailing slash lets file names be appended directly to the folder path.
    QString dcim = f.root.path() + QStringLiteral("/DCIM/");
    if (card) {
        mount = TestMount::exfat(16);
        if (!mount->ok())
            QSKIP(qPrintable(mount->skipReason()));
        dcim = mount->path() + QStringLiteral("/DCIM/");
    }
    QVERIFY(QDir().mkpath(dcim));
    f.context.outputFolder.setText(dcim);
    // A name is composed from the date and the make, so IMG_0001.JPG, which only has a date,
    // becomes "2021-08-31 10-15-42" and keeps its ".JPG" extension, while dated, which only has a
    // make, becomes "other.jpg".
    f.context.selectedTags.setNames({QStringLiteral("Date/Time Original"), QStringLiteral("Make")});
    const QString img = dcim + QStringLiteral("IMG_0001.JPG");
    const QString dated = dcim + QStringLiteral("2021-08-31 10-15-42.jpg");
    RenameFixture::writeFile(img, "img bytes");
    RenameFixture::writeFile(dated, "the listed dated file");
    f.list(img, Listing({{"Date/Time Original", "2021:08:31 10:15:42"}}));
    f.list(dated, Listing({{"Make", "other"}}));
    const QString lower = f.addFile(QStringLiteral("a.jpg"), "lower", Listing({{"Make", "canon"}}));
    const QString upper = f.addFile(QStringLiteral("b.jpg"), "upper", Listing({{"Make", "Canon"}}));

    f.actions.RunPreview();

    // The preview is shown once, with one line per listed file in the order listed: img, dated,
    // lower, upper.
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    const auto &lines = f.shownPreviews.front();
    QCOMPARE(lines.size(), size_t(4));
    // Only on the card is img marked as naming a listed source, and only there do lower and upper
    // share a destination.
    QCOMPARE(lines[0].mark, card ? PreviewMark::ListedSource : PreviewMark::None);
    QCOMPARE(lines[1].mark, PreviewMark::None);
    QCOMPARE(lines[2].mark, card ? PreviewMark::SharedDestination : PreviewMark::None);
    QCOMPARE(lines[3].mark, card ? PreviewMark::SharedDestination : PreviewMark::None);

    f.actions.RunRename();

    const QString box = FinalBoxText(f.fake.messageBox);
    // Neither listed file is ever overwritten: dated keeps its own bytes and img is not replaced
    // by anything.
    QCOMPARE(RenameFixture::readFile(dated), QByteArray("the listed dated file"));
    QCOMPARE(RenameFixture::readFile(img), QByteArray("img bytes"));
    if (card) {
        QVERIFY2(box.startsWith(QStringLiteral("Done.\n\n1 file was not copied:\n") + img +
                                QStringLiteral(": its new name names a listed file")),
                 qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("1 copy was replaced by a later file with the same "
                                             "new name:\n") +
                              lower + QStringLiteral(": replaced by the copy of ") + upper),
                 qPrintable(box));
        // On the card: IMG_0001.JPG and the dated file, other.jpg, and a single canon file, whose
        // content shows that the later file, upper, was the one kept.
        QCOMPARE(entries(dcim).size(), 4); // the two listed, other.jpg and one canon
        QCOMPARE(RenameFixture::readFile(dcim + QStringLiteral("canon.jpg")), QByteArray("upper"));
    } else {
        QCOMPARE(box, QStringLiteral("Done."));
        // Locally the copy of img sits beside the listed dated file under a name that differs only
        // in case, and canon.jpg and Canon.jpg are separate files.
        QCOMPARE(entries(dcim),
                 (QStringList{"2021-08-31 10-15-42.JPG", "2021-08-31 10-15-42.jpg", "Canon.jpg",
                              "IMG_0001.JPG", "canon.jpg", "other.jpg"}));
        QCOMPARE(RenameFixture::readFile(dcim + QStringLiteral("2021-08-31 10-15-42.JPG")),
                 QByteArray("img bytes"));
    }

    // A second run finds its own earlier copies (the card keeps coarser times)
    // and does not count them as files that were there before.
    f.fake.messageBox.shown.clear();
    // Runs again over the same listing without clearing the output, so the first run's copies are
    // now in the folder.
    f.actions.RunRename();
    const QString again = FinalBoxText(f.fake.messageBox);
    // Neither copy left by the first run may be reported as a file that was replaced.
    for (const char *copy : {"other.jpg", "2021-08-31 10-15-42.JPG"})
        QVERIFY2(!again.contains(dcim + QLatin1String(copy) + QStringLiteral(": replaced by")),
                 qPrintable(again));
}

// The output folder is swapped for a link to another folder while the run is under way; the test
// expects every copy to land in the folder that was there when the run began, now at moved, and
// none in elsewhere.
void OutputFolderTest::folderSwappedForALinkMidway()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString first = f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "One"}}));
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Model", "Two"}}));
    f.addFile(QStringLiteral("c.jpg"), "C", Listing({{"Model", "Three"}}));
    const QString chosen = f.root.path() + QStringLiteral("/out");
    const QString moved = f.root.path() + QStringLiteral("/moved");
    const QString elsewhere = f.root.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    // Called by the fixture's reader for each path it reads; acting only on the first file means
    // the swap happens after the run has started but before any file is copied.
    f.reader.onRead = [&](const QString &path) {
        if (path != first)
            return;
        // Moves the real output folder aside and puts a symbolic link named like it in its place,
        // pointing at the empty folder elsewhere.
        QVERIFY(QDir().rename(chosen, moved));
        QVERIFY(QFile::link(elsewhere, chosen));
    };

    f.actions.RunRename();

    // Nothing reached the link's target, and all three copies, named after their Model, are in the
    // original folder.
    QCOMPARE(entries(elsewhere), QStringList());
    QCOMPARE(entries(moved), (QStringList{"One.jpg", "Three.jpg", "Two.jpg"}));
    QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done."));
}

// The listed files are read a part at a time and joined: every listed file is
// recognised in the output folder (here through a link to it) whichever part
// read it, and on either of two file systems, and no file that was not listed.
void OutputFolderTest::listedFilesJoinedFromParts()
{
    // One folder on disk and one under /dev/shm, so that two listed files can share an inode
    // number and differ only by device.
    QTemporaryDir disk;
    QTemporaryDir memory(QStringLiteral("/dev/shm/velmora-listed-XXXXXX"));
    struct stat one {
    }, two{};
    // Skips unless both folders exist and their st_dev values differ, since with one device the
    // test cannot show that the device is taken into account.
    if (!memory.isValid() || ::stat(QFile::encodeName(disk.path()).constData(), &one) != 0 ||
        ::stat(QFile::encodeName(memory.path()).constData(), &two) != 0 || one.st_dev == two.st_dev)
        QSKIP("/dev/shm is not a second file system here");
    // Writes the file's own name as its content and returns its path, or an empty string if
    // opening or writing fails, which the check below turns into a failure.
    const auto make = [](const QTemporaryDir &in, const QString &name) {
        const QString path = in.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(name.toUtf8()) > 0 ? path : QString();
    };
    // x and y are made but never listed; they stand for unlisted files that must not be
    // recognised.
    const QStringList onDisk{make(disk, "a"), make(disk, "b"), make(disk, "c"), make(disk, "x")};
    const QStringList inMemory{make(memory, "d"), make(memory, "e"), make(memory, "y")};
    QVERIFY(!onDisk.contains(QString()) && !inMemory.contains(QString()));
    // Later files first, one file twice, so the parts' inodes come out of order.
    std::vector<ListedFiles> parts;
    // Three parts cover a, b, c, d and e, with c given twice and later files placed before earlier
    // ones.
    parts.emplace_back(QStringList{onDisk[2], inMemory[1]}, false);
    parts.emplace_back(QStringList{onDisk[1]}, false);
    parts.emplace_back(QStringList{inMemory[0], onDisk[0], onDisk[2]}, false);
    const ListedFiles listed = ListedFiles::joined(std::move(parts));

    const QString out = disk.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Each link in out has its target's file name, so out holds a link for every file, x and y
    // included.
    for (const QString &target : onDisk + inMemory)
        QVERIFY(QFile::link(target, out + QLatin1Char('/') + QFileInfo(target).fileName()));
    const OutputFolder folder(out + QLatin1Char('/'));
    // contains must be true for each of the five listed files, whichever part held it and on
    // either file system, and false for x and y.
    for (const QString name : {"a", "b", "c", "d", "e", "x", "y"})
        QVERIFY2(listed.contains(folder, name) == (name != "x" && name != "y"), qPrintable(name));
}

// Each row names a situation (how), the mark its preview line must carry, the expected start of
// the final box text after "Done.", and whether the destination ends up holding the new content.
void OutputFolderTest::previewAndRunAgree_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<PreviewMark>("mark");
    // What the final box says below "Done." ("" for nothing), up to the reason.
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("copied");
    // %source, %out and %name are placeholders filled in by the test once the real paths are
    // known.
    const QString notCopied = QStringLiteral("1 file was not copied:\n%source: ");
    // %out%name join with no separator because the output path ends with a slash.
    const QString existing = QStringLiteral(
        "1 file that was in the output folder was replaced:\n%out%name: replaced by the copy "
        "of %source");
    QTest::newRow("no TagDump") << "noDump" << PreviewMark::NotCopied
                                << notCopied + "could not read the EXIF tags" << false;
    // 256 letters plus ".jpg" give 260 bytes, over the 255-byte name limit.
    QTest::newRow("name over the file system's limit")
        << "longName" << PreviewMark::NotCopied
        << notCopied + "the new name is 260 bytes long, longer than the 255 bytes" << false;
    // 130 copies of U+00E9, two UTF-8 bytes each, give 260 bytes plus ".jpg", so 264, although
    // there are only 134 characters.
    QTest::newRow("limit counts UTF-8 bytes, not characters")
        << "longUtf8Name" << PreviewMark::NotCopied << notCopied + "the new name is 264 bytes long"
        << false;
    QTest::newRow("whole path over 4096 bytes")
        << "longPath" << PreviewMark::NotCopied << notCopied + "the new path is" << false;
    QTest::newRow("a folder in the way")
        << "folder" << PreviewMark::NotCopied << notCopied + "its new name \"X.jpg\" names a folder"
        << false;
    QTest::newRow("source gone") << "gone" << PreviewMark::NotCopied
                                 << notCopied + "the source cannot be read" << false;
    QTest::newRow("source is a folder") << "unreadable" << PreviewMark::NotCopied
                                        << notCopied + "the source is not a regular file" << false;
    QTest::newRow("hidden copy")
        << "hidden" << PreviewMark::HiddenCopy
        << "1 copy is a hidden file (its name starts with \".\"):\n%source: copied as \".jpg\""
        << true;
    QTest::newRow("the user's own file replaced")
        << "userFile" << PreviewMark::ReplacesExisting << existing << true;
    QTest::newRow("a read-only file replaced")
        << "readOnly" << PreviewMark::ReplacesExisting << existing << true;
    QTest::newRow("unlisted file of the source folder replaced")
        << "unlistedSibling" << PreviewMark::ReplacesExisting << existing << true;
    // A destination with the same size, time and bytes as the source counts as an earlier copy, so
    // its replacement gets no mark and no line in the box.
    QTest::newRow("an earlier copy is not reported")
        << "earlierCopy" << PreviewMark::None << "" << true;
    QTest::newRow("another file of the same size and time replaced")
        << "sameSizeAndTime" << PreviewMark::ReplacesExisting << existing << true;
}

// One listed file in one situation: the preview's mark and the run's outcome.
void OutputFolderTest::previewAndRunAgree()
{
    QFETCH(QString, how);
    QFETCH(PreviewMark, mark);
    QFETCH(QString, details);
    QFETCH(bool, copied);
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    QString title = QStringLiteral("X");
    // Turns the row's how into a Title: very long names for the length rows, an empty one for the
    // hidden copy, and "X" otherwise.
    if (how == QLatin1String("longName"))
        title = QString(256, QLatin1Char('n')); // + ".jpg" = 260 bytes
    else if (how == QLatin1String("longPath"))
        title = QString(251, QLatin1Char('p')); // a name of 255 bytes, as long as may be
    else if (how == QLatin1String("longUtf8Name"))
        title = QString(130, QChar(0xe9)); // 130 characters, 260 bytes, + ".jpg"
    else if (how == QLatin1String("hidden"))
        title.clear();
    QString out = f.out();
    if (how == QLatin1String("longPath")) {
        // A folder whose own path fits, but not with the new name behind it.
        for (int i = 0; i < 16; ++i)
            out += QString(240, QLatin1Char('d')) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(out));
        f.context.outputFolder.setText(out);
    } else if (how == QLatin1String("unlistedSibling")) {
        out = f.src();
        f.context.outputFolder.setText(out);
    }
    // For the hidden row the dump has no Title line, which the row expects to yield the name
    // ".jpg"; the other rows put the Title into the dump.
    const QString tagDump =
        title.isEmpty() ? QStringLiteral("Other : 1\n") : Listing({{"Title", title.toUtf8()}});
    const QString source =
        f.addFile(QStringLiteral("source.jpg"), "new content",
                  how == QLatin1String("noDump") ? std::nullopt : std::optional(tagDump));
    const QString name = title + QStringLiteral(".jpg");
    const QString destination = out + name;
    if (how == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(destination));
    } else if (how == QLatin1String("gone")) {
        QVERIFY(QFile::remove(source));
    } else if (how == QLatin1String("unreadable")) {
        // Replaces the source with a folder under the same path, so it still exists but is not a
        // regular file.
        QVERIFY(QFile::remove(source));
        QVERIFY(QDir().mkpath(source));
    } else if (how == QLatin1String("userFile") || how == QLatin1String("readOnly") ||
               how == QLatin1String("unlistedSibling")) {
        RenameFixture::writeFile(destination, "the user's file");
        if (how == QLatin1String("readOnly"))
            QVERIFY(::chmod(QFile::encodeName(destination).constData(), 0444) == 0);
    } else if (how == QLatin1String("earlierCopy") || how == QLatin1String("sameSizeAndTime")) {
        // Same size and time to the nanosecond as the source: a copy of it when
        // the bytes are the same too.
        RenameFixture::writeFile(destination, how == QLatin1String("earlierCopy")
                                                  ? QByteArray("new content")
                                                  : QByteArray("old content"));
        struct stat st {
        };
        QVERIFY(::stat(QFile::encodeName(source).constData(), &st) == 0);
        // Keeps the source's seconds and sets both files to the same nanoseconds, so size and time
        // agree exactly.
        struct timespec mtime = st.st_mtim;
        mtime.tv_nsec = 123456789;
        QVERIFY(setMtime(source, mtime) && setMtime(destination, mtime));
    }
    details.replace(QStringLiteral("%source"), source)
        .replace(QStringLiteral("%out"), out)
        .replace(QStringLiteral("%name"), name);

    f.actions.RunPreview();

    QCOMPARE(f.shownPreviews.size(), size_t(1));
    // Only the first preview line is checked, since the row lists a single file.
    const PreviewLine &line = f.shownPreviews.front().at(0);
    QCOMPARE(line.mark, mark);
    // A tooltip starting with "Will not be copied: " must appear exactly for rows that are not
    // copied, and some tooltip for every mark other than None.
    QCOMPARE(line.toolTip.startsWith(QStringLiteral("Will not be copied: ")), !copied);
    QCOMPARE(line.toolTip.isEmpty(), mark == PreviewMark::None);
    if (how == QLatin1String("noDump"))
        QCOMPARE(line.text,
                 source + QStringLiteral(" could not read the EXIF tags and rename file."));
    else
        QCOMPARE(line.text, source + QStringLiteral(" will be renamed to ") + destination);

    f.actions.RunRename();

    const QString box = FinalBoxText(f.fake.messageBox);
    if (details.isEmpty())
        QCOMPARE(box, QStringLiteral("Done."));
    else
        QVERIFY2(box.startsWith(QStringLiteral("Done.\n\n") + details), qPrintable(box));
    // For rows that are not copied the destination must not hold the source's bytes, whether it is
    // missing, a folder or the user's file.
    QCOMPARE(RenameFixture::readFile(destination) == "new content", copied);
    // Nothing but the copy itself: no temporary file is left behind.
    for (const QString &entry : entries(out))
        QVERIFY2(!entry.startsWith(QStringLiteral(".velmora-")), qPrintable(entry));
}

// A FAT or exFAT card takes no control character and none of " * : < > ? \ |
// in a name: the preview and the run refuse such a name there, saying which
// character and which file system, and copy the other files. A local folder
// takes the same names.
void OutputFolderTest::namesTheCardRefuses_data()
{
    // Each row gives whether the output is the card, the Title, the source's name and how the
    // refusal reason quotes the character, or "" if the file is copied.
    QTest::addColumn<bool>("card");
    // The Title the name is made of; "" to keep the source's own name (below).
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("refused"); // how the reason names the character; "" if copied
    const QString plain = QStringLiteral("photo.jpg");
    QTest::newRow("card: question mark") << true << "why?" << plain << "\"?\"";
    // The reason puts the refused character between double quotes, so a double quote shows up as
    // three of them in a row.
    QTest::newRow("card: double quote") << true << "say \"cheese\"" << plain << "\"\"\"";
    QTest::newRow("card: less-than") << true << "a<b" << plain << "\"<\"";
    QTest::newRow("card: greater-than") << true << "a>b" << plain << "\">\"";
    QTest::newRow("card: vertical bar") << true << "a|b" << plain << "\"|\"";
    QTest::newRow("card: asterisk") << true << "5*" << plain << "\"*\"";
    QTest::newRow("card: backslash") << true << "a\\b" << plain << "\"\\\"";
    QTest::newRow("card: control character")
        << true << QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") << plain
        << "the control character U+0001";
    // With no Title the source keeps its own name, so the colon comes from "10:15.jpg" and not
    // from a tag.
    QTest::newRow("card: colon in the source's own name") << true << ""
                                                          << "10:15.jpg"
                                                          << "\":\"";
    // Accents, blanks and a final dot are all allowed on the card, so this row expects the file to
    // be copied.
    QTest::newRow("card: accents, blanks and a final dot are taken")
        << true << QStringLiteral("caf\u00e9 . x.") << plain << "";
    QTest::newRow("local folder: a question mark is taken") << false << "why?" << plain << "";
    QTest::newRow("local folder: a colon is taken") << false << ""
                                                    << "10:15.jpg"
                                                    << "";
}

// Copies one file whose name the row may make unacceptable to the card, next to other.jpg, which
// is always acceptable, and checks the preview's mark and tooltip against the run's box and the
// files left in the folder.
void OutputFolderTest::namesTheCardRefuses()
{
    QFETCH(bool, card);
    QFETCH(QString, title);
    QFETCH(QString, sourceName);
    QFETCH(QString, refused);
    RenameFixture f;
    std::unique_ptr<TestMount> mount;
    QString out = f.out();
    if (card) {
        mount = TestMount::exfat(16);
        if (!mount->ok())
            QSKIP(qPrintable(mount->skipReason()));
        out = mount->path() + QLatin1Char('/');
        f.context.outputFolder.setText(out);
    }
    // OutputFolder reports "exFAT" for the card and an empty string for the local folder.
    QCOMPARE(OutputFolder(out).cardFileSystem(), card ? QStringLiteral("exFAT") : QString());
    // With WhenMissing set to "original", a source whose dump lacks the Title keeps its own file
    // name.
    f.fake.settings.values.insert(QStringLiteral("WhenMissing"), QStringLiteral("original"));
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // A row with an empty title gets a dump with only a Model, so no Title is found and the
    // source's name is used.
    const QString source =
        f.addFile(sourceName, "bytes",
                  title.isEmpty() ? Listing({{"Model", "M"}})
                                  : Listing({{"Title", title.toUtf8().constData()}}));
    f.addFile(QStringLiteral("other.jpg"), "other", Listing({{"Title", "fine"}}));
    const QString name = title.isEmpty() ? sourceName : title + QStringLiteral(".jpg");
    const QString reason = QStringLiteral("the new name \"%1\" holds %2, which the output "
                                          "folder's exFAT file system does not take in a name")
                               .arg(name, refused);

    f.actions.RunPreview();
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    const PreviewLine &line = f.shownPreviews.front().at(0);
    // The preview still shows the intended destination even when the name is refused.
    QCOMPARE(line.text, source + QStringLiteral(" will be renamed to ") + out + name);
    if (refused.isEmpty()) {
        QCOMPARE(line.mark, PreviewMark::None);
    } else {
        QCOMPARE(line.mark, PreviewMark::UnsafeName);
        QCOMPARE(line.toolTip, QStringLiteral("Will not be copied: ") + reason + QLatin1Char('.'));
    }
    // The refusal affects only its own line; other.jpg's line keeps no mark.
    QCOMPARE(f.shownPreviews.front().at(1).mark, PreviewMark::None);

    f.actions.RunRename();
    const QString box = FinalBoxText(f.fake.messageBox);
    if (refused.isEmpty()) {
        QCOMPARE(box, QStringLiteral("Done."));
        // Sorted so the expected list is in the same name order as the list that entries returns.
        QStringList both{QStringLiteral("fine.jpg"), name};
        both.sort();
        QCOMPARE(entries(out), both);
    } else {
        QCOMPARE(box, QStringLiteral("Done.\n\n1 file was not copied:\n") + source +
                          QStringLiteral(": ") + reason);
        // A refused file leaves nothing in the output folder, not even a partial copy; only
        // fine.jpg is there.
        QCOMPARE(entries(out), QStringList{"fine.jpg"});
    }
}

// Generates the main function that runs every private slot of OutputFolderTest as a test.
QTEST_MAIN(OutputFolderTest)
#include "tst_output_folder.moc"

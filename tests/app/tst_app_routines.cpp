// Error reports and the path and file routines.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileRoutines.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolCopy.h"

using namespace velmora;

namespace
{

// Returns the marker "<missing>" when the file cannot be opened rather than an empty array, so a
// comparison can tell a missing file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY returns from this helper on failure, not from the calling test: the test carries on, and
// its later checks on the file are the ones that fail.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A routine that fails midway, as a routine without a guard of its own does.
void failingRoutine(QStringList &trace)
{
    // Records its start before throwing, so the trace shows the handler ran the routine up to the
    // throw and nothing after it.
    trace << QStringLiteral("routine start");
    throw VelmoraError(QStringLiteral("Path not found"));
}

} // namespace

// Each private slot is a Qt Test case; a slot ending in _data supplies the rows that the slot of
// the same name reads through QFETCH.
class TestAppRoutines : public QObject
{
    Q_OBJECT
private slots:
    void errorReportText();
    void guardedHandlerResumesAfterFailure();

    void normalisePath_data();
    void normalisePath();
    void fileAndFolderPart_data();
    void fileAndFolderPart();
    void existenceTests();

    void writeBytesIfMissingNeverReplaces();
    void deleteFileQuietly();
    void copyFileChecked();
    void copyFileReplacingKeepsMetadataAndLeavesNoPartialFile();

    void tempFolderAndWorkingFolder();
    void workingFolderRefusesWhatOthersCouldPlant();
    void exifToolCopyMissingProgram();
};

void TestAppRoutines::errorReportText()
{
    // The location ends with a space, so ErrorReportText can put "at line N" straight after it.
    const QString location =
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click"));
    QCOMPARE(location, QStringLiteral("in Velmorix2021/08/31.Form1.PushButton8_Click "));
    // The report is the description, a newline, the location with the line number, then a blank
    // line and a fixed request to send a screenshot.
    QCOMPARE(
        ErrorReportText(QStringLiteral("Disk full"), location, 104),
        QStringLiteral("Disk full\nin Velmorix2021/08/31.Form1.PushButton8_Click at line 104"
                       "\n\nPlease email screenshot of this message to support@velmora.example"));
}

void TestAppRoutines::guardedHandlerResumesAfterFailure()
{
    // The fake box records each message in shown instead of displaying it, so the test can count
    // and inspect the reports.
    fake::FakeMessageBox box;
    GuardedHandler guard(box,
                         HandlerLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    QStringList trace;
    // step runs the statement under the given line number and returns true when it finished or
    // false when it threw; after a failure it reports, and the next step still runs.
    QVERIFY(guard.step(100, [&] { trace << QStringLiteral("100"); }));
    QVERIFY(!guard.step(102, [&] {
        failingRoutine(trace);
        trace << QStringLiteral("after routine"); // skipped with the rest of the statement
    }));
    QVERIFY(!guard.step(104, [&] { throw std::bad_alloc(); }));
    QVERIFY(guard.step(106, [&] { trace << QStringLiteral("106"); }));

    QCOMPARE(trace, (QStringList{"100", "routine start", "106"}));
    // Only the two failing steps, 102 and 104, produce a report; the steps that finish show
    // nothing.
    QCOMPARE(box.shown.size(), size_t(2));
    const auto &first = box.shown[0];
    // Each report is an OK-only exclamation box titled "Application Error".
    QCOMPARE(first.title, QStringLiteral("Application Error"));
    QCOMPARE(first.icon, MessageIcon::Exclamation);
    QCOMPARE(first.buttons, MessageButtons::Ok);
    QVERIFY(first.text.startsWith(
        QStringLiteral("Path not found\nin Velmorix2021/08/31.Form1.Form_Load at line 102\n\n")));
    QVERIFY(box.shown[1].text.contains(QStringLiteral("at line 104")));
}

// In these rows, each pair of adjacent separators after the start becomes one, counted from the
// left without overlap: two slashes give one, three give two, four give two. A leading run instead
// becomes exactly one slash.
void TestAppRoutines::normalisePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("run of two becomes one, run of three two") << "/home//Photos///a.jpg"
                                                              << "/home/Photos//a.jpg";
    QTest::newRow("root joined with a separator") << "//a.jpg"
                                                  << "/a.jpg";
    QTest::newRow("leading run becomes exactly one") << "////srv//x"
                                                     << "/srv/x";
    QTest::newRow("single separator alone stays") << "/"
                                                  << "/";
    QTest::newRow("run of four becomes two") << "a////b"
                                             << "a//b";
    QTest::newRow("relative path keeps its start") << "a//b/"
                                                   << "a/b/";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    // Only the forward slash is a separator; the doubled backslashes come back unchanged.
    QTest::newRow("backslash is an ordinary character") << "/a\\\\b"
                                                        << "/a\\\\b";
}

void TestAppRoutines::normalisePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(NormalisePath(path), expected);
}

// The split is at the last forward slash. The folder part keeps that slash, the name is everything
// after it, and a path without any slash is all name.
void TestAppRoutines::fileAndFolderPart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("full path") << "/a/b.jpg"
                               << "b.jpg"
                               << "/a/";
    QTest::newRow("name alone") << "b.jpg"
                                << "b.jpg"
                                << "";
    QTest::newRow("folder with trailing separator") << "/a/"
                                                    << ""
                                                    << "/a/";
    QTest::newRow("file in the root") << "/b.jpg"
                                      << "b.jpg"
                                      << "/";
    QTest::newRow("backslash is part of the name") << "/a/x\\y.jpg"
                                                   << "x\\y.jpg"
                                                   << "/a/";
}

void TestAppRoutines::fileAndFolderPart()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    // The name and folder parts are checked separately, and each row also fixes what each part is
    // when the other is empty.
    QCOMPARE(FileNamePart(path), name);
    QCOMPARE(FolderPart(path), folder);
}

void TestAppRoutines::existenceTests()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    writeFile(file, "x");
    // symlink returns 0 on success; the link points at the temporary folder itself.
    QVERIFY(::symlink(QFile::encodeName(dir.path()).constData(),
                      QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()) == 0);
    // The link to the folder counts as a folder, so the checks follow links. A path with an
    // embedded NUL fails every check, although the file named by the part before the NUL exists.
    struct Case {
        QString path;
        bool exists, folder, file;
    } cases[] = {
        {file, true, false, true},
        {dir.path(), true, true, false},
        {dir.filePath(QStringLiteral("link")), true, true, false},
        {dir.filePath(QStringLiteral("missing")), false, false, false},
        {QString(), false, false, false},
        {file + QChar(0), false, false, false},
    };
    // Each path goes through all three checks. The flags also show that a folder is never reported
    // as a file, and that a missing or empty path is neither.
    for (const Case &c : cases) {
        QCOMPARE(PathExists(c.path), c.exists);
        QCOMPARE(IsFolder(c.path), c.folder);
        QCOMPARE(IsExistingFile(c.path), c.file);
    }
}

void TestAppRoutines::writeBytesIfMissingNeverReplaces()
{
    QTemporaryDir dir;
    fake::FakeEventPump events;
    const QString existing = dir.filePath(QStringLiteral("exiftool"));
    writeFile(existing, "a much longer earlier content");
    // The existing file is kept even though the new bytes are shorter than its content.
    WriteBytesIfMissing("new", existing, events);
    QCOMPARE(readAll(existing), QByteArray("a much longer earlier content"));
    // The call that wrote nothing still yields to the event pump once.
    QCOMPARE(events.yields, 1);

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    // The extra true argument is what makes the new file executable, as the check below shows.
    WriteBytesIfMissing("#!/bin/sh\n", fresh, events, true);
    QCOMPARE(readAll(fresh), QByteArray("#!/bin/sh\n"));
    QVERIFY(QFileInfo(fresh).isExecutable());

    // A missing folder on the way is not created; the write raises VelmoraError instead.
    QVERIFY_THROWS_EXCEPTION(
        VelmoraError,
        WriteBytesIfMissing("x", dir.filePath(QStringLiteral("no/such/folder/f")), events));
}

void TestAppRoutines::deleteFileQuietly()
{
    QTemporaryDir dir;
    fake::FakeEventPump events;
    const QString readOnly = dir.filePath(QStringLiteral("ro.jpg"));
    writeFile(readOnly, "x");
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    const QString star = dir.filePath(QStringLiteral("*"));
    const QString neighbour = dir.filePath(QStringLiteral("a.jpg"));
    writeFile(star, "s");
    writeFile(neighbour, "n");

    // The owner-read-only permission does not stop the delete.
    DeleteFileQuietly(readOnly, events);
    QVERIFY(!PathExists(readOnly));
    DeleteFileQuietly(dir.filePath(QStringLiteral("missing.jpg")), events); // silent
    DeleteFileQuietly(star, events);
    QVERIFY(!PathExists(star));
    QVERIFY(PathExists(neighbour));        // "*" named one file, not a pattern
    DeleteFileQuietly(dir.path(), events); // a folder is not a file: nothing happens
    QVERIFY(IsFolder(dir.path()));
    // Four calls give four yields: each call yields once, whether it deleted, found nothing or met
    // a folder.
    QCOMPARE(events.yields, 4);
}

void TestAppRoutines::copyFileChecked()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    writeFile(source, "content");
    const QString missingFolderTarget = dir.filePath(QStringLiteral("nofolder/t.jpg"));
    // A target in a missing folder makes the copy do nothing, with no exception and no folder
    // created.
    CopyFileChecked(source, missingFolderTarget);
    QVERIFY(!PathExists(dir.filePath(QStringLiteral("nofolder"))));

    const QString target = dir.filePath(QStringLiteral("t.jpg"));
    writeFile(target, "old, longer content");
    // The doubled separator still names t.jpg. The longer old content is replaced entirely, with
    // no tail left over.
    CopyFileChecked(source, dir.path() + QStringLiteral("//t.jpg"));
    QCOMPARE(readAll(target), QByteArray("content"));

    CopyFileChecked(QStringLiteral("  "), target); // blank source: nothing
    QCOMPARE(readAll(target), QByteArray("content"));
    // A missing source also leaves the existing target untouched.
    CopyFileChecked(dir.filePath(QStringLiteral("missing")), target);
    QCOMPARE(readAll(target), QByteArray("content"));
}

void TestAppRoutines::copyFileReplacingKeepsMetadataAndLeavesNoPartialFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    writeFile(source, QByteArray(200000, 'z'));
    ::chmod(QFile::encodeName(source).constData(), 0640);
    // utimensat takes the access time and then the modification time; the modification time is
    // checked after the copy.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0) == 0);

    const QString target = dir.filePath(QStringLiteral("t.jpg"));
    writeFile(target, "keep me");
    ::chmod(QFile::encodeName(target).constData(), 0444);
    // An empty string means success, and the target is replaced even though it was made read-only
    // (0444).
    QCOMPARE(CopyFileReplacing(source, target), QString());
    QCOMPARE(readAll(target), QByteArray(200000, 'z'));
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // The target takes the source's 0640 mode in place of its own 0444.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1234567890));

    // A source that vanished: the old destination stays, and no temporary is left.
    writeFile(target, "keep me");
    // A non-empty result is the failure's description.
    QVERIFY(!CopyFileReplacing(dir.filePath(QStringLiteral("gone.jpg")), target).isEmpty());
    QCOMPARE(readAll(target), QByteArray("keep me"));
    // Only s.jpg and t.jpg remain. Hidden and system entries are counted too, so a leftover
    // temporary file would change the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestAppRoutines::tempFolderAndWorkingFolder()
{
    QTemporaryDir dir;
    fake::FakeFolders folders;
    // With no variables set, the temporary folder is /tmp.
    QCOMPARE(TempFolder(folders), QStringLiteral("/tmp"));
    folders.env[QStringLiteral("TMPDIR")] = QStringLiteral("/var/tmp");
    // TMPDIR replaces the default.
    QCOMPARE(TempFolder(folders), QStringLiteral("/var/tmp"));
    folders.env[QStringLiteral("TEMP")] = dir.path();
    // TEMP takes precedence over TMPDIR when both are set.
    QCOMPARE(TempFolder(folders), dir.path());

    // The working folder sits under the temporary folder, is named after the user id, and is
    // created with mode 0700.
    const QString working = EnsureWorkingFolder(folders);
    QCOMPARE(working, dir.path() + QStringLiteral("/velmora-") + QString::number(::getuid()));
    struct stat st {
    };
    // lstat judges a link itself rather than what it points to.
    QVERIFY(::lstat(QFile::encodeName(working).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(ExifToolCopyPath(folders), working + QStringLiteral("/exiftool"));
    // A second call accepts the folder it made before and returns the same path.
    QCOMPARE(EnsureWorkingFolder(folders), working); // an existing private folder is fine
}

void TestAppRoutines::workingFolderRefusesWhatOthersCouldPlant()
{
    QTemporaryDir dir;
    fake::FakeFolders folders;
    folders.env[QStringLiteral("TEMP")] = dir.path();
    const QString working = dir.path() + QStringLiteral("/velmora-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(working);

    // A link planted in the working folder's place.
    QTemporaryDir elsewhere;
    // A link in the folder's place is refused, even though it points at a folder the user owns.
    QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), native.constData()) == 0);
    QVERIFY_THROWS_EXCEPTION(VelmoraError, EnsureWorkingFolder(folders));
    // The link is removed so that the next case can create a real folder at the same path.
    QVERIFY(::unlink(native.constData()) == 0);

    // A folder others may write to.
    QVERIFY(::mkdir(native.constData(), 0700) == 0);
    // With mode 0777 others may write to the folder, so it is refused.
    QVERIFY(::chmod(native.constData(), 0777) == 0);
    QVERIFY_THROWS_EXCEPTION(VelmoraError, EnsureWorkingFolder(folders));

    // A folder owned by someone else (only root can make one).
    QVERIFY(::chmod(native.constData(), 0700) == 0);
    // Changing the owner needs root, so this case runs only as root; 65534 is used simply as an
    // owner other than the test user.
    if (::getuid() == 0) {
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
        QVERIFY_THROWS_EXCEPTION(VelmoraError, EnsureWorkingFolder(folders));
    }
}

void TestAppRoutines::exifToolCopyMissingProgram()
{
    fake::FakeFolders folders;
    try {
        // With the fake folders no program is found, so the load must throw; the message names
        // ExifTool and the package command that installs it.
        LoadExifToolProgram(folders);
        QFAIL("a missing ExifTool must raise");
    } catch (const VelmoraError &error) {
        QVERIFY(error.description().contains(QStringLiteral("ExifTool is not installed")));
        QVERIFY(
            error.description().contains(QStringLiteral("apt-get install libimage-exiftool-perl")));
    }
}

// QTEST_GUILESS_MAIN runs the cases with a QCoreApplication; none of these cases opens a window.
QTEST_GUILESS_MAIN(TestAppRoutines)
#include "tst_app_routines.moc"

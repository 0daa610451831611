// Error reports, and the file routines that reach the environment and the event
// pump: writing and deleting files, the private working folder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestFiles.h"
#include "support/TestMounts.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"

using namespace velmora;

namespace
{

// A routine that fails midway, as a routine without a guard of its own does.
void failingRoutine(QStringList &trace)
{
    // The trace shows how far the routine got before it threw.
    trace << QStringLiteral("routine start");
    throw VelmoraError(QStringLiteral("Path not found"));
}

} // namespace

class TestPlatformRoutines : public QObject
{
    Q_OBJECT
private slots:
    void errorReportText();
    void guardedHandlerResumesAfterFailure();
    void writeBytesIfMissingNeverReplaces();
    void deleteFileQuietly();
    void tempFolderAndWorkingFolder();
    void plantedWorkingFolderIsPassedBy_data();
    void plantedWorkingFolderIsPassedBy();
    void plantedWorkingFolderWithNoRoomForAnother();
};

void TestPlatformRoutines::errorReportText()
{
    // The location ends in a space so that the report can follow it directly with "at line" and
    // the number.
    const QString location =
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click"));
    QCOMPARE(location, QStringLiteral("in Velmorix2021/08/31.Form1.PushButton8_Click "));
    // The report is the message, a newline, the location with its line number, a blank line and a
    // closing request.
    QCOMPARE(
        ErrorReportText(QStringLiteral("Disk full"), location, 104),
        QStringLiteral("Disk full\nin Velmorix2021/08/31.Form1.PushButton8_Click at line 104"
                       "\n\nPlease email screenshot of this message to support@velmora.example"));
}

void TestPlatformRoutines::guardedHandlerResumesAfterFailure()
{
    fake::FakeMessageBox box;
    GuardedHandler guard(box,
                         HandlerLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    QStringList trace;
    // step returns true when the body ends normally and false when it throws, and the handler goes
    // on to the next step either way.
    QVERIFY(guard.step(100, [&] { trace << QStringLiteral("100"); }));
    QVERIFY(!guard.step(102, [&] {
        failingRoutine(trace);
        // The throw leaves the whole step, so this line never runs and does not appear in the
        // trace.
        trace << QStringLiteral("after routine"); // skipped with the rest of the statement
    }));
    // An exception that is not a VelmoraError is caught and reported too, as the second box shows.
    QVERIFY(!guard.step(104, [&] { throw std::bad_alloc(); }));
    QVERIFY(guard.step(106, [&] { trace << QStringLiteral("106"); }));

    QCOMPARE(trace, (QStringList{"100", "routine start", "106"}));
    QCOMPARE(box.shown.size(), size_t(2));
    const auto &first = box.shown[0];
    QCOMPARE(first.title, QStringLiteral("Application Error"));
    QCOMPARE(first.icon, MessageIcon::Exclamation);
    QCOMPARE(first.buttons, MessageButtons::Ok);
    QVERIFY(first.text.startsWith(
        QStringLiteral("Path not found\nin Velmorix2021/08/31.Form1.Form_Load at line 102\n\n")));
    QVERIFY(box.shown[1].text.contains(QStringLiteral("at line 104")));
}

void TestPlatformRoutines::writeBytesIfMissingNeverReplaces()
{
    QTemporaryDir dir;
    fake::FakeEventPump events;
    const QString existing = dir.filePath(QStringLiteral("exiftool"));
    test::WriteFile(existing, "a much longer earlier content");
    // The earlier content is longer than the new bytes, so even a partial overwrite without
    // truncation would show up when the file is read back.
    WriteBytesIfMissing("new", existing, events);
    QCOMPARE(test::ReadAll(existing), QByteArray("a much longer earlier content"));
    // One yield to the event pump is counted for each call, even when nothing is written.
    QCOMPARE(events.yields, 1);

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    // The trailing true asks for the new file to be made executable.
    WriteBytesIfMissing("#!/bin/sh\n", fresh, events, true);
    QCOMPARE(test::ReadAll(fresh), QByteArray("#!/bin/sh\n"));
    QVERIFY(QFileInfo(fresh).isExecutable());

    // A missing parent folder raises an error instead of being created.
    QVERIFY_THROWS_EXCEPTION(
        VelmoraError,
        WriteBytesIfMissing("x", dir.filePath(QStringLiteral("no/such/folder/f")), events));
}

void TestPlatformRoutines::deleteFileQuietly()
{
    QTemporaryDir dir;
    fake::FakeEventPump events;
    const QString readOnly = dir.filePath(QStringLiteral("ro.jpg"));
    test::WriteFile(readOnly, "x");
    // The file's own read-only mode does not stop the delete below.
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    const QString star = dir.filePath(QStringLiteral("*"));
    const QString neighbour = dir.filePath(QStringLiteral("a.jpg"));
    test::WriteFile(star, "s");
    test::WriteFile(neighbour, "n");

    DeleteFileQuietly(readOnly, events);
    QVERIFY(!PathExists(readOnly));
    // A path that does not exist is passed over without an error.
    DeleteFileQuietly(dir.filePath(QStringLiteral("missing.jpg")), events); // silent
    DeleteFileQuietly(star, events);
    QVERIFY(!PathExists(star));
    QVERIFY(PathExists(neighbour));        // "*" named one file, not a pattern
    DeleteFileQuietly(dir.path(), events); // a folder is not a file: nothing happens
    QVERIFY(IsFolder(dir.path()));
    // Four calls give four yields, one each, including the missing file and the folder.
    QCOMPARE(events.yields, 4);
}

void TestPlatformRoutines::tempFolderAndWorkingFolder()
{
    QTemporaryDir dir;
    fake::FakeFolders folders;
    // With no variables set the result is /tmp; TMPDIR is used when set, and TEMP wins over TMPDIR
    // when both are set.
    QCOMPARE(TempFolder(folders), QStringLiteral("/tmp"));
    folders.env[QStringLiteral("TMPDIR")] = QStringLiteral("/var/tmp");
    QCOMPARE(TempFolder(folders), QStringLiteral("/var/tmp"));
    folders.env[QStringLiteral("TEMP")] = dir.path();
    QCOMPARE(TempFolder(folders), dir.path());

    const QString working = EnsureWorkingFolder(folders);
    QCOMPARE(working, dir.path() + QStringLiteral("/velmora-") + QString::number(::getuid()));
    // lstat is used so that a link in place of the folder would be seen as a link and not
    // followed.
    struct stat st {
    };
    QVERIFY(::lstat(QFile::encodeName(working).constData(), &st) == 0);
    // Only the owner may read, write or enter the working folder.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(ExifToolCopyPath(folders), working + QStringLiteral("/exiftool"));
    QCOMPARE(EnsureWorkingFolder(folders), working); // an existing private folder is fine
}

void TestPlatformRoutines::plantedWorkingFolderIsPassedBy_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a folder of another user") << "foreign";
    QTest::newRow("a link to another folder") << "link";
    QTest::newRow("a link to nowhere") << "dangling link";
    QTest::newRow("an own folder that others may write") << "open";
}

void TestPlatformRoutines::plantedWorkingFolderIsPassedBy()
{
    // Someone else takes the working folder's name first in a shared temporary
    // folder: another private folder serves instead, and the planted one is
    // neither written to nor emptied.
    QFETCH(QString, planted);
    QTemporaryDir dir;
    // The mode 01777 makes the folder writable by all with the sticky bit, as a shared temporary
    // folder is.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
    fake::FakeFolders folders;
    fake::FakeEventPump events;
    folders.env[QStringLiteral("TEMP")] = dir.path();
    const QString usual = dir.path() + QStringLiteral("/velmora-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(usual);
    QTemporaryDir elsewhere; // what a link points at
    QString holder = usual;  // the folder whose content must stay as it is
    if (planted == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        // The folder is made and then handed to another uid.
        QVERIFY(::mkdir(native.constData(), 0755) == 0);
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    } else if (planted == QLatin1String("link")) {
        holder = elsewhere.path();
        // The link's target is an existing folder, so the target is what must stay empty.
        QVERIFY(::symlink(QFile::encodeName(holder).constData(), native.constData()) == 0);
    } else if (planted == QLatin1String("dangling link")) {
        // The target does not exist, so an empty listing here means nothing was created at it.
        holder = elsewhere.filePath(QStringLiteral("missing"));
        QVERIFY(::symlink(QFile::encodeName(holder).constData(), native.constData()) == 0);
    } else {
        // mkdir's mode is reduced by the umask, so chmod then sets 0777 exactly.
        QVERIFY(::mkdir(native.constData(), 0700) == 0);
        QVERIFY(::chmod(native.constData(), 0777) == 0);
    }

    QString working;
    // A thrown error becomes a test failure that shows its description instead of ending the run.
    try {
        working = EnsureWorkingFolder(folders);
    } catch (const VelmoraError &error) {
        QFAIL(qPrintable(error.description()));
    }
    QVERIFY(working != usual);
    QCOMPARE(FolderPart(working), dir.path() + QLatin1Char('/'));
    struct stat st {
    };
    QVERIFY(::lstat(QFile::encodeName(working).constData(), &st) == 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(EnsureWorkingFolder(folders), working); // the same one for the rest of the run

    // The ExifTool copy is written, looked up and deleted there.
    const QString copy = ExifToolCopyPath(folders);
    QCOMPARE(copy, working + QStringLiteral("/exiftool"));
    WriteBytesIfMissing("#!/bin/sh\n", copy, events, /*executable=*/true);
    QVERIFY(IsExistingFile(copy));
    QVERIFY(DeleteFromWorkingFolder(folders, QStringLiteral("exiftool"), events));
    QVERIFY(!PathExists(copy));
    QVERIFY(!PathExists(working)); // the stand-in goes with its last file

    // Nothing was written where the usual name leads.
    QCOMPARE(QDir(holder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(::lstat(native.constData(), &st) == 0); // and the planted thing is still there
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{FileNamePart(usual)});
}

void TestPlatformRoutines::plantedWorkingFolderWithNoRoomForAnother()
{
    // A temporary folder that holds the planted link and not one more entry: then,
    // and only then, the working folder cannot be had and the error says why.
    auto mount = test::TestMount::tmpfs(QStringLiteral("nr_inodes=2,mode=1777"));
    // Without such a mount the test is skipped, with the mount's own reason.
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    fake::FakeFolders folders;
    folders.env[QStringLiteral("TEMP")] = mount->path();
    const QString usual = mount->path() + QStringLiteral("/velmora-") + QString::number(::getuid());
    QVERIFY(::symlink("/nonexistent", QFile::encodeName(usual).constData()) == 0);
    try {
        EnsureWorkingFolder(folders);
        // This line is reached only if no error was thrown.
        QFAIL("no error");
    } catch (const VelmoraError &error) {
        QVERIFY2(error.description().contains(usual + QStringLiteral(" is not a private folder")),
                 qPrintable(error.description()));
        QVERIFY2(error.description().contains(ErrnoText(ENOSPC)), qPrintable(error.description()));
    }
    // The failed attempt leaves nothing behind beside the planted link.
    QCOMPARE(QDir(mount->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{FileNamePart(usual)});
}

QTEST_GUILESS_MAIN(TestPlatformRoutines)
#include "tst_platform_routines.moc"

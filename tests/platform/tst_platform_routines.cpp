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
#include "base/FileRoutines.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"

using namespace velmora;

namespace
{

// A routine that fails midway, as a routine without a guard of its own does.
void failingRoutine(QStringList &trace)
{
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
    void workingFolderRefusesWhatOthersCouldPlant();
};

void TestPlatformRoutines::errorReportText()
{
    const QString location =
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click"));
    QCOMPARE(location, QStringLiteral("in Velmorix2021/08/31.Form1.PushButton8_Click "));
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
    QVERIFY(guard.step(100, [&] { trace << QStringLiteral("100"); }));
    QVERIFY(!guard.step(102, [&] {
        failingRoutine(trace);
        trace << QStringLiteral("after routine"); // skipped with the rest of the statement
    }));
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
    WriteBytesIfMissing("new", existing, events);
    QCOMPARE(test::ReadAll(existing), QByteArray("a much longer earlier content"));
    QCOMPARE(events.yields, 1);

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    WriteBytesIfMissing("#!/bin/sh\n", fresh, events, true);
    QCOMPARE(test::ReadAll(fresh), QByteArray("#!/bin/sh\n"));
    QVERIFY(QFileInfo(fresh).isExecutable());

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
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    const QString star = dir.filePath(QStringLiteral("*"));
    const QString neighbour = dir.filePath(QStringLiteral("a.jpg"));
    test::WriteFile(star, "s");
    test::WriteFile(neighbour, "n");

    DeleteFileQuietly(readOnly, events);
    QVERIFY(!PathExists(readOnly));
    DeleteFileQuietly(dir.filePath(QStringLiteral("missing.jpg")), events); // silent
    DeleteFileQuietly(star, events);
    QVERIFY(!PathExists(star));
    QVERIFY(PathExists(neighbour));        // "*" named one file, not a pattern
    DeleteFileQuietly(dir.path(), events); // a folder is not a file: nothing happens
    QVERIFY(IsFolder(dir.path()));
    QCOMPARE(events.yields, 4);
}

void TestPlatformRoutines::tempFolderAndWorkingFolder()
{
    QTemporaryDir dir;
    fake::FakeFolders folders;
    QCOMPARE(TempFolder(folders), QStringLiteral("/tmp"));
    folders.env[QStringLiteral("TMPDIR")] = QStringLiteral("/var/tmp");
    QCOMPARE(TempFolder(folders), QStringLiteral("/var/tmp"));
    folders.env[QStringLiteral("TEMP")] = dir.path();
    QCOMPARE(TempFolder(folders), dir.path());

    const QString working = EnsureWorkingFolder(folders);
    QCOMPARE(working, dir.path() + QStringLiteral("/velmora-") + QString::number(::getuid()));
    struct stat st {
    };
    QVERIFY(::lstat(QFile::encodeName(working).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(ExifToolCopyPath(folders), working + QStringLiteral("/exiftool"));
    QCOMPARE(EnsureWorkingFolder(folders), working); // an existing private folder is fine
}

void TestPlatformRoutines::workingFolderRefusesWhatOthersCouldPlant()
{
    QTemporaryDir dir;
    fake::FakeFolders folders;
    folders.env[QStringLiteral("TEMP")] = dir.path();
    const QString working = dir.path() + QStringLiteral("/velmora-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(working);

    // A link planted in the working folder's place.
    QTemporaryDir elsewhere;
    QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), native.constData()) == 0);
    QVERIFY_THROWS_EXCEPTION(VelmoraError, EnsureWorkingFolder(folders));
    QVERIFY(::unlink(native.constData()) == 0);

    // A folder others may write to.
    QVERIFY(::mkdir(native.constData(), 0700) == 0);
    QVERIFY(::chmod(native.constData(), 0777) == 0);
    QVERIFY_THROWS_EXCEPTION(VelmoraError, EnsureWorkingFolder(folders));

    // A folder owned by someone else (only root can make one).
    QVERIFY(::chmod(native.constData(), 0700) == 0);
    if (::getuid() == 0) {
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
        QVERIFY_THROWS_EXCEPTION(VelmoraError, EnsureWorkingFolder(folders));
    }
}

QTEST_GUILESS_MAIN(TestPlatformRoutines)
#include "tst_platform_routines.moc"

// Finding the installed ExifTool program to copy into the working folder, and
// keeping that copy one of the ExifTool installed now.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include "support/FakeExifTool.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolCopy.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"
#include "tags/TagDump.h"

using namespace velmora;

namespace
{

// An unreadable file yields a marker text instead of empty bytes, so a comparison against real
// program content fails visibly.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestTagsExifToolCopy : public QObject
{
    Q_OBJECT
private slots:
    void exifToolCopyMissingProgram();
    void copyIsOfTheInstalledExifTool_data();
    void copyIsOfTheInstalledExifTool();
};

// The fake folders have no exiftool executable, so loading must throw; reaching QFAIL means
// nothing was thrown, and the description must name both the problem and the install command.
void TestTagsExifToolCopy::exifToolCopyMissingProgram()
{
    fake::FakeFolders folders;
    try {
        LoadExifToolProgram(folders);
        QFAIL("a missing ExifTool must raise");
    } catch (const VelmoraError &error) {
        QVERIFY(error.description().contains(QStringLiteral("ExifTool is not installed")));
        QVERIFY(
            error.description().contains(QStringLiteral("apt-get install libimage-exiftool-perl")));
    }
}

void TestTagsExifToolCopy::copyIsOfTheInstalledExifTool_data()
{
    QTest::addColumn<QString>("left");
    QTest::newRow("a copy of another ExifTool, left by a killed run") << QStringLiteral("other");
    QTest::newRow("a copy of the same size and time, other content") << QStringLiteral("same size");
    QTest::newRow("a link to another ExifTool elsewhere") << QStringLiteral("link");
}

// What stands in the working folder where the copy belongs when a run starts is
// not what runs: the copy is made anew from the ExifTool installed now, and a
// link there is replaced, what it points to left as it was.
void TestTagsExifToolCopy::copyIsOfTheInstalledExifTool()
{
    QFETCH(QString, left);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("tmp")) && dir.mkpath(QStringLiteral("installed")));
    fake::FakePlatform platform;
    platform.folders.env.insert(QStringLiteral("TEMP"), dir.filePath(QStringLiteral("tmp")));
    const QString installed = test::WriteFakeExifTool(dir.filePath(QStringLiteral("installed")));
    QVERIFY(!installed.isEmpty());
    // The fake script written under installed is the program the lookup for exiftool finds.
    platform.folders.executables.insert(QStringLiteral("exiftool"), installed);
    const QByteArray program = contentOf(installed);
    // Another ExifTool: the same program but for the Make it prints.
    QByteArray other = program;
    // 'Fake' and 'Olde' have the same length, so the size stays equal, as the next check confirms;
    // the "same size" row depends on this.
    other.replace("'Fake'", "'Olde'");
    QVERIFY(other != program);
    QCOMPARE(other.size(), program.size());
    // For the "other" row an extra line makes the size differ as well as the content.
    if (left == QStringLiteral("other"))
        other += "# an earlier version\n";

    const QString copy = ExifToolCopyPath(platform.folders);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // The working folder must exist before the stale copy or link can be placed at the copy path.
    EnsureWorkingFolder(platform.folders);
    if (left == QStringLiteral("link")) {
        QVERIFY(test::WriteFile(elsewhere, other, true));
        QVERIFY(QFile::link(elsewhere, copy));
    } else {
        QVERIFY(test::WriteFile(copy, other, true));
        // Copying the access and modification times from the installed file leaves the content as
        // the only difference between the stale copy and the installed program.
        if (left == QStringLiteral("same size")) {
            struct stat info {
            };
            QCOMPARE(::stat(QFile::encodeName(installed).constData(), &info), 0);
            struct timespec times[2] = {info.st_atim, info.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
        }
    }

    {
        // The reader lives only inside this block, so it is gone before the folder is inspected.
        ExifToolReader reader(platform.folders, platform.events);
        const std::optional<QString> tagDump =
            AwaitTagDump(reader, dir.filePath(QStringLiteral("photo.jpg")));
        QVERIFY(tagDump);
        // mid(1) drops the value's leading space; getting "Fake" rather than "Olde" shows that the
        // installed program ran, and the "?none" fallback makes a missing Make fail.
        QCOMPARE(
            FindTagValue(ParseTagDump(*tagDump, LinesWithoutColon::Ignore), QStringLiteral("Make"))
                .value_or(QStringLiteral("?none"))
                .mid(1),
            QStringLiteral("Fake"));
        QCOMPARE(reader.launchKind(), ExifToolLaunch::Kind::Copy);
    }
    struct stat st {
    };
    // lstat does not follow links, so S_ISREG proves that a link left at the copy path was
    // replaced by a regular file.
    QCOMPARE(::lstat(QFile::encodeName(copy).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    // The fresh copy carries only owner read, write and execute bits.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(contentOf(copy), program);
    // The target of the replaced link keeps its earlier content.
    if (left == QStringLiteral("link"))
        QCOMPARE(contentOf(elsewhere), other);
    // Nothing else is left in the working folder.
    QCOMPARE(
        QFileInfo(copy).dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("exiftool")});
}

QTEST_GUILESS_MAIN(TestTagsExifToolCopy)
#include "tst_tags_exiftool_copy.moc"

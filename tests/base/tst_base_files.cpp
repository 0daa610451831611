// The path and file routines that need no platform service.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestFiles.h"
#include "base/FileRoutines.h"

using namespace velmora;

class TestBaseFiles : public QObject
{
    Q_OBJECT
private slots:
    void normalisePath_data();
    void normalisePath();
    void fileAndFolderPart_data();
    void fileAndFolderPart();
    void existenceTests();
    void copyFileChecked();
    void copyFileReplacingKeepsMetadataAndLeavesNoPartialFile();
};

void TestBaseFiles::normalisePath_data()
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
    QTest::newRow("backslash is an ordinary character") << "/a\\\\b"
                                                        << "/a\\\\b";
}

void TestBaseFiles::normalisePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(NormalisePath(path), expected);
}

void TestBaseFiles::fileAndFolderPart_data()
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

void TestBaseFiles::fileAndFolderPart()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QCOMPARE(FileNamePart(path), name);
    QCOMPARE(FolderPart(path), folder);
}

void TestBaseFiles::existenceTests()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    test::WriteFile(file, "x");
    QVERIFY(::symlink(QFile::encodeName(dir.path()).constData(),
                      QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()) == 0);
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
    for (const Case &c : cases) {
        QCOMPARE(PathExists(c.path), c.exists);
        QCOMPARE(IsFolder(c.path), c.folder);
        QCOMPARE(IsExistingFile(c.path), c.file);
    }
}

void TestBaseFiles::copyFileChecked()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    test::WriteFile(source, "content");
    const QString missingFolderTarget = dir.filePath(QStringLiteral("nofolder/t.jpg"));
    CopyFileChecked(source, missingFolderTarget);
    QVERIFY(!PathExists(dir.filePath(QStringLiteral("nofolder"))));

    const QString target = dir.filePath(QStringLiteral("t.jpg"));
    test::WriteFile(target, "old, longer content");
    CopyFileChecked(source, dir.path() + QStringLiteral("//t.jpg"));
    QCOMPARE(test::ReadAll(target), QByteArray("content"));

    CopyFileChecked(QStringLiteral("  "), target); // blank source: nothing
    QCOMPARE(test::ReadAll(target), QByteArray("content"));
    CopyFileChecked(dir.filePath(QStringLiteral("missing")), target);
    QCOMPARE(test::ReadAll(target), QByteArray("content"));
}

void TestBaseFiles::copyFileReplacingKeepsMetadataAndLeavesNoPartialFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    test::WriteFile(source, QByteArray(200000, 'z'));
    ::chmod(QFile::encodeName(source).constData(), 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0) == 0);

    const QString target = dir.filePath(QStringLiteral("t.jpg"));
    test::WriteFile(target, "keep me");
    ::chmod(QFile::encodeName(target).constData(), 0444);
    QCOMPARE(CopyFileReplacing(source, target), QString());
    QCOMPARE(test::ReadAll(target), QByteArray(200000, 'z'));
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1234567890));

    // A source that vanished: the old destination stays, and no temporary is left.
    test::WriteFile(target, "keep me");
    QVERIFY(!CopyFileReplacing(dir.filePath(QStringLiteral("gone.jpg")), target).isEmpty());
    QCOMPARE(test::ReadAll(target), QByteArray("keep me"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

QTEST_GUILESS_MAIN(TestBaseFiles)
#include "tst_base_files.moc"

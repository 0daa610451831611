// Finding the installed ExifTool program to copy into the working folder.

#include <QtTest>

#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolCopy.h"

using namespace velmora;

class TestTagsExifToolCopy : public QObject
{
    Q_OBJECT
private slots:
    void exifToolCopyMissingProgram();
};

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

QTEST_GUILESS_MAIN(TestTagsExifToolCopy)
#include "tst_tags_exiftool_copy.moc"

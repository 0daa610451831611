// The settings store on its INI file.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

#include <sys/stat.h>

#include "platform/ErrorReport.h"
#include "platform/qt/QtSettingsStore.h"

using namespace velmora;

class TestPlatformSettings : public QObject
{
    Q_OBJECT
private slots:
    void defaultsVersusStoredEmptyText();
    void writesAreOnDiskWhenTheCallReturns();
    void keysAreCaseSensitive();
    void refusedWriteRaises();
    void anUnchangedValueLeavesTheFileAlone();
};

void TestPlatformSettings::defaultsVersusStoredEmptyText()
{
    QTemporaryDir dir;
    QtSettingsStore store(dir.filePath(QStringLiteral("Quillmark.conf")));
    QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("/home/u/Desktop/")),
             QStringLiteral("/home/u/Desktop/"));
    store.write(QStringLiteral("Text1"), QString());
    QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("/home/u/Desktop/")), QString());
    QCOMPARE(store.read(QStringLiteral("Snapshot"), QStringLiteral("False")),
             QStringLiteral("False"));
}

void TestPlatformSettings::writesAreOnDiskWhenTheCallReturns()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quillmark.conf"));
    QtSettingsStore store(file);
    store.write(QStringLiteral("LastFolder"), QStringLiteral("/srv/photos, 2021"));

    // Another reader of the file (the next start) sees the value under [Velmora].
    QSettings other(file, QSettings::IniFormat);
    QCOMPARE(other.value(QStringLiteral("Velmora/LastFolder")).toString(),
             QStringLiteral("/srv/photos, 2021"));
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(raw.readAll().contains("[Velmora]"));

    // And a value written by someone else is read afresh.
    other.setValue(QStringLiteral("Velmora/Extension"), QStringLiteral("jpg"));
    other.sync();
    QCOMPARE(store.read(QStringLiteral("Extension"), QStringLiteral("*")), QStringLiteral("jpg"));
}

void TestPlatformSettings::keysAreCaseSensitive()
{
    QTemporaryDir dir;
    QtSettingsStore store(dir.filePath(QStringLiteral("Quillmark.conf")));
    store.write(QStringLiteral("Text1"), QStringLiteral("/a/"));
    QCOMPARE(store.read(QStringLiteral("text1"), QStringLiteral("default")),
             QStringLiteral("default"));
}

void TestPlatformSettings::refusedWriteRaises()
{
    QTemporaryDir dir;
    // The settings file's folder is a plain file, so nothing can be saved there.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QtSettingsStore store(dir.filePath(QStringLiteral("blocker/Quillmark.conf")));
    QVERIFY_THROWS_EXCEPTION(VelmoraError,
                             store.write(QStringLiteral("Text1"), QStringLiteral("/x/")));
}

// The window writes the output folder's text back on every start: a value the
// file holds already must not rewrite (and flush) the file, while a value
// another instance changed meanwhile is written again.
void TestPlatformSettings::anUnchangedValueLeavesTheFileAlone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quillmark.conf"));
    QtSettingsStore store(file);
    store.write(QStringLiteral("Text1"), QStringLiteral("/srv/out/"));
    const auto identity = [&] {
        struct stat st {
        };
        return ::stat(QFile::encodeName(file).constData(), &st) == 0
                   ? std::pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000ll)
                   : std::pair(ino_t(0), 0ll);
    };
    const auto before = identity();
    QVERIFY(before.first != 0);
    store.write(QStringLiteral("Text1"), QStringLiteral("/srv/out/"));
    QCOMPARE(identity(), before); // replaced whole when written: a new inode otherwise

    QSettings other(file, QSettings::IniFormat);
    other.setValue(QStringLiteral("Velmora/Text1"), QStringLiteral("/elsewhere/"));
    other.sync();
    store.write(QStringLiteral("Text1"), QStringLiteral("/srv/out/"));
    QSettings again(file, QSettings::IniFormat);
    QCOMPARE(again.value(QStringLiteral("Velmora/Text1")).toString(), QStringLiteral("/srv/out/"));
    // An empty text is a value of its own, not a missing one.
    store.write(QStringLiteral("Text1"), QString());
    QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("default")), QString());
}

QTEST_GUILESS_MAIN(TestPlatformSettings)
#include "tst_platform_settings.moc"

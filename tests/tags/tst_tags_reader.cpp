// The ExifTool reader against the installed ExifTool: listings attributed to the
// right file, hostile names, the cache, a child killed mid-run, cancel, and the
// working folder checks. A stand-in program that never answers makes the waits
// deterministic.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "TaggedJpegs.h"
#include "app/ErrorReport.h"
#include "app/FileRoutines.h"
#include "app/MainState.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolReader.h"
#include "tags/TagDump.h"

using namespace velmora;

namespace
{

bool processAlive(qint64 pid)
{
    // A reaped child has no /proc entry; a zombie would show state Z.
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = status.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

QString makeOf(const std::optional<QString> &dump)
{
    if (!dump)
        return QStringLiteral("<none>");
    return FindTagValue(ParseTagDump(*dump, LinesWithoutColon::Ignore), QStringLiteral("Make"))
        .value_or(QStringLiteral("<no Make>"))
        .mid(1);
}

// What ExifTool prints for the file alone, run on its own; the access time line
// is dropped since reading a file may change it.
QString standaloneListing(const QString &exiftool, const QString &path)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(exiftool, {path});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString withoutAccessTime(QString listing)
{
    QStringList lines = listing.split(QLatin1Char('\n'));
    lines.removeIf(
        [](const QString &l) { return l.startsWith(QStringLiteral("File Access Date/Time")); });
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class ReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachFileGetsItsOwnListing();
    void hostileNames_data();
    void hostileNames();
    void noOutputReadsAsEmptyFile();
    void unchangedFileIsNotReadAgain();
    void changedFileIsReadAgain_data();
    void changedFileIsReadAgain();
    void childKilledMidRun();
    void killedWhileWaitingEndsTheWait();
    void waitShowsProgressAndRestoresText();
    void cancelEndsWaitAndStopsChild();
    void destructorStopsChildren();
    void missingCopyIsWrittenAgain();
    void unsafeWorkingFolderIsRefused();
    void noExifToolSaysHowToInstall();

private:
    std::unique_ptr<ExifToolReader> makeReader(ExifToolReaderOptions options = {});
    QString hangingProgram();

    QString m_exiftool;
    QTemporaryDir m_data;
    QStringList m_photos; // photo i carries the Make "Maker i"
    std::unique_ptr<QTemporaryDir> m_temp;
    fake::FakePlatform m_fake;
};

void ReaderTest::initTestCase()
{
    m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    QVERIFY(m_data.isValid());
    m_photos = bench::MakeTaggedJpegs(m_data.path(), 24, m_exiftool);
    QCOMPARE(m_photos.size(), 24);
}

void ReaderTest::init()
{
    m_temp = std::make_unique<QTemporaryDir>();
    m_fake.folders.env.clear();
    m_fake.folders.env.insert(QStringLiteral("TEMP"), m_temp->path());
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), m_exiftool);
}

void ReaderTest::cleanup()
{
    m_temp.reset();
}

std::unique_ptr<ExifToolReader> ReaderTest::makeReader(ExifToolReaderOptions options)
{
    return std::make_unique<ExifToolReader>(m_fake.folders, m_fake.events, options);
}

// A program that reads its arguments and never answers.
QString ReaderTest::hangingProgram()
{
    const QString path = m_data.filePath(QStringLiteral("never-answers"));
    QFile file(path);
    if (!file.exists()) {
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nwhile read line; do :; done\nsleep 1000\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

void ReaderTest::eachFileGetsItsOwnListing()
{
    // A small window makes both children work and answer out of list order.
    auto reader = makeReader({2, 3, 100});
    reader->prefetch(m_photos);
    for (int i = 0; i < m_photos.size(); ++i)
        QCOMPARE(makeOf(reader->readTagDump(m_photos[i], {})), bench::MakeOf(i));
    QCOMPARE(reader->childProcessIds().size(), 2);
    // Exactly what ExifTool prints for that file alone.
    for (int i : {0, 13}) {
        const std::optional<QString> dump = reader->readTagDump(m_photos[i], {});
        QVERIFY(dump);
        QCOMPARE(withoutAccessTime(*dump),
                 withoutAccessTime(standaloneListing(m_exiftool, m_photos[i])));
    }
}

void ReaderTest::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("relative");
    QTest::newRow("quotes") << QStringLiteral("a \"b\" 'c'.jpg") << false;
    QTest::newRow("command substitution") << QStringLiteral("$(touch PWNED).jpg") << false;
    QTest::newRow("backticks") << QStringLiteral("`touch PWNED`.jpg") << false;
    QTest::newRow("newline") << QStringLiteral("two\nlines.jpg") << false;
    QTest::newRow("newline then an option line") << QStringLiteral("x\n-o\nPWNED.jpg") << false;
    QTest::newRow("CR at the end") << QStringLiteral("cr.jpg\r") << false;
    QTest::newRow("backslashes and C escapes") << QStringLiteral("a\\nb\\\\c\\.jpg") << false;
    QTest::newRow("newline and backslash") << QStringLiteral("a\\\nb.jpg") << false;
    QTest::newRow("leading dash, relative") << QStringLiteral("-execute.jpg") << true;
    QTest::newRow("leading hash, relative") << QStringLiteral("#comment.jpg") << true;
    QTest::newRow("leading blanks, relative") << QStringLiteral("   blank.jpg") << true;
    QTest::newRow("leading blanks, absolute") << QStringLiteral("   blank2.jpg") << false;
    QTest::newRow("stay-open words") << QStringLiteral("-stay_open") << true;
    QTest::newRow("UTF-8") << QStringLiteral("Ünïcødé ✓.jpg") << false;
}

void ReaderTest::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, relative);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    const int source = 5 + QTest::currentDataTag()[0] % 10;
    QVERIFY(QFile::copy(m_photos[source], path));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    auto reader = makeReader();
    const std::optional<QString> dump = reader->readTagDump(relative ? name : path, {});
    QDir::setCurrent(previous);
    QCOMPARE(makeOf(dump), bench::MakeOf(source));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("PWNED"))));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("PWNED.jpg"))));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void ReaderTest::noOutputReadsAsEmptyFile()
{
    auto reader = makeReader();
    QCOMPARE(reader->readTagDump(m_data.filePath(QStringLiteral("missing.jpg")), {}),
             std::optional<QString>(QStringLiteral("empty file")));
    // A line break together with "$" cannot reach ExifTool intact: no listing,
    // rather than the listing of some other name.
    QTemporaryDir folder;
    const QString odd = folder.filePath(QStringLiteral("a$\nb.jpg"));
    QVERIFY(QFile::copy(m_photos[0], odd));
    QCOMPARE(reader->readTagDump(odd, {}), std::nullopt);
}

void ReaderTest::unchangedFileIsNotReadAgain()
{
    auto reader = makeReader();
    reader->prefetch(m_photos.mid(0, 6));
    for (int i = 0; i < 6; ++i)
        QVERIFY(reader->readTagDump(m_photos[i], {}));
    const auto sent = reader->requestsSent();
    QCOMPARE(sent, 6);
    reader->prefetch(m_photos.mid(0, 6));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(makeOf(reader->readTagDump(m_photos[i], {})), bench::MakeOf(i));
    QCOMPARE(reader->requestsSent(), sent);
}

void ReaderTest::changedFileIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("content and size") << QStringLiteral("content");
    QTest::newRow("only the modification time") << QStringLiteral("mtime");
    QTest::newRow("another file moved in, same size and time") << QStringLiteral("inode");
}

void ReaderTest::changedFileIsReadAgain()
{
    QFETCH(QString, change);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("p.jpg"));
    QVERIFY(QFile::copy(m_photos[1], path));
    auto reader = makeReader();
    QCOMPARE(makeOf(reader->readTagDump(path, {})), bench::MakeOf(1));
    const auto before = reader->requestsSent();
    QString expected = bench::MakeOf(1);
    struct stat info {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    if (change == QStringLiteral("content")) {
        QFile::remove(path);
        QVERIFY(QFile::copy(m_photos[2], path));
        expected = bench::MakeOf(2);
    } else if (change == QStringLiteral("mtime")) {
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    } else {
        // Same size: the file with the same Make length and a copied time.
        const QString other = folder.filePath(QStringLiteral("q.jpg"));
        QVERIFY(QFile::copy(m_photos[3], other));
        QCOMPARE(QFileInfo(other).size(), QFileInfo(path).size());
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
        QCOMPARE(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        expected = bench::MakeOf(3);
    }
    QCOMPARE(makeOf(reader->readTagDump(path, {})), expected);
    QCOMPARE(reader->requestsSent(), before + 1);
}

void ReaderTest::childKilledMidRun()
{
    auto reader = makeReader({2, 4, 100});
    reader->prefetch(m_photos);
    QCOMPARE(makeOf(reader->readTagDump(m_photos[0], {})), bench::MakeOf(0));
    const QList<qint64> first = reader->childProcessIds();
    QVERIFY(!first.isEmpty());
    for (qint64 pid : first)
        ::kill(pid_t(pid), SIGKILL);
    int missing = 0;
    for (int i = 1; i < m_photos.size(); ++i) {
        const std::optional<QString> dump = reader->readTagDump(m_photos[i], {});
        if (!dump) {
            ++missing;
            continue;
        }
        QCOMPARE(makeOf(dump), bench::MakeOf(i)); // never another file's listing
    }
    // Only the file each child was working on is lost; the rest went to new children.
    QVERIFY2(missing <= first.size(), qPrintable(QString::number(missing)));
    const QList<qint64> fresh = reader->childProcessIds();
    QVERIFY(!fresh.isEmpty());
    for (qint64 pid : fresh)
        QVERIFY(!first.contains(pid));
}

void ReaderTest::killedWhileWaitingEndsTheWait()
{
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), hangingProgram());
    auto reader = makeReader();
    QTimer killer;
    QObject::connect(&killer, &QTimer::timeout, &killer, [&] {
        for (qint64 pid : reader->childProcessIds())
            ::kill(pid_t(pid), SIGKILL);
    });
    killer.start(200);
    QCOMPARE(reader->readTagDump(m_photos[0], {}), std::nullopt);
    // The next request starts a fresh child, which answers again.
    killer.stop();
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), m_exiftool);
    QFile::remove(ExifToolCopyPath(m_fake.folders));
    QCOMPARE(makeOf(reader->readTagDump(m_photos[2], {})), bench::MakeOf(2));
}

void ReaderTest::waitShowsProgressAndRestoresText()
{
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), hangingProgram());
    auto reader = makeReader({1, 8, 2}); // 2 ms ticks
    ProgressState bar;
    bar.setText(QStringLiteral("Processing: a.jpg"));
    QStringList texts;
    QObject::connect(&bar, &ProgressState::textChanged, &bar, [&](const QString &text) {
        texts << text;
        if (text.endsWith(QStringLiteral("Please wait.. 10")))
            reader->cancel();
    });
    QCOMPARE(reader->readTagDump(m_photos[0], {&bar, bar.text(), 0, 1}), std::nullopt);
    QCOMPARE(texts.first(), QStringLiteral("Processing: a.jpg, Please wait.. 0"));
    QCOMPARE(texts.at(10), QStringLiteral("Processing: a.jpg, Please wait.. 10"));
    QCOMPARE(bar.text(), QStringLiteral("Processing: a.jpg"));
}

void ReaderTest::cancelEndsWaitAndStopsChild()
{
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), hangingProgram());
    auto reader = makeReader();
    qint64 pid = 0;
    QTimer::singleShot(300, [&] {
        pid = reader->childProcessIds().value(0);
        reader->cancel();
    });
    QCOMPARE(reader->readTagDump(m_photos[0], {}), std::nullopt);
    QVERIFY(pid > 0);
    QTRY_VERIFY(!processAlive(pid));
}

void ReaderTest::destructorStopsChildren()
{
    auto reader = makeReader();
    reader->prefetch(m_photos);
    QVERIFY(reader->readTagDump(m_photos[0], {}));
    for (int i = 0; i < m_photos.size(); ++i)
        QVERIFY(reader->readTagDump(m_photos[i], {}));
    const QList<qint64> pids = reader->childProcessIds();
    QVERIFY(!pids.isEmpty());
    reader.reset();
    for (qint64 pid : pids)
        QVERIFY(!processAlive(pid));
}

void ReaderTest::missingCopyIsWrittenAgain()
{
    auto reader = makeReader();
    QVERIFY(reader->readTagDump(m_photos[0], {}));
    const QString copy = ExifToolCopyPath(m_fake.folders);
    QVERIFY(IsExistingFile(copy));
    reader->cancel();
    QVERIFY(QFile::remove(copy));
    QCOMPARE(makeOf(reader->readTagDump(m_photos[4], {})), bench::MakeOf(4));
    QVERIFY(IsExistingFile(copy));
}

void ReaderTest::unsafeWorkingFolderIsRefused()
{
    const QString working = EnsureWorkingFolder(m_fake.folders);
    QVERIFY(QFile::setPermissions(working, QFileDevice::Permissions(0x7777)));
    ::chmod(QFile::encodeName(working).constData(), 0777);
    auto reader = makeReader();
    QVERIFY_THROWS_EXCEPTION(VelmoraError, reader->readTagDump(m_photos[0], {}));
    QVERIFY(reader->childProcessIds().isEmpty());
    ::chmod(QFile::encodeName(working).constData(), 0700);
}

void ReaderTest::noExifToolSaysHowToInstall()
{
    m_fake.folders.executables.clear();
    auto reader = makeReader();
    try {
        reader->readTagDump(m_photos[0], {});
        QFAIL("no error");
    } catch (const VelmoraError &error) {
        QVERIFY(
            error.description().contains(QStringLiteral("apt-get install libimage-exiftool-perl")));
    }
}

QTEST_MAIN(ReaderTest)
#include "tst_tags_reader.moc"

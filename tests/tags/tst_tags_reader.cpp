// The ExifTool reader against the installed ExifTool: TagDumps attributed to the
// right file, hostile names, the cache, a child killed mid-run, cancel, and the
// working folder checks; ExifTool that cannot run from the working folder (a
// noexec temporary folder, a standalone layout). A stand-in ExifTool of our own
// that hangs on chosen names makes the waits and the read timeout deterministic.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "support/FakeExifTool.h"
#include "support/RawNames.h"
#include "support/TaggedJpegs.h"
#include "platform/ErrorReport.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "platform/PlatformFiles.h"
#include "platform/ActionState.h"
#include "platform/fake/FakePlatform.h"
#include "support/TestMounts.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"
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

QString tagOf(const std::optional<QString> &tagDump, const QString &tag)
{
    if (!tagDump)
        return QStringLiteral("<none>");
    return FindTagValue(ParseTagDump(*tagDump, LinesWithoutColon::Ignore), tag)
        .value_or(QStringLiteral("<no %1>").arg(tag))
        .mid(1);
}

QString makeOf(const std::optional<QString> &tagDump)
{
    return tagOf(tagDump, QStringLiteral("Make"));
}

QString fileNameOf(const std::optional<QString> &tagDump)
{
    return tagOf(tagDump, QStringLiteral("File Name"));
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

QString withoutAccessTime(QString tagDump)
{
    QStringList lines = tagDump.split(QLatin1Char('\n'));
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
    void keptFilesAreLookedThroughAPartAtATime();
    void changedFileIsReadAgain_data();
    void changedFileIsReadAgain();
    void fingerprintOnlyWhereTheChangeTimeCannotTell_data();
    void fingerprintOnlyWhereTheChangeTimeCannotTell();
    void childKilledMidRun();
    void killedWhileWaitingEndsTheWait();
    void waitShowsProgressAndRestoresText();
    void cancelEndsWaitAndStopsChild();
    void destructorStopsChildren();
    void missingCopyIsWrittenAgain();
    void plantedWorkingFolderIsPassedBy_data();
    void plantedWorkingFolderIsPassedBy();
    void noExifToolSaysHowToInstall();
    void runsWhereTheCopyCannot_data();
    void runsWhereTheCopyCannot();
    void exifToolThatCannotRunRaisesOnce();
    void staleAnswerNeverReachesALaterRequest_data();
    void staleAnswerNeverReachesALaterRequest();
    void interpreterLine_data();
    void interpreterLine();
    void hungReadTimesOutAndTheRestGoOn();
    void readTimeoutSetting_data();
    void readTimeoutSetting();
    void oversizedListingIsCutOff_data();
    void oversizedListingIsCutOff();
    void hungReadEndsWithinTheLimit_data();
    void hungReadEndsWithinTheLimit();
    void deadCardCostsOneLimit();
    void deadCardLeavesTheDiskReadAhead();
    void releasedFilesAreDroppedAndBoundTheReadAhead();

private:
    std::unique_ptr<ExifToolReader> makeReader(ExifToolReaderOptions options = {});
    // Makes the stand-in ExifTool the one found on PATH.
    void useFake();
    QString fakePath(const QString &name) const { return m_data.filePath(name); }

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

void ReaderTest::useFake()
{
    const QString folder = m_data.filePath(QStringLiteral("fake"));
    QString fake = folder + QStringLiteral("/exiftool");
    if (!QFile::exists(fake)) {
        QDir().mkpath(folder);
        fake = test::WriteFakeExifTool(folder);
    }
    QVERIFY(!fake.isEmpty());
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), fake);
}

void ReaderTest::eachFileGetsItsOwnListing()
{
    // A small window makes both children work and answer out of list order.
    auto reader = makeReader({2, 3});
    reader->prefetch(m_photos);
    for (int i = 0; i < m_photos.size(); ++i)
        QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[i])), bench::MakeOf(i));
    QCOMPARE(reader->childProcessIds().size(), 2);
    // Exactly what ExifTool prints for that file alone.
    for (int i : {0, 13}) {
        const std::optional<QString> tagDump = AwaitTagDump(*reader, m_photos[i]);
        QVERIFY(tagDump);
        QCOMPARE(withoutAccessTime(*tagDump),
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
    // Names that are not valid UTF-8 reach ExifTool as their bytes.
    QTest::newRow("a Latin-1 byte") << DecodeFileName("caf\xe9.jpg") << false;
    QTest::newRow("bytes that encode a surrogate") << DecodeFileName("\xed\xb2\x80.jpg") << false;
    QTest::newRow("a byte that is not UTF-8 and a newline")
        << DecodeFileName("caf\xe9\nb.jpg") << false;
    QTest::newRow("bytes that are not UTF-8, relative") << DecodeFileName("\xff\xfe.jpg") << true;
}

void ReaderTest::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, relative);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    const int source = 5 + QTest::currentDataTag()[0] % 10;
    // Made and removed by its bytes, which Qt's own file classes do not keep.
    QCOMPARE(test::WriteRawFile(EncodeFileName(path),
                                test::ReadRawFile(QFile::encodeName(m_photos[source]))),
             0);
    const auto removeCopy = qScopeGuard([&] { ::unlink(EncodeFileName(path).constData()); });
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    auto reader = makeReader();
    const std::optional<QString> tagDump = AwaitTagDump(*reader, relative ? name : path);
    QDir::setCurrent(previous);
    QCOMPARE(makeOf(tagDump), bench::MakeOf(source));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("PWNED"))));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("PWNED.jpg"))));
    QCOMPARE(NamesInFolder(folder.path()).size(), 1);
}

void ReaderTest::noOutputReadsAsEmptyFile()
{
    auto reader = makeReader();
    QCOMPARE(AwaitTagDump(*reader, m_data.filePath(QStringLiteral("missing.jpg"))),
             std::optional<QString>(QStringLiteral("empty file")));
    // A line break together with "$" cannot reach ExifTool intact: no TagDump,
    // rather than the TagDump of some other name.
    QTemporaryDir folder;
    const QString odd = folder.filePath(QStringLiteral("a$\nb.jpg"));
    QVERIFY(QFile::copy(m_photos[0], odd));
    QCOMPARE(AwaitTagDump(*reader, odd), std::nullopt);
}

void ReaderTest::unchangedFileIsNotReadAgain()
{
    auto reader = makeReader();
    reader->prefetch(m_photos.mid(0, 6));
    for (int i = 0; i < 6; ++i)
        QVERIFY(AwaitTagDump(*reader, m_photos[i]));
    const auto sent = reader->requestsSent();
    QCOMPARE(sent, 6);
    reader->prefetch(m_photos.mid(0, 6));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[i])), bench::MakeOf(i));
    QCOMPARE(reader->requestsSent(), sent);
}

// A preview after the extraction hands over a list of files that are all kept:
// reading ahead looks at their stamps a part at a time and the rest from the
// event loop, so handing over a long list never holds the window still. A file
// not kept, at the end of the list, is still read ahead unasked.
void ReaderTest::keptFilesAreLookedThroughAPartAtATime()
{
    useFake();
    QTemporaryDir folder;
    QStringList kept;
    for (int i = 0; i < 300; ++i) {
        kept << folder.filePath(QStringLiteral("kept%1.jpg").arg(i));
        QVERIFY(test::WriteFile(kept.last(), QByteArray::number(i), false));
    }
    auto reader = makeReader();
    reader->prefetch(kept);
    for (const QString &path : std::as_const(kept))
        QVERIFY(AwaitTagDump(*reader, path));
    QCOMPARE(reader->requestsSent(), 300);

    const QString added = folder.filePath(QStringLiteral("added.jpg"));
    QVERIFY(test::WriteFile(added, "added", false));
    reader->prefetch(kept + QStringList{added});
    QCOMPARE(reader->requestsSent(), 300); // not yet looked at
    QTRY_COMPARE(reader->requestsSent(), 301);
}

void ReaderTest::changedFileIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("content and size") << QStringLiteral("content");
    QTest::newRow("only the modification time") << QStringLiteral("mtime");
    QTest::newRow("another file moved in, same size and time") << QStringLiteral("inode");
    QTest::newRow("dates shifted in place, modification time kept") << QStringLiteral("dates");
    // Through FUSE, exFAT reports the modification time as the change time and
    // keeps the inode of a file edited in place: only the content tells.
    QTest::newRow("exFAT: dates shifted in place, modification time kept")
        << QStringLiteral("exfat dates");
    // The files share their first and last 64 KB, so only the inode tells them
    // apart there.
    QTest::newRow("exFAT: another file moved in, same size, time and ends")
        << QStringLiteral("exfat inode");
}

namespace
{

// `source` with 64 KB of the same bytes before its own segments (a comment) and
// after its end, so that JPEGs made this way differ only in between.
QByteArray withSameEnds(const QString &source)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray jpeg = file.readAll();
    QByteArray comment("\xff\xfe\xff\xff");
    comment += QByteArray(0xffff - 2, 'c');
    return jpeg.left(2) + comment + jpeg.mid(2) + QByteArray(70000, 't');
}

} // namespace

void ReaderTest::changedFileIsReadAgain()
{
    QFETCH(QString, change);
    std::unique_ptr<test::TestMount> exfat;
    if (change.startsWith(QStringLiteral("exfat "))) {
        change = change.mid(6);
        exfat = test::TestMount::exfat();
        if (!exfat->ok())
            QSKIP(qPrintable(exfat->skipReason()));
    }
    QTemporaryDir scratch;
    const QDir folder(exfat ? exfat->path() : scratch.path());
    const QString path = folder.filePath(QStringLiteral("p.jpg"));
    const QByteArray native = QFile::encodeName(path);
    const bool sameEnds = exfat && change == QStringLiteral("inode");
    if (sameEnds)
        QVERIFY(test::WriteFile(path, withSameEnds(m_photos[1]), false));
    else
        QVERIFY(QFile::copy(m_photos[1], path));
    struct stat info {
    };
    QCOMPARE(::stat(native.constData(), &info), 0);
    // A modification time of whole seconds survives a writer that puts it back.
    struct timespec whole[2] = {info.st_atim, info.st_mtim};
    whole[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, native.constData(), whole, 0), 0);
    QCOMPARE(::stat(native.constData(), &info), 0);
    auto reader = makeReader();
    QString tag = QStringLiteral("Make");
    QCOMPARE(makeOf(AwaitTagDump(*reader, path)), bench::MakeOf(1));
    const auto before = reader->requestsSent();
    QString expected = bench::MakeOf(1);
    if (change == QStringLiteral("dates")) {
        tag = QStringLiteral("Date/Time Original");
        QCOMPARE(tagOf(AwaitTagDump(*reader, path), tag), QStringLiteral("2021:08:02 10:00:01"));
        QProcess exiftool;
        exiftool.start(m_exiftool, {QStringLiteral("-q"), QStringLiteral("-P"),
                                    QStringLiteral("-overwrite_original_in_place"),
                                    QStringLiteral("-AllDates+=1"), path});
        QVERIFY(exiftool.waitForFinished(60000));
        QCOMPARE(exiftool.exitCode(), 0);
        struct stat after {
        };
        QCOMPARE(::stat(native.constData(), &after), 0);
        // Everything but the change time is as it was.
        QCOMPARE(after.st_size, info.st_size);
        QCOMPARE(after.st_mtim.tv_sec, info.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, info.st_mtim.tv_nsec);
        QCOMPARE(after.st_ino, info.st_ino);
        QCOMPARE(after.st_dev, info.st_dev);
        expected = QStringLiteral("2021:08:02 11:00:01");
    } else if (change == QStringLiteral("content")) {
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
        if (sameEnds)
            QVERIFY(test::WriteFile(other, withSameEnds(m_photos[3]), false));
        else
            QVERIFY(QFile::copy(m_photos[3], other));
        QCOMPARE(QFileInfo(other).size(), QFileInfo(path).size());
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
        QCOMPARE(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        expected = bench::MakeOf(3);
    }
    QCOMPARE(tagOf(AwaitTagDump(*reader, path), tag), expected);
    QCOMPARE(reader->requestsSent(), before + 1);
}

void ReaderTest::fingerprintOnlyWhereTheChangeTimeCannotTell_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<qint64>("editAt"); // the byte changed in place; -1: none
    QTest::newRow("tmpfs keeps a change time: no fingerprint, no read")
        << QStringLiteral("tmpfs") << qint64(-1);
    QTest::newRow("exFAT: a byte in the first 64 KB") << QStringLiteral("exfat") << qint64(10);
    QTest::newRow("exFAT: a byte in the last 64 KB") << QStringLiteral("exfat") << qint64(299990);
}

// Stamps pay for reading the file only where the change time cannot tell an
// edit in place, and there the fingerprint covers both ends of the file.
void ReaderTest::fingerprintOnlyWhereTheChangeTimeCannotTell()
{
    QFETCH(QString, fileSystem);
    QFETCH(qint64, editAt);
    const std::unique_ptr<test::TestMount> mount =
        fileSystem == QStringLiteral("tmpfs") ? test::TestMount::tmpfs(QStringLiteral("size=4m"))
                                              : test::TestMount::exfat();
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    const QString path = mount->path() + QStringLiteral("/f.bin");
    QByteArray bytes(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    QVERIFY(test::WriteFile(path, bytes, false));
    const std::optional<FileStamp> before = ReadFileStamp(path);
    QVERIFY(before);
    if (editAt < 0) {
        QCOMPARE(before->ctimeNs, before->mtimeNs); // a file written once
        QCOMPARE(before->fingerprint, std::uint64_t(0));
        return;
    }
    QVERIFY(before->fingerprint != 0);
    QCOMPARE(ReadFileStamp(path), before); // the same bytes, the same stamp
    struct stat info {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(editAt));
        QCOMPARE(file.write("!", 1), qint64(1));
    }
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const std::optional<FileStamp> after = ReadFileStamp(path);
    QVERIFY(after);
    FileStamp sameButFingerprint = *after;
    sameButFingerprint.fingerprint = before->fingerprint;
    QCOMPARE(sameButFingerprint, *before); // nothing else tells
    QVERIFY(after->fingerprint != before->fingerprint);
}

void ReaderTest::childKilledMidRun()
{
    auto reader = makeReader({2, 4});
    reader->prefetch(m_photos);
    QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[0])), bench::MakeOf(0));
    const QList<qint64> first = reader->childProcessIds();
    QVERIFY(!first.isEmpty());
    for (qint64 pid : first)
        ::kill(pid_t(pid), SIGKILL);
    int missing = 0;
    for (int i = 1; i < m_photos.size(); ++i) {
        const std::optional<QString> tagDump = AwaitTagDump(*reader, m_photos[i]);
        if (!tagDump) {
            ++missing;
            continue;
        }
        QCOMPARE(makeOf(tagDump), bench::MakeOf(i)); // never another file's TagDump
    }
    // Only the file each child was working on is lost; the rest went to new children.
    QVERIFY2(missing <= first.size(), qPrintable(QString::number(missing)));
    // The killed children may have answered every prefetched file before they
    // died (tiny files, answers still in the pipe); a file asked for only now
    // needs a child in any case.
    QTemporaryDir folder;
    const QString late = folder.filePath(QStringLiteral("late.jpg"));
    QVERIFY(QFile::copy(m_photos[1], late));
    QCOMPARE(makeOf(AwaitTagDump(*reader, late)), bench::MakeOf(1));
    const QList<qint64> fresh = reader->childProcessIds();
    QVERIFY(!fresh.isEmpty());
    for (qint64 pid : fresh)
        QVERIFY(!first.contains(pid));
}

void ReaderTest::killedWhileWaitingEndsTheWait()
{
    useFake();
    auto reader = makeReader();
    QTimer killer;
    QObject::connect(&killer, &QTimer::timeout, &killer, [&] {
        for (qint64 pid : reader->childProcessIds())
            ::kill(pid_t(pid), SIGKILL);
    });
    killer.start(200);
    QCOMPARE(AwaitTagDump(*reader, fakePath(QStringLiteral("hang.jpg"))), std::nullopt);
    // The next request starts a fresh child, which answers again.
    killer.stop();
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), m_exiftool);
    QFile::remove(ExifToolCopyPath(m_fake.folders));
    QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[2])), bench::MakeOf(2));
}

void ReaderTest::waitShowsProgressAndRestoresText()
{
    useFake();
    auto reader = makeReader({1, 8});
    ProgressState bar;
    bar.setText(QStringLiteral("Processing: a.jpg"));
    QStringList texts;
    QObject::connect(&bar, &ProgressState::textChanged, &bar, [&](const QString &text) {
        texts << text;
        if (text.endsWith(QStringLiteral("Please wait.. 10")))
            reader->cancel();
    });
    QCOMPARE(AwaitTagDump(*reader, fakePath(QStringLiteral("hang.jpg")),
                          {&bar, bar.text(), 0, 1, 2}), // 2 ms ticks
             std::nullopt);
    QCOMPARE(texts.first(), QStringLiteral("Processing: a.jpg, Please wait.. 0"));
    QCOMPARE(texts.at(10), QStringLiteral("Processing: a.jpg, Please wait.. 10"));
    QCOMPARE(bar.text(), QStringLiteral("Processing: a.jpg"));
}

void ReaderTest::cancelEndsWaitAndStopsChild()
{
    useFake();
    auto reader = makeReader();
    qint64 pid = 0;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(300, [&] {
        pid = reader->childProcessIds().value(0);
        sinceCancel.start();
        reader->cancel();
    });
    QCOMPARE(AwaitTagDump(*reader, fakePath(QStringLiteral("hang.jpg"))), std::nullopt);
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 200, qPrintable(QString::number(sinceCancel.elapsed())));
    QVERIFY(pid > 0);
    // The hung child is killed, not asked to stop and waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 500);
    // The next read works, on a fresh child.
    QCOMPARE(fileNameOf(AwaitTagDump(*reader, fakePath(QStringLiteral("after.jpg")))),
             QStringLiteral("after.jpg"));
    QCOMPARE(reader->childProcessIds().size(), 1);
    QVERIFY(!reader->childProcessIds().contains(pid));
}

void ReaderTest::destructorStopsChildren()
{
    auto reader = makeReader();
    reader->prefetch(m_photos);
    QVERIFY(AwaitTagDump(*reader, m_photos[0]));
    for (int i = 0; i < m_photos.size(); ++i)
        QVERIFY(AwaitTagDump(*reader, m_photos[i]));
    const QList<qint64> pids = reader->childProcessIds();
    QVERIFY(!pids.isEmpty());
    reader.reset();
    for (qint64 pid : pids)
        QVERIFY(!processAlive(pid));
}

void ReaderTest::missingCopyIsWrittenAgain()
{
    auto reader = makeReader();
    QVERIFY(AwaitTagDump(*reader, m_photos[0]));
    const QString copy = ExifToolCopyPath(m_fake.folders);
    QVERIFY(IsExistingFile(copy));
    reader->cancel();
    QVERIFY(QFile::remove(copy));
    QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[4])), bench::MakeOf(4));
    QVERIFY(IsExistingFile(copy));
}

void ReaderTest::plantedWorkingFolderIsPassedBy_data()
{
    QTest::addColumn<bool>("foreign"); // else an own folder that others may write
    QTest::newRow("a folder of another user") << true;
    QTest::newRow("an own folder that others may write") << false;
}

void ReaderTest::plantedWorkingFolderIsPassedBy()
{
    // The working folder's name is taken, with an "exiftool" of someone else's in
    // it: ExifTool runs from a private folder of its own, and the planted program
    // never runs.
    QFETCH(bool, foreign);
    if (foreign && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    const QString usual =
        m_temp->path() + QStringLiteral("/velmora-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(usual);
    QVERIFY(::mkdir(native.constData(), 0755) == 0);
    const QString marker = m_temp->filePath(QStringLiteral("planted-program-ran"));
    const QString planted = usual + QStringLiteral("/exiftool");
    const QByteArray script = "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexec '" +
                              QFile::encodeName(m_exiftool) + "' \"$@\"\n";
    {
        QFile file(planted);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
    }
    QVERIFY(::chmod(QFile::encodeName(planted).constData(), 0755) == 0);
    if (foreign) {
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    } else {
        QVERIFY(::chmod(native.constData(), 0777) == 0);
    }

    auto reader = makeReader();
    QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[0])), bench::MakeOf(0));
    QVERIFY2(!PathExists(marker), "the planted program ran");
    QCOMPARE(reader->launchKind(), ExifToolLaunch::Kind::Copy);
    const QString copy = ExifToolCopyPath(m_fake.folders);
    QVERIFY(copy != planted);
    QVERIFY(IsExistingFile(copy));
    QCOMPARE(QDir(usual).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("exiftool")});
    {
        QFile file(planted);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), script);
    }
    reader.reset();
    QVERIFY(DeleteFromWorkingFolder(m_fake.folders, QStringLiteral("exiftool"), m_fake.events));
    QVERIFY(!PathExists(copy));
    QVERIFY(IsExistingFile(planted));
}

void ReaderTest::noExifToolSaysHowToInstall()
{
    m_fake.folders.executables.clear();
    auto reader = makeReader();
    try {
        AwaitTagDump(*reader, m_photos[0]);
        QFAIL("no error");
    } catch (const VelmoraError &error) {
        QVERIFY(
            error.description().contains(QStringLiteral("apt-get install libimage-exiftool-perl")));
    }
}

void ReaderTest::runsWhereTheCopyCannot_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<ExifToolLaunch::Kind>("way");
    QTest::newRow("installed ExifTool, noexec temporary folder")
        << QStringLiteral("noexec temp") << ExifToolLaunch::Kind::InPlace;
    QTest::newRow("standalone layout found through a link on PATH")
        << QStringLiteral("standalone") << ExifToolLaunch::Kind::InPlace;
    QTest::newRow("standalone layout on a noexec file system")
        << QStringLiteral("standalone on noexec") << ExifToolLaunch::Kind::Interpreter;
}

void ReaderTest::runsWhereTheCopyCannot()
{
    QFETCH(QString, setup);
    QFETCH(ExifToolLaunch::Kind, way);
    std::unique_ptr<test::TestMount> noexec;
    if (setup != QStringLiteral("standalone")) {
        noexec = test::TestMount::tmpfs(QStringLiteral("noexec"));
        if (!noexec->ok())
            QSKIP(qPrintable(noexec->skipReason()));
    }
    QTemporaryDir layout;
    if (setup == QStringLiteral("noexec temp"))
        m_fake.folders.env.insert(QStringLiteral("TEMP"), noexec->path());
    else
        m_fake.folders.executables.insert(
            QStringLiteral("exiftool"),
            test::WriteStandaloneFake(setup == QStringLiteral("standalone") ? layout.path()
                                                                            : noexec->path()));

    auto reader = makeReader();
    reader->prefetch(m_photos.mid(0, 4));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(fileNameOf(AwaitTagDump(*reader, m_photos[i])), QFileInfo(m_photos[i]).fileName());
    QCOMPARE(reader->launchKind(), way);
    // The way that worked is kept for fresh children.
    reader->cancel();
    QCOMPARE(fileNameOf(AwaitTagDump(*reader, m_photos[4])), QFileInfo(m_photos[4]).fileName());
    QCOMPARE(reader->launchKind(), way);
}

void ReaderTest::exifToolThatCannotRunRaisesOnce()
{
    QTemporaryDir layout;
    const QString found = test::WriteStandaloneFake(layout.path(), /*withLib=*/false);
    QVERIFY(!found.isEmpty());
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), found);
    auto reader = makeReader();
    // What the reader tells, in order: one "unusable", then the file asked for
    // fails with the same text; the files read ahead get nothing of their own.
    QStringList told;
    connect(reader.get(), &ITagDumpReader::unusable, this,
            [&](const QString &report) { told << QStringLiteral("unusable ") + report; });
    connect(reader.get(), &ITagDumpReader::failed, this,
            [&](const QString &path, const QString &reason) {
                told << QStringLiteral("failed %1 %2").arg(path, reason);
            });
    connect(reader.get(), &ITagDumpReader::tagDumpReady, this,
            [&](const QString &path) { told << QStringLiteral("ready ") + path; });
    reader->prefetch(m_photos.mid(0, 3));
    for (int attempt = 0; attempt < 2; ++attempt) { // the next action looks again
        told.clear();
        try {
            AwaitTagDump(*reader, m_photos[0]);
            QFAIL("no error");
        } catch (const VelmoraError &error) {
            QCOMPARE(told,
                     (QStringList{
                         QStringLiteral("unusable ") + error.description(),
                         QStringLiteral("failed %1 %2").arg(m_photos[0], error.description())}));
            const QString text = error.description();
            QVERIFY2(text.startsWith(QStringLiteral("ExifTool was found at ") + found +
                                     QStringLiteral(" but cannot be run")),
                     qPrintable(text));
            for (const char *way :
                 {"from the working folder", "in place", "through its interpreter (/usr/bin/perl)"})
                QVERIFY2(text.contains(QLatin1String(way)), way);
        }
        QVERIFY(reader->childProcessIds().isEmpty());
    }
}

void ReaderTest::staleAnswerNeverReachesALaterRequest_data()
{
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("asked again after a cancel") << true;
    QTest::newRow("asked again after the file changed") << false;
}

void ReaderTest::staleAnswerNeverReachesALaterRequest()
{
    // The file is asked for, then (after a cancel, or at once) its content
    // changes and it is asked for again: only the new content is answered, and
    // only once, however the first request ends. The stand-in reads an "early"
    // file as its request arrives and answers once it has changed, so the first
    // request's answer is really of the old content.
    QFETCH(bool, cancelFirst);
    useFake();
    const QString path = m_temp->filePath(QStringLiteral("edited-early.jpg"));
    QVERIFY(test::WriteFile(path, bench::MakeOf(1).toUtf8() + '\n', false));
    auto reader = makeReader({1, 8});
    QStringList told;
    connect(reader.get(), &ITagDumpReader::tagDumpReady, this,
            [&](const QString &answered, const QString &tagDump) {
                told << QStringLiteral("ready %1 %2").arg(answered, makeOf(tagDump));
            });
    connect(reader.get(), &ITagDumpReader::failed, this,
            [&](const QString &answered) { told << QStringLiteral("failed ") + answered; });

    reader->request(path);
    // ExifTool has read the old content.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + QStringLiteral(".read")), 10000);
    QCOMPARE(told, QStringList());
    if (cancelFirst) {
        reader->cancel();
        QCOMPARE(told, QStringList{QStringLiteral("failed ") + path}); // at once
    }
    QVERIFY(QFile::remove(path));
    QVERIFY(test::WriteFile(path, bench::MakeOf(2).toUtf8() + '\n', false));
    reader->request(path);
    const QString fresh = QStringLiteral("ready %1 %2").arg(path, bench::MakeOf(2));
    QTRY_VERIFY2_WITH_TIMEOUT(told.contains(fresh), qPrintable(told.join(QStringLiteral("; "))),
                              20000);
    // Whatever the first request still had under way has had time to arrive.
    QTest::qWait(500);
    QCOMPARE(told.count(fresh), 1);
    QCOMPARE(told.filter(QStringLiteral("ready ")).size(), 1);
}

void ReaderTest::interpreterLine_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QStringList>("expected"); // empty: none
    QTest::newRow("program") << QByteArray("#!/usr/bin/perl\nuse strict;")
                             << QStringList{QStringLiteral("/usr/bin/perl")};
    QTest::newRow("program and argument")
        << QByteArray("#!/usr/bin/perl -w\n")
        << QStringList{QStringLiteral("/usr/bin/perl"), QStringLiteral("-w")};
    QTest::newRow("blanks around, the rest is one argument")
        << QByteArray("#! \t/usr/bin/env  perl -x \t\n")
        << QStringList{QStringLiteral("/usr/bin/env"), QStringLiteral("perl -x")};
    QTest::newRow("CR LF line end")
        << QByteArray("#!/usr/bin/perl\r\n") << QStringList{QStringLiteral("/usr/bin/perl")};
    QTest::newRow("no line end within the bytes read")
        << QByteArray("#!/usr/bin/pe") << QStringList{};
    QTest::newRow("empty line") << QByteArray("#!  \n") << QStringList{};
    QTest::newRow("a compiled program") << QByteArray("\x7f"
                                                      "ELF\x02\x01\n")
                                        << QStringList{};
}

void ReaderTest::interpreterLine()
{
    QFETCH(QByteArray, head);
    QFETCH(QStringList, expected);
    const std::optional<QStringList> line = InterpreterLine(head);
    QCOMPARE(line.value_or(QStringList{}), expected);
}

void ReaderTest::hungReadTimesOutAndTheRestGoOn()
{
    useFake();
    // One child, so the files behind the hung one wait on it; each slow file
    // takes 0.6 s, so two in a row pass a 1 s timeout only when it counts from
    // the moment a file becomes the oldest unanswered one.
    auto reader = makeReader({1, 8, 1000});
    const QStringList names{QStringLiteral("slow-1.jpg"), QStringLiteral("slow-2.jpg"),
                            QStringLiteral("hang.jpg"), QStringLiteral("slow-3.jpg"),
                            QStringLiteral("e.jpg")};
    QStringList paths;
    for (const QString &name : names)
        paths << fakePath(name);
    QTimer safety; // without a timeout the hung read would wait for ever
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &safety, [&] { reader->cancel(); });
    safety.start(20000);
    QElapsedTimer timer;
    timer.start();
    reader->prefetch(paths);
    qint64 hungPid = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (i == 2)
            hungPid = reader->childProcessIds().value(0);
        const std::optional<QString> tagDump = AwaitTagDump(*reader, paths[i]);
        QCOMPARE(fileNameOf(tagDump), i == 2 ? QStringLiteral("<none>") : names[i]);
    }
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(hungPid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(hungPid), 1000);
    QVERIFY(!reader->childProcessIds().contains(hungPid));
}

void ReaderTest::readTimeoutSetting_data()
{
    QTest::addColumn<std::optional<QString>>("stored"); // nullopt: no such key
    QTest::addColumn<bool>("storeRefuses");
    QTest::addColumn<int>("seconds");
    using Text = std::optional<QString>;
    QTest::newRow("missing") << Text() << false << 60;
    QTest::newRow("empty") << Text(QString()) << false << 60;
    QTest::newRow("not a number") << Text(QStringLiteral("soon")) << false << 60;
    QTest::newRow("not a whole number") << Text(QStringLiteral("1.5")) << false << 60;
    QTest::newRow("zero") << Text(QStringLiteral("0")) << false << 60;
    QTest::newRow("negative") << Text(QStringLiteral("-5")) << false << 60;
    QTest::newRow("one") << Text(QStringLiteral("1")) << false << 1;
    QTest::newRow("blanks around") << Text(QStringLiteral(" 90 ")) << false << 90;
    QTest::newRow("more than a timer counts")
        << Text(QStringLiteral("99999999")) << false << 2147483;
    QTest::newRow("store refuses") << Text(QStringLiteral("5")) << true << 60;
}

void ReaderTest::readTimeoutSetting()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, storeRefuses);
    QFETCH(int, seconds);
    fake::FakeSettingsStore settings;
    if (stored)
        settings.values.insert(QStringLiteral("ReadTimeoutSeconds"), *stored);
    settings.failReads = storeRefuses;
    QCOMPARE(ReadTimeoutSeconds(settings), seconds);
}

namespace
{

// A PNG whose compressed text chunk ("Comment") inflates to `textBytes`.
QByteArray pngWithBigText(qsizetype textBytes)
{
    auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out(4, Qt::Uninitialized);
        qToBigEndian(std::uint32_t(data.size()), out.data());
        const QByteArray body = type + data;
        QByteArray crc(4, Qt::Uninitialized);
        qToBigEndian(std::uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()),
                                           uInt(body.size()))),
                     crc.data());
        return out + body + crc;
    };
    auto deflated = [](const QByteArray &data) {
        uLongf size = ::compressBound(uLong(data.size()));
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        if (::compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                        reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                        9) != Z_OK)
            return QByteArray();
        out.truncate(qsizetype(size));
        return out;
    };
    QByteArray header(13, '\0'); // 1 x 1, 8-bit grey
    header[3] = 1;
    header[7] = 1;
    header[8] = 8;
    QByteArray text;
    text.reserve(textBytes);
    while (text.size() < textBytes)
        text += "velmora ";
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("zTXt", QByteArray("Comment\0\0", 9) + deflated(text)) +
           chunk("IDAT", deflated(QByteArray(2, '\0'))) + chunk("IEND", {});
}

// A field of /proc/self/status, in kB; -1 when there is none.
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

void ReaderTest::oversizedListingIsCutOff_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("a stand-in that prints 256 MB for one file") << QStringLiteral("fake");
    QTest::newRow("a 49 kB PNG whose text inflates to 32 MB") << QStringLiteral("png");
}

// A file whose TagDump is larger than a TagDump may be gets none, with the
// reason; memory stays far below the TagDump's size, and the same ExifTool
// reads the next files as usual.
void ReaderTest::oversizedListingIsCutOff()
{
    QFETCH(QString, source);
    QTemporaryDir folder;
    QString big;
    QStringList next;
    QStringList expected; // the File Name, or the Make, of each next file
    if (source == QStringLiteral("fake")) {
        useFake();
        big = fakePath(QStringLiteral("huge.jpg"));
        next = QStringList{fakePath(QStringLiteral("a.jpg")), fakePath(QStringLiteral("b.jpg"))};
        expected = QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
    } else {
        big = folder.filePath(QStringLiteral("big.png"));
        const QByteArray png = pngWithBigText(32 * 1024 * 1024);
        QVERIFY(png.size() < 100000);
        QVERIFY(test::WriteFile(big, png, false));
        next = m_photos.mid(0, 2);
        expected = QStringList{bench::MakeOf(0), bench::MakeOf(1)};
    }
    auto reader = makeReader({1, 8});
    QStringList reasons;
    connect(reader.get(), &ITagDumpReader::failed, this,
            [&](const QString &path, const QString &reason) { reasons << path + ": " + reason; });
    // The peak of memory is counted from here (Linux resets it on "5").
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(clear.open(QIODevice::WriteOnly));
        QCOMPARE(clear.write("5"), 1);
    }
    const qint64 before = statusKb("VmRSS");
    QVERIFY(before > 0);
    reader->prefetch(QStringList{big} + next);
    QCOMPARE(AwaitTagDump(*reader, big), std::nullopt);
    const qint64 peak = statusKb("VmHWM");
    QCOMPARE(reasons,
             QStringList{big + QStringLiteral(": its metadata listing is larger than 16 MB")});
#if !defined(__SANITIZE_ADDRESS__) // its quarantine keeps what was freed
    // A few times the cap at most (the TagDump's own bytes grow by copies).
    QVERIFY2(peak - before < 6 * kMaxTagDumpBytes / 1024,
             qPrintable(QStringLiteral("%1 kB more at the peak").arg(peak - before)));
#else
    Q_UNUSED(peak);
#endif
    const QList<qint64> children = reader->childProcessIds();
    QCOMPARE(children.size(), 1);
    for (int i = 0; i < next.size(); ++i) {
        const std::optional<QString> tagDump = AwaitTagDump(*reader, next[i]);
        QCOMPARE(source == QStringLiteral("fake") ? fileNameOf(tagDump) : makeOf(tagDump),
                 expected[i]);
    }
    QCOMPARE(reader->childProcessIds(), children);
    QCOMPARE(reasons.size(), 1);
}

void ReaderTest::hungReadEndsWithinTheLimit_data()
{
    QTest::addColumn<bool>("sendBehind");
    QTest::newRow("alone") << false;
    QTest::newRow("another file sent to its child while it waits") << true;
}

void ReaderTest::hungReadEndsWithinTheLimit()
{
    // A file that gets no answer fails once it has been the oldest unanswered
    // one on its child for the time limit: not before, and not long after, also
    // when more files are sent to that child meanwhile.
    QFETCH(bool, sendBehind);
    useFake();
    const int limitMs = 2000;
    auto reader = makeReader({1, 8, limitMs});
    // The child runs already: the hung file's clock starts as it is sent.
    QCOMPARE(fileNameOf(AwaitTagDump(*reader, fakePath(QStringLiteral("before.jpg")))),
             QStringLiteral("before.jpg"));
    bool sentBehind = false;
    QTimer behind;
    behind.setSingleShot(true);
    QObject::connect(&behind, &QTimer::timeout, &behind, [&] {
        reader->request(fakePath(QStringLiteral("behind.jpg")));
        sentBehind = true;
    });
    if (sendBehind)
        behind.start(limitMs * 7 / 10);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(AwaitTagDump(*reader, fakePath(QStringLiteral("hang.jpg"))), std::nullopt);
    const qint64 waited = timer.elapsed();
    QCOMPARE(sentBehind, sendBehind);
    QVERIFY2(waited >= limitMs && waited < limitMs * 3 / 2, qPrintable(QString::number(waited)));
}

namespace
{

// A list of photos with every other one, from the first, on a memory card
// whose file system can be made to stop answering (its FUSE daemon stopped),
// the others on the disk.
struct CardBetweenDisk {
    std::unique_ptr<test::TestMount> card = test::TestMount::exfat(16);
    QStringList paths;
    QList<bool> onCard;

    // Why the card cannot be used here, or "".
    QString skipReason() const
    {
        if (!card->ok())
            return card->skipReason();
        if (::geteuid() != 0 || card->daemonPid() <= 0)
            return QStringLiteral("stopping the card's FUSE daemon needs root");
        return QString();
    }
    // Lists `photos`, copying every other one onto the card; false when a copy
    // failed.
    bool make(const QStringList &photos)
    {
        for (qsizetype i = 0; i < photos.size(); ++i) {
            const bool toCard = i % 2 == 0;
            QString path = photos[i];
            if (toCard) {
                path = card->path() + QStringLiteral("/%1.jpg").arg(i);
                if (!QFile::copy(photos[i], path))
                    return false;
            }
            paths << path;
            onCard << toCard;
        }
        return true;
    }
};

} // namespace

// Photos on a memory card whose file system stops answering (its FUSE daemon
// stopped) between photos on the disk: the first one's stamp waits for the read
// limit off the window's thread, the rest of the card gets no TagDump at once,
// and the disk's photos are read.
void ReaderTest::deadCardCostsOneLimit()
{
    CardBetweenDisk list;
    if (const QString reason = list.skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY(list.make(m_photos.mid(0, 6)));
    auto reader = makeReader({2, 8, 2000});
    QElapsedTimer timer;
    {
        const test::StoppedProcess stopped(list.card->daemonPid());
        timer.start();
        reader->prefetch(list.paths);
        for (int i = 0; i < list.paths.size(); ++i) {
            QCOMPARE(makeOf(AwaitTagDump(*reader, list.paths[i])),
                     list.onCard[i] ? QStringLiteral("<none>") : bench::MakeOf(i));
        }
    }
    // Three photos on the card would take three limits one by one.
    QVERIFY2(timer.elapsed() >= 2000 && timer.elapsed() < 5000,
             qPrintable(QString::number(timer.elapsed())));
    reader.reset();
}

// Reading ahead a list where photos on a card that stopped answering lie
// between photos on the disk: once the first look at the card has waited its
// moment, every photo on the disk is still read ahead, unasked, also the ones
// right before a photo on the card.
void ReaderTest::deadCardLeavesTheDiskReadAhead()
{
    CardBetweenDisk list;
    if (const QString reason = list.skipReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY(list.make(m_photos.mid(1, 6)));
    auto reader = makeReader({2, 8, 2000});
    QVERIFY(AwaitTagDump(*reader, m_photos[0])); // the children running
    QCOMPARE(reader->requestsSent(), 1);
    {
        const test::StoppedProcess stopped(list.card->daemonPid());
        reader->prefetch(list.paths);
        QTRY_COMPARE_WITH_TIMEOUT(reader->requestsSent(), 4, 3000);
        QTest::qWait(300);
        QCOMPARE(reader->requestsSent(), 4); // none of the card's
    }
    reader.reset();
}

QTEST_MAIN(ReaderTest)
// A job over very many files releases each file once planned: its TagDump is
// not kept in memory (no cache folder here), and reading ahead stays within a
// few files of the last one released instead of running through the list.
void ReaderTest::releasedFilesAreDroppedAndBoundTheReadAhead()
{
    useFake();
    QStringList paths;
    for (int i = 0; i < 400; ++i) {
        const QString path = m_temp->filePath(QStringLiteral("file-%1.jpg").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(i));
        paths << path;
    }
    auto reader = makeReader();
    reader->prefetch(paths);
    // Before the first release nothing bounds the read-ahead but the children's
    // windows (two children, 8 requests each, refilled as answers come).
    constexpr qsizetype kBeforeFirstRelease = 32;
    for (int i = 0; i < paths.size(); ++i) {
        QCOMPARE(fileNameOf(AwaitTagDump(*reader, paths[i])), QFileInfo(paths[i]).fileName());
        reader->release(paths[i]);
        if (i == 9) {
            QTest::qWait(1500); // time enough to read the whole list
            QVERIFY2(reader->requestsSent() <= 10 + kReleasedAhead + kBeforeFirstRelease,
                     QByteArray::number(qlonglong(reader->requestsSent())));
        }
    }
    QCOMPARE(reader->requestsSent(), paths.size());
    QCOMPARE(reader->cachedFiles(), 0);
}

#include "tst_tags_reader.moc"

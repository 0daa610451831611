// TagDumps kept between runs: the packing of TagDumps, the cache file (damage,
// the size cap), the cache folder's checks, and readers on the installed
// ExifTool: a second reader on unchanged files sends nothing, a changed file is
// read again, and a damaged or planted cache is not used.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "support/FakeExifTool.h"
#include "support/RawNames.h"
#include "support/TaggedJpegs.h"
#include "support/TestMounts.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpCache.h"
#include "tags/TagDumpCodec.h"
#include "tags/TagDumpStore.h"
#include "tags/TagDump.h"

using namespace velmora;

namespace
{

// A TagDump as ExifTool prints it, with values that differ per file.
QByteArray tagDump(int i)
{
    // Every dump has seven header lines and 40 numbered tag lines, and only the values taken from
    // i vary, so dumps look alike across files. For example, i = 3 gives File Size 1111 kB, Make
    // "Maker 3", Model 3 and date 2022:01:13 10:11:13.
    QByteArray text;
    text += "ExifTool Version Number         : 12.57\n";
    text += "File Name                       : photo-" + QByteArray::number(i) + ".jpg\n";
    text += "Directory                       : /home/someone/Pictures/2022\n";
    text += "File Size                       : " + QByteArray::number(1000 + i * 37) + " kB\n";
    text += "Make                            : Maker " + QByteArray::number(i % 5) + "\n";
    text += "Camera Model Name               : Model " + QByteArray::number(i % 17) + "\n";
    text += "Date/Time Original              : 2022:01:" + QByteArray::number(10 + i % 18) +
            " 10:11:" + QByteArray::number(10 + i % 50) + "\n";
    // Each tag line's number is right-justified to 20 characters and its value cycles through 0 to
    // 10. For example, i = 2 and k = 5 give value (14 + 5) % 11 = 8.
    for (int k = 0; k < 40; ++k)
        text += "Tag Number " + QByteArray::number(k).rightJustified(20, ' ') + " : value " +
                QByteArray::number((i * 7 + k) % 11) + "\n";
    return text;
}

// How many of files 0 to count - 1 a new start finds with their own TagDumps,
// the cache on disk as the run before left it.
template <typename PathOf, typename StampOf>
int foundAtNextStart(const QString &folder, int count, const PathOf &pathOf, const StampOf &stampOf)
{
    // A new TagDumpCache on the same folder acts as a new start. The shape set here matches the
    // one the writing tests give, so their saved entries can be found.
    TagDumpCache next(folder);
    next.setShape("ExifTool 1");
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += next.find(pathOf(i), stampOf(i)) == tagDump(i);
    return found;
}

// Every stamp field is derived from i, so entry i is found only by its own path and stamp. For
// example, i = 2 gives /pictures/photo-2.jpg with stamp {1002, 2002, 3002, 4002, 42}. The packed
// bytes depend on the given codec's dictionary at call time.
StoredTagDump stored(TagDumpCodec &codec, int i, std::int64_t usedSeconds)
{
    StoredTagDump entry;
    entry.path = "/pictures/photo-" + QByteArray::number(i) + ".jpg";
    entry.stamp = FileStamp{1000 + i, 2000 + i, 3000 + i, std::uint64_t(4000 + i), 42};
    entry.usedSeconds = usedSeconds;
    entry.packed = codec.pack(tagDump(i));
    return entry;
}

QString makeOf(const std::optional<QString> &tagDump)
{
    if (!tagDump)
        return QStringLiteral("<none>");
    return FindTagValue(ParseTagDump(*tagDump, LinesWithoutColon::Ignore), QStringLiteral("Make"))
        .value_or(QStringLiteral("?<no Make>"))
        .mid(1);
}

} // namespace

// init rebuilds the platform environment with a fresh HOME for every test function and data row,
// so each one starts with an empty cache folder. The tests that need the real ExifTool skip when
// it is not found.
class CacheTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase once, then init and cleanup around each test function. Each
    // *_data slot supplies rows, and the matching test runs once per row.
    void initTestCase();
    void init();
    void cleanup();

    void codecKeepsEveryListingExactly();
    void codecRefusesDamageAndForeignDictionaries();
    void damagedFileIsDroppedAndRebuilt_data();
    void damagedFileIsDroppedAndRebuilt();
    void capEvictsTheOldest();
    void savingAgainKeepsEveryEntry_data();
    void savingAgainKeepsEveryEntry();
    void savePassesOnTheFileOnDisk_data();
    void savePassesOnTheFileOnDisk();
    void nextRunReadsWithTheKeptDictionary();
    void writesAsideKeepEveryEntry();
    void releasedEntriesAreWrittenThenDropped();
    void fileReadAgainBeforeAWriteKeepsItsNewest();
    void slowWriteHoldsFewReleasedListings();
    void folderMustBePrivate_data();
    void folderMustBePrivate();

    // From here on the tests drive an ExifToolReader. All of them except
    // configurationChangeReadsAgain skip when ExifTool is not installed.
    void secondReaderSendsNothing();
    void changedFileIsReadAgain_data();
    void changedFileIsReadAgain();
    void namesThatDifferInAByteKeepTheirOwnListings();
    void anotherExifToolVersionReadsAgain();
    void anotherTimeZoneReadsAgain();
    void damagedCacheIsReadAgainThenRebuilt();
    void unusableCacheFileIsReadAgainThenRebuilt_data();
    void unusableCacheFileIsReadAgainThenRebuilt();
    void plantedFolderIsNotUsed_data();
    void plantedFolderIsNotUsed();
    void capDropsTheLeastRecentlyUsed_data();
    void capDropsTheLeastRecentlyUsed();
    void configurationChangeReadsAgain_data();
    void configurationChangeReadsAgain();

private:
    // Readers share m_fake's folders and events. The tests end one reader's scope before making
    // the next, so what it read is on disk when the next one starts.
    std::unique_ptr<ExifToolReader> makeReader(const QString &cacheFolder);
    // Reads every photo; returns the TagDumps in order.
    QStringList readAll(ExifToolReader &reader);

    // Empty when ExifTool is not on PATH; the tests that need ExifTool check this and skip.
    QString m_exiftool;
    // Holds the tagged photos for the whole run, so the paths in m_photos stay valid across all
    // tests.
    QTemporaryDir m_data;
    // Twelve photos; the Make of photo i is what bench::MakeOf(i) returns. The list stays empty
    // when ExifTool is missing.
    QStringList m_photos;
    // Replaced in init and destroyed in cleanup, so cache folders, configuration files and planted
    // files never carry over between tests or rows.
    std::unique_ptr<QTemporaryDir> m_home;
    // Passed to every reader and every TagCacheFolder call; tests steer both by editing env and
    // executables here.
    fake::FakePlatform m_fake;
};

void CacheTest::initTestCase()
{
    // findExecutable searches PATH, and an empty result marks ExifTool as missing.
    m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QVERIFY(m_data.isValid());
    // Photos are made only when ExifTool exists, because MakeTaggedJpegs is given its path.
    if (!m_exiftool.isEmpty())
        m_photos = bench::MakeTaggedJpegs(m_data.path(), 12, m_exiftool);
}

void CacheTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    // Clearing env drops XDG_CACHE_HOME and EXIFTOOL_HOME left by an earlier row.
    m_fake.folders.env.clear();
    m_fake.folders.env.insert(QStringLiteral("HOME"), m_home->path());
    m_fake.folders.env.insert(QStringLiteral("TEMP"), m_home->filePath(QStringLiteral("tmp")));
    // TEMP only names the folder, so it is created here for code that writes temporaries into it.
    QDir().mkpath(m_home->filePath(QStringLiteral("tmp")));
    // Set again for each test because configurationChangeReadsAgain and
    // anotherExifToolVersionReadsAgain point exiftool at another program.
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), m_exiftool);
}

void CacheTest::cleanup()
{
    // Removing the temporary home deletes the cache folder and everything planted in it.
    m_home.reset();
}

std::unique_ptr<ExifToolReader> CacheTest::makeReader(const QString &cacheFolder)
{
    auto reader = std::make_unique<ExifToolReader>(m_fake.folders, m_fake.events);
    // From here the reader keeps its TagDumps in cacheFolder.
    reader->keepTagDumpsIn(cacheFolder);
    return reader;
}

QStringList CacheTest::readAll(ExifToolReader &reader)
{
    QStringList tagDumps;
    // prefetch gets the whole list before any wait. The awaits then follow m_photos order, so
    // index i of the result belongs to photo i.
    reader.prefetch(m_photos);
    for (const QString &photo : std::as_const(m_photos))
        tagDumps << AwaitTagDump(reader, photo).value_or(QStringLiteral("<none>"));
    return tagDumps;
}

void CacheTest::codecKeepsEveryListingExactly()
{
    // Enough TagDumps to train the dictionary on the way, and odd ones around it.
    QList<QByteArray> tagDumps{QByteArray(), QByteArray("empty file"), QByteArray(200000, 'x')};
    // kTrainingTagDumps + 20 regular dumps, so training happens partway through and at least 20
    // dumps are packed with the trained dictionary.
    for (int i = 0; i < TagDumpCodec::kTrainingTagDumps + 20; ++i)
        tagDumps << tagDump(i);
    // The length is given explicitly because the literal contains a NUL byte, and construction
    // from a plain pointer would stop there.
    tagDumps << QByteArray("\0\xff binary\n", 10);
    TagDumpCodec codec;
    QList<QByteArray> packed;
    bool trained = false;
    for (const QByteArray &text : tagDumps) {
        packed << codec.pack(text);
        // When a pack triggered training, every dump packed before it is repacked. That leaves the
        // whole list readable with the final dictionary, which the unpack loop below relies on.
        if (codec.trainedOnLastPack()) {
            trained = true;
            for (QByteArray &earlier : packed)
                earlier = codec.repack(earlier);
        }
    }
    QVERIFY(trained);
    qsizetype kept = 0;
    for (int i = 0; i < tagDumps.size(); ++i) {
        // value_or turns a failed unpack into the text "<damaged>", so the comparison shows the
        // failure.
        QCOMPARE(codec.unpack(packed[i]).value_or("<damaged>"), tagDumps[i]);
        // Only the regular dumps count toward the size. Indexes 0 to 2 are the empty, short and
        // 200000-byte inputs and the last index is the binary one, so 4 are left out of the
        // average.
        if (i >= 3 && i < tagDumps.size() - 1)
            kept += packed[i].size();
    }
    // The point of the dictionary: similar TagDumps keep in a fraction of their size.
    const qsizetype average = kept / (tagDumps.size() - 4);
    // For example, if tagDump(1) were 3000 bytes, the average packed size would have to stay below
    // 500.
    QVERIFY2(average * 6 < tagDump(1).size(), qPrintable(QString::number(average)));

    // Another codec given the same dictionary reads them all.
    TagDumpCodec reader;
    // setDictionary reports whether the bytes were accepted. last(2).first() is the last regular
    // dump, the one just before the binary input, packed after training.
    QVERIFY(reader.setDictionary(codec.dictionary()));
    QCOMPARE(reader.unpack(packed.last(2).first()).value_or("<damaged>"), tagDumps.last(2).first());
}

void CacheTest::codecRefusesDamageAndForeignDictionaries()
{
    TagDumpCodec first;
    TagDumpCodec second;
    // Both codecs pack enough dumps to train. second sees other files (i + 1000) plus an Extra
    // line each, so the two dictionaries must differ.
    for (int i = 0; i < TagDumpCodec::kTrainingTagDumps; ++i) {
        first.pack(tagDump(i));
        second.pack(tagDump(i + 1000) +
                    "Extra                           : " + QByteArray::number(i) + "\n");
    }
    QVERIFY(!first.dictionary().isEmpty());
    QVERIFY(first.dictionary() != second.dictionary());
    const QByteArray packed = first.pack(tagDump(7));
    // Unpacking with the wrong dictionary must report nullopt rather than return wrong text.
    QCOMPARE(second.unpack(packed), std::nullopt);
    QCOMPARE(TagDumpCodec().unpack(packed), std::nullopt); // no dictionary at all
    QByteArray cut = packed;
    // Losing three bytes from the end must be noticed.
    cut.chop(3);
    QCOMPARE(first.unpack(cut), std::nullopt);
    QCOMPARE(first.unpack(QByteArray()), std::nullopt);
    QCOMPARE(first.unpack(QByteArray("?unknown kind")), std::nullopt);
    // A refused dictionary must leave the current one in place, as the final unpack checks.
    QVERIFY(!first.setDictionary(QByteArray("not a dictionary")));
    QCOMPARE(first.unpack(packed).value_or("<damaged>"), tagDump(7));
}

void CacheTest::damagedFileIsDroppedAndRebuilt_data()
{
    // Each kind of damage is applied to a freshly saved file of five entries, and every kind must
    // make load fail.
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated in the middle") << QStringLiteral("half");
    QTest::newRow("last byte missing") << QStringLiteral("chop");
    QTest::newRow("a byte changed inside a listing") << QStringLiteral("flip");
    QTest::newRow("bytes added at the end") << QStringLiteral("append");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("another program's file") << QStringLiteral("foreign");
}

void CacheTest::damagedFileIsDroppedAndRebuilt()
{
    QFETCH(QString, damage);
    // TagCacheFolder returns an optional; value_or with an empty string lets the next check catch
    // the case of no usable folder.
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    TagDumpCodec codec;
    std::vector<StoredTagDump> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back(stored(codec, i, 100 + i));
    TagDumpStore store(folder, kDefaultTagCacheBytes);
    QVERIFY(store.save("shape", codec, entries));
    {
        TagDumpStore intact(folder, kDefaultTagCacheBytes);
        TagDumpCodec fresh;
        // A codec that has packed nothing is enough for load under the saved shape.
        QVERIFY(intact.load("shape", fresh));
        QCOMPARE(intact.count(), 5);
        QVERIFY(!intact.load("another shape", fresh)); // another ExifTool: not used
    }

    QFile file(store.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    if (damage == QStringLiteral("half"))
        bytes.truncate(bytes.size() / 2);
    else if (damage == QStringLiteral("chop"))
        bytes.chop(1);
    else if (damage == QStringLiteral("flip"))
        bytes[bytes.size() - 40] = char(bytes[bytes.size() - 40] ^ 0x10);
    else if (damage == QStringLiteral("append"))
        bytes += "tail";
    else if (damage == QStringLiteral("empty"))
        bytes.clear();
    else
        bytes = "PNG\r\n\x1a\n and so on";
    // The damaged bytes replace the file's content; for "empty" the file ends up with zero bytes.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    TagDumpStore damaged(folder, kDefaultTagCacheBytes);
    TagDumpCodec fresh;
    // After a failed load the store holds no entries and the damaged file is deleted, so the next
    // run does not meet it.
    QVERIFY(!damaged.load("shape", fresh));
    QCOMPARE(damaged.find(entries[0].path, entries[0].stamp), nullptr);
    QVERIFY(!QFile::exists(store.filePath())); // dropped
    // Rebuilt by the next save.
    QVERIFY(damaged.save("shape", codec, {stored(codec, 9, 100)}));
    TagDumpStore rebuilt(folder, kDefaultTagCacheBytes);
    QVERIFY(rebuilt.load("shape", fresh));
    QCOMPARE(rebuilt.count(), 1);
}

void CacheTest::capEvictsTheOldest()
{
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    TagDumpCodec codec;
    // Ten entries, entry i last used at time 1000 - i: entry 0 is the newest.
    std::vector<StoredTagDump> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(stored(codec, i, 1000 - i));
    // The cap fits entries 0 to 3 with 16 bytes to spare.
    const std::vector<StoredTagDump> firstFour(entries.begin(), entries.begin() + 4);
    const qint64 fourFit =
        TagDumpStore::Serialize("shape", codec.dictionary(), firstFour).size() + 16;
    // Given out of order, and across two saves: the file on disk joins the new ones.
    std::vector<StoredTagDump> older(entries.begin() + 5, entries.end());
    std::vector<StoredTagDump> newer(entries.begin(), entries.begin() + 5);
    // older becomes 9, 8, 7, 6, 5, so the order in the file disagrees with usedSeconds. The 1 <<
    // 30 cap (1 GiB) drops nothing on this first save.
    std::reverse(older.begin(), older.end());
    QVERIFY(TagDumpStore(folder, 1 << 30).save("shape", codec, older));
    // This save must merge the five entries on disk with the five in newer and keep the four with
    // the highest usedSeconds: 1000, 999, 998 and 997, which are entries 0 to 3.
    TagDumpStore store(folder, fourFit);
    QVERIFY(store.save("shape", codec, newer));

    TagDumpStore reloaded(folder, fourFit);
    TagDumpCodec fresh;
    QVERIFY(reloaded.load("shape", fresh));
    QCOMPARE(reloaded.count(), 4);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(reloaded.find(entries[std::size_t(i)].path, entries[std::size_t(i)].stamp) !=
                     nullptr,
                 i < 4);
    // The eviction must also bring the written file within the cap.
    QVERIFY(QFileInfo(store.filePath()).size() <= fourFit);
}

void CacheTest::savingAgainKeepsEveryEntry_data()
{
    QTest::addColumn<bool>("otherRunBetween");
    QTest::addColumn<bool>("firstGivenAgain");
    QTest::newRow("alone, the first given again") << false << true;
    QTest::newRow("alone, only the new one given") << false << false;
    QTest::newRow("another run saved in between") << true << true;
    QTest::newRow("another run saved in between, only the new one given") << true << false;
}

// One run saves twice: the second file holds what the first save wrote, what
// was loaded, the new entry, and whatever another run wrote in between.
void CacheTest::savingAgainKeepsEveryEntry()
{
    QFETCH(bool, otherRunBetween);
    QFETCH(bool, firstGivenAgain);
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    TagDumpCodec codec;
    std::vector<StoredTagDump> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back(stored(codec, i, 100 + i));
    // Entry 3 is what an earlier run left on disk.
    QVERIFY(TagDumpStore(folder, kDefaultTagCacheBytes).save("shape", codec, {entries[3]}));

    TagDumpStore run(folder, kDefaultTagCacheBytes);
    QVERIFY(run.load("shape", codec));
    // The first save of this run writes entry 0 next to the loaded entry 3.
    QVERIFY(run.save("shape", codec, {entries[0]}));
    if (otherRunBetween)
        QVERIFY(TagDumpStore(folder, kDefaultTagCacheBytes).save("shape", codec, {entries[1]}));
    std::vector<StoredTagDump> again{entries[2]};
    if (firstGivenAgain)
        again.push_back(entries[0]);
    // The second save gets entry 2, plus entry 0 again in some rows. Entries 0, 2 and 3 must be in
    // the file either way.
    QVERIFY(run.save("shape", codec, again));

    TagDumpStore reloaded(folder, kDefaultTagCacheBytes);
    QVERIFY(reloaded.load("shape", codec));
    for (int i = 0; i < 4; ++i) {
        const StoredTagDump *found =
            reloaded.find(entries[std::size_t(i)].path, entries[std::size_t(i)].stamp);
        // For example, with otherRunBetween false, i = 1 must not be found while entries 0, 2 and
        // 3 are.
        QVERIFY2((found != nullptr) == (i != 1 || otherRunBetween), qPrintable(QString::number(i)));
        if (found)
            QCOMPARE(codec.unpack(found->packed), tagDump(i));
    }
}

void CacheTest::savePassesOnTheFileOnDisk_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("intact") << QString();
    QTest::newRow("a byte changed past the first megabyte") << QStringLiteral("flip");
    QTest::newRow("last byte missing") << QStringLiteral("chop");
    QTest::newRow("truncated in the middle") << QStringLiteral("half");
}

// A save met with a file of megabytes that it never loaded (another
// run wrote it) passes on every entry of it, byte for byte, and nothing of it
// once it is damaged anywhere; the new entry is written either way.
void CacheTest::savePassesOnTheFileOnDisk()
{
    QFETCH(QString, damage);
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    // TagDumps that hardly pack, so the file runs to megabytes and entries lie
    // across every part it is read in.
    auto bulky = [](int i) {
        QRandomGenerator random(quint32(i + 1));
        QByteArray text;
        for (int k = 0; k < 300; ++k)
            text += "Tag " + QByteArray::number(k) + " : " +
                    QByteArray::number(random.generate64(), 36) + "\n";
        return text;
    };
    TagDumpCodec codec;
    // These training dumps use seeds of their own, so the entries that follow are packed with a
    // finished dictionary.
    for (int i = 0; i < TagDumpCodec::kTrainingTagDumps; ++i)
        codec.pack(bulky(-i - 1)); // the dictionary is trained before the entries
    const int files = 700;
    std::vector<StoredTagDump> entries;
    for (int i = 0; i < files; ++i) {
        StoredTagDump entry;
        entry.path = "/pictures/bulky-" + QByteArray::number(i) + ".jpg";
        // Each entry's stamp is derived from i, so all 700 keys differ.
        entry.stamp = FileStamp{i, 2 * i, 3 * i, std::uint64_t(i), 7};
        // usedSeconds cycles through 100 to 149; it is compared per entry after reloading.
        entry.usedSeconds = 100 + i % 50;
        entry.packed = codec.pack(bulky(i));
        entries.push_back(entry);
    }
    QVERIFY(TagDumpStore(folder, kDefaultTagCacheBytes).save("shape", codec, entries));

    const QString path = TagDumpStore(folder, kDefaultTagCacheBytes).filePath();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The file must exceed 2 MiB, so the byte at 1536 * 1024 (1.5 MiB) lies inside it and past the
    // first megabyte.
    QVERIFY2(bytes.size() > 2 * 1024 * 1024, qPrintable(QString::number(bytes.size())));
    if (damage == QStringLiteral("flip"))
        bytes[1536 * 1024] = char(bytes[1536 * 1024] ^ 0x04);
    else if (damage == QStringLiteral("chop"))
        bytes.chop(1);
    else if (damage == QStringLiteral("half"))
        bytes.truncate(bytes.size() / 2);
    // Only the damaged rows are rewritten; the intact row leaves the file exactly as the first
    // store wrote it.
    if (!damage.isEmpty()) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
    }

    // Its /pictures/photo-3.jpg path is not among the bulky paths, so this is a new key.
    StoredTagDump added = stored(codec, 3, 5000);
    // This store never loaded the file, yet its save must carry over the 700 entries on disk
    // whenever they are intact.
    QVERIFY(TagDumpStore(folder, kDefaultTagCacheBytes).save("shape", codec, {added}));
    TagDumpStore reloaded(folder, kDefaultTagCacheBytes);
    QVERIFY(reloaded.load("shape", codec));
    // Intact gives 700 + 1 = 701 entries; any damage leaves only the new entry.
    QCOMPARE(reloaded.count(), damage.isEmpty() ? files + 1 : 1);
    const StoredTagDump *found = reloaded.find(added.path, added.stamp);
    QVERIFY(found);
    QCOMPARE(codec.unpack(found->packed), tagDump(3));
    if (!damage.isEmpty())
        return;
    for (const StoredTagDump &entry : entries) {
        found = reloaded.find(entry.path, entry.stamp);
        QVERIFY2(found, entry.path.constData());
        // Entries carried over must keep their usedSeconds and their packed bytes exactly.
        QCOMPARE(found->usedSeconds, entry.usedSeconds);
        QCOMPARE(found->packed, entry.packed);
    }
}

void CacheTest::nextRunReadsWithTheKeptDictionary()
{
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    // kTrainingTagDumps + 10 files, so this cache's codec trains during the run and the saved file
    // must carry the dictionary that the next run unpacks with.
    const int files = TagDumpCodec::kTrainingTagDumps + 10; // trains on the way
    auto pathOf = [](int i) { return QStringLiteral("/pictures/p%1.jpg").arg(i); };
    auto stampOf = [](int i) { return FileStamp{i, i, i, std::uint64_t(i), 1}; };
    {
        TagDumpCache first(folder);
        // A new cache reports that it waits for a shape until setShape is called.
        QVERIFY(first.awaitsShape());
        first.setShape("ExifTool 1");
        for (int i = 0; i < files; ++i)
            first.store(pathOf(i), stampOf(i), std::uint64_t(i + 1), tagDump(i));
    } // saved when it ends
    TagDumpCache next(folder);
    next.setShape("ExifTool 1");
    for (int i = 0; i < files; ++i)
        QCOMPARE(next.find(pathOf(i), stampOf(i)).value_or("<none>"), tagDump(i));
    // Every one of the files must come from the disk cache.
    QCOMPARE(next.diskHits(), files);
    // Only the third stamp field differs from stampOf(1), yet the lookup must miss.
    QCOMPARE(next.find(pathOf(1), FileStamp{1, 1, 2, 1, 1}), std::nullopt); // change time moved
    // Kept TagDumps are of one ExifTool version only.
    TagDumpCache upgraded(folder);
    upgraded.setShape("ExifTool 2");
    QCOMPARE(upgraded.find(pathOf(3), stampOf(3)), std::nullopt);
}

// While many files are read, new TagDumps go to disk every few thousand on a
// thread of their own, each write adding to what the one before left: the file
// holds the first thousands before reading ends, and every one once the cache
// ends.
void CacheTest::writesAsideKeepEveryEntry()
{
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    // With 9000 files, the check waits for at least 4096 to be on disk while the cache is still
    // alive.
    const int files = 9000; // a write aside or two, and a rest
    auto pathOf = [](int i) { return QStringLiteral("/pictures/p%1.jpg").arg(i); };
    auto stampOf = [](int i) { return FileStamp{i, i, i, std::uint64_t(i), 1}; };
    {
        TagDumpCache cache(folder);
        cache.setShape("ExifTool 1");
        for (int i = 0; i < files; ++i)
            cache.store(pathOf(i), stampOf(i), std::uint64_t(i + 1), tagDump(i));
        TagDumpStore onDisk(folder, kDefaultTagCacheBytes);
        TagDumpCodec codec;
        // qWaitFor runs the event loop for up to 20 s until a separate store reads at least 4096
        // entries under the same shape.
        QVERIFY(QTest::qWaitFor(
            [&] { return onDisk.load("ExifTool 1", codec) && onDisk.count() >= 4096; }, 20000));
        // Fewer than all 9000 on disk proves this file was written while the run went on, not when
        // the cache ended.
        QVERIFY2(onDisk.count() < files, qPrintable(QString::number(onDisk.count())));
    } // the rest is saved when it ends
    // After the cache is destroyed, a new start must find all 9000 dumps.
    QCOMPARE(foundAtNextStart(folder, files, pathOf, stampOf), files);
}

// A TagDump a job has done with leaves memory, but one not yet written to the
// disk cache only once it is written: none is lost to the next start, and
// memory holds no more than what waits for the next write.
void CacheTest::releasedEntriesAreWrittenThenDropped()
{
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    const int files = 100;
    auto pathOf = [](int i) { return QStringLiteral("/pictures/r%1.jpg").arg(i); };
    auto stampOf = [](int i) { return FileStamp{i, i, i, std::uint64_t(i), 1}; };
    {
        TagDumpCache cache(folder);
        cache.setShape("ExifTool 1");
        for (int i = 0; i < files; ++i) {
            cache.store(pathOf(i), stampOf(i), std::uint64_t(i + 1), tagDump(i));
            // Each entry is released right after it is stored, as a finished job would release it.
            cache.release(pathOf(i));
        }
        QCOMPARE(cache.count(), files); // none written yet
        cache.save();
        // save writes the 100 released entries, then drops them from memory.
        QCOMPARE(cache.count(), 0);
        // One written already goes at once.
        cache.store(pathOf(files), stampOf(files), std::uint64_t(files + 1), tagDump(files));
        cache.save();
        QCOMPARE(cache.count(), 1);
        cache.release(pathOf(files));
        // It was written by the save before, so releasing it drops it at once.
        QCOMPARE(cache.count(), 0);
    }
    // files + 1 = 101 entries, counting the unreleased one, must be found by a new start.
    QCOMPARE(foundAtNextStart(folder, files + 1, pathOf, stampOf), files + 1);
}

// A file that changed and was read again before the next write: the write
// takes its newest listing, with its new stamp, not the first one read.
void CacheTest::fileReadAgainBeforeAWriteKeepsItsNewest()
{
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    const QString path = QStringLiteral("/pictures/again.jpg");
    const FileStamp first{1, 1, 1, 1, 1};
    const FileStamp changed{2, 2, 2, 2, 1};
    {
        TagDumpCache cache(folder);
        cache.setShape("ExifTool 1");
        // The same path is stored twice with different stamps before any write; only the second
        // may reach disk.
        cache.store(path, first, 1, tagDump(1));
        cache.store(path, changed, 2, tagDump(2));
        cache.release(path); // as a job done with it does
    }
    TagDumpCache next(folder);
    next.setShape("ExifTool 1");
    // The newest listing is found under the changed stamp.
    QCOMPARE(next.find(path, changed), std::optional<QByteArray>(tagDump(2)));
    // The first stamp must no longer find anything.
    QCOMPARE(next.find(path, first), std::nullopt);
}

// A job that lets go of every listing on a disk too busy for the writes to
// keep up (each write here takes a second): the listings waiting for a write
// stay a few thousand, where they were every listing read while a write ran,
// and none is lost to the next start.
void CacheTest::slowWriteHoldsFewReleasedListings()
{
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    // 5 * 4096 = 20480 listings, each stored and released straight away.
    const int files = 5 * 4096;
    auto pathOf = [](int i) { return QStringLiteral("/pictures/s%1.jpg").arg(i); };
    auto stampOf = [](int i) { return FileStamp{i, i, i, std::uint64_t(i), 1}; };
    int mostHeld = 0;
    {
        TagDumpCache cache(folder);
        // The hook delays every write by one second, so writes fall behind the loop below.
        cache.setBeforeWrite([] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
        cache.setShape("ExifTool 1");
        for (int i = 0; i < files; ++i) {
            cache.store(pathOf(i), stampOf(i), std::uint64_t(i + 1), tagDump(i));
            cache.release(pathOf(i));
            // count is the number held in memory, sampled after each release.
            mostHeld = std::max(mostHeld, cache.count());
        }
    }
    // At most 8192 of the 20480 listings may wait in memory at any point.
    QVERIFY2(mostHeld <= 2 * 4096, qPrintable(QString::number(mostHeld)));
    // Despite the slow writes, none of the 20480 may be missing after the cache ends.
    QCOMPARE(foundAtNextStart(folder, files, pathOf, stampOf), files);
}

void CacheTest::folderMustBePrivate_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("used");
    QTest::newRow("made fresh, under XDG_CACHE_HOME") << QStringLiteral("none") << true;
    QTest::newRow("made fresh, under HOME/.cache when XDG_CACHE_HOME is relative")
        << QStringLiteral("relative xdg") << true;
    QTest::newRow("a link to a private folder") << QStringLiteral("link") << false;
    QTest::newRow("owned by another user") << QStringLiteral("other owner") << false;
    QTest::newRow("writable by others") << QStringLiteral("0777") << false;
    QTest::newRow("writable by the group") << QStringLiteral("0770") << false;
    QTest::newRow("a file") << QStringLiteral("file") << false;
}

void CacheTest::folderMustBePrivate()
{
    QFETCH(QString, planted);
    QFETCH(bool, used);
    const QString xdg = m_home->filePath(QStringLiteral("xdg"));
    QDir().mkpath(xdg);
    // In the "relative xdg" row XDG_CACHE_HOME is the relative "xdg", and the cache must go under
    // HOME/.cache instead.
    m_fake.folders.env.insert(QStringLiteral("XDG_CACHE_HOME"),
                              planted == QStringLiteral("relative xdg") ? QStringLiteral("xdg")
                                                                        : xdg);
    const QString expected = planted == QStringLiteral("relative xdg")
                                 ? m_home->filePath(QStringLiteral(".cache/velmora"))
                                 : xdg + QStringLiteral("/velmora");
    const QByteArray native = QFile::encodeName(expected);
    // The link's target is itself a private 0700 folder, so the folder can only be refused for
    // being a link.
    if (planted == QStringLiteral("link")) {
        const QString target = m_home->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(target));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
        QVERIFY(QFile::link(target, expected));
    } else if (planted == QStringLiteral("file")) {
        QVERIFY(test::WriteFile(expected, "x", false));
    } else if (planted != QStringLiteral("none") && planted != QStringLiteral("relative xdg")) {
        // Made with 0700 first; in the mode rows, planted.toUInt(nullptr, 8) reads the row name as
        // octal, so "0770" becomes chmod 0770.
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        if (planted == QStringLiteral("other owner")) {
            // Changing the owner needs privileges; without them the row is skipped.
            if (::chown(native.constData(), 65534, 65534) != 0)
                QSKIP("cannot give a folder to another user here");
        } else {
            QCOMPARE(::chmod(native.constData(), planted.toUInt(nullptr, 8)), 0);
        }
    }
    // TagCacheFolder must return no folder for every planted row and the expected path for the two
    // fresh rows.
    const std::optional<QString> folder = TagCacheFolder(m_fake.folders);
    QCOMPARE(folder.has_value(), used);
    if (used) {
        QCOMPARE(*folder, expected);
        struct stat st {
        };
        QCOMPARE(::lstat(native.constData(), &st), 0);
        // lstat does not follow a link. A folder made by the code itself must end up with mode
        // exactly 0700.
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }
    // A store handed such a folder neither reads nor writes there.
    TagDumpCodec codec;
    TagDumpStore store(expected, kDefaultTagCacheBytes);
    // The store is given expected directly, not through TagCacheFolder, and must still refuse it:
    // save returns false and no listings file appears.
    QCOMPARE(store.save("shape", codec, {stored(codec, 1, 1)}), used);
    QCOMPARE(QFile::exists(expected + QStringLiteral("/listings")), used);
}

void CacheTest::secondReaderSendsNothing()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QStringList first;
    {
        auto reader = makeReader(folder);
        first = readAll(*reader);
        // The first reader sends one request per photo, twelve in all.
        QCOMPARE(reader->requestsSent(), m_photos.size());
    }
    // Photo 3's dump carries photo 3's Make, so real ExifTool output was kept.
    QCOMPARE(makeOf(first[3]), bench::MakeOf(3));
    auto reader = makeReader(folder);
    QCOMPARE(readAll(*reader), first);
    // Every dump came from disk, so nothing was sent to ExifTool.
    QCOMPARE(reader->requestsSent(), 0);
    QCOMPARE(reader->diskCacheHits(), m_photos.size());
}

void CacheTest::changedFileIsReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("permissions: only the change time moves") << QStringLiteral("chmod");
    QTest::newRow("content rewritten, same size and times put back") << QStringLiteral("rewrite");
    // exFAT through FUSE shows no change time of its own: only the content tells.
    QTest::newRow("exFAT: content rewritten, same size and times put back")
        << QStringLiteral("exfat rewrite");
}

void CacheTest::changedFileIsReadAgain()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    QFETCH(QString, change);
    std::unique_ptr<test::TestMount> exfat;
    if (change.startsWith(QStringLiteral("exfat "))) {
        // mid(6) removes the six characters of "exfat " and leaves "rewrite".
        change = change.mid(6);
        exfat = test::TestMount::exfat();
        if (!exfat->ok())
            QSKIP(qPrintable(exfat->skipReason()));
    }
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    AwaitTagDump(*makeReader(folder), m_photos[0]); // kept, and asked again at the end
    QTemporaryDir scratch;
    // p.jpg is placed on the exFAT mount for that row, otherwise in a fresh local folder.
    const QDir files(exfat ? exfat->path() : scratch.path());
    const QString path = files.filePath(QStringLiteral("p.jpg"));
    QVERIFY(QFile::copy(m_photos[1], path));
    const QByteArray native = QFile::encodeName(path);
    struct stat before {
    };
    QCOMPARE(::stat(native.constData(), &before), 0);
    {
        auto reader = makeReader(folder);
        // This reader reads p.jpg and keeps its dump, which the next reader is checked against.
        QCOMPARE(makeOf(AwaitTagDump(*reader, path)), bench::MakeOf(1));
    }
    QTest::qWait(20); // a change time that can move
    if (change == QStringLiteral("chmod")) {
        QCOMPARE(::chmod(native.constData(), 0640), 0);
    } else {
        QFile source(m_photos[2]); // the same size: the Make differs in one digit
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray other = source.readAll();
        // The sizes must match, so the size alone cannot reveal the rewrite.
        QCOMPARE(other.size(), qsizetype(before.st_size));
        QFile target(path);
        QVERIFY(target.open(QIODevice::ReadWrite));
        target.write(other);
        target.close();
        // utimensat restores the access and modification times from before, which leaves the
        // change time and the content to tell.
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    }
    struct stat after {
    };
    QCOMPARE(::stat(native.constData(), &after), 0);
    // Checks that the modification time (to the nanosecond) and the size still match the first
    // read.
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_size, before.st_size);

    auto reader = makeReader(folder);
    const std::optional<QString> tagDump = AwaitTagDump(*reader, path);
    // Exactly one request, for the changed file.
    QCOMPARE(reader->requestsSent(), 1);
    // chmod leaves the content alone, so Make is still photo 1's; the rewrite gives photo 2's.
    QCOMPARE(makeOf(tagDump),
             change == QStringLiteral("chmod") ? bench::MakeOf(1) : bench::MakeOf(2));
    // The other file kept from before is still answered without ExifTool.
    QVERIFY(AwaitTagDump(*reader, m_photos[0]));
    // Still one request, because photo 0 came from the cache.
    QCOMPARE(reader->requestsSent(), 1);
    reader.reset();
    // What was read again is kept in turn: the next run reads nothing.
    reader = makeReader(folder);
    QCOMPARE(makeOf(AwaitTagDump(*reader, path)), makeOf(tagDump));
    // The next reader gets the dump that was read again from disk and sends nothing.
    QCOMPARE(reader->requestsSent(), 0);
}

// Two names that are not UTF-8 and differ only in such a byte are two keys of
// the cache on disk: after a restart each is answered with its own TagDump.
void CacheTest::namesThatDifferInAByteKeepTheirOwnListings()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QTemporaryDir files;
    const QByteArray root = QFile::encodeName(files.path());
    const QList<QByteArray> names{root + "/caf\xe9.jpg", root + "/caf\xe8.jpg"};
    // Removes both files by their raw byte names when the test ends; the guard is destroyed before
    // files.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray &name : names)
            ::unlink(name.constData());
    });
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(
            test::WriteRawFile(names[i], test::ReadRawFile(QFile::encodeName(m_photos[3 + i]))), 0);
        // DecodeFileName turns each raw name into the QString path the reader is given.
        paths << DecodeFileName(names[i]);
    }
    {
        auto reader = makeReader(folder);
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(makeOf(AwaitTagDump(*reader, paths[i])), bench::MakeOf(3 + i));
        // Both files are read by ExifTool, one request each.
        QCOMPARE(reader->requestsSent(), 2);
    }
    auto reader = makeReader(folder);
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(makeOf(AwaitTagDump(*reader, paths[i])), bench::MakeOf(3 + i));
    QCOMPARE(reader->requestsSent(), 0);
    // After the restart both come from disk, each with its own Make.
    QCOMPARE(reader->diskCacheHits(), 2);
}

void CacheTest::anotherExifToolVersionReadsAgain()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    // Photo 0 is read and kept using the real ExifTool.
    AwaitTagDump(*makeReader(folder), m_photos[0]);
    // A stand-in that says another version: what the real one printed is not used.
    const QString fake = test::WriteFakeExifTool(m_home->path());
    QVERIFY(!fake.isEmpty());
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), fake);
    QVERIFY(QFile::remove(ExifToolCopyPath(m_fake.folders))); // the real one's copy
    auto reader = makeReader(folder);
    // Make "Fake" and one request show that the dump kept for photo 0 was not used.
    QCOMPARE(makeOf(AwaitTagDump(*reader, m_photos[0])), QStringLiteral("Fake"));
    QCOMPARE(reader->requestsSent(), 1);
}

// ExifTool prints a file's modification date in local time: a TagDump kept in
// one time zone is not used in another.
void CacheTest::anotherTimeZoneReadsAgain()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    // TZ is saved here. The guard restores it, or unsets it if it was unset, and calls tzset so
    // the C library takes the zone back.
    const QByteArray zoneBefore = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
        if (zoneBefore.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zoneBefore);
        ::tzset();
    });
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    // The file's modification date as a new reader in `zone` lists it, and how
    // many files that reader sent to ExifTool.
    auto modified = [&](const char *zone) {
        qputenv("TZ", zone);
        ::tzset();
        auto reader = makeReader(folder);
        const QString tagDump = AwaitTagDump(*reader, m_photos[0]).value_or(QString());
        const QRegularExpression line(QStringLiteral("^File Modification Date/Time *: (.*)$"),
                                      QRegularExpression::MultilineOption);
        // Returns the captured date text and this reader's request count.
        return std::pair(line.match(tagDump).captured(1), reader->requestsSent());
    };
    // The first read, in UTC, may or may not send a request depending on what is cached.
    const auto [utc, utcSent] = modified("UTC");
    QVERIFY2(utc.endsWith(QStringLiteral("+00:00")), qPrintable(utc));
    const auto [tokyo, tokyoSent] = modified("Asia/Tokyo");
    QVERIFY2(tokyo.endsWith(QStringLiteral("+09:00")), qPrintable(tokyo));
    // The dump kept in UTC must not serve Tokyo, so exactly one request is sent.
    QCOMPARE(tokyoSent, std::int64_t(1));
    // A second reader in Tokyo gets the same date text with zero requests.
    QCOMPARE(modified("Asia/Tokyo"), std::pair(tokyo, std::int64_t(0))); // kept for this zone
}

void CacheTest::damagedCacheIsReadAgainThenRebuilt()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    readAll(*makeReader(folder));
    const QString file = folder + QStringLiteral("/listings");
    // Cutting 100 bytes off the end damages the listings file.
    QVERIFY(QFile::resize(file, QFileInfo(file).size() - 100));
    {
        auto reader = makeReader(folder);
        const QStringList tagDumps = readAll(*reader);
        // Every photo is read again from ExifTool, and the results are still right.
        QCOMPARE(reader->requestsSent(), m_photos.size());
        QCOMPARE(makeOf(tagDumps[5]), bench::MakeOf(5));
    }
    auto reader = makeReader(folder);
    readAll(*reader);
    // The run after that finds the rebuilt file and sends nothing.
    QCOMPARE(reader->requestsSent(), 0);
}

namespace
{

// The TagDumps of `current` (a whole TagDumps file) in the layout the file had
// before stamps carried a fingerprint: another magic line, no fingerprint.
QByteArray inEarlierLayout(const QByteArray &current)
{
    // An unparsable input gives an empty result, which the caller checks for.
    const std::optional<TagDumpStore::Parsed> parsed = TagDumpStore::Parse(current);
    if (!parsed)
        return {};
    // A different first line from the current file's, so the two layouts can be told apart.
    QByteArray out("VELMORA-LISTINGS-1\n");
    auto u32 = [&](std::uint32_t value) {
        char bytes[4];
        // All integers are written little-endian.
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    };
    auto u64 = [&](std::uint64_t value) {
        char bytes[8];
        qToLittleEndian(value, bytes);
        out.append(bytes, 8);
    };
    // Each byte string is written as a 32-bit length followed by its bytes.
    auto bytes = [&](const QByteArray &value) {
        u32(std::uint32_t(value.size()));
        out += value;
    };
    bytes(parsed->shape);
    bytes(parsed->dictionary);
    u32(std::uint32_t(parsed->tagDumps.size()));
    // Each entry is written as its path, five stamp fields and usedSeconds as 64-bit values, then
    // the packed bytes.
    for (const StoredTagDump &tagDump : parsed->tagDumps) {
        bytes(tagDump.path);
        u64(std::uint64_t(tagDump.stamp.size));
        u64(std::uint64_t(tagDump.stamp.mtimeNs));
        u64(std::uint64_t(tagDump.stamp.ctimeNs));
        u64(tagDump.stamp.inode);
        u64(tagDump.stamp.device);
        u64(std::uint64_t(tagDump.usedSeconds));
        bytes(tagDump.packed);
    }
    // A CRC-32 over everything before it comes last, so the checksum is intact and only the layout
    // makes the file unusable.
    u32(std::uint32_t(
        ::crc32(0, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size()))));
    return out;
}

} // namespace

void CacheTest::unusableCacheFileIsReadAgainThenRebuilt_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a sparse file far above the cap") << QStringLiteral("sparse");
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a link to a good cache elsewhere") << QStringLiteral("link");
    QTest::newRow("garbage") << QStringLiteral("garbage");
    QTest::newRow("the earlier layout, without fingerprints") << QStringLiteral("earlier");
}

// Whatever stands where the TagDumps file belongs, a run reads every file
// from ExifTool and works, and leaves a good file for the next run.
void CacheTest::unusableCacheFileIsReadAgainThenRebuilt()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    QFETCH(QString, planted);
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    readAll(*makeReader(folder));
    const QString file = folder + QStringLiteral("/listings");
    const QByteArray native = QFile::encodeName(file);
    QByteArray good;
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        good = f.readAll();
    }
    // The file a good run left must parse, or the planted cases would prove nothing.
    QVERIFY(TagDumpStore::Parse(good));
    // The good file is removed so the planted object can take its place.
    QVERIFY(QFile::remove(file));
    const QString elsewhere = m_home->filePath(QStringLiteral("elsewhere"));
    if (planted == QStringLiteral("sparse")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize to 40 << 30 bytes (40 GiB) makes a sparse file that uses almost no disk space.
        QVERIFY(f.resize(40ll << 30));
    } else if (planted == QStringLiteral("fifo")) {
        // A FIFO without a writer blocks a plain open for reading.
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (planted == QStringLiteral("link")) {
        QVERIFY(test::WriteFile(elsewhere, good, false));
        // The link points at a copy of the good file, which the reader must not use.
        QVERIFY(QFile::link(elsewhere, file));
    } else if (planted == QStringLiteral("garbage")) {
        // 100000 bytes from a generator seeded with 7, so the garbage is the same on every run.
        QByteArray noise(100000, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (char &c : noise)
            c = char(random.bounded(256));
        QVERIFY(test::WriteFile(file, noise, false));
    } else {
        const QByteArray earlier = inEarlierLayout(good);
        QVERIFY(!earlier.isEmpty());
        QVERIFY(test::WriteFile(file, earlier, false));
    }
    {
        auto reader = makeReader(folder);
        const QStringList tagDumps = readAll(*reader);
        QCOMPARE(reader->requestsSent(), m_photos.size());
        // Spot checks on photos 0, 5 and 11 confirm correct dumps despite the planted file.
        for (int i : {0, 5, 11})
            QCOMPARE(makeOf(tagDumps[i]), bench::MakeOf(i));
    }
    struct stat st {
    };
    // lstat sees a link that is still there instead of following it. The run must leave a regular
    // file below the cap.
    QCOMPARE(::lstat(native.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QVERIFY(st.st_size < kDefaultTagCacheBytes);
    auto reader = makeReader(folder);
    QCOMPARE(makeOf(readAll(*reader)[7]), bench::MakeOf(7));
    // The rebuilt file serves the next run with no requests.
    QCOMPARE(reader->requestsSent(), 0);
    if (planted == QStringLiteral("link")) {
        // What the link pointed to was neither read, nor written, nor removed.
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), good);
    }
}

void CacheTest::plantedFolderIsNotUsed_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("a link to a folder with a good cache") << QStringLiteral("link");
    QTest::newRow("owned by another user") << QStringLiteral("other owner");
}

void CacheTest::plantedFolderIsNotUsed()
{
    if (m_exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    QFETCH(QString, planted);
    // A good cache of these very files, made where it was safe.
    const QString good = TagCacheFolder(m_fake.folders).value_or(QString());
    readAll(*makeReader(good));
    const QString planting = m_home->filePath(QStringLiteral("planted"));
    if (planted == QStringLiteral("link")) {
        // planting becomes a link to the good folder.
        QVERIFY(QFile::link(good, planting));
    } else {
        // The good folder is moved to planting and given to another owner; without privileges the
        // row is skipped.
        QVERIFY(QFile::rename(good, planting));
        if (::chown(QFile::encodeName(planting).constData(), 65534, 65534) != 0)
            QSKIP("cannot give a folder to another user here");
    }
    const QString file = planting + QStringLiteral("/listings");
    // The file's bytes before the run; they must be non-empty to prove a good cache was there.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!before.isEmpty());
    {
        auto reader = makeReader(planting);
        readAll(*reader);
        // Every photo is sent to ExifTool, so the planted cache was not read.
        QCOMPARE(reader->requestsSent(), m_photos.size());
    }
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // The run must not write into the planted folder either.
    QCOMPARE(after.readAll(), before); // not written either
}

void CacheTest::capDropsTheLeastRecentlyUsed_data()
{
    QTest::addColumn<int>("usedAgain"); // -1: none
    QTest::addColumn<QList<int>>("kept");
    // Without reuse, entry 0 (10 days unused) goes.
    QTest::newRow("none used again: the longest unused goes") << -1 << QList<int>{1, 2, 3, 9};
    QTest::newRow("the oldest used again stays, the next longest unused goes")
        << 0 << QList<int>{0, 2, 3, 9};
}

void CacheTest::capDropsTheLeastRecentlyUsed()
{
    // TagDumps kept by earlier runs, last used 10, 6, 4 and 2 days ago and in
    // that order in the file. A run reads a new file (9), maybe uses one kept
    // TagDump again, and saves into a file that holds four TagDumps: the one
    // unused for the longest goes.
    QFETCH(int, usedAgain);
    QFETCH(QList<int>, kept);
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    const std::int64_t now = std::time(nullptr);
    // Entries 0 to 3 were last used 10, 6, 4 and 2 days before now, and are saved in that order.
    const std::int64_t daysAgo[] = {10, 6, 4, 2};
    TagDumpCodec codec;
    std::vector<StoredTagDump> earlier;
    for (int i = 0; i < 4; ++i)
        earlier.push_back(stored(codec, i, now - daysAgo[i] * 24 * 3600));
    QVERIFY(TagDumpStore(folder, kDefaultTagCacheBytes).save("shape", codec, earlier));
    std::vector<StoredTagDump> expected;
    // These four entries, all stamped now, only size the cap; their serialized size matches what
    // is expected to be saved.
    for (int i : kept)
        expected.push_back(stored(codec, i, now));
    // Four dumps plus 16 bytes fit, so the fifth must be evicted.
    const qint64 fourFit =
        TagDumpStore::Serialize("shape", codec.dictionary(), expected).size() + 16;
    {
        TagDumpCache cache(folder, fourFit);
        cache.setShape("shape");
        if (usedAgain >= 0) {
            const StoredTagDump &used = earlier[std::size_t(usedAgain)];
            // A find on a kept dump counts as a use and must refresh its time, so that in the
            // second row entry 0 outlives entry 1.
            QCOMPARE(cache.find(QFile::decodeName(used.path), used.stamp).value_or("<none>"),
                     tagDump(usedAgain));
        }
        const StoredTagDump fresh = stored(codec, 9, now);
        // The new file 9 is stored as well, which makes five dumps for a cap of four.
        cache.store(QFile::decodeName(fresh.path), fresh.stamp, 1, tagDump(9));
    } // saved when it ends

    TagDumpStore reloaded(folder, kDefaultTagCacheBytes);
    TagDumpCodec fresh;
    QVERIFY(reloaded.load("shape", fresh));
    QList<int> found;
    for (int i : {0, 1, 2, 3, 9}) {
        // stored(codec, i, 0) rebuilds entry i's path and stamp; usedSeconds does not take part in
        // find.
        const StoredTagDump entry = stored(codec, i, 0);
        if (reloaded.find(entry.path, entry.stamp))
            found << i;
    }
    // found follows the loop's order 0, 1, 2, 3, 9, so it can be compared directly with the row's
    // list.
    QCOMPARE(found, kept);
}

void CacheTest::configurationChangeReadsAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("underExifToolHome");
    QTest::addColumn<bool>("readAgain");
    QTest::newRow("kept as it was") << QStringLiteral("none") << false << false;
    QTest::newRow("added") << QStringLiteral("add") << false << true;
    QTest::newRow("edited, same size") << QStringLiteral("edit") << false << true;
    QTest::newRow("removed") << QStringLiteral("remove") << false << true;
    QTest::newRow("edited under EXIFTOOL_HOME") << QStringLiteral("edit") << true << true;
}

// ExifTool's configuration file may add or rename tags: a TagDump kept before
// it changed is not used after.
void CacheTest::configurationChangeReadsAgain()
{
    QFETCH(QString, change);
    QFETCH(bool, underExifToolHome);
    QFETCH(bool, readAgain);
    // Every row uses the program written by WriteFakeExifTool, so this test runs without ExifTool
    // installed.
    const QString fake = test::WriteFakeExifTool(m_home->path());
    QVERIFY(!fake.isEmpty());
    m_fake.folders.executables.insert(QStringLiteral("exiftool"), fake);
    QString home = m_home->path();
    if (underExifToolHome) {
        home = m_home->filePath(QStringLiteral("exiftool-home"));
        QVERIFY(QDir().mkpath(home));
        // In the EXIFTOOL_HOME row, the configuration file is looked for in that folder instead of
        // HOME.
        m_fake.folders.env.insert(QStringLiteral("EXIFTOOL_HOME"), home);
    }
    const QString config = home + QStringLiteral("/.ExifTool_config");
    const QByteArray settings = "%Image::ExifTool::UserDefined = ();\n1;\n";
    // The "add" row starts with no configuration file.
    if (change != QStringLiteral("add"))
        QVERIFY(test::WriteFile(config, settings, false));
    const QString photo = m_home->filePath(QStringLiteral("photo.jpg"));
    // The content does not matter, since the program used here answers Make "Fake".
    QVERIFY(test::WriteFile(photo, "not a picture", false));
    const QString folder = TagCacheFolder(m_fake.folders).value_or(QString());
    QVERIFY(!folder.isEmpty());
    {
        auto reader = makeReader(folder);
        QCOMPARE(makeOf(AwaitTagDump(*reader, photo)), QStringLiteral("Fake"));
        // The first reader sends one request and keeps the dump.
        QCOMPARE(reader->requestsSent(), 1);
    }
    QTest::qWait(20); // times that can move
    if (change == QStringLiteral("add"))
        QVERIFY(test::WriteFile(config, settings, false));
    else if (change == QStringLiteral("edit"))
        QVERIFY(test::WriteFile(config, QByteArray(settings).replace("1;", "2;"), false));
    else if (change == QStringLiteral("remove"))
        QVERIFY(QFile::remove(config));

    auto reader = makeReader(folder);
    QCOMPARE(makeOf(AwaitTagDump(*reader, photo)), QStringLiteral("Fake"));
    // Only the unchanged row may be answered from the cache.
    QCOMPARE(reader->requestsSent(), readAgain ? 1 : 0);
}

// Expands to a main that creates the application object and runs CacheTest's slots.
QTEST_MAIN(CacheTest)
#include "tst_tags_cache.moc"

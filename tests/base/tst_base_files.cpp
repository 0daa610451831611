// The path and file routines that need no platform service.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestFiles.h"
#include "support/TestMounts.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"

using namespace velmora;

// Qt Test runs each private slot as a test function. A slot whose name ends in _data fills a
// table, and the slot of the same name without the suffix runs once for each row of that table.
class TestBaseFiles : public QObject
{
    Q_OBJECT
private slots:
    void normalisePath_data();
    void normalisePath();
    void fileAndFolderPart_data();
    void fileAndFolderPart();
    void existenceTests();
    void copyKeepsMetadataAndLeavesNoPartialFile();
    void copyNoLongerWantedChangesNothing();
    void copiesWrittenOutLeaveThePageCache();
    void copyDropsSetIdAndStickyBits_data();
    void copyDropsSetIdAndStickyBits();
    void copyKeepsHoles_data();
    void copyKeepsHoles();
};

namespace
{

using Range = QPair<qint64, qint64>; // offset, length

// A file of `size` bytes holding data only in `ranges` (each filled with a byte
// of its own), holes everywhere else.
void writeSparse(const QString &path, qint64 size, const QList<Range> &ranges)
{
    // Opening WriteOnly truncates an existing file, so every byte outside the given ranges reads
    // back as zero.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // Range i is filled with the letter 'a' + i, so range 0 is all 'a' and range 1 is all 'b'.
    // Because each range has its own fill, sameContent notices data that lands at the wrong
    // offset.
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        // A range that ended past size would be cut off by the resize below.
        QVERIFY(ranges[i].first + ranges[i].second <= size);
        // Seeking past the current end leaves the skipped bytes unwritten, and those unwritten
        // gaps are the holes.
        QVERIFY(file.seek(ranges[i].first));
        const QByteArray bytes(ranges[i].second, char('a' + i));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    // Growing the file with resize, rather than writing zeros, leaves everything after the last
    // range as a hole. With an empty ranges list, the whole file is one hole.
    QVERIFY(file.resize(size));
}

// True when both files hold the same bytes, read a block at a time.
bool sameContent(const QString &a, const QString &b)
{
    QFile one(a);
    QFile two(b);
    // A failed open counts as unequal. So do files of different sizes, which are compared without
    // reading any content.
    if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly) ||
        one.size() != two.size())
        return false;
    // Each round reads up to 1 MiB from each file. Because the sizes already match, an empty block
    // means both files ended at the same point.
    for (;;) {
        const QByteArray x = one.read(1 << 20);
        if (x != two.read(1 << 20))
            return false;
        if (x.isEmpty())
            return true;
    }
}

// Returns the space the file really takes, or -1 if stat fails. st_blocks counts 512-byte units
// whatever the file system's block size, so a 64 MiB file that is all hole reports close to zero.
qint64 allocatedBytes(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

} // namespace

// Each row pairs an input with the exact result NormalisePath must give. The rows fix the counts
// case by case: a leading run ends as exactly one separator, while runs inside the path shrink as
// listed.
void TestBaseFiles::normalisePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Worked: the "//" after home becomes "/", and the "///" before a.jpg becomes "//".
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
    // An empty path is returned unchanged, not turned into "/".
    QTest::newRow("empty stays empty") << ""
                                       << "";
    // The literal holds two backslashes after the "/". Only "/" is treated as a separator, so the
    // backslashes pass through untouched.
    QTest::newRow("backslash is an ordinary character") << "/a\\\\b"
                                                        << "/a\\\\b";
}

void TestBaseFiles::normalisePath()
{
    // QFETCH reads the current row's column by name, and the type must match the one given to
    // addColumn.
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(NormalisePath(path), expected);
}

// The folder part keeps its trailing separator. As a result, folder followed by name rebuilds the
// path in every row, e.g. "/a/" + "b.jpg".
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
    // A path ending in "/" has an empty name and is all folder.
    QTest::newRow("folder with trailing separator") << "/a/"
                                                    << ""
                                                    << "/a/";
    QTest::newRow("file in the root") << "/b.jpg"
                                      << "b.jpg"
                                      << "/";
    // The split is at the last "/" only, so a backslash stays inside the name.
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
    // QTemporaryDir removes the folder and everything in it, including the symlink, when it goes
    // out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    test::WriteFile(file, "x");
    // This is a link to the temporary folder itself. Its row expects an existing folder, not a
    // file, so the predicates judge what the link points to.
    QVERIFY(::symlink(QFile::encodeName(dir.path()).constData(),
                      QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()) == 0);
    // Every path is checked against all three predicates. The last row appends a NUL to the real
    // file's path: it must answer false everywhere even though the name before the NUL exists.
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

void TestBaseFiles::copyKeepsMetadataAndLeavesNoPartialFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    test::WriteFile(source, QByteArray(200000, 'z'));
    ::chmod(QFile::encodeName(source).constData(), 0640);
    // utimensat takes the access time first and the modification time second. Only the
    // modification seconds are compared after the copy.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0) == 0);

    const QString target = dir.filePath(QStringLiteral("t.jpg"));
    // The target already exists with other content and mode 0444, and the copy must still replace
    // both.
    test::WriteFile(target, "keep me");
    ::chmod(QFile::encodeName(target).constData(), 0444);
    // CopyFileIntoFolder takes the destination as an open directory descriptor plus a bare file
    // name.
    const UniqueFd folder(
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(folder.get() >= 0);
    // An empty string means success; any failure comes back as non-empty text.
    QCOMPARE(CopyFileIntoFolder(folder.get(), source, "t.jpg"), QString());
    QCOMPARE(test::ReadAll(target), QByteArray(200000, 'z'));
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // The permission bits follow the source's 0640, not the old target's 0444.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    // The modification time is carried over from the source: 1234567890 seconds.
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1234567890));

    // A source that vanished: the old destination stays, and no temporary is left.
    test::WriteFile(target, "keep me");
    // A source that does not exist gives an error text, and the target written just before keeps
    // its content.
    QVERIFY(!CopyFileIntoFolder(folder.get(), dir.filePath(QStringLiteral("gone.jpg")), "t.jpg")
                 .isEmpty());
    QCOMPARE(test::ReadAll(target), QByteArray("keep me"));
    // Exactly two entries must remain, s.jpg and t.jpg. Hidden and System are included so that a
    // dot-named temporary left behind would also be counted.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A copy asked just before it is put in place whether it is still wanted (one
// given up while it hung): when not, the folder is as it was.
void TestBaseFiles::copyNoLongerWantedChangesNothing()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    test::WriteFile(source, "new content");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString out = dir.filePath(QStringLiteral("out"));
    // taken.jpg already holds other content, which must survive an abandoned copy.
    test::WriteFile(out + QStringLiteral("/taken.jpg"), "a later file's copy");
    UniqueFd folder(::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(folder.get() >= 0);
    // Counts how often the callback is asked. Each of the two calls below must ask exactly once.
    int asked = 0;
    // The fourth argument is asked just before the copy is put in place, and returning false
    // abandons the copy.
    const auto notWanted = [&asked] {
        ++asked;
        return false;
    };
    // Once the callback says no, the copy is refused with a text whether the name is occupied or
    // free.
    QVERIFY(!CopyFileIntoFolder(folder.get(), source, "taken.jpg", notWanted).isEmpty());
    QVERIFY(!CopyFileIntoFolder(folder.get(), source, "free.jpg", notWanted).isEmpty());
    QCOMPARE(asked, 2);
    QCOMPARE(test::ReadAll(out + QStringLiteral("/taken.jpg")), QByteArray("a later file's copy"));
    // Only taken.jpg remains, so the abandoned copy to free.jpg left neither the file nor a
    // temporary.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("taken.jpg")});
    // With a callback that says yes, the same copy succeeds. This shows the earlier refusals came
    // from the callback, not from the source or the folder.
    QCOMPARE(CopyFileIntoFolder(folder.get(), source, "free.jpg", [] { return true; }), QString());
    QCOMPARE(test::ReadAll(out + QStringLiteral("/free.jpg")), QByteArray("new content"));
}

namespace
{

// How many pages of `path` are in the page cache now; -1 when it cannot be told.
qint64 cachedPages(const QString &path)
{
    // Maps the whole file and asks mincore which pages are resident; bit 0 of each result byte is
    // set for a page in memory.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {
    };
    // An empty file cannot be mapped, so size 0 reports -1 like any other failure.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_size == 0)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t length = size_t(st.st_size);
    void *map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED)
        return -1;
    // Holds one status byte per page, rounding up. A 4 MiB file with 4096-byte pages needs 1024
    // bytes, and a 4097-byte file needs two.
    std::vector<unsigned char> resident((length + size_t(page) - 1) / size_t(page));
    const bool told = ::mincore(map, length, resident.data()) == 0;
    ::munmap(map, length);
    if (!told)
        return -1;
    return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
}

} // namespace

// A job copies many gigabytes: each copy, once it is on the disk, leaves the
// page cache a few copies later, so the job neither fills memory with its
// copies nor takes fresh pages for every one. What it leaves is what is on the
// disk, and the copies made last stay until they are written.
void TestBaseFiles::copiesWrittenOutLeaveThePageCache()
{
    QTemporaryDir dir;
    // The cache behaviour is expected only on these file systems. Anywhere else the test is
    // skipped rather than failed.
    if (!test::OnExt4XfsOrBtrfs(dir.path()))
        QSKIP("needs the temporary folder on an ext4, xfs or btrfs disk; it is not");
    const QString source = dir.filePath(QStringLiteral("s.jpg"));
    // 4 MiB whose bytes follow i * 7 mod 251, so the content is not one repeated byte and a
    // misplaced block would show up in the final comparison.
    QByteArray content(4 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    test::WriteFile(source, content);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString out = dir.filePath(QStringLiteral("out"));
    UniqueFd folder(::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(folder.get() >= 0);

    const QString first = out + QStringLiteral("/first.jpg");
    QCOMPARE(CopyFileIntoFolder(folder.get(), source, "first.jpg"), QString());
    {
        // On the disk now, as the copies started before the later ones are.
        const UniqueFd written(::open(QFile::encodeName(first).constData(), O_RDONLY));
        // fsync puts first.jpg on the disk, which makes its pages ones that later copies may drop.
        QVERIFY(written.get() >= 0 && ::fsync(written.get()) == 0);
    }
    // Ceiling division of the size by the page size: 4 MiB with 4096-byte pages gives 1024 pages.
    const qint64 pages = (content.size() + ::sysconf(_SC_PAGESIZE) - 1) / ::sysconf(_SC_PAGESIZE);
    // Right after the copy, every page of first.jpg is still cached.
    QCOMPARE(cachedPages(first), pages);

    // Eight more copies of the same source, each under its own name.
    for (int n = 1; n <= 8; ++n) {
        const QByteArray name = "later-" + QByteArray::number(n) + ".jpg";
        QCOMPARE(CopyFileIntoFolder(folder.get(), source, name), QString());
    }
    // By now none of first.jpg's pages remain in the cache.
    QCOMPARE(cachedPages(first), qint64(0));
    // The newest copy was never forced to disk, so it keeps all its pages.
    QCOMPARE(cachedPages(out + QStringLiteral("/later-8.jpg")), pages);
    // Reading first.jpg back confirms that dropping it from the cache did not lose any of its
    // content.
    QCOMPARE(test::ReadAll(first), content);
}

// Every mode has 0755 under its special bits, and 0755 is what the copy must end with in each row.
void TestBaseFiles::copyDropsSetIdAndStickyBits_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("set-user-ID") << 04755;
    QTest::newRow("set-group-ID") << 02755;
    QTest::newRow("sticky") << 01755;
    QTest::newRow("set-user-ID and set-group-ID") << 06755;
}

void TestBaseFiles::copyDropsSetIdAndStickyBits()
{
    // Another user's program, copied by root: the copy is root's, so it must not
    // keep the bits that would run it with root's rights.
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("holiday.jpg"));
    // The content is a small shell script, so the source is a runnable program. It is only read
    // back here, never run.
    test::WriteFile(source, "#!/bin/sh\nid -u\n");
    const QByteArray native = QFile::encodeName(source);
    if (::geteuid() == 0) // ownership first: a change of owner clears the bits
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(native.constData(), mode_t(mode)) == 0);
    struct stat before {
    };
    QVERIFY(::stat(native.constData(), &before) == 0);
    QCOMPARE(int(before.st_mode & 07777), mode); // the source really has them
    // Both times carry nanoseconds, so the sub-second part of the modification time is checked as
    // well.
    const struct timespec times[2] = {{1000000000, 250}, {1234567890, 500}};
    QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString out = dir.filePath(QStringLiteral("out"));
    UniqueFd folder(::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(folder.get() >= 0);
    QCOMPARE(CopyFileIntoFolder(folder.get(), source, "copy.jpg"), QString());

    const QString copy = out + QStringLiteral("/copy.jpg");
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(copy).constData(), &st) == 0);
    // Worked: 04755 with the 04000 bit dropped leaves 0755, and the same happens for 02755, 01755
    // and 06755.
    QCOMPARE(int(st.st_mode & 07777), 0755);
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1234567890));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(500));
    // The access time is carried over along with the modification time.
    QCOMPARE(qint64(st.st_atim.tv_sec), qint64(1000000000));
    QCOMPARE(test::ReadAll(copy), QByteArray("#!/bin/sh\nid -u\n"));
    // The same stat buffer is reused to read the source again after the copy.
    QVERIFY(::stat(native.constData(), &before) == 0);
    QCOMPARE(int(before.st_mode & 07777), mode); // the source is left as it was
}

// Each row copies a 64 MiB sparse file into a 1 MiB tmpfs. The source sits either on that same
// tmpfs or on a separate one.
void TestBaseFiles::copyKeepsHoles_data()
{
    QTest::addColumn<bool>("sameFileSystem"); // the source on the output's file system
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<Range>>("data");
    QTest::addColumn<bool>("fits");
    constexpr qint64 MiB = 1 << 20;
    constexpr qint64 size = 64 * MiB; // far more than the 1 MiB the output has
    // Worked: the first layout holds 3 × 4096 bytes of data. The last holds 0.5 + 1 = 1.5 MiB,
    // more than the output's 1 MiB, so it alone has fits false.
    const struct {
        const char *name;
        QList<Range> data;
        bool fits;
    } layouts[] = {
        {"data at the start, the middle and the end",
         {{0, 4096}, {size / 2, 4096}, {size - 4096, 4096}},
         true},
        {"ends in a hole", {{0, 4096}, {40 * MiB + 123, 5000}}, true},
        {"data off page bounds, last byte data",
         {{4097, 10}, {7 * MiB - 3, 9}, {size - 1, 1}},
         true},
        {"nothing but a hole", {}, true},
        {"more data than the output holds", {{0, MiB / 2}, {size / 2, MiB}}, false},
    };
    // The last layout is added only with the source elsewhere. That gives nine rows: five from
    // another file system and four on the same one.
    for (bool same : {false, true}) {
        for (const auto &layout : layouts)
            if (layout.fits || !same) // on the output, such a source would not fit itself
                QTest::addRow("%s, %s", layout.name,
                              same ? "same file system" : "from another file system")
                    << same << size << layout.data << layout.fits;
    }
}

void TestBaseFiles::copyKeepsHoles()
{
    QFETCH(bool, sameFileSystem);
    QFETCH(qint64, size);
    QFETCH(QList<Range>, data);
    QFETCH(bool, fits);
    // A fresh 1 MiB tmpfs is mounted for each row. If the mount cannot be made, the row is skipped
    // and its reason is shown.
    auto output = test::TestMount::tmpfs(QStringLiteral("size=1m"));
    if (!output->ok())
        QSKIP(qPrintable(output->skipReason()));
    // Stays empty for same-file-system rows; otherwise it holds the separate 4 MiB tmpfs that
    // carries the source.
    std::unique_ptr<test::TestMount> other;
    // By default the source goes in a subfolder of the output mount itself.
    QString sourceFolder = output->path() + QStringLiteral("/sources");
    if (!sameFileSystem) {
        other = test::TestMount::tmpfs(QStringLiteral("size=4m"));
        if (!other->ok())
            QSKIP(qPrintable(other->skipReason()));
        sourceFolder = other->path() + QStringLiteral("/sources");
    }
    QVERIFY(QDir().mkpath(sourceFolder));
    const QString source = sourceFolder + QStringLiteral("/big.raw");
    writeSparse(source, size, data);
    // Under 2 MiB allocated for a 64 MiB file shows writeSparse really made holes; the largest
    // layout holds 1.5 MiB of data.
    QVERIFY(allocatedBytes(source) < 2 * 1024 * 1024); // the source really has holes

    UniqueFd folder(::open(QFile::encodeName(output->path()).constData(), O_RDONLY | O_DIRECTORY));
    QVERIFY(folder.get() >= 0);
    const QString result = CopyFileIntoFolder(folder.get(), source, "copy.raw");
    const QString copy = output->path() + QStringLiteral("/copy.raw");
    // The copy must fail with the ENOSPC text and leave no file in the output folder, neither a
    // partial copy nor a temporary.
    if (!fits) {
        // Too much real data: the failure is said, and nothing stays behind.
        QCOMPARE(result, QStringLiteral("the copy failed (%1)").arg(ErrnoText(ENOSPC)));
        QCOMPARE(QDir(output->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList());
        return;
    }
    QCOMPARE(result, QString());
    // The apparent size equals the source's 64 MiB even though the mount holds only 1 MiB, which
    // is only possible if the holes were kept.
    QCOMPARE(QFileInfo(copy).size(), size);
    QVERIFY(sameContent(source, copy));
    // A few pages of data plus rounding fit within 64 KiB. A copy that wrote zeros into the holes
    // would not have fit on the mount at all.
    QVERIFY2(allocatedBytes(copy) <= 64 * 1024, qPrintable(QString::number(allocatedBytes(copy))));
}

// Builds a main that creates a QCoreApplication and runs every test slot of TestBaseFiles.
QTEST_GUILESS_MAIN(TestBaseFiles)
#include "tst_base_files.moc"

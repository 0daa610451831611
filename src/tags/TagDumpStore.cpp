#include "tags/TagDumpStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "base/FileNames.h"
#include "base/Posix.h"
#include "tags/TagDumpCodec.h"

namespace velmora
{

namespace
{

// The number names the layout: a file of another layout (an earlier program's,
// with another stamp) is dropped like a damaged one, never read as this one.
constexpr char kMagic[] = "VELMORA-LISTINGS-2\n";
constexpr qsizetype kMagicSize = qsizetype(sizeof(kMagic) - 1);
constexpr char kFileName[] = "listings";
// Per entry besides its path and packed bytes: two lengths, the stamp, the time.
constexpr qsizetype kEntryFixed = 4 + 4 + 6 * 8 + 8;

bool makePrivateFolder(const QString &path)
{
    const QByteArray native = EncodeFileName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateCacheFolder(path);
}

void putU32(QByteArray &out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU64(QByteArray &out, std::uint64_t value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

void putBytes(QByteArray &out, const QByteArray &bytes)
{
    putU32(out, std::uint32_t(bytes.size()));
    out.append(bytes);
}

// Reads from a byte range and fails, for good, at the first read past its end.
class Reader
{
public:
    Reader(const QByteArray &bytes, qsizetype from, qsizetype end)
        : m_bytes(bytes), m_end(end), m_at(from)
    {
    }
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    std::uint32_t u32()
    {
        return take(4) ? qFromLittleEndian<std::uint32_t>(m_bytes.constData() + m_at - 4) : 0;
    }
    std::uint64_t u64()
    {
        return take(8) ? qFromLittleEndian<std::uint64_t>(m_bytes.constData() + m_at - 8) : 0;
    }
    QByteArray bytes()
    {
        const std::uint32_t size = u32();
        if (!take(qsizetype(size)))
            return {};
        return QByteArray::fromRawData(m_bytes.constData() + m_at - qsizetype(size),
                                       qsizetype(size));
    }

private:
    bool take(qsizetype size)
    {
        if (!m_ok || size < 0 || m_end - m_at < size) {
            m_ok = false;
            return false;
        }
        m_at += size;
        return true;
    }
    const QByteArray &m_bytes;
    qsizetype m_end;
    qsizetype m_at;
    bool m_ok = true;
};

std::uint32_t checksum(const char *data, qsizetype size)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt chunk = uInt(std::min<qsizetype>(size, 1 << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return std::uint32_t(crc);
}

qsizetype entrySize(const StoredTagDump &tagDump)
{
    return kEntryFixed + tagDump.path.size() + tagDump.packed.size();
}

// The file's bytes, handed to `put` piece by piece; the checksum last. The
// `count` entries come from `entry(i)`, each used before the next is asked for.
template <typename Put, typename Entry>
void serializeInto(Put &&put, const QByteArray &shape, const QByteArray &dictionary,
                   std::size_t count, Entry &&entry)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    QByteArray piece;
    auto flush = [&] {
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(piece.constData()), uInt(piece.size()));
        put(piece);
        piece.clear();
    };
    piece.append(kMagic, kMagicSize);
    putBytes(piece, shape);
    putBytes(piece, dictionary);
    putU32(piece, std::uint32_t(count));
    flush();
    for (std::size_t i = 0; i < count; ++i) {
        const StoredTagDump &tagDump = entry(i);
        putBytes(piece, tagDump.path);
        putU64(piece, std::uint64_t(tagDump.stamp.size));
        putU64(piece, std::uint64_t(tagDump.stamp.mtimeNs));
        putU64(piece, std::uint64_t(tagDump.stamp.ctimeNs));
        putU64(piece, tagDump.stamp.inode);
        putU64(piece, tagDump.stamp.device);
        putU64(piece, tagDump.stamp.fingerprint);
        putU64(piece, std::uint64_t(tagDump.usedSeconds));
        putBytes(piece, tagDump.packed);
        if (piece.size() >= 256 * 1024)
            flush();
    }
    flush();
    putU32(piece, std::uint32_t(crc));
    put(piece);
}

// A file read a window of its bytes at a time: the entries of the file on disk
// that a save passes on, without the whole file in memory.
class FileWindow
{
public:
    FileWindow(int fd, qsizetype size) : m_fd(fd), m_size(size) {}
    qsizetype size() const { return m_size; }
    // The `size` bytes at `at`, valid until the next call; nullptr when they are
    // not all in the file or cannot be read.
    const char *bytes(qsizetype at, qsizetype size)
    {
        if (at < 0 || size < 0 || at > m_size || m_size - at < size)
            return nullptr;
        if (at >= m_from && m_from + m_held - at >= size)
            return m_buffer.data() + (at - m_from);
        const qsizetype length = std::min(m_size - at, std::max(size, kWindowBytes));
        m_buffer.resize(std::size_t(length));
        m_from = -1;
        m_held = 0;
        qsizetype done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(m_fd, m_buffer.data() + done, std::size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return nullptr;
            done += qsizetype(n);
        }
        m_from = at;
        m_held = length;
        return m_buffer.data();
    }

private:
    static constexpr qsizetype kWindowBytes = 1024 * 1024;
    int m_fd;
    qsizetype m_size;
    std::vector<char> m_buffer;
    qsizetype m_from = -1;
    qsizetype m_held = 0;
};

// Reads from a FileWindow, as Reader does from bytes in memory: fails, for
// good, at the first read past `end`. What bytes() gives is valid until the
// next read.
class WindowReader
{
public:
    WindowReader(FileWindow &file, qsizetype from, qsizetype end)
        : m_file(file), m_end(end), m_at(from)
    {
    }
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    std::uint32_t u32()
    {
        const char *at = take(4);
        return at ? qFromLittleEndian<std::uint32_t>(at) : 0;
    }
    std::uint64_t u64()
    {
        const char *at = take(8);
        return at ? qFromLittleEndian<std::uint64_t>(at) : 0;
    }
    QByteArray bytes()
    {
        const std::uint32_t size = u32();
        const char *at = take(qsizetype(size));
        return at ? QByteArray::fromRawData(at, qsizetype(size)) : QByteArray();
    }
    // One entry; its path and packed bytes point into the window.
    StoredTagDump entry()
    {
        StoredTagDump tagDump;
        const qsizetype start = m_at;
        const std::uint32_t pathSize = u32();
        // The path, the stamp, the time and the packed bytes' size.
        const char *head = take(qsizetype(pathSize) + 7 * 8 + 4);
        if (!head)
            return tagDump;
        const std::uint32_t packedSize =
            qFromLittleEndian<std::uint32_t>(head + qsizetype(pathSize) + 7 * 8);
        if (!m_ok || m_end - m_at < qsizetype(packedSize)) {
            m_ok = false;
            return tagDump;
        }
        m_at += qsizetype(packedSize);
        // The whole entry at once, so that its path and packed bytes lie in the
        // same window.
        const char *all = m_file.bytes(start, m_at - start);
        if (!all) {
            m_ok = false;
            return tagDump;
        }
        const char *fixed = all + 4 + qsizetype(pathSize);
        const auto u64At = [fixed](int i) {
            return qFromLittleEndian<std::uint64_t>(fixed + 8 * i);
        };
        tagDump.path = QByteArray::fromRawData(all + 4, qsizetype(pathSize));
        tagDump.stamp.size = std::int64_t(u64At(0));
        tagDump.stamp.mtimeNs = std::int64_t(u64At(1));
        tagDump.stamp.ctimeNs = std::int64_t(u64At(2));
        tagDump.stamp.inode = u64At(3);
        tagDump.stamp.device = u64At(4);
        tagDump.stamp.fingerprint = u64At(5);
        tagDump.usedSeconds = std::int64_t(u64At(6));
        tagDump.packed = QByteArray::fromRawData(fixed + 7 * 8 + 4, qsizetype(packedSize));
        return tagDump;
    }
    // Moves on to `at`, a place read before.
    void seek(qsizetype at) { m_at = at; }

private:
    const char *take(qsizetype size)
    {
        if (!m_ok || size < 0 || m_end - m_at < size) {
            m_ok = false;
            return nullptr;
        }
        const char *at = m_file.bytes(m_at, size);
        if (!at) {
            m_ok = false;
            return nullptr;
        }
        m_at += size;
        return at;
    }
    FileWindow &m_file;
    qsizetype m_end;
    qsizetype m_at;
    bool m_ok = true;
};

std::optional<TagDumpStore::FileId> fileIdOf(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return TagDumpStore::FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino),
                                std::int64_t(st.st_size),
                                std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<TagDumpStore::FileId> fileIdOf(const QString &path)
{
    struct stat st {
    };
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return std::nullopt;
    return TagDumpStore::FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino),
                                std::int64_t(st.st_size),
                                std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Where an entry a save writes comes from, in one number: the file on disk
// (where the entry starts), the loaded ones or the fresh ones (by index). The
// file's entries come before the loaded ones, each in their order.
using Ref = std::int64_t;
constexpr Ref kLoaded = Ref(1) << 61;
constexpr Ref kFresh = Ref(1) << 62;
// An entry older than the fresh ones, and when it was last used.
struct Older {
    std::int64_t usedSeconds = 0;
    Ref ref = 0;
};

// The file on disk as a save passes it on: where each entry starts and when
// it was last used, read through a window of its bytes.
struct DiskFile {
    UniqueFd fd;
    std::optional<FileWindow> file;
    QByteArray shape;
    std::vector<Older> entries;
};

// Whether `file` is a whole, undamaged TagDumps file (as Parse takes it), with
// its shape and its entries' places in `disk`.
bool scanEntries(FileWindow &file, DiskFile &disk)
{
    const qsizetype size = file.size();
    if (size < kMagicSize + 4)
        return false;
    const char *magic = file.bytes(0, kMagicSize);
    if (!magic || QByteArrayView(magic, kMagicSize) != QByteArrayView(kMagic, kMagicSize))
        return false;
    const qsizetype body = size - 4;
    constexpr qsizetype kPart = 1024 * 1024;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (qsizetype at = 0; at < body; at += kPart) {
        const qsizetype part = std::min(kPart, body - at);
        const char *bytes = file.bytes(at, part);
        if (!bytes)
            return false;
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(bytes), uInt(part));
    }
    const char *stored = file.bytes(body, 4);
    if (!stored || qFromLittleEndian<std::uint32_t>(stored) != std::uint32_t(crc))
        return false;
    WindowReader in(file, kMagicSize, body);
    const QByteArray shape = in.bytes();
    disk.shape = QByteArray(shape.constData(), shape.size());
    in.bytes(); // the dictionary: the codec's own is written
    const std::uint32_t count = in.u32();
    // Every entry takes at least its fixed part: a count past that is damage.
    if (!in.ok() || std::uint64_t(count) * std::uint64_t(kEntryFixed) > std::uint64_t(body))
        return false;
    disk.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype at = in.at();
        const StoredTagDump tagDump = in.entry();
        if (!in.ok())
            return false;
        disk.entries.push_back({tagDump.usedSeconds, Ref(at)});
    }
    return in.at() == body;
}

// The TagDumps file at `path` in `folder` as a save passes it on: opened as
// TagDumpStore::readFile() opens it, and dropped on the same grounds.
bool scanFile(const QString &folder, const QString &path, std::int64_t capBytes, DiskFile &disk)
{
    if (!IsPrivateCacheFolder(folder))
        return false;
    const QByteArray native = EncodeFileName(path);
    disk.fd.reset(
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (disk.fd.get() < 0) {
        if (errno == ELOOP)
            ::unlink(native.constData());
        return false;
    }
    struct stat st {
    };
    if (::fstat(disk.fd.get(), &st) != 0)
        return false;
    bool usable = false;
    if (S_ISREG(st.st_mode) && std::int64_t(st.st_size) <= capBytes) {
        disk.file.emplace(disk.fd.get(), qsizetype(st.st_size));
        usable = scanEntries(*disk.file, disk);
    }
    if (!usable) {
        disk.entries = {};
        if (!S_ISDIR(st.st_mode))
            ::unlink(native.constData()); // damaged, too large or not a file: written anew
    }
    return usable;
}

} // namespace

bool IsPrivateCacheFolder(const QString &folder)
{
    struct stat st {
    };
    if (folder.isEmpty() || ::lstat(EncodeFileName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}

std::optional<QString> TagCacheFolder(IFolders &folders)
{
    QString base = folders.environment("XDG_CACHE_HOME");
    if (!base.startsWith(QLatin1Char('/'))) {
        const QString home = folders.environment("HOME");
        if (!home.startsWith(QLatin1Char('/')))
            return std::nullopt;
        base = home + QStringLiteral("/.cache");
        // The parent is made as private as the folder when missing; an existing
        // one is used as it is.
        const QByteArray native = EncodeFileName(base);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    } else if (!QDir().mkpath(base)) {
        return std::nullopt;
    }
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString folder = base + QStringLiteral("/velmora");
    if (folder.contains(QChar(0)) || !makePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

TagDumpStore::TagDumpStore(QString folder, std::int64_t capBytes, const QString &variant)
    : m_folder(std::move(folder)),
      m_name(variant.isEmpty() ? QString::fromLatin1(kFileName)
                               : QString::fromLatin1(kFileName) + QLatin1Char('-') + variant),
      m_capBytes(capBytes)
{
}

QString TagDumpStore::filePath() const
{
    return m_folder + QLatin1Char('/') + m_name;
}

QByteArray TagDumpStore::Serialize(const QByteArray &shape, const QByteArray &dictionary,
                                   const std::vector<StoredTagDump> &tagDumps)
{
    QByteArray out;
    serializeInto([&](const QByteArray &piece) { out += piece; }, shape, dictionary,
                  tagDumps.size(),
                  [&](std::size_t i) -> const StoredTagDump & { return tagDumps[i]; });
    return out;
}

std::optional<TagDumpStore::Parsed> TagDumpStore::Parse(const QByteArray &bytes)
{
    if (bytes.size() < kMagicSize + 4 || !bytes.startsWith(QByteArrayView(kMagic, kMagicSize)))
        return std::nullopt;
    const qsizetype body = bytes.size() - 4;
    if (qFromLittleEndian<std::uint32_t>(bytes.constData() + body) !=
        checksum(bytes.constData(), body))
        return std::nullopt;
    Parsed parsed;
    parsed.bytes = bytes;
    Reader in(parsed.bytes, kMagicSize, body);
    parsed.shape = in.bytes();
    parsed.dictionary = in.bytes();
    const std::uint32_t count = in.u32();
    // Every entry takes at least its fixed part: a count past that is damage.
    if (!in.ok() || std::uint64_t(count) * std::uint64_t(kEntryFixed) > std::uint64_t(body))
        return std::nullopt;
    parsed.tagDumps.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        StoredTagDump tagDump;
        tagDump.path = in.bytes();
        tagDump.stamp.size = std::int64_t(in.u64());
        tagDump.stamp.mtimeNs = std::int64_t(in.u64());
        tagDump.stamp.ctimeNs = std::int64_t(in.u64());
        tagDump.stamp.inode = in.u64();
        tagDump.stamp.device = in.u64();
        tagDump.stamp.fingerprint = in.u64();
        tagDump.usedSeconds = std::int64_t(in.u64());
        tagDump.packed = in.bytes();
        if (!in.ok())
            return std::nullopt;
        parsed.tagDumps.push_back(std::move(tagDump));
    }
    if (in.at() != body)
        return std::nullopt;
    return parsed;
}

std::optional<TagDumpStore::Parsed> TagDumpStore::readFile()
{
    if (!IsPrivateCacheFolder(m_folder))
        return std::nullopt;
    const QByteArray native = EncodeFileName(filePath());
    // Only a regular file within the cap is read. It is opened without following
    // a link (what a link points to is never read, written or removed: the link
    // itself is dropped) and without blocking, which a FIFO would do until some
    // writer came. Anything else in its place is dropped for the next save to
    // write anew.
    UniqueFd fd(
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            ::unlink(native.constData());
        return std::nullopt;
    }
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    std::optional<Parsed> parsed;
    if (S_ISREG(st.st_mode) && std::int64_t(st.st_size) <= m_capBytes) {
        // One byte more than it said it holds tells a file that grew meanwhile.
        QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::read(fd.get(), bytes.data() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += qsizetype(n);
        }
        if (done == qsizetype(st.st_size)) {
            bytes.truncate(done);
            parsed = Parse(bytes);
        }
    }
    if (!parsed && !S_ISDIR(st.st_mode))
        ::unlink(native.constData()); // damaged, too large or not a file: written anew
    return parsed;
}

void TagDumpStore::removeStaleTemporaryFiles()
{
    // A run that ended while writing may have left its temporary file; one that
    // is still writing has touched its own within the hour.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QFileInfoList files = QDir(m_folder).entryInfoList(
        {m_name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &info : files)
        if (info.lastModified().toUTC() < hourAgo)
            QFile::remove(info.filePath());
}

bool TagDumpStore::load(const QByteArray &shape, TagDumpCodec &codec)
{
    m_listings.clear();
    m_index.clear();
    m_written.reset();
    if (!m_bytes.isEmpty())
        m_before.push_back(std::exchange(m_bytes, QByteArray()));
    std::optional<Parsed> parsed = readFile();
    if (!parsed || parsed->shape != shape)
        return false;
    if (codec.dictionary().isEmpty() && !parsed->dictionary.isEmpty())
        codec.setDictionary(QByteArray(parsed->dictionary.constData(), parsed->dictionary.size()));
    m_bytes = parsed->bytes;
    m_listings = std::move(parsed->tagDumps);
    m_index.reserve(qsizetype(m_listings.size()));
    for (qsizetype i = 0; i < qsizetype(m_listings.size()); ++i)
        m_index.insert(m_listings[std::size_t(i)].path, i);
    return true;
}

std::int64_t TagDumpStore::bytesHeld() const
{
    std::int64_t bytes = m_bytes.capacity() +
                         std::int64_t(m_listings.capacity()) * std::int64_t(sizeof(StoredTagDump));
    for (const QByteArray &earlier : m_before)
        bytes += earlier.capacity();
    // The index: a node per path.
    return bytes + m_index.size() * std::int64_t(sizeof(QByteArray) + sizeof(qsizetype) + 16);
}

const StoredTagDump *TagDumpStore::find(const QByteArray &path, const FileStamp &stamp) const
{
    const auto it = m_index.constFind(path);
    if (it == m_index.cend())
        return nullptr;
    const StoredTagDump &tagDump = m_listings[std::size_t(*it)];
    return tagDump.stamp == stamp ? &tagDump : nullptr;
}

bool TagDumpStore::save(const QByteArray &shape, const TagDumpCodec &codec,
                        const std::vector<StoredTagDump> &fresh)
{
    if (!IsPrivateCacheFolder(m_folder))
        return false;
    QSet<std::size_t> freshPaths;
    freshPaths.reserve(qsizetype(fresh.size()));
    for (const StoredTagDump &tagDump : fresh)
        freshPaths.insert(qHash(tagDump.path));
    // The file as this store wrote it last, when nobody replaced it since, holds
    // nothing that is not in hand: what was fresh then is fresh now too (and
    // newer), the rest was loaded. Reading it again would only add copies.
    bool inHand = m_written && fileIdOf(filePath()) == m_written;
    for (std::size_t i = 0; inHand && i < m_writtenFresh.size(); ++i)
        inHand = freshPaths.contains(m_writtenFresh[i]);
    // The file on disk is passed on a window at a time: only its entries'
    // places and times are held, never the whole file.
    DiskFile disk;
    const bool onDisk =
        !inHand && scanFile(m_folder, filePath(), m_capBytes, disk) && disk.shape == shape;

    // Newest first: the fresh entries, then the older ones (on disk, then
    // loaded) by the time each was last used.
    std::vector<Older> older;
    if (onDisk)
        older = std::move(disk.entries);
    older.reserve(older.size() + m_listings.size());
    for (std::size_t i = 0; i < m_listings.size(); ++i)
        older.push_back({m_listings[i].usedSeconds, kLoaded + Ref(i)});
    // Ties keep the order they came in, as a stable sort would.
    std::sort(older.begin(), older.end(), [](const Older &a, const Older &b) {
        return a.usedSeconds != b.usedSeconds ? a.usedSeconds > b.usedSeconds : a.ref < b.ref;
    });
    StoredTagDump read;
    const auto entryOf = [&](Ref ref) -> const StoredTagDump * {
        if (ref >= kFresh)
            return &fresh[std::size_t(ref - kFresh)];
        if (ref >= kLoaded)
            return &m_listings[std::size_t(ref - kLoaded)];
        WindowReader in(*disk.file, qsizetype(ref), disk.file->size() - 4);
        read = in.entry();
        return in.ok() ? &read : nullptr;
    };

    // A path keeps its first (newest) entry only. The file on disk and the
    // loaded one each hold a path once (a save writes it so), so only the
    // fresh ones are looked up among each other; an entry on disk or loaded
    // gives way to a fresh one of its path, and the one of the two that comes
    // first wins over the other (found through the loaded index).
    QSet<QByteArrayView> freshSeen;
    freshSeen.reserve(qsizetype(fresh.size()));
    std::vector<bool> loadedPassed(m_listings.size(), false);
    std::vector<bool> loadedShadowed(m_listings.size(), false);
    const auto passedAlready = [&](Ref ref, const QByteArray &path) {
        if (ref >= kFresh) {
            if (freshSeen.contains(path))
                return true;
            freshSeen.insert(path);
            return false;
        }
        if (freshSeen.contains(path))
            return true;
        if (ref >= kLoaded) {
            const std::size_t at = std::size_t(ref - kLoaded);
            loadedPassed[at] = true;
            return bool(loadedShadowed[at]);
        }
        const auto loaded = m_index.constFind(path);
        if (loaded == m_index.cend())
            return false;
        if (loadedPassed[std::size_t(*loaded)])
            return true;
        loadedShadowed[std::size_t(*loaded)] = true;
        return false;
    };
    std::vector<Ref> kept;
    kept.reserve(fresh.size() + older.size()); // never grown: one block, no copy of it
    bool keptInHand = true; // every entry kept is fresh or loaded, or a copy of one loaded
    std::int64_t bytes = kMagicSize + 4 + 4 + shape.size() + 4 + codec.dictionary().size() + 4 + 4;
    const auto consider = [&](Ref ref) {
        const StoredTagDump *tagDump = entryOf(ref);
        if (!tagDump)
            return true; // not read again: left out
        if (passedAlready(ref, tagDump->path))
            return true;
        if (!codec.unpack(tagDump->packed))
            return true; // packed with another dictionary, or damaged
        if (bytes + entrySize(*tagDump) > m_capBytes)
            return false; // the rest are older
        bytes += entrySize(*tagDump);
        kept.push_back(ref);
        if (keptInHand && ref < kLoaded) {
            const StoredTagDump *loaded = find(tagDump->path, tagDump->stamp);
            keptInHand = loaded && loaded->usedSeconds == tagDump->usedSeconds &&
                         loaded->packed == tagDump->packed;
        }
        return true;
    };
    bool room = true;
    for (qsizetype i = 0; room && i < qsizetype(fresh.size()); ++i)
        room = consider(kFresh + Ref(i));
    for (std::size_t i = 0; room && i < older.size(); ++i)
        room = consider(older[i].ref);
    older = {};
    freshSeen = {};

    m_written.reset();
    // Written to a temporary file beside it, which is then renamed over it: a
    // crash leaves the previous file, and whatever stands at the name (a link
    // too) is replaced, never written through.
    const QByteArray target = EncodeFileName(filePath());
    QByteArray temporary = target + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    removeStaleTemporaryFiles();
    bool written = true;
    const StoredTagDump unread;
    serializeInto(
        [&](const QByteArray &piece) {
            qsizetype done = 0;
            while (written && done < piece.size()) {
                const ssize_t n =
                    ::write(fd.get(), piece.constData() + done, std::size_t(piece.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                written = n > 0;
                done += written ? qsizetype(n) : 0;
            }
        },
        shape, codec.dictionary(), kept.size(),
        [&](std::size_t i) -> const StoredTagDump & {
            const StoredTagDump *tagDump = entryOf(kept[i]);
            if (!tagDump)
                written = false; // the file on disk could not be read again
            return tagDump ? *tagDump : unread;
        });
    written = written && ::fsync(fd.get()) == 0;
    const std::optional<FileId> id = written ? fileIdOf(fd.get()) : std::nullopt;
    written = ::close(fd.release()) == 0 && written;
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    if (keptInHand && id) {
        m_written = id;
        m_writtenFresh.assign(freshPaths.cbegin(), freshPaths.cend());
    }
    return true;
}

} // namespace velmora

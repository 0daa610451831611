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

// The file's bytes, handed to `put` piece by piece; the checksum last.
template <typename Put>
void serializeInto(Put &&put, const QByteArray &shape, const QByteArray &dictionary,
                   const std::vector<const StoredTagDump *> &tagDumps)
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
    putU32(piece, std::uint32_t(tagDumps.size()));
    flush();
    for (const StoredTagDump *tagDump : tagDumps) {
        putBytes(piece, tagDump->path);
        putU64(piece, std::uint64_t(tagDump->stamp.size));
        putU64(piece, std::uint64_t(tagDump->stamp.mtimeNs));
        putU64(piece, std::uint64_t(tagDump->stamp.ctimeNs));
        putU64(piece, tagDump->stamp.inode);
        putU64(piece, tagDump->stamp.device);
        putU64(piece, tagDump->stamp.fingerprint);
        putU64(piece, std::uint64_t(tagDump->usedSeconds));
        putBytes(piece, tagDump->packed);
        if (piece.size() >= 256 * 1024)
            flush();
    }
    flush();
    putU32(piece, std::uint32_t(crc));
    put(piece);
}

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
    std::vector<const StoredTagDump *> pointers;
    pointers.reserve(tagDumps.size());
    for (const StoredTagDump &tagDump : tagDumps)
        pointers.push_back(&tagDump);
    QByteArray out;
    serializeInto([&](const QByteArray &piece) { out += piece; }, shape, dictionary, pointers);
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
    // Newest first; a path keeps its first (newest) entry only.
    std::vector<const StoredTagDump *> order;
    order.reserve(fresh.size() + m_listings.size());
    QSet<std::size_t> freshPaths;
    freshPaths.reserve(qsizetype(fresh.size()));
    for (const StoredTagDump &tagDump : fresh) {
        order.push_back(&tagDump);
        freshPaths.insert(qHash(tagDump.path));
    }
    // The file as this store wrote it last, when nobody replaced it since, holds
    // nothing that is not in hand: what was fresh then is fresh now too (and
    // newer), the rest was loaded. Reading it again would only add copies.
    bool inHand = m_written && fileIdOf(filePath()) == m_written;
    for (std::size_t i = 0; inHand && i < m_writtenFresh.size(); ++i)
        inHand = freshPaths.contains(m_writtenFresh[i]);
    std::optional<Parsed> onDisk = inHand ? std::nullopt : readFile();
    std::vector<const StoredTagDump *> older;
    if (onDisk && onDisk->shape == shape)
        for (const StoredTagDump &tagDump : onDisk->tagDumps)
            older.push_back(&tagDump);
    for (const StoredTagDump &tagDump : m_listings)
        older.push_back(&tagDump);
    std::stable_sort(older.begin(), older.end(),
                     [](const auto *a, const auto *b) { return a->usedSeconds > b->usedSeconds; });
    order.insert(order.end(), older.begin(), older.end());

    QSet<QByteArrayView> seen;
    seen.reserve(qsizetype(order.size()));
    std::vector<const StoredTagDump *> kept;
    bool keptInHand = true; // every entry kept is fresh or loaded, or a copy of one loaded
    const auto fromDisk = [&](const StoredTagDump *tagDump) {
        return onDisk && !onDisk->tagDumps.empty() && tagDump >= &onDisk->tagDumps.front() &&
               tagDump <= &onDisk->tagDumps.back();
    };
    std::int64_t bytes = kMagicSize + 4 + 4 + shape.size() + 4 + codec.dictionary().size() + 4 + 4;
    for (const StoredTagDump *tagDump : order) {
        if (seen.contains(tagDump->path))
            continue;
        seen.insert(tagDump->path);
        if (!codec.unpack(tagDump->packed))
            continue; // packed with another dictionary, or damaged
        if (bytes + entrySize(*tagDump) > m_capBytes)
            break; // the rest are older
        bytes += entrySize(*tagDump);
        kept.push_back(tagDump);
        if (keptInHand && fromDisk(tagDump)) {
            const StoredTagDump *loaded = find(tagDump->path, tagDump->stamp);
            keptInHand = loaded && loaded->usedSeconds == tagDump->usedSeconds &&
                         loaded->packed == tagDump->packed;
        }
    }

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
        shape, codec.dictionary(), kept);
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

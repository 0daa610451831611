/*
 * Indexes the regular files under an output folder by size and, only when needed, by a content
 * hash, so that find() can tell whether a listed file's bytes already exist there or in an earlier
 * listed file recorded with listedThere(). The constructor loads cached hashes through
 * ContentHashStore, indexes them by a 40-byte stamp key, then walks the tree once into m_entries,
 * m_bySize and m_byKey. find() filters by size before any file is read, and a hash is taken from
 * the cache whenever the file's stamp is unchanged. listedThere(), replaced() and keeps() update
 * or read the same tables under one mutex. save() writes the hashes back as a little-endian binary
 * file that ends with a hash of everything before it.
 */
#include "rename/ContentIndex.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "platform/FileSystemCalls.h"
#include "rename/OutputFolder.h"
#include "tags/TagDumpStore.h"

namespace velmora
{

namespace
{

const QByteArray kMagic = QByteArrayLiteral("VlmCH\x01\r\n");
// Nine 8-byte fields per record: root device, root inode, the five stamp fields, then the two hash
// halves, for 72 bytes.
constexpr std::size_t kRecordBytes = 7 * 8 + 16;
constexpr std::size_t kHashBytes = 16;
const QString kFileName = QStringLiteral("ContentHashes");
// The copies' temporary files (CopyFileIntoFolder) are no content of the folder.
const QByteArray kTemporaryPrefix = QByteArrayLiteral(".velmora-");
// Deeper folders than this are not walked (a loop of bind mounts, say).
constexpr int kMaxDepth = 64;

// Little-endian: 0x0102 is written as 02 01 followed by six zero bytes, which getU64 reads back in
// the same order.
void putU64(QByteArray &out, std::uint64_t value)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xff);
    out.append(bytes, 8);
}

std::uint64_t getU64(const char *at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | std::uint8_t(at[i]);
    return value;
}

// Five 8-byte fields, 40 bytes, with no root device or inode, so a stamp cached under any output
// folder matches the same file seen from another.
QByteArray stampKey(const FileStamp &stamp)
{
    QByteArray key;
    key.reserve(40);
    putU64(key, stamp.device);
    putU64(key, stamp.inode);
    putU64(key, std::uint64_t(stamp.size));
    putU64(key, std::uint64_t(stamp.mtimeNs));
    putU64(key, std::uint64_t(stamp.ctimeNs));
    return key;
}

FileStamp stampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.device = std::uint64_t(st.st_dev);
    stamp.inode = std::uint64_t(st.st_ino);
    stamp.size = std::int64_t(st.st_size);
    // Nanoseconds since the epoch: 2 s plus 5 ns gives 2000000005, so two changes within the same
    // second still give different stamps.
    stamp.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// The trailer that Parse checks, so a damaged or truncated cache file is rejected as a whole.
QByteArray hashBytes(const QByteArray &bytes)
{
    const ContentHash hash = HashBytes(bytes.constData(), std::size_t(bytes.size()));
    QByteArray out;
    putU64(out, hash.low);
    putU64(out, hash.high);
    return out;
}

} // namespace

ContentHashStore::ContentHashStore(QString folder) : m_folder(std::move(folder)) {}

QString ContentHashStore::filePath() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(kFileName);
}

// Entries beyond kMaxEntries are dropped from the end, so callers put the entries they most want
// kept first.
QByteArray ContentHashStore::Serialize(const std::vector<KeptContentHash> &entries)
{
    const std::size_t count = std::min(entries.size(), kMaxEntries);
    QByteArray out;
    out.reserve(qsizetype(kMagic.size() + 8 + count * kRecordBytes + kHashBytes));
    out += kMagic;
    putU64(out, count);
    for (std::size_t i = 0; i < count; ++i) {
        const KeptContentHash &entry = entries[i];
        putU64(out, entry.rootDevice);
        putU64(out, entry.rootInode);
        putU64(out, entry.stamp.device);
        putU64(out, entry.stamp.inode);
        putU64(out, std::uint64_t(entry.stamp.size));
        putU64(out, std::uint64_t(entry.stamp.mtimeNs));
        putU64(out, std::uint64_t(entry.stamp.ctimeNs));
        putU64(out, entry.hash.low);
        putU64(out, entry.hash.high);
    }
    out += hashBytes(out);
    return out;
}

// The size must match the count exactly: with count 2 the file is the magic, 8 count bytes, 2 × 72
// record bytes and 16 trailer bytes, and any other length is rejected.
std::optional<std::vector<KeptContentHash>> ContentHashStore::Parse(const QByteArray &bytes)
{
    const std::size_t head = std::size_t(kMagic.size()) + 8;
    if (std::size_t(bytes.size()) < head + kHashBytes || !bytes.startsWith(kMagic))
        return std::nullopt;
    const std::uint64_t count = getU64(bytes.constData() + kMagic.size());
    // Because the count is checked against kMaxEntries first, the multiplication cannot overflow.
    if (count > kMaxEntries ||
        std::size_t(bytes.size()) != head + count * kRecordBytes + kHashBytes)
        return std::nullopt;
    const qsizetype body = bytes.size() - qsizetype(kHashBytes);
    // The trailer is recomputed over everything before it. Any changed byte makes the whole file
    // unusable rather than yielding partly wrong entries.
    if (hashBytes(bytes.left(body)) != bytes.mid(body))
        return std::nullopt;
    std::vector<KeptContentHash> entries(count);
    const char *at = bytes.constData() + head;
    for (KeptContentHash &entry : entries) {
        entry.rootDevice = getU64(at);
        entry.rootInode = getU64(at + 8);
        entry.stamp.device = getU64(at + 16);
        entry.stamp.inode = getU64(at + 24);
        entry.stamp.size = std::int64_t(getU64(at + 32));
        entry.stamp.mtimeNs = std::int64_t(getU64(at + 40));
        entry.stamp.ctimeNs = std::int64_t(getU64(at + 48));
        entry.hash.low = getU64(at + 56);
        entry.hash.high = getU64(at + 64);
        at += kRecordBytes;
    }
    return entries;
}

std::vector<KeptContentHash> ContentHashStore::load() const
{
    // Nothing is read unless the folder passes IsPrivateCacheFolder.
    if (m_folder.isEmpty() || !IsPrivateCacheFolder(m_folder))
        return {};
    // Only a regular file within the cap is read, never through a link.
    const UniqueFd fd(::open(EncodeFileName(filePath()).constData(),
                             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {
    };
    const auto cap = qint64(kMagic.size() + 8 + kMaxEntries * kRecordBytes + kHashBytes);
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO, and the S_ISREG check then
    // rejects it. The size cap bounds the allocation to one full file.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap)
        return {};
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        // A read returning 0 before the buffer is full means the file shrank after fstat, and the
        // load gives up.
        if (n <= 0)
            return {};
        got += n;
    }
    return Parse(bytes).value_or(std::vector<KeptContentHash>{});
}

bool ContentHashStore::save(const std::vector<KeptContentHash> &entries) const
{
    if (m_folder.isEmpty() || !IsPrivateCacheFolder(m_folder))
        return false;
    const QByteArray bytes = Serialize(entries);
    const QByteArray folder = EncodeFileName(m_folder);
    const UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return false;
    QByteArray temp;
    UniqueFd out;
    // The random base-36 suffix together with O_EXCL never reuses an existing name. Only EEXIST is
    // retried, up to 100 times, and any other open error ends the save.
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        temp = EncodeFileName(kFileName) + QByteArrayLiteral(".tmp-") +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        out.reset(::openat(dir.get(), temp.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.get() < 0 && errno != EEXIST)
            return false;
    }
    if (out.get() < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(out.get(), bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::unlinkat(dir.get(), temp.constData(), 0);
            return false;
        }
        written += n;
    }
    // Rename is the last step, so a reader sees either the old complete file or the new one. A
    // failed close or rename removes the temporary file.
    if (::close(out.release()) != 0 || ::renameat(dir.get(), temp.constData(), dir.get(),
                                                  EncodeFileName(kFileName).constData()) != 0) {
        ::unlinkat(dir.get(), temp.constData(), 0);
        return false;
    }
    return true;
}

ContentIndex::ContentIndex(const OutputFolder &folder, const QString &cacheFolder)
    : m_folder(folder), m_store(cacheFolder)
{
    // Without an open folder there is no walk and nothing is loaded, so m_kept stays empty and
    // save() returns at once.
    if (folder.fd() < 0)
        return;
    m_rootDevice = std::uint64_t(folder.device());
    m_rootInode = std::uint64_t(folder.inode());
    m_kept = m_store.load();
    // Hashes from all folders are indexed by stamp alone, so an unchanged file costs no read
    // wherever it was last hashed.
    for (const KeptContentHash &kept : m_kept)
        m_keptByStamp.insert(stampKey(kept.stamp), kept.hash);
    TouchingPath(folder.path());
    // The walk reads through a descriptor of its own: fdopendir takes it over.
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        walk(fd, QString(), 0);
}

// Takes over `fd`, an open folder, and notes every regular file under it.
void ContentIndex::walk(int fd, const QString &prefix, int depth)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // A folder may be another file system's mount point (a card mounted inside
    // the output folder): looking at it is blamed on that file system, not on
    // the output folder's, should it not answer.
    const QString here = m_folder.path() + prefix;
    TouchingPath(here);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        // Entries named with kTemporaryPrefix are skipped as well as . and ..
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            std::strncmp(name, kTemporaryPrefix.constData(),
                         std::size_t(kTemporaryPrefix.size())) == 0)
            continue;
        const QString relative = prefix + DecodeFileName(QByteArray(name));
        // DT_UNKNOWN is treated as a possible folder because some file systems give no type in
        // readdir and only fstatat can tell.
        const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
        if (maybeFolder)
            TouchingPath(m_folder.path() + relative);
        struct stat st {
        };
        // AT_SYMLINK_NOFOLLOW makes a link report itself, so it is neither a regular file nor a
        // folder and is skipped.
        const bool looked = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (maybeFolder && !(looked && S_ISDIR(st.st_mode)))
            TouchingPath(here);
        if (!looked)
            continue;
        if (S_ISREG(st.st_mode)) {
            Entry found;
            found.relativePath = relative;
            found.key = m_folder.key(relative);
            found.stamp = stampOf(st);
            // The new entry's index is m_entries.size() before the push_back, so m_bySize and
            // m_byKey refer to it before it is appended.
            FolderSize &sized = m_bySize[found.stamp.size];
            sized.entries.push_back(m_entries.size());
            ++sized.live;
            m_byKey.insert(found.key, m_entries.size());
            m_entries.push_back(std::move(found));
        } else if (S_ISDIR(st.st_mode) && depth < kMaxDepth) {
            const int sub = ::openat(::dirfd(dir), name,
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (sub >= 0)
                walk(sub, relative + QLatin1Char('/'), depth + 1);
            TouchingPath(here);
        } else if (maybeFolder) {
            TouchingPath(here);
        }
    }
    ::closedir(dir);
}

// Counts only real reads. A hash found under the same stamp key returns without reading `fd`.
std::optional<ContentHash> ContentIndex::hashOf(int fd, const FileStamp &stamp)
{
    const QByteArray key = stampKey(stamp);
    if (const auto kept = m_keptByStamp.constFind(key); kept != m_keptByStamp.constEnd())
        return *kept;
    ++m_hashesMade;
    return HashFileContent(fd);
}

// The hash of a file the walk found, opened again from the folder: only while
// it is the same file (its stamp unchanged), never through a link.
std::optional<ContentHash> ContentIndex::folderHash(Entry &entry)
{
    // A known hash, or an earlier failure, is returned without opening the file again, so each
    // folder file is read at most once.
    if (entry.hash || entry.unreadable || entry.gone)
        return entry.hash;
    if (const auto kept = m_keptByStamp.constFind(stampKey(entry.stamp));
        kept != m_keptByStamp.constEnd()) {
        entry.hash = *kept;
        return entry.hash;
    }
    TouchingPath(m_folder.path());
    const UniqueFd fd(::openat(m_folder.fd(), EncodeFileName(entry.relativePath).constData(),
                               O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {
    };
    // If the file changed since the walk, its stamp differs and no hash is made. It then counts as
    // unreadable and is never tried again.
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        stampOf(st) == entry.stamp)
        entry.hash = hashOf(fd.get(), entry.stamp);
    entry.unreadable = !entry.hash;
    return entry.hash;
}

// Runs its stat once per Listed. A path that is rejected, missing or not a regular file keeps
// stamp empty and size -1.
void ContentIndex::lookAtListed(Listed &listed)
{
    if (listed.looked)
        return;
    listed.looked = true;
    TouchingPath(listed.path);
    struct stat st {
    };
    // Unlike the folder's files, a listed path is opened with stat, which follows links.
    if (!IsRejectedPath(listed.path) && ::stat(EncodeFileName(listed.path).constData(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        listed.size = std::int64_t(st.st_size);
        listed.stamp = stampOf(st);
    }
}

void ContentIndex::hashListed(Listed &listed)
{
    lookAtListed(listed);
    // Without a stamp the file could not be looked at, so there is nothing to hash.
    if (listed.hash || !listed.stamp)
        return;
    TouchingPath(listed.path);
    const UniqueFd fd(
        ::open(EncodeFileName(listed.path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {
    };
    // The stamp is compared again after opening, so the bytes that are hashed belong to the file
    // that was looked at.
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        stampOf(st) == *listed.stamp)
        listed.hash = hashOf(fd.get(), *listed.stamp);
}

ContentIndex::Match ContentIndex::find(int index, const QString &path, qint64 *size)
{
    const std::lock_guard lock(m_mutex);
    // Planned again: it counts as there once this plan or its copy says so.
    forgetThere(index);
    Listed &listed = m_listed[index];
    if (listed.path != path)
        listed = Listed{path};
    lookAtListed(listed);
    if (size)
        *size = listed.size;
    Match match;
    if (!listed.stamp)
        return match;
    // Size first: the content is hashed only when a file of its size is there.
    const auto there = m_thereBySize.find(listed.size);
    const bool anyThere = there != m_thereBySize.end() && !there->empty();
    const auto inFolder = m_bySize.find(listed.size);
    const bool anyInFolder = inFolder != m_bySize.end() && inFolder->live > 0;
    // Example: a 5000-byte listed file with no live folder file and no recorded listed file of
    // 5000 bytes returns None without reading any content.
    if (!anyThere && !anyInFolder)
        return match;
    hashListed(listed);
    if (!listed.hash)
        return match;
    if (anyThere) {
        // Recorded files of this size are hashed only now. Those that cannot be read move to
        // `unreadable` instead of staying unhashed.
        for (const int other : there->unhashed) {
            Listed &file = m_listed[other];
            hashListed(file);
            if (file.hash)
                there->byHash[*file.hash].insert(other);
            else
                there->unreadable.insert(other);
        }
        there->unhashed.clear();
        // The earliest listed file that holds the same.
        if (const auto same = there->byHash.find(*listed.hash);
            same != there->byHash.end() && !same->second.empty()) {
            match.kind = Match::Kind::Listed;
            // std::set keeps indexes ascending, so begin() is the lowest listed index with this
            // content.
            match.listed = *same->second.begin();
            return match;
        }
    }
    if (anyInFolder)
        if (const std::optional<std::size_t> at = folderFileWith(*inFolder, *listed.hash)) {
            Entry &entry = m_entries[*at];
            match.kind = Match::Kind::InFolder;
            match.relativePath = entry.relativePath;
            // Marks the file so keeps() protects it from being replaced by a copy.
            entry.kept = true;
        }
    return match;
}

// Each folder file of this size is hashed at most once over all calls, because `hashed` only moves
// forward.
std::optional<std::size_t> ContentIndex::folderFileWith(FolderSize &files, const ContentHash &hash)
{
    // Those looked at before: each is hashed once.
    if (const auto same = files.byHash.find(hash); same != files.byHash.end())
        for (const std::size_t at : same->second)
            if (!m_entries[at].gone)
                return at;
    // Then the next in walk order, until one holds the same.
    while (files.hashed < files.entries.size()) {
        // Example: three 5000-byte files e0, e1, e2 where the wanted hash is e1's. e0 and e1 are
        // hashed, `hashed` becomes 2, and a later search for e0's hash finds it in byHash without
        // a read.
        const std::size_t at = files.entries[files.hashed++];
        Entry &entry = m_entries[at];
        if (entry.gone)
            continue;
        if (const std::optional<ContentHash> made = folderHash(entry)) {
            files.byHash[*made].push_back(at);
            if (*made == hash)
                return at;
        }
    }
    return std::nullopt;
}

void ContentIndex::listedThere(int index, const QString &path)
{
    const std::lock_guard lock(m_mutex);
    forgetThere(index);
    Listed &listed = m_listed[index];
    if (listed.path != path)
        listed = Listed{path};
    lookAtListed(listed);
    if (!listed.stamp)
        return;
    // A file without a hash yet is recorded as unhashed, and find() hashes it only when a file of
    // the same size is searched for.
    ThereSize &there = m_thereBySize[listed.size];
    if (listed.hash)
        there.byHash[*listed.hash].insert(index);
    else
        there.unhashed.insert(index);
}

void ContentIndex::forgetThere(int index)
{
    const auto listed = m_listed.constFind(index);
    if (listed == m_listed.constEnd())
        return;
    // Uses the size and hash stored from the last look, which is why callers run this before
    // replacing the Listed.
    const auto there = m_thereBySize.find(listed->size);
    if (there == m_thereBySize.end())
        return;
    there->unhashed.erase(index);
    there->unreadable.erase(index);
    if (listed->hash)
        if (const auto same = there->byHash.find(*listed->hash); same != there->byHash.end()) {
            same->second.erase(index);
            if (same->second.empty())
                there->byHash.erase(same);
        }
}

bool ContentIndex::keeps(const QString &key) const
{
    const std::lock_guard lock(m_mutex);
    const auto at = m_byKey.constFind(key);
    // True only for a folder file given as a match by find() that no copy has replaced since.
    return at != m_byKey.constEnd() && m_entries[*at].kept && !m_entries[*at].gone;
}

void ContentIndex::replaced(const QString &relativePath)
{
    const std::lock_guard lock(m_mutex);
    if (const auto at = m_byKey.constFind(m_folder.key(relativePath));
        at != m_byKey.constEnd() && !m_entries[*at].gone) {
        m_entries[*at].gone = true;
        --m_bySize[m_entries[*at].stamp.size].live;
    }
}

void ContentIndex::save()
{
    const std::lock_guard lock(m_mutex);
    if (m_folder.fd() < 0 || m_store.filePath().isEmpty())
        return;
    std::vector<KeptContentHash> entries;
    QSet<QByteArray> written;
    auto add = [&](std::uint64_t device, std::uint64_t inode, const FileStamp &stamp,
                   const ContentHash &hash) {
        // Duplicates are dropped by stamp key, so the first add wins. The order below puts this
        // folder's files first, so they survive Serialize's cap.
        if (written.contains(stampKey(stamp)))
            return;
        written.insert(stampKey(stamp));
        entries.push_back(KeptContentHash{device, inode, stamp, hash});
    };
    for (const Entry &entry : m_entries) {
        if (entry.hash)
            add(m_rootDevice, m_rootInode, entry.stamp, *entry.hash);
        else if (const auto kept = m_keptByStamp.constFind(stampKey(entry.stamp));
                 kept != m_keptByStamp.constEnd())
            add(m_rootDevice, m_rootInode, entry.stamp, *kept);
    }
    for (const Listed &listed : std::as_const(m_listed))
        if (listed.hash && listed.stamp)
            add(0, 0, *listed.stamp, *listed.hash);
    // Other folders' files, and listed files hashed before, as long as room is
    // left; this folder's files that the walk did not see are gone.
    for (const KeptContentHash &kept : m_kept)
        if (kept.rootDevice != m_rootDevice || kept.rootInode != m_rootInode)
            add(kept.rootDevice, kept.rootInode, kept.stamp, kept.hash);
    m_store.save(entries);
}

int ContentIndex::hashesMade() const
{
    const std::lock_guard lock(m_mutex);
    return m_hashesMade;
}

int ContentIndex::filesSeen() const
{
    const std::lock_guard lock(m_mutex);
    // Counts every file the walk found, including those replaced() has since marked gone.
    return int(m_entries.size());
}

} // namespace velmora

#pragma once

// What the output folder already holds, by content: with "Skip files already
// in the output folder", a listed file whose bytes equal a file anywhere under
// the folder is not copied again. Files are told apart by size first; a hash
// of the whole content (ContentHash) is made only for files whose size matches
// another's, and kept between runs in the cache folder, by each file's stamp,
// so that a later run hashes only what changed.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/ContentHash.h"
#include "tags/ExifToolArguments.h"

namespace velmora
{

class OutputFolder;

// One file's hash as the cache file keeps it: under the output folder it was
// seen in (that folder's device and inode; both 0 for a listed file), by the
// file's stamp (device, inode, size, modification and change times; no
// fingerprint).
struct KeptContentHash {
    std::uint64_t rootDevice = 0;
    std::uint64_t rootInode = 0;
    FileStamp stamp;
    ContentHash hash;
};

// The cache file "ContentHashes" in the cache folder (TagCacheFolder): always
// written whole through a temporary file renamed over it (mode 0600); a file
// that is damaged, truncated, of another layout, above the cap, or not a
// regular file is dropped without a word.
class ContentHashStore
{
public:
    // At most this many entries are kept.
    static constexpr std::size_t kMaxEntries = 400000;

    // `folder` "" keeps nothing: load finds nothing, save writes nothing.
    explicit ContentHashStore(QString folder);
    QString filePath() const;

    // The entries of the file; none when there is no usable file.
    std::vector<KeptContentHash> load() const;
    // Writes `entries` (the first kMaxEntries of them). False when the folder is
    // not private or the write failed.
    bool save(const std::vector<KeptContentHash> &entries) const;

    static QByteArray Serialize(const std::vector<KeptContentHash> &entries);
    // nullopt when `bytes` are not a whole, undamaged file.
    static std::optional<std::vector<KeptContentHash>> Parse(const QByteArray &bytes);

private:
    QString m_folder;
};

// The files under an output folder, found by walking its tree from the
// folder's open descriptor (never through a link; the copies' temporary files
// left out), and the listed files whose content counts as there by now.
// Thread-safe: the plans of one job may run on other threads.
class ContentIndex
{
public:
    // Walks `folder` (nothing when it is not open) and loads the hashes kept in
    // `cacheFolder` ("" for none).
    ContentIndex(const OutputFolder &folder, const QString &cacheFolder);

    struct Match {
        enum class Kind { None, InFolder, Listed };
        Kind kind = Kind::None;
        QString relativePath; // InFolder: the file's path under the folder
        int listed = -1;      // Listed: the index of the listed file
    };
    // Where the content of the listed file `index` at `path` already is: an
    // earlier listed file recorded with listedThere() first (list order), then
    // a file under the folder. None when the file cannot be read to its end.
    // `size` gets the file's size (-1 when it cannot be looked at).
    Match find(int index, const QString &path, qint64 *size = nullptr);
    // The content of the listed file `index` at `path` is in the folder now
    // (copied, or found there).
    void listedThere(int index, const QString &path);
    // A copy of the job was put at `relativePath`: the file the walk found
    // there (if any) is gone.
    void replaced(const QString &relativePath);
    // Whether the file at `key` (OutputFolder::key of its path under the
    // folder) is one that find() gave as a listed file's match: the listed file
    // is not copied because of it, so no copy of the job may replace it.
    bool keeps(const QString &key) const;

    // Rewrites the cache file: the hashes of the files seen now, then those of
    // other folders kept before; those of this folder's files no longer seen
    // are dropped.
    void save();

    // How many files' content was read and hashed (not found in the cache).
    int hashesMade() const;
    // How many files the walk found.
    int filesSeen() const;

private:
    struct Entry {
        QString relativePath;
        QString key; // OutputFolder::key of the relative path
        FileStamp stamp;
        std::optional<ContentHash> hash;
        bool unreadable = false;
        bool gone = false;
        bool kept = false; // a listed file was found to be this one
    };
    struct Listed {
        QString path;
        std::int64_t size = -1;
        std::optional<FileStamp> stamp{};
        std::optional<ContentHash> hash{};
        bool looked = false;
    };
    void walk(int fd, const QString &prefix, int depth);
    // Takes the listed file `index` out of those whose content is there.
    void forgetThere(int index);
    std::optional<ContentHash> hashOf(int fd, const FileStamp &stamp);
    std::optional<ContentHash> folderHash(Entry &entry);
    void lookAtListed(Listed &listed);
    void hashListed(Listed &listed);

    struct HashOf {
        std::size_t operator()(const ContentHash &hash) const noexcept
        {
            return std::size_t(hash.low);
        }
    };
    // The folder's files of one size: hashed in walk order as far as a look
    // needed, and found by their hash from then on.
    struct FolderSize {
        std::vector<std::size_t> entries; // m_entries indexes, walk order
        std::size_t live = 0;             // of them not gone
        std::size_t hashed = 0;           // entries[0, hashed) looked at
        std::unordered_map<ContentHash, std::vector<std::size_t>, HashOf> byHash;
    };
    // The listed files of one size whose content is there; hashed when a
    // listed file of their size is looked for.
    struct ThereSize {
        std::set<int> unhashed;
        std::set<int> unreadable;
        std::unordered_map<ContentHash, std::set<int>, HashOf> byHash;
        bool empty() const { return unhashed.empty() && byHash.empty(); }
    };
    // The first file under the folder, in walk order and not gone, that holds
    // `hash`; nullopt when none does.
    std::optional<std::size_t> folderFileWith(FolderSize &files, const ContentHash &hash);

    const OutputFolder &m_folder;
    ContentHashStore m_store;
    std::uint64_t m_rootDevice = 0;
    std::uint64_t m_rootInode = 0;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    QHash<std::int64_t, FolderSize> m_bySize; // size -> the folder's files
    QHash<QString, std::size_t> m_byKey;      // key -> m_entries index
    QHash<int, Listed> m_listed;              // listed index -> its file
    // The listed files whose content is there, by their size.
    QHash<std::int64_t, ThereSize> m_thereBySize;
    std::vector<KeptContentHash> m_kept; // as loaded
    QHash<QByteArray, ContentHash> m_keptByStamp;
    QHash<QByteArray, ContentHash> m_usedByStamp; // kept or made now, by stamp
    int m_hashesMade = 0;
};

} // namespace velmora

#pragma once

// The TagDumps kept on disk between runs, in the user's cache folder. One file,
// "TagDumps", holds the TagDumps of one ExifTool version and TagDump options
// (the shape), the dictionary they are packed with, and per file its path, its
// stamp and when it was last used. It is always replaced whole (a temporary file
// renamed over it), so a crash leaves the previous file; a file that is
// damaged, truncated, of another layout or shape, larger than the cap, or not a
// regular file at all (a link, a FIFO) is dropped without a word and never read
// beyond the cap.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "tags/ExifToolArguments.h"

namespace velmora
{

class TagDumpCodec;

// The folder for the disk cache: $XDG_CACHE_HOME/velmora (an absolute
// XDG_CACHE_HOME only), else $HOME/.cache/velmora. Created with mode 0700 when
// missing. nullopt when it cannot be made or is not private: a real directory
// (not a link) owned by this user that neither group nor others may write.
std::optional<QString> TagCacheFolder(IFolders &folders);
// The check alone, made again before each use of the folder.
bool IsPrivateCacheFolder(const QString &folder);

// The default size cap of the TagDumps file.
inline constexpr std::int64_t kDefaultTagCacheBytes = 64ll * 1024 * 1024;

struct StoredTagDump {
    QByteArray path; // the file name bytes
    FileStamp stamp;
    std::int64_t usedSeconds = 0; // since the epoch
    QByteArray packed;            // as TagDumpCodec packs it
};

class TagDumpStore
{
public:
    // `variant` "" is the file "TagDumps"; TagDumps read with other TagDump
    // options go to "TagDumps-" + variant, a file of their own.
    TagDumpStore(QString folder, std::int64_t capBytes, const QString &variant = {});

    QString filePath() const;

    // Reads the file when its shape is `shape`, and hands its dictionary to
    // `codec` when the codec has none. False when there is nothing usable; a
    // damaged file, one above the cap, or whatever else stands at its name (a
    // link: not what it points to) is removed.
    bool load(const QByteArray &shape, TagDumpCodec &codec);
    // The TagDump kept for `path` when its stamp is `stamp`. Its bytes stay valid
    // as long as the store lives, also across another load.
    const StoredTagDump *find(const QByteArray &path, const FileStamp &stamp) const;
    int count() const { return int(m_listings.size()); }
    // Memory held for what was loaded.
    std::int64_t bytesHeld() const;

    // Writes the file anew: `fresh` (used now, they win over older entries of the
    // same path), then what the file on disk holds now (another run may have
    // written it since load) and then what was loaded, newest first, as long as
    // the file stays within the cap; entries the codec cannot unpack are
    // dropped. False when the folder is not private or the write failed.
    bool save(const QByteArray &shape, const TagDumpCodec &codec,
              const std::vector<StoredTagDump> &fresh);

    // The file's bytes as save writes them (for tests that damage it).
    static QByteArray Serialize(const QByteArray &shape, const QByteArray &dictionary,
                                const std::vector<StoredTagDump> &tagDumps);
    // nullopt when the bytes are not a whole, undamaged file.
    // The TagDumps' path and packed bytes point into `bytes`.
    struct Parsed {
        QByteArray bytes;
        QByteArray shape;
        QByteArray dictionary;
        std::vector<StoredTagDump> tagDumps;
    };
    static std::optional<Parsed> Parse(const QByteArray &bytes);

    // The TagDumps file as written: device, inode, size and modification time.
    struct FileId {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, mtimeNs = 0;
        bool operator==(const FileId &) const = default;
    };

private:
    std::optional<Parsed> readFile();
    void removeStaleTemporaryFiles();

    QString m_folder;
    QString m_name;
    std::int64_t m_capBytes;
    QByteArray m_bytes;               // what the loaded TagDumps point into
    std::vector<QByteArray> m_before; // what earlier loads' TagDumps point into
    std::vector<StoredTagDump> m_listings;
    QHash<QByteArray, qsizetype> m_index; // path -> m_listings index
    // The file as the last save wrote it, when all it holds was in hand then (the
    // fresh entries given, whose path hashes follow, and loaded ones).
    std::optional<FileId> m_written;
    std::vector<std::size_t> m_writtenFresh;
};

} // namespace velmora

#pragma once

// The TagDumps already read, kept packed in memory per path and stamp, and, when
// given a folder, on disk between runs (TagDumpStore). The disk part is keyed by
// the shape too (ExifTool's version and the TagDump options): until the shape is
// known, only memory answers.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "tags/ExifToolArguments.h"
#include "tags/TagDumpCodec.h"
#include "tags/TagDumpStore.h"

namespace velmora
{

class TagDumpCache
{
public:
    // `folder` "" keeps TagDumps in memory only; `variant` names the disk file
    // of TagDumps read with other TagDump options (TagDumpStore).
    explicit TagDumpCache(const QString &folder = {}, std::int64_t capBytes = kDefaultTagCacheBytes,
                          const QString &variant = {});
    ~TagDumpCache(); // saves
    TagDumpCache(const TagDumpCache &) = delete;
    TagDumpCache &operator=(const TagDumpCache &) = delete;

    // Whether answers wait for the shape: a disk cache whose shape is not known.
    bool awaitsShape() const { return m_store && m_shape.isEmpty(); }
    // The shape of TagDumps from now on; loads the disk cache of that shape.
    void setShape(const QByteArray &shape);

    // The TagDump kept for `path` with this stamp (a file with no stamp has none).
    std::optional<QByteArray> find(const QString &path, const std::optional<FileStamp> &stamp);
    bool contains(const QString &path, const std::optional<FileStamp> &stamp);
    // Keeps a TagDump unless a later answer (higher id) for the path is kept.
    void store(const QString &path, const FileStamp &stamp, std::uint64_t answerId,
               const QByteArray &tagDump);
    // Writes the disk cache when something changed since it was last written.
    void save();
    // The TagDump of `path` is not needed in memory any longer: a fresh one
    // stays, to be written to disk, while the released ones kept take at most
    // `budget` bytes; any other goes.
    void release(const QString &path, std::int64_t budget);

    int count() const { return int(m_entries.size()); }
    // Memory held for the kept TagDumps, their keys and the table, and for the
    // disk cache as loaded.
    std::int64_t bytes() const;
    // TagDumps found on disk this run.
    int diskHits() const { return m_diskHits; }

private:
    struct Entry {
        FileStamp stamp;
        std::uint64_t answerId = 0;
        std::int64_t usedSeconds = 0;
        QByteArray packed;
        bool fresh = false; // to be written: read or used this run
    };
    const Entry *lookup(const QString &path, const std::optional<FileStamp> &stamp);

    TagDumpCodec m_codec;
    std::unique_ptr<TagDumpStore> m_store;
    QByteArray m_shape;
    QHash<QString, Entry> m_entries;
    int m_unsaved = 0;
    int m_diskHits = 0;
    std::int64_t m_releasedKept = 0; // bytes of released TagDumps kept
};

} // namespace velmora

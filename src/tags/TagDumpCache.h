#pragma once

// The TagDumps already read, kept packed in memory per path and stamp, and, when
// given a folder, on disk between runs (TagDumpStore). The disk part is keyed by
// the shape too (ExifTool's version and the TagDump options): until the shape is
// known, only memory answers.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "base/PartedHash.h"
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
    // Every so many new ones are written to disk aside, on a thread of its own,
    // while reading goes on.
    void store(const QString &path, const FileStamp &stamp, std::uint64_t answerId,
               const QByteArray &tagDump);
    // Writes the disk cache when something changed since it was last written,
    // once a write aside has ended.
    void save();
    // The TagDump of `path` is not needed in memory any longer: it goes now, or,
    // when it is still to be written to disk, once the next write has taken it.
    void release(const QString &path);
    // Runs on the thread of each write aside before it writes (a slow disk,
    // in tests). Before the first TagDump is kept.
    void setBeforeWrite(std::function<void()> before) { m_beforeWrite = std::move(before); }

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
        // The write that takes it (m_nextWrite when it was kept); it is
        // unsaved while that write is the next one.
        std::uint64_t unsavedFor = 0;
        bool released = false; // goes once that write has taken it
    };
    // A TagDump as it was kept for the next write; a path may come more than
    // once, the last time counts.
    struct Unsaved {
        QString path;
        FileStamp stamp;
        std::int64_t usedSeconds = 0;
        QByteArray packed; // shared with the entry
    };
    const Entry *lookup(const QString &path, const std::optional<FileStamp> &stamp);
    // `entry`, about to be kept for `path`, is for the next write to take.
    void keepUnsaved(const QString &path, Entry &entry);
    // The TagDumps read or used since the last save, as they were kept; the
    // list of them starts anew and the entries released meanwhile go. Costs
    // the thread that reads nothing per TagDump: the write does the rest.
    std::vector<Unsaved> takeUnsaved();
    // What a write takes: each path once, its newest first.
    static std::vector<StoredTagDump> storedOf(std::vector<Unsaved> unsaved);
    // Writes them on a thread of its own, unless a write aside still runs.
    void saveAside();
    // Waits for the write aside, if one runs.
    void finishSaving();

    TagDumpCodec m_codec;
    std::unique_ptr<TagDumpStore> m_store;
    QByteArray m_shape;
    // In parts: a million TagDumps read one by one never wait for the whole
    // table to grow.
    PartedHash<QString, Entry> m_entries;
    // What the next write takes (with a disk cache only).
    std::vector<Unsaved> m_unsaved;
    // Paths released before the write that takes them.
    QStringList m_releasedUnsaved;
    std::uint64_t m_nextWrite = 1;
    // The write aside: it reads the store (its loaded TagDumps, as the lookups
    // here do) and writes its file; nothing here changes the store meanwhile.
    std::future<void> m_saving;
    std::function<void()> m_beforeWrite;
    int m_diskHits = 0;
};

} // namespace velmora

#include "tags/TagDumpCache.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <chrono>
#include <utility>

#include <vector>

#include "base/FileNames.h"

namespace velmora
{

namespace
{

// New TagDumps written to disk in one go while reading goes on, so a crash
// loses at most this many, and those a write still running holds. Each write
// hands the store only these; it takes the rest from the file as the write
// before left it.
constexpr int kSaveEvery = 4096;
// Listings their reader let go of are held only for the write that takes
// them. When a write falls behind (a busy disk) and this many wait, the next
// one waits for it rather than letting them pile up: a job over a million
// files that lets go of each would otherwise hold tens of thousands.
constexpr qsizetype kMostReleasedUnsaved = 2 * kSaveEvery;
// A TagDump used again is written with its new time only when its time on disk
// is older than this, so a run on unchanged files does not rewrite the cache.
constexpr std::int64_t kRefreshAfterSeconds = 24 * 3600;

std::int64_t now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

TagDumpCache::TagDumpCache(const QString &folder, std::int64_t capBytes, const QString &variant)
{
    if (!folder.isEmpty())
        m_store = std::make_unique<TagDumpStore>(folder, capBytes, variant);
}

TagDumpCache::~TagDumpCache()
{
    save();
}

void TagDumpCache::finishSaving()
{
    if (m_saving.valid())
        m_saving.get();
}

void TagDumpCache::setShape(const QByteArray &shape)
{
    if (shape.isEmpty() || shape == m_shape)
        return;
    m_shape = shape;
    finishSaving();
    if (m_store)
        m_store->load(shape, m_codec);
}

const TagDumpCache::Entry *TagDumpCache::lookup(const QString &path,
                                                const std::optional<FileStamp> &stamp)
{
    if (!stamp)
        return nullptr;
    if (const Entry *kept = std::as_const(m_entries).find(path))
        return kept->stamp == *stamp ? kept : nullptr;
    if (!m_store || m_shape.isEmpty())
        return nullptr;
    const StoredTagDump *stored = m_store->find(EncodeFileName(path), *stamp);
    // One this codec cannot unpack (packed with another run's dictionary) is no hit.
    if (!stored || !m_codec.unpack(stored->packed))
        return nullptr;
    Entry entry;
    entry.stamp = stored->stamp;
    entry.packed = stored->packed; // shares the loaded file's bytes, which the store keeps
    entry.usedSeconds = stored->usedSeconds;
    if (now() - entry.usedSeconds > kRefreshAfterSeconds) {
        entry.usedSeconds = now();
        keepUnsaved(path, entry);
    }
    ++m_diskHits;
    return &m_entries.insert(path, std::move(entry));
}

bool TagDumpCache::contains(const QString &path, const std::optional<FileStamp> &stamp)
{
    return lookup(path, stamp) != nullptr;
}

std::optional<QByteArray> TagDumpCache::find(const QString &path,
                                             const std::optional<FileStamp> &stamp)
{
    const Entry *entry = lookup(path, stamp);
    if (!entry)
        return std::nullopt;
    return m_codec.unpack(entry->packed);
}

void TagDumpCache::store(const QString &path, const FileStamp &stamp, std::uint64_t answerId,
                         const QByteArray &tagDump)
{
    if (const Entry *kept = std::as_const(m_entries).find(path); kept && kept->answerId > answerId)
        return; // a later answer is kept already
    Entry entry;
    entry.stamp = stamp;
    entry.answerId = answerId;
    entry.usedSeconds = now();
    entry.packed = m_codec.pack(tagDump);
    keepUnsaved(path, entry);
    m_entries.insert(path, std::move(entry));
    if (m_codec.trainedOnLastPack()) {
        m_entries.forEach(
            [this](const QString &, Entry &kept) { kept.packed = m_codec.repack(kept.packed); });
        for (Unsaved &unsaved : m_unsaved)
            unsaved.packed = m_codec.repack(unsaved.packed);
    }
    if (m_unsaved.size() >= kSaveEvery)
        saveAside();
}

void TagDumpCache::keepUnsaved(const QString &path, Entry &entry)
{
    if (!m_store)
        return; // nothing is written
    entry.unsavedFor = m_nextWrite;
    m_unsaved.push_back({path, entry.stamp, entry.usedSeconds, entry.packed});
}

std::vector<TagDumpCache::Unsaved> TagDumpCache::takeUnsaved()
{
    ++m_nextWrite;
    // The write holds their packed bytes: the entries released go now.
    for (const QString &path : std::as_const(m_releasedUnsaved))
        if (const Entry *kept = m_entries.find(path); kept && kept->released)
            m_entries.erase(path);
    m_releasedUnsaved.clear();
    return std::exchange(m_unsaved, {});
}

std::vector<StoredTagDump> TagDumpCache::storedOf(std::vector<Unsaved> unsaved)
{
    std::vector<StoredTagDump> fresh;
    fresh.reserve(unsaved.size());
    QSet<QString> seen;
    seen.reserve(qsizetype(unsaved.size()));
    for (auto it = unsaved.rbegin(); it != unsaved.rend(); ++it) {
        if (seen.contains(it->path))
            continue;
        seen.insert(it->path);
        fresh.push_back(
            {EncodeFileName(it->path), it->stamp, it->usedSeconds, std::move(it->packed)});
    }
    return fresh;
}

void TagDumpCache::saveAside()
{
    if (!m_store || m_shape.isEmpty())
        return;
    if (m_saving.valid() &&
        m_saving.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
        m_releasedUnsaved.size() < kMostReleasedUnsaved)
        return; // the next write takes these too
    finishSaving();
    // The write checks every TagDump it keeps by unpacking it, with a codec of
    // its own that has this one's dictionary (a codec unpacks on one thread at
    // a time). The packed bytes are shared, never changed in place.
    m_saving =
        std::async(std::launch::async,
                   [store = m_store.get(), shape = m_shape, dictionary = m_codec.dictionary(),
                    unsaved = takeUnsaved(), before = m_beforeWrite]() mutable {
                       // A write that fails leaves the file before it, as a save that fails
                       // on this thread does.
                       try {
                           if (before)
                               before();
                           TagDumpCodec codec;
                           if (!dictionary.isEmpty())
                               codec.setDictionary(dictionary);
                           store->save(shape, codec, storedOf(std::move(unsaved)));
                       } catch (...) {
                       }
                   });
}

void TagDumpCache::save()
{
    finishSaving();
    if (!m_store || m_shape.isEmpty() || m_unsaved.empty())
        return;
    m_store->save(m_shape, m_codec, storedOf(takeUnsaved()));
}

void TagDumpCache::release(const QString &path)
{
    Entry *kept = m_entries.find(path);
    if (!kept)
        return;
    if (kept->unsavedFor == m_nextWrite) {
        kept->released = true;
        m_releasedUnsaved << path;
        return;
    }
    m_entries.erase(path);
}

std::int64_t TagDumpCache::bytes() const
{
    std::int64_t total = m_store ? m_store->bytesHeld() : 0;
    m_entries.forEach([&total](const QString &path, const Entry &kept) {
        // The packed bytes and the path with their headers, the entry, the table's node.
        total += kept.packed.capacity() + path.capacity() * 2 + 2 * 16 +
                 qsizetype(sizeof(Entry) + sizeof(QString)) + 16;
    });
    return total;
}

} // namespace velmora

#include "tags/TagDumpCache.h"

#include <QDateTime>
#include <QFile>

#include <vector>

#include "base/FileNames.h"

namespace velmora
{

namespace
{

// New TagDumps written to disk in one go while reading goes on, so a crash
// loses at most this many.
constexpr int kSaveEvery = 4096;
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

void TagDumpCache::setShape(const QByteArray &shape)
{
    if (shape.isEmpty() || shape == m_shape)
        return;
    m_shape = shape;
    if (m_store)
        m_store->load(shape, m_codec);
}

const TagDumpCache::Entry *TagDumpCache::lookup(const QString &path,
                                                const std::optional<FileStamp> &stamp)
{
    if (!stamp)
        return nullptr;
    const auto it = m_entries.constFind(path);
    if (it != m_entries.cend())
        return it->stamp == *stamp ? &*it : nullptr;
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
        entry.fresh = true;
        ++m_unsaved;
    }
    ++m_diskHits;
    return &*m_entries.insert(path, entry);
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
    const auto it = m_entries.constFind(path);
    if (it != m_entries.cend() && it->answerId > answerId)
        return; // a later answer is kept already
    Entry entry;
    entry.stamp = stamp;
    entry.answerId = answerId;
    entry.usedSeconds = now();
    entry.packed = m_codec.pack(tagDump);
    entry.fresh = true;
    m_entries.insert(path, entry);
    if (m_codec.trainedOnLastPack())
        for (Entry &kept : m_entries)
            kept.packed = m_codec.repack(kept.packed);
    if (++m_unsaved >= kSaveEvery)
        save();
}

void TagDumpCache::save()
{
    if (!m_store || m_shape.isEmpty() || m_unsaved == 0)
        return;
    std::vector<StoredTagDump> fresh;
    fresh.reserve(std::size_t(m_unsaved));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it->fresh)
            continue;
        fresh.push_back({EncodeFileName(it.key()), it->stamp, it->usedSeconds, it->packed});
    }
    m_store->save(m_shape, m_codec, fresh);
    m_unsaved = 0;
}

void TagDumpCache::release(const QString &path, std::int64_t budget)
{
    const auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    const std::int64_t size = it->packed.capacity() + path.size() * 2 + 2 * 16 +
                              qsizetype(sizeof(Entry) + sizeof(QString)) + 16;
    if (it->fresh && m_store && m_releasedKept + size <= budget) {
        m_releasedKept += size;
        return;
    }
    m_entries.erase(it);
}

std::int64_t TagDumpCache::bytes() const
{
    std::int64_t total = m_store ? m_store->bytesHeld() : 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        // The packed bytes and the path with their headers, the entry, the table's node.
        total += it->packed.capacity() + it.key().capacity() * 2 + 2 * 16 +
                 qsizetype(sizeof(Entry) + sizeof(QString)) + 16;
    return total;
}

} // namespace velmora

#pragma once

#include <QChar>
#include <QString>

#include <memory>
#include <vector>

namespace velmora
{

// Many strings kept end to end in blocks that never move, each handed back as
// a QString over its place (QString::fromRawData): no heap block of its own,
// so a million listed paths cost their characters, not a million allocations
// with a header each (about 40 bytes less a path). Such a string is read-only:
// changing it, or a copy, copies its characters first. No string of a pool may
// outlive it. One thread at a time.
class TextPool
{
public:
    TextPool() = default;
    TextPool(const TextPool &) = delete;
    TextPool &operator=(const TextPool &) = delete;

    // `text`'s characters kept in the pool; an empty text is returned as it is.
    QString keep(const QString &text);
    // The characters the pool holds room for, in all its blocks.
    qsizetype capacity() const { return m_capacity; }

private:
    static constexpr qsizetype kBlockChars = qsizetype(1) << 19; // 1 MB

    std::vector<std::unique_ptr<QChar[]>> m_blocks;
    qsizetype m_blockChars = 0; // the size of the last block
    qsizetype m_used = 0;       // of the last block
    qsizetype m_capacity = 0;
};

} // namespace velmora

/*
 * Maps string keys to int values with an open-addressing hash table. The key bytes are packed end
 * to end in append-only blocks, and the whole state sits behind a shared pointer that is copied
 * before the first change. insert and value encode the key the same way: UTF-8, or raw UTF-16 when
 * the key holds a lone surrogate. slotOf then probes linearly from the key's hash. insert doubles
 * the table through regrow before it would be more than half full, so a probe always meets a free
 * slot. reserve sizes the table in advance.
 */
#include "rename/NameKeyTable.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace velmora
{

namespace
{

// Whether `text` has no lone surrogate, so that UTF-8 gives it back as it is.
bool wholeText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is a valid pair and is skipped as one. A
        // surrogate found in any other place makes the text not whole.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

// The bytes a key is kept as; `raw` set for its UTF-16 code units as they are.
std::string encoded(const QString &key, std::uint32_t raw)
{
    // A key with a lone surrogate would not come back unchanged from UTF-8, so it is stored as its
    // code units instead, two bytes each.
    if (raw)
        return std::string(reinterpret_cast<const char *>(key.utf16()),
                           std::size_t(key.size()) * 2);
    const QByteArray utf8 = key.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

std::size_t hashOf(const char *bytes, std::size_t size, std::uint32_t raw)
{
    // The seed differs with the encoding (1 for UTF-8, 2^31 + 1 for raw), so the same bytes in the
    // two encodings hash apart.
    return qHash(QByteArrayView(bytes, qsizetype(size)), std::size_t(raw) + 1);
}

} // namespace

std::size_t NameKeyTable::slotOf(const Data &data, const std::string &key, std::uint32_t raw) const
{
    // The mask depends on the table size being a power of two and not zero. value returns early on
    // an empty table, and insert regrows before calling this.
    const std::size_t mask = data.table.size() - 1;
    for (std::size_t slot = hashOf(key.data(), key.size(), raw) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t taken = data.table[slot];
        if (taken == 0)
            return slot;
        const Entry &entry = data.entries[taken - 1];
        // The stored length carries the raw flag, so this one comparison rejects both a different
        // length and the other encoding before the bytes are compared.
        if (entry.bytes != (std::uint32_t(key.size()) | raw))
            continue;
        const std::string &block = data.blocks[std::size_t(entry.at >> 32)];
        // The high 32 bits of at pick the block and the low 32 bits give the offset inside it.
        if (std::memcmp(block.data() + (entry.at & 0xffffffffu), key.data(), key.size()) == 0)
            return slot;
    }
}

NameKeyTable::Data &NameKeyTable::writable()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    else if (m_data.use_count() > 1)
        m_data = std::make_shared<Data>(*m_data); // a copy still reads the one before
    return *m_data;
}

std::optional<int> NameKeyTable::value(const QString &key) const
{
    if (!m_data || m_data->table.empty())
        return std::nullopt;
    const std::uint32_t raw = wholeText(key) ? 0 : kRaw;
    const std::uint32_t taken = m_data->table[slotOf(*m_data, encoded(key, raw), raw)];
    if (taken == 0)
        return std::nullopt;
    return m_data->entries[taken - 1].value;
}

void NameKeyTable::reserve(std::size_t keys)
{
    // The slot count doubles from 64 until it is at least twice the number of keys. For 100 keys:
    // 64, then 128, then 256.
    std::size_t slotCount = 64;
    while (slotCount < keys * 2)
        slotCount *= 2;
    // The table never shrinks. A large enough table is left alone and is not copied.
    if (m_data && m_data->table.size() >= slotCount)
        return;
    regrow(writable(), slotCount);
}

void NameKeyTable::regrow(Data &data, std::size_t slotCount)
{
    std::vector<std::uint32_t> table(slotCount, 0);
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = 0; i < data.entries.size(); ++i) {
        const Entry &entry = data.entries[i];
        const std::size_t size = entry.bytes & ~kRaw;
        const char *at = data.blocks[std::size_t(entry.at >> 32)].data() + (entry.at & 0xffffffffu);
        // The keys are hashed again from their stored bytes. Every entry is unique, so the first
        // free slot is enough and no comparison is needed.
        std::size_t slot = hashOf(at, size, entry.bytes & kRaw) & mask;
        while (table[slot] != 0)
            slot = (slot + 1) & mask;
        // The slot stores index + 1 because 0 marks a free slot.
        table[slot] = std::uint32_t(i + 1);
    }
    data.table = std::move(table);
}

void NameKeyTable::insert(const QString &key, int value)
{
    Data &data = writable();
    const std::uint32_t raw = wholeText(key) ? 0 : kRaw;
    const std::string bytes = encoded(key, raw);
    // At most half the table is taken: a look ends soon at a free slot.
    if ((data.entries.size() + 1) * 2 > data.table.size())
        regrow(data, std::max<std::size_t>(64, data.table.size() * 2));
    const std::size_t slot = slotOf(data, bytes, raw);
    // The key is already present: only its value is replaced, and no bytes are appended.
    if (data.table[slot] != 0) {
        data.entries[data.table[slot] - 1].value = value;
        return;
    }
    // A key never spans two blocks. A new block is started when the key would pass the last
    // block's reserved capacity, and a key longer than kBlock gets a block of exactly its own
    // size.
    if (data.blocks.empty() ||
        data.blocks.back().size() + bytes.size() > data.blocks.back().capacity()) {
        data.blocks.emplace_back();
        data.blocks.back().reserve(std::max(kBlock, bytes.size()));
    }
    std::string &block = data.blocks.back();
    Entry entry;
    // The new key starts at the current end of the last block.
    entry.at = (std::uint64_t(data.blocks.size() - 1) << 32) | std::uint64_t(block.size());
    entry.bytes = std::uint32_t(bytes.size()) | raw;
    entry.value = value;
    block.append(bytes);
    data.entries.push_back(entry);
    // The slot stores the new entry's index + 1, which equals the new size.
    data.table[slot] = std::uint32_t(data.entries.size());
}

} // namespace velmora

#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora
{

// The destination keys of a job's copies, each with the listed file whose
// copy is there, kept small for a million of them: each key once, in UTF-8 (a
// key that is not text through and through as its UTF-16 code units), end to
// end in blocks that never move, and a table of where each lies. A copy shares
// everything with the table it was made from until either changes, so a
// planner copied for each plan costs nothing.
class NameKeyTable
{
public:
    // `key` now names `value`'s copy, whatever it named before.
    void insert(const QString &key, int value);
    std::optional<int> value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).has_value(); }
    int size() const { return m_data ? int(m_data->entries.size()) : 0; }
    // Room for `keys` keys made now, so that the table does not grow (every
    // key looked at again) while they are put in.
    void reserve(std::size_t keys);

private:
    struct Entry {
        std::uint64_t at = 0;    // the block (high 32 bits) and the place in it
        std::uint32_t bytes = 0; // the key's length; kRaw set: UTF-16 code units
        std::int32_t value = 0;
    };
    struct Data {
        std::vector<std::string> blocks;
        std::deque<Entry> entries;
        std::vector<std::uint32_t> table; // slots, a power of two: 0 free, else entry + 1
    };
    static constexpr std::uint32_t kRaw = 1u << 31;
    static constexpr std::size_t kBlock = 1 << 20;

    // The slot that holds `key` (encoded), or the free one where it goes.
    std::size_t slotOf(const Data &data, const std::string &key, std::uint32_t raw) const;
    Data &writable();
    // Makes the table `slotCount` slots long (a power of two) and puts every key in it.
    static void regrow(Data &data, std::size_t slotCount);

    std::shared_ptr<Data> m_data;
};

} // namespace velmora

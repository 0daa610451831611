#pragma once

#include <QHash>

#include <array>
#include <cstddef>
#include <utility>

namespace velmora
{

// A hash table kept as kParts tables, each key in the one its hash picks, so
// that growing it moves the entries of one part rather than all of them: a
// table of a million entries grows a few milliseconds at a time, never for the
// seconds a rehash of the whole takes, and needs no room made ahead.
template <class Key, class Value> class PartedHash
{
public:
    static constexpr std::size_t kParts = 64;

    Value *find(const Key &key)
    {
        auto &part = partOf(key);
        const auto it = part.find(key);
        return it == part.end() ? nullptr : &*it;
    }
    const Value *find(const Key &key) const
    {
        const auto &part = partOf(key);
        const auto it = part.constFind(key);
        return it == part.cend() ? nullptr : &*it;
    }
    // Puts `value` under `key`, in place of the one there; the value as kept.
    Value &insert(const Key &key, Value value)
    {
        return *partOf(key).insert(key, std::move(value));
    }
    bool erase(const Key &key) { return partOf(key).remove(key); }
    qsizetype size() const
    {
        qsizetype total = 0;
        for (const auto &part : m_parts)
            total += part.size();
        return total;
    }

    // Calls `visit(key, value)` for every entry, in no particular order.
    template <class Visit> void forEach(Visit &&visit)
    {
        for (auto &part : m_parts)
            for (auto it = part.begin(); it != part.end(); ++it)
                visit(it.key(), it.value());
    }
    template <class Visit> void forEach(Visit &&visit) const
    {
        for (const auto &part : m_parts)
            for (auto it = part.cbegin(); it != part.cend(); ++it)
                visit(it.key(), it.value());
    }

private:
    // The part from the top bits of a hash of its own seed: a part's table
    // picks buckets by the low bits of its own hash, which stay spread out.
    static std::size_t partIndex(const Key &key)
    {
        constexpr auto kPartSeed = std::size_t(0x9e3779b97f4a7c15ULL);
        const std::size_t hash = qHash(key, kPartSeed);
        return (hash >> (sizeof(std::size_t) * 8 - 6)) % kParts;
    }
    QHash<Key, Value> &partOf(const Key &key) { return m_parts[partIndex(key)]; }
    const QHash<Key, Value> &partOf(const Key &key) const { return m_parts[partIndex(key)]; }

    std::array<QHash<Key, Value>, kParts> m_parts;
};

} // namespace velmora

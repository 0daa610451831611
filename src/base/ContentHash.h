#pragma once

// A 128-bit hash of a whole file's content (XXH3-128), for telling whether two
// files of the same size hold the same bytes without reading both side by side.

#include <cstdint>
#include <optional>

namespace velmora
{

struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const ContentHash &) const = default;
};

// The hash of everything the open file `fd` holds, read from its start with a
// large buffer (the kernel told the reads are sequential). nullopt when a read
// fails: such a file has no hash and never counts as equal to another.
std::optional<ContentHash> HashFileContent(int fd);

// The hash of `size` bytes at `data` (the same hash HashFileContent gives a
// file that holds them).
ContentHash HashBytes(const void *data, std::size_t size);

} // namespace velmora

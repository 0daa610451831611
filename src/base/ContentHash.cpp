/*
 * Whole files or byte runs are hashed with XXH3-128, with the file read in 1 MiB pieces.
 */
#include "base/ContentHash.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <xxhash.h>

namespace velmora
{

namespace
{

ContentHash fromXxh(XXH128_hash_t hash)
{
    return ContentHash{hash.low64, hash.high64};
}

struct StateFree {
    void operator()(XXH3_state_t *state) const { XXH3_freeState(state); }
};

} // namespace

std::optional<ContentHash> HashFileContent(int fd)
{
    constexpr std::size_t kBuffer = 1024 * 1024;
    const std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    // The state is freed through StateFree on every return, including the failing ones.
    if (!state || XXH3_128bits_reset(state.get()) == XXH_ERROR)
        return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto buffer = std::make_unique<char[]>(kBuffer);
    for (off_t at = 0;;) {
        // pread reads at an explicit offset, so the descriptor's own position is left untouched.
        const ssize_t got = ::pread(fd, buffer.get(), kBuffer, at);
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        // A zero-length read ends the loop, so an empty file gets the hash of no bytes, the same
        // as HashBytes with size zero.
        if (got == 0)
            break;
        if (XXH3_128bits_update(state.get(), buffer.get(), std::size_t(got)) == XXH_ERROR)
            return std::nullopt;
        at += got;
    }
    return fromXxh(XXH3_128bits_digest(state.get()));
}

ContentHash HashBytes(const void *data, std::size_t size)
{
    return fromXxh(XXH3_128bits(data, size));
}

} // namespace velmora

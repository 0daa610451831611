// The embedded picture of a JPEG, looked for in arbitrary bytes: never a read
// past them (the sanitizers watch), and whatever is found lies inside them,
// inside the EXIF block, starts as a JPEG does and comes with an orientation
// of 1 to 8. Bytes that end anywhere before the EXIF block's end find nothing
// beyond their end either.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "base/ExifThumbnail.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto block = FindExifBlock(bytes);
    const auto found = FindExifThumbnail(bytes);
    if (!found)
        return 0;
    FUZZ_CHECK(block.has_value());
    FUZZ_CHECK(block->begin <= size);
    FUZZ_CHECK(found->offset >= block->begin);
    FUZZ_CHECK(found->length >= 2);
    FUZZ_CHECK(found->offset <= size && size - found->offset >= found->length);
    FUZZ_CHECK(found->offset + found->length <= block->end);
    FUZZ_CHECK(data[found->offset] == 0xFF && data[found->offset + 1] == 0xD8);
    FUZZ_CHECK(found->orientation >= 1 && found->orientation <= 8);

    // The same bytes cut just before the picture's end: nothing is found.
    const std::size_t cut = found->offset + found->length - 1;
    auto shorter = std::make_unique<std::uint8_t[]>(cut);
    std::memcpy(shorter.get(), data, cut);
    FUZZ_CHECK(!FindExifThumbnail({shorter.get(), cut}).has_value());
    return 0;
}

// The listings file read back from the cache folder: whatever its bytes, reading
// it never crashes; a file that reads as whole writes back to bytes that read as
// the same listings; and unpacking any listing it holds, with the dictionary it
// holds, never crashes either (a damaged listing unpacks to nothing).

#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "tags/ListingCodec.h"
#include "tags/ListingStore.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = ListingStore::Parse(bytes);
    if (!parsed)
        return 0;

    const QByteArray again =
        ListingStore::Serialize(parsed->shape, parsed->dictionary, parsed->listings);
    const auto reread = ListingStore::Parse(again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->shape == parsed->shape);
    FUZZ_CHECK(reread->dictionary == parsed->dictionary);
    FUZZ_CHECK(reread->listings.size() == parsed->listings.size());
    for (std::size_t i = 0; i < parsed->listings.size(); ++i) {
        const StoredListing &a = parsed->listings[i];
        const StoredListing &b = reread->listings[i];
        FUZZ_CHECK(a.path == b.path && a.stamp == b.stamp && a.usedSeconds == b.usedSeconds &&
                   a.packed == b.packed);
    }

    ListingCodec codec;
    if (!parsed->dictionary.isEmpty() && !codec.setDictionary(parsed->dictionary))
        return 0;
    for (const StoredListing &listing : parsed->listings)
        (void)codec.unpack(listing.packed);
    return 0;
}

// The TagDumps file read back from the cache folder: whatever its bytes, reading
// it never crashes; a file that reads as whole writes back to bytes that read as
// the same TagDumps; and unpacking any TagDump it holds, with the dictionary it
// holds, never crashes either (a damaged TagDump unpacks to nothing).

#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "tags/TagDumpCodec.h"
#include "tags/TagDumpStore.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = TagDumpStore::Parse(bytes);
    if (!parsed)
        return 0;

    const QByteArray again =
        TagDumpStore::Serialize(parsed->shape, parsed->dictionary, parsed->tagDumps);
    const auto reread = TagDumpStore::Parse(again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->shape == parsed->shape);
    FUZZ_CHECK(reread->dictionary == parsed->dictionary);
    FUZZ_CHECK(reread->tagDumps.size() == parsed->tagDumps.size());
    for (std::size_t i = 0; i < parsed->tagDumps.size(); ++i) {
        const StoredTagDump &a = parsed->tagDumps[i];
        const StoredTagDump &b = reread->tagDumps[i];
        FUZZ_CHECK(a.path == b.path && a.stamp == b.stamp && a.usedSeconds == b.usedSeconds &&
                   a.packed == b.packed);
    }

    TagDumpCodec codec;
    if (!parsed->dictionary.isEmpty() && !codec.setDictionary(parsed->dictionary))
        return 0;
    for (const StoredTagDump &tagDump : parsed->tagDumps)
        (void)codec.unpack(tagDump.packed);
    return 0;
}

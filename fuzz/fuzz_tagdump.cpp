// The listing parser on arbitrary bytes: every entry is a well-formed cut of one
// line, and the lines that must never become entries never do.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "tags/TagDump.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString dump = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto tagLines = ParseTagDump(dump, LinesWithoutColon::Ignore);
    const auto allLines = ParseTagDump(dump, LinesWithoutColon::AsEmptyEntries);
    FUZZ_CHECK(allLines.size() >= tagLines.size());

    for (const TagEntry &entry : allLines) {
        FUZZ_CHECK(!entry.name.startsWith(QLatin1Char(' ')) &&
                   !entry.name.endsWith(QLatin1Char(' ')));
        FUZZ_CHECK(!entry.name.contains(QLatin1Char(':')));
        FUZZ_CHECK(!entry.name.contains(QLatin1Char('\n')) &&
                   !entry.value.contains(QLatin1Char('\n')));
        // "Directory" holds neither a blank nor a colon, so a line holding it holds it
        // in its name or in its value.
        FUZZ_CHECK(!entry.name.contains(QStringLiteral("Directory")));
        FUZZ_CHECK(!entry.value.contains(QStringLiteral("Directory")));
        FUZZ_CHECK(!entry.value.contains(QStringLiteral("ExifTool Version Number")));
        // The first occurrence of a name is what a lookup finds.
        const auto found = FindTagValue(allLines, entry.name);
        FUZZ_CHECK(found.has_value());
    }
    for (const TagEntry &entry : tagLines)
        FUZZ_CHECK(FindTagValue(tagLines, entry.name).has_value());
    return 0;
}

// The TagDump parser and name composition on arbitrary bytes: every entry is a
// well-formed cut of one line, the lines that must never become entries never do,
// and a composed name that passes the safety test names one file directly inside
// the output folder.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "base/FileRoutines.h"
#include "rename/NameComposition.h"
#include "tags/TagDump.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString tagDump =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto tagLines = ParseTagDump(tagDump, LinesWithoutColon::Ignore);
    const auto allLines = ParseTagDump(tagDump, LinesWithoutColon::AsEmptyEntries);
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

    // Every listed name selected, last first, plus one the TagDump lacks.
    QStringList selected{QStringLiteral("No Such Tag")};
    for (const TagEntry &entry : tagLines)
        selected.prepend(entry.name);
    const QString source = QStringLiteral("/photos/IMG_0001.JPG");
    const QString name = ComposeNewName(source, allLines, selected);
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(!name.contains(QLatin1Char(':')));
    FUZZ_CHECK(name.endsWith(QStringLiteral(".JPG")));
    FUZZ_CHECK(name == TrimSpaces(name));
    const QString folder = QStringLiteral("/out");
    const QString destination = DestinationPath(folder, name);
    FUZZ_CHECK(destination.startsWith(QStringLiteral("/out/")));
    if (UnsafeNameReason(name).isEmpty()) {
        FUZZ_CHECK(FolderPart(destination) == QStringLiteral("/out/"));
        FUZZ_CHECK(FileNamePart(destination) == name);
        FUZZ_CHECK(name != QStringLiteral(".") && name != QStringLiteral(".."));
    }
    return 0;
}

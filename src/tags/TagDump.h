#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace velmora
{

// One tag line of a TagDump: the text before the line's first ":" with spaces
// trimmed, and everything after it, untouched (normally starting with a space).
struct TagEntry {
    QString name;
    QString value;
    bool operator==(const TagEntry &) const = default;
};

// Extraction ignores lines without a ":"; composition treats such a line as an
// entry named by the whole trimmed line with an empty value.
enum class LinesWithoutColon { Ignore, AsEmptyEntries };

// Cuts a TagDump into entries, in TagDump order. Lines end at LF (a CR just before
// the LF belongs to the line end); empty lines and lines holding
// "ExifTool Version Number" or "Directory" anywhere are never entries.
std::vector<TagEntry> ParseTagDump(QStringView tagDump, LinesWithoutColon mode);
// Only the entries named in `names`, as above: what composing a name needs of a
// long TagDump, without copying the rest.
std::vector<TagEntry> ParseTagDump(QStringView tagDump, LinesWithoutColon mode,
                                   const QStringList &names);

// The names ParseTagDump(TagDump, LinesWithoutColon::Ignore) gives, in the same
// order, without copying anything: what TagDump the tags of a file needs.
void ForEachTagName(QStringView tagDump, const std::function<void(QStringView name)> &take);
// The same walk with each name's value as well (untouched, as in TagEntry).
void ForEachTagEntry(QStringView tagDump,
                     const std::function<void(QStringView name, QStringView value)> &take);

// The value of the first entry whose name equals `name` exactly, or nullopt.
std::optional<QString> FindTagValue(const std::vector<TagEntry> &entries, QStringView name);

// Removes leading and trailing spaces (code 32) only; tabs and other white space stay.
QString TrimSpaces(QStringView text);

} // namespace velmora

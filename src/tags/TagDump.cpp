#include "tags/TagDump.h"

namespace velmora
{

namespace
{

QStringView trimmedSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// Walks the TagDump's entries, handing `take` the name and the value (a null view
// for a line without a colon) of each one whose name `keep` accepts.
template <typename Keep, typename Take>
void walk(QStringView tagDump, LinesWithoutColon mode, const Keep &keep, const Take &take)
{
    static const QString kVersion = QStringLiteral("ExifTool Version Number");
    static const QString kDirectory = QStringLiteral("Directory");
    qsizetype start = 0;
    while (start <= tagDump.size()) {
        qsizetype end = tagDump.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last)
            end = tagDump.size();
        QStringView line = tagDump.mid(start, end - start);
        if (!last && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        start = end + 1; // past the end after the last line
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 && mode != LinesWithoutColon::AsEmptyEntries)
            continue;
        const QStringView name = trimmedSpaces(colon >= 0 ? line.left(colon) : line);
        // A line naming the version or the folder anywhere is left out; asked
        // only of the lines kept otherwise.
        if (!keep(name) || line.contains(kVersion) || line.contains(kDirectory))
            continue;
        take(name, colon >= 0 ? line.mid(colon + 1) : QStringView());
    }
}

// Cuts the TagDump into entries, keeping those whose name `keep` accepts.
template <typename Keep>
std::vector<TagEntry> parse(QStringView tagDump, LinesWithoutColon mode, const Keep &keep)
{
    std::vector<TagEntry> entries;
    walk(tagDump, mode, keep, [&entries](QStringView name, QStringView value) {
        entries.push_back({name.toString(), value.toString()});
    });
    return entries;
}

} // namespace

QString TrimSpaces(QStringView text)
{
    return trimmedSpaces(text).toString();
}

std::vector<TagEntry> ParseTagDump(QStringView tagDump, LinesWithoutColon mode)
{
    return parse(tagDump, mode, [](QStringView) { return true; });
}

std::vector<TagEntry> ParseTagDump(QStringView tagDump, LinesWithoutColon mode,
                                   const QStringList &names)
{
    return parse(tagDump, mode, [&names](QStringView name) { return names.contains(name); });
}

void ForEachTagName(QStringView tagDump, const std::function<void(QStringView name)> &take)
{
    walk(
        tagDump, LinesWithoutColon::Ignore, [](QStringView) { return true; },
        [&take](QStringView name, QStringView) { take(name); });
}

void ForEachTagEntry(QStringView tagDump,
                     const std::function<void(QStringView name, QStringView value)> &take)
{
    walk(
        tagDump, LinesWithoutColon::Ignore, [](QStringView) { return true; }, take);
}

std::optional<QString> FindTagValue(const std::vector<TagEntry> &entries, QStringView name)
{
    for (const TagEntry &entry : entries)
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

} // namespace velmora

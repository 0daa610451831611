#include "tags/TagDump.h"

namespace velmora
{

QString TrimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin).toString();
}

std::vector<TagEntry> ParseTagDump(QStringView dump, LinesWithoutColon mode)
{
    static const QString kVersion = QStringLiteral("ExifTool Version Number");
    static const QString kDirectory = QStringLiteral("Directory");
    std::vector<TagEntry> entries;
    qsizetype start = 0;
    while (start <= dump.size()) {
        qsizetype end = dump.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last)
            end = dump.size();
        QStringView line = dump.mid(start, end - start);
        if (!last && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        start = end + 1;
        if (line.isEmpty() || line.contains(kVersion) || line.contains(kDirectory))
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            entries.push_back({TrimSpaces(line.left(colon)), line.mid(colon + 1).toString()});
        else if (mode == LinesWithoutColon::AsEmptyEntries)
            entries.push_back({TrimSpaces(line), QString()});
        if (last)
            break;
    }
    return entries;
}

std::optional<QString> FindTagValue(const std::vector<TagEntry> &entries, QStringView name)
{
    for (const TagEntry &entry : entries)
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

} // namespace velmora

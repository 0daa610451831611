/*
 * Parses the subfolder pattern into levels of literal and tag parts, writes it back as text, and
 * turns one file's tag entries into the folder levels it goes into. FormatDate gives a formatted
 * tag part its value. FolderPathOf cleans each value but leaves the resulting levels unchecked.
 * FolderLevelProblem and UnknownFolderProblem are the checks the caller runs on a level, or on the
 * fallback folder's name, before anything is made.
 */
#include "rename/FolderPattern.h"

#include <QRegularExpression>

#include <ctime>

#include "base/FileNames.h"
#include "rename/NameComposition.h"
#include "rename/NamingOptions.h"

namespace velmora
{

// The linear `contains` keeps the first spelling of each tag, in pattern order; a tag used on two
// levels is listed once.
QStringList FolderPattern::tags() const
{
    QStringList names;
    for (const auto &level : levels)
        for (const FolderPatternPart &part : level)
            if (!part.tag.isEmpty() && !names.contains(part.tag))
                names << part.tag;
    return names;
}

FolderPatternParse ParseFolderPattern(const QString &text)
{
    FolderPatternParse result;
    // `result.pattern` is still nullopt at every call, so a failed parse never carries a
    // half-built pattern.
    auto fail = [&result](const QString &problem) {
        result.problem = problem;
        return result;
    };
    if (text.isEmpty())
        return fail(QStringLiteral("the subfolder pattern is empty"));
    FolderPattern pattern;
    std::vector<FolderPatternPart> level;
    QString literal;
    // Closes the level being read. Trailing literal text becomes a part first, so "a/b" ends its
    // first level with the part "a". A level that is exactly "." or ".." as one literal is
    // refused, but "{x}." is not, because it is two parts.
    auto endLevel = [&]() -> QString {
        if (!literal.isEmpty())
            level.push_back(FolderPatternPart{literal, {}, {}});
        literal.clear();
        if (level.empty())
            return QStringLiteral("the subfolder pattern has an empty level (\"//\", or a \"/\" "
                                  "at its start or end)");
        if (level.size() == 1 && level[0].tag.isEmpty() &&
            (level[0].literal == QLatin1String(".") || level[0].literal == QLatin1String("..")))
            return QStringLiteral("a level of the subfolder pattern cannot be \"%1\"")
                .arg(level[0].literal);
        pattern.levels.push_back(std::move(level));
        level.clear();
        return {};
    };
    // For example, "{Make}/x{Date:%Y}" gives two levels: [tag Make] and [literal "x", tag Date
    // with format "%Y"].
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('/')) {
            if (const QString problem = endLevel(); !problem.isEmpty())
                return fail(problem);
        } else if (c == QLatin1Char('}')) {
            return fail(QStringLiteral("the subfolder pattern has a \"}\" without its \"{\""));
        } else if (c == QLatin1Char('{')) {
            // The first "}" after the "{" closes the tag, and `i = close` then skips the whole
            // inside, so a "/" there is part of the name and does not end a level.
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0)
                return fail(QStringLiteral("the subfolder pattern has a \"{\" without its \"}\""));
            const QString inside = text.mid(i + 1, close - i - 1);
            if (inside.contains(QLatin1Char('{')))
                return fail(QStringLiteral("the subfolder pattern has a \"{\" without its \"}\""));
            // The format keeps its "%": in "{Date: %Y}", formatAt points at ":%", so the tag is
            // "Date" (trimmed) and the format is "%Y".
            const qsizetype formatAt = inside.indexOf(QLatin1String(":%"));
            FolderPatternPart part;
            part.tag = (formatAt < 0 ? inside : inside.left(formatAt)).trimmed();
            if (formatAt >= 0)
                part.format = inside.mid(formatAt + 1);
            if (part.tag.isEmpty())
                return fail(QStringLiteral("a tag of the subfolder pattern has no name (\"{%1}\")")
                                .arg(inside));
            // Literal text gathered before the tag becomes its own part, which keeps the parts in
            // their written order.
            if (!literal.isEmpty())
                level.push_back(FolderPatternPart{literal, {}, {}});
            literal.clear();
            level.push_back(std::move(part));
            i = close;
        } else {
            literal += c;
        }
    }
    // The last level has no closing "/", so it is ended here, and the same empty-level and
    // "."/".." checks apply to it.
    if (const QString problem = endLevel(); !problem.isEmpty())
        return fail(problem);
    result.pattern = std::move(pattern);
    return result;
}

// Each format still starts with "%", so writing "{tag:format}" puts ":%" back where
// ParseFolderPattern looks for it.
QString FolderPatternText(const FolderPattern &pattern)
{
    QStringList levels;
    for (const auto &level : pattern.levels) {
        QString text;
        for (const FolderPatternPart &part : level) {
            if (part.tag.isEmpty())
                text += part.literal;
            else if (part.format.isEmpty())
                text += QLatin1Char('{') + part.tag + QLatin1Char('}');
            else
                text +=
                    QLatin1Char('{') + part.tag + QLatin1Char(':') + part.format + QLatin1Char('}');
        }
        levels << text;
    }
    return levels.join(QLatin1Char('/'));
}

std::optional<QString> FormatDate(const QString &date, const QString &format)
{
    // "YYYY:MM:DD", then optionally " HH:MM[:SS]", a fraction and a zone.
    static const QRegularExpression kDate(
        QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?"
                       "(?:\\.\\d+)?(?:Z|[+-]\\d{2}:?\\d{2})?)?$"));
    // Groups 4 to 6 are optional. A date with no time, such as "2024:05:01", captures them empty,
    // toInt gives 0, and the time is taken as 00:00:00.
    const QRegularExpressionMatch match = kDate.match(date.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.captured(group).toInt(); };
    std::tm tm{};
    tm.tm_year = number(1) - 1900;
    tm.tm_mon = number(2) - 1;
    tm.tm_mday = number(3);
    tm.tm_hour = number(4);
    tm.tm_min = number(5);
    tm.tm_sec = number(6);
    // Seconds up to 60 pass, which allows a leap second. The year 0000 is refused on its own,
    // whatever the month and day are.
    if (number(1) == 0 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    // The day of the week and of the year (%a, %j...), without moving the date.
    std::tm normalised = tm;
    // timegm normalises a copy, so a day that does not exist rolls over and changes the day of the
    // month: "2023:02:30" becomes 2 March, 2 ≠ 30, and the result is nullopt.
    if (::timegm(&normalised) == time_t(-1) || normalised.tm_mday != tm.tm_mday)
        return std::nullopt; // no such day (30 February)
    tm.tm_wday = normalised.tm_wday;
    tm.tm_yday = normalised.tm_yday;
    const QByteArray pattern = format.toUtf8();
    char buffer[512];
    const size_t length = std::strftime(buffer, sizeof buffer, pattern.constData(), &tm);
    // strftime returns 0 both when the format yields no text and when the result does not fit in
    // 512 bytes; either way the value becomes empty.
    if (length == 0)
        return QString();
    return QString::fromUtf8(buffer, qsizetype(length));
}

namespace
{

// `value` with every character a folder level cannot hold replaced.
QString cleanValue(const QString &value, const NamingOptions &options, const QString &fileSystem)
{
    // An empty `replaceUnsafe` falls back to "_".
    const QString replacement =
        options.replaceUnsafe.isEmpty() ? QStringLiteral("_") : options.replaceUnsafe;
    // ReplaceUnsafeCharacters takes the "/" and control characters, and on a
    // card those it refuses; NUL is one of the control characters.
    return ReplaceUnsafeCharacters(value, replacement, fileSystem);
}

} // namespace

FolderPath FolderPathOf(const FolderPattern &pattern, const std::vector<TagEntry> &entries,
                        const NamingOptions &options, const QString &fileSystem)
{
    FolderPath path;
    // A single failing tag part sends the whole file to the one unknown folder, and any levels
    // built before it are dropped.
    auto missing = [&]() {
        path.levels = QStringList{options.unknownFolder};
        path.missing = true;
        return path;
    };
    for (const auto &parts : pattern.levels) {
        QString level;
        for (const FolderPatternPart &part : parts) {
            if (part.tag.isEmpty()) {
                level += part.literal;
                continue;
            }
            const std::optional<QString> found = FindTagValue(entries, part.tag);
            if (!found)
                return missing();
            QString value = TrimSpaces(*found);
            if (value.isEmpty())
                return missing();
            if (part.format.isEmpty()) {
                // Only unformatted values turn ":" into "-": "2024:05:01 10:00:00" becomes
                // "2024-05-01 10-00-00".
                value.replace(QLatin1Char(':'), QLatin1Char('-'));
            } else {
                const std::optional<QString> date = FormatDate(value, part.format);
                if (!date)
                    return missing();
                value = *date;
            }
            // Only tag values are cleaned; literal text from the pattern goes into the level as
            // written.
            level += cleanValue(value, options, fileSystem);
        }
        path.levels << level;
    }
    return path;
}

QString FolderLevelProblem(const QString &level, const QString &fileSystem)
{
    // The checks run from the plainest to the most specific, so the first problem found is the one
    // reported.
    if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String(".."))
        return QStringLiteral("the subfolder \"%1\" is not a folder name").arg(level);
    if (level.contains(QLatin1Char('/')))
        return QStringLiteral("the subfolder \"%1\" holds a \"/\"").arg(level);
    if (level.contains(QChar(0)))
        return QStringLiteral("the subfolder name holds a NUL character");
    if (!IsEncodableFileName(level))
        return QStringLiteral("the subfolder \"%1\" holds a character that no file name can hold")
            .arg(DisplayFileName(level));
    if (!fileSystem.isEmpty()) {
        // The card check runs only for a named file system, and its wording is changed from "the
        // new name" to "the subfolder".
        if (QString reason = CardNameReason(level, fileSystem); !reason.isEmpty())
            return reason.replace(QLatin1String("the new name"), QLatin1String("the subfolder"));
    }
    return {};
}

QString UnknownFolderProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("the folder for files without the tags needs a name");
    // Any control character below 0x20, and DEL, is refused here. FolderLevelProblem, called with
    // no file system so no card rules apply, then checks the rest.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the folder for files without the tags cannot hold a control "
                                  "character");
    if (const QString problem = FolderLevelProblem(name, {}); !problem.isEmpty())
        return problem;
    return {};
}

} // namespace velmora

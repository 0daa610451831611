#pragma once

// The pattern of subfolders a copy is sorted into, and the relative path it
// gives one file from its tag values. Pure text work: nothing here touches the
// file system.
//
// A pattern is folder levels separated by "/"; each level is literal text and
// tags, written "{Tag}" or "{Tag:FORMAT}". A "/" inside braces belongs to the
// tag name ("{Date/Time Original}"). FORMAT starts at the first ":%" inside the
// braces and formats a date value with strftime codes (%Y %m %d %H %M %S %j
// %b %B, ...): "{Date/Time Original:%Y}/{Date/Time Original:%m}".

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "tags/TagDump.h"

namespace velmora
{

struct NamingOptions;

struct FolderPatternPart {
    QString literal; // the text, for a literal part
    QString tag;     // the tag's name, for a tag part ("" for a literal)
    QString format;  // the strftime format of a tag part, "" to take the value as it is
    bool operator==(const FolderPatternPart &) const = default;
};

struct FolderPattern {
    // Each level's parts, in order; never empty for a parsed pattern.
    std::vector<std::vector<FolderPatternPart>> levels;
    // The names of the tags the pattern takes, each once, in pattern order.
    QStringList tags() const;
    bool operator==(const FolderPattern &) const = default;
};

struct FolderPatternParse {
    std::optional<FolderPattern> pattern; // nullopt when `problem` says why not
    QString problem;
};

// Reads a pattern. A problem: an empty pattern, a "{" without its "}", a "}"
// without its "{", a tag with an empty name or a "{" in it, an empty level
// ("a//b", a leading or trailing "/"), a literal level that is "." or "..".
FolderPatternParse ParseFolderPattern(const QString &text);

// The pattern written out again: ParseFolderPattern(FolderPatternText(p)) is p.
QString FolderPatternText(const FolderPattern &pattern);

// `date`, a date as ExifTool prints it ("YYYY:MM:DD", optionally followed by
// " HH:MM" or " HH:MM:SS", a fraction and a zone), formatted with the strftime
// codes of `format`; nullopt when it is no such date (or "0000:00:00").
std::optional<QString> FormatDate(const QString &date, const QString &format);

// The relative folder one file goes into.
struct FolderPath {
    QStringList levels; // cleaned; with `missing`, the one unknown folder level
    bool missing = false;
    QString path() const { return levels.join(QLatin1Char('/')); }
};

// The folder levels for a file with these `entries`: each tag part takes the
// tag's value without its surrounding spaces, every ":" turned into "-" (as in
// names), or formatted when the part has a format. In a value "/" and the
// control characters, and on a FAT or exFAT file system (`fileSystem` not "")
// the characters such cards refuse, are replaced by `options.replaceUnsafe`,
// or "_" when that is "". A file that lacks a tag of the pattern, has it empty,
// or has no date where the part formats one, goes to `options.unknownFolder`.
// The levels are not checked here (FolderLevelProblem).
FolderPath FolderPathOf(const FolderPattern &pattern, const std::vector<TagEntry> &entries,
                        const NamingOptions &options, const QString &fileSystem);

// Why `level` cannot be one folder level on the output folder, or "" when it
// can: "", "." and "..", a "/", NUL, a character no file name can hold, and on
// a FAT or exFAT file system the characters it refuses.
QString FolderLevelProblem(const QString &level, const QString &fileSystem);

// Why `name` cannot be the folder of files without the pattern's tags, or "".
QString UnknownFolderProblem(const QString &name);

} // namespace velmora

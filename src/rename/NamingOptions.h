#pragma once

// The naming options: what a job does when two copies would get one name, what
// it names a file that has none of the selected tags, how dates are printed,
// and whether a photo's companion files go with it. The defaults are the
// program's behaviour without options.

#include <QString>
#include <QStringList>

#include <optional>

#include "tags/ExifToolArguments.h"

namespace velmora
{

class ISettingsStore;

enum class OnCollision {
    Replace, // the later copy replaces the earlier one (the default)
    Number,  // the later copy gets " (2)", " (3)"... before the extension
    Skip,    // the later file is not copied
};

enum class WhenMissing {
    Dot,      // "." + the extension (the default)
    Original, // the source's own file name
    Skip,     // not copied
};

enum class Companions {
    Off,      // only the listed files are copied (the default)
    Sidecars, // with a photo, its ".xmp", ".JPG.xmp" and ".aae" files
    WithRaw,  // those, and a RAW file of the same base name
};

struct NamingOptions {
    NamingOptions(OnCollision collision = OnCollision::Replace,
                  WhenMissing missing = WhenMissing::Dot)
        : onCollision(collision), whenMissing(missing)
    {
    }
    OnCollision onCollision;
    WhenMissing whenMissing;
    // ExifTool's date format for every date tag; "" prints dates as ExifTool
    // does (and the name turns their ":" into "-").
    QString dateFormat;
    bool quickTimeUtc = false; // video dates turned from UTC into local time
    Companions companions = Companions::Off;
    // The character that takes the place of each character a name cannot hold
    // on the output folder ("/", control characters, and on a FAT or exFAT card
    // the ones it refuses); "" refuses such names instead.
    QString replaceUnsafe;
    // The subfolders each copy is sorted into, made from its own tag values
    // (FolderPattern.h); "" puts every copy directly into the output folder.
    // The tags are named as the window lists them.
    QString folders;
    // The one folder level a file goes into when it lacks a tag of `folders`.
    QString unknownFolder = QStringLiteral("Unknown");
    // A listed file whose content is already somewhere under the output folder
    // (any name, any subfolder), or is that of an earlier listed file copied or
    // found there, is not copied again.
    bool onlyNew = false;
    bool operator==(const NamingOptions &) const = default;
};

// How ExifTool is to print the TagDumps the options name files from.
inline TagDumpOptions TagDumpOptionsOf(const NamingOptions &options)
{
    return TagDumpOptions{options.dateFormat, options.quickTimeUtc};
}

// Why `format` cannot be a date format, or "" when it can ("" itself can: dates
// as ExifTool prints them).
QString DateFormatProblem(const QString &format);

// Why `replacement` cannot stand in for the characters a name cannot hold, or
// "" when it can ("" itself can: nothing is replaced). It is one character that
// a name can hold on any file system this program writes to: not "/", NUL or
// a control character (U+0001 to U+001F, U+007F). "." is one: a name that
// becomes "." or ".." with it is still refused, as any such name is.
QString ReplacementProblem(const QString &replacement);

// The words the settings and the command line spell the choices with:
// "replace", "number", "skip" and "dot", "original", "skip".
QString OnCollisionWord(OnCollision choice);
QString WhenMissingWord(WhenMissing choice);
std::optional<OnCollision> OnCollisionOf(const QString &word);
std::optional<WhenMissing> WhenMissingOf(const QString &word);
QStringList OnCollisionWords();
QStringList WhenMissingWords();
// "off", "sidecars", "raw".
QString CompanionsWord(Companions choice);
std::optional<Companions> CompanionsOf(const QString &word);
QStringList CompanionsWords();

// The settings keys, in the program's settings group.
inline constexpr const char *kOnCollisionKey = "OnCollision";
inline constexpr const char *kWhenMissingKey = "WhenMissing";
inline constexpr const char *kDateFormatKey = "DateFormat";       // the format, "" for none
inline constexpr const char *kQuickTimeUtcKey = "QuickTimeUTC";   // "true" or "false"
inline constexpr const char *kCompanionsKey = "Companions";       // a CompanionsWord
inline constexpr const char *kReplaceUnsafeKey = "ReplaceUnsafe"; // the character, "" for off
inline constexpr const char *kFoldersKey = "Folders";             // the pattern, "" for none
inline constexpr const char *kUnknownFolderKey = "UnknownFolder"; // a folder name
inline constexpr const char *kOnlyNewKey = "OnlyNew";             // "true" or "false"

// The stored choices; a missing or unknown value (or a date format that cannot
// be one, a replacement character that cannot be one, a subfolder pattern that
// cannot be parsed or an unknown folder that cannot be a folder's name) reads
// as the default.
NamingOptions ReadNamingOptions(ISettingsStore &settings);
// Writes every choice through.
void WriteNamingOptions(ISettingsStore &settings, const NamingOptions &options);

// `name` with " (n)" before its extension: before the last "." when the name
// ends with "." + `extension` (or with a bare "."), else at its end.
QString NumberedName(const QString &name, const QString &extension, int n);
// Where NumberedName puts the number in `name`.
qsizetype NumberPosition(const QString &name, const QString &extension);

} // namespace velmora

#pragma once

// The naming options: what a job does when two copies would get one name, and
// what it names a file that has none of the selected tags. The defaults are the
// program's behaviour without options.

#include <QString>
#include <QStringList>

#include <optional>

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

struct NamingOptions {
    OnCollision onCollision = OnCollision::Replace;
    WhenMissing whenMissing = WhenMissing::Dot;
    bool operator==(const NamingOptions &) const = default;
};

// The words the settings and the command line spell the choices with:
// "replace", "number", "skip" and "dot", "original", "skip".
QString OnCollisionWord(OnCollision choice);
QString WhenMissingWord(WhenMissing choice);
std::optional<OnCollision> OnCollisionOf(const QString &word);
std::optional<WhenMissing> WhenMissingOf(const QString &word);
QStringList OnCollisionWords();
QStringList WhenMissingWords();

// The settings keys, in the program's settings group.
inline constexpr const char *kOnCollisionKey = "OnCollision";
inline constexpr const char *kWhenMissingKey = "WhenMissing";

// The stored choices; a missing or unknown value reads as the default.
NamingOptions ReadNamingOptions(ISettingsStore &settings);
// Writes both choices through.
void WriteNamingOptions(ISettingsStore &settings, const NamingOptions &options);

// `name` with " (n)" before its extension: before the last "." when the name
// ends with "." + `extension` (or with a bare "."), else at its end.
QString NumberedName(const QString &name, const QString &extension, int n);

} // namespace velmora

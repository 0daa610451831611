#pragma once

// How a listed file's new name and destination are made from its tag values.
// Pure text work: nothing here touches the file system.

#include <QString>
#include <QStringList>

#include <vector>

#include "tags/TagDump.h"

namespace velmora
{

// The text after the last "." of the file name part of `sourcePath`, without the
// dot; "" when the file name holds no "." (a folder's dot never gives an
// extension) or ends with one.
QString SourceExtension(const QString &sourcePath);

// The new name of one file: the values of the selected tags, in list order, each
// appended untrimmed to the trimmed name so far and followed by one space; then
// the whole trimmed, every ":" turned into "-", "." and the source's extension
// appended, and trimmed again. Never empty (at least "." and the extension).
QString ComposeNewName(const QString &sourcePath, const std::vector<TagEntry> &entries,
                       const QStringList &selectedTags);

// The output folder joined with a new name, with exactly one "/" added when the
// folder text does not already end with one.
QString DestinationPath(const QString &outputFolder, const QString &newName);

// Why a composed name cannot be written as one file directly inside the output
// folder, or "" when it can: tag values are anyone's text, so a name holding "/",
// or one that is "." or "..", would leave the folder or name the folder itself.
QString UnsafeNameReason(const QString &newName);

// Why a name cannot be created on a FAT or exFAT file system (`fileSystem`, as
// OutputFolder::cardFileSystem() names it), or "" when it can: such a file
// system takes no control character (U+0001 to U+001F) and none of
// " * / : < > ? \ | in a name. The reason names the first such character and
// the file system.
QString CardNameReason(const QString &newName, const QString &fileSystem);

// `newName` with `replacement` in place of each character a name cannot hold
// on the output folder: "/", NUL and the control characters (U+0001 to U+001F,
// U+007F) everywhere, and on a FAT or exFAT file system (`fileSystem` not "")
// also those CardNameReason refuses. A name that is "." or ".." afterwards is
// still not a file name.
QString ReplaceUnsafeCharacters(const QString &newName, const QString &replacement,
                                const QString &fileSystem);

} // namespace velmora

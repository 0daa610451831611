#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora
{

class ListedFiles;
class OutputFolder;

// What happens to one listed file: copied, or not copied and why.
enum class FileFate {
    Copy,
    NoTagDump,      // no TagDump was read
    UnsafeName,     // the name would leave the folder or is no file name
    FolderUnusable, // the output folder could not be opened
    NameTooLong,    // longer than the folder's file system takes
    PathTooLong,    // the whole path is longer than a path may be
    ListedFile,     // the destination is a listed file, never replaced
    FolderInTheWay, // the destination is a folder
    SourceUnusable, // the source is gone, unreadable or not a regular file
};

// The plan for one listed file, the same for the preview and the run.
struct FilePlan {
    FileFate fate = FileFate::Copy;
    QString newName;     // "" without a TagDump
    QString destination; // the output folder text joined with the new name
    QString key;         // equal keys name one file in this folder
    QString reason;      // why the file is not copied
    bool hidden = false; // the copy's name starts with "."
    // A file of that name is in the folder and is not an earlier copy of this
    // source (same size and modification time), so the copy replaces it.
    bool replacesExisting = false;

    bool copies() const { return fate == FileFate::Copy; }
};

// Decides what happens to the listed file `sourcePath` with the TagDump `dump`
// (nullopt when it gave none): composes its new name and checks the name, the
// source and the destination in the open output folder. Reads the file system,
// changes nothing. The preview shows it, the run does it.
FilePlan PlanFile(const QString &sourcePath, const std::optional<QString> &dump,
                  const QStringList &selectedTags, const QString &folderText,
                  const OutputFolder &folder, const ListedFiles &listed);

// Longest whole path, in bytes with the terminating NUL, that a path may be.
inline constexpr int kPathMax = 4096;

} // namespace velmora

#pragma once

// The folder walk and the file lister behind "1. Add All Files In Folder", the
// folder drop and the sample files.
//
// Folder lists hold paths that end with "/". They are built by plain
// concatenation, so the root "/" becomes "//" and its subfolders "//usr/"; the
// doubled separators go when a file path is normalised at the end.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmora
{

class IEventPump;
class IMessageBox;
class FileListModel;

// True when a name holds a code point below 32, from 127 to 159, or a "?".
bool HasUnsafeCharacters(const QString &name);
// The same for a name as the file system stores it, read with DecodeFileName: a
// byte that is not valid UTF-8 is not a character and counts as safe.
bool HasUnsafeCharacters(const QByteArray &nativeName);

// The names (not paths) of the existing regular files directly in `folder` that
// match `pattern`, in the order the file system lists them. Hidden files count.
// "*.*" matches every file; "*." + ext matches names ending in "." + ext,
// ignoring letter case, where "*" and "?" in ext are wildcards (any run of
// characters, exactly one character); any other pattern matches only the name
// equal to it, "*" and "?" included.
// Names that are not valid UTF-8 are listed with their bytes kept (see
// DecodeFileName). A folder that cannot be read gives an empty list.
QStringList ListFilesInFolder(const QString &folder, const QString &pattern);

// What the walk needs from the window system: a yield before each folder and
// each subfolder it looks through, and a way to stop early, asked also before
// each folder whose files are listed (where the window lets its events run).
struct WalkServices {
    IEventPump &events;
    std::function<bool()> stopRequested = {};
};

// An error the walk met and went on after: its description and the number of
// the walk's statement that failed.
struct WalkError {
    QString description;
    int line = 0;
    bool operator==(const WalkError &) const = default;
};
using WalkErrors = std::vector<WalkError>;

// Location text of the walk's error report.
QString WalkErrorLocation();
// Shows the walk's error report for each error, in the order met.
void ReportWalkErrors(IMessageBox &messageBox, const WalkErrors &errors);

// A folder as the system knows it, whatever path leads to it.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
// The identity of the folder `path` leads to (links followed); nullopt when it
// names no folder.
std::optional<FolderIdentity> IdentityOfFolder(const QString &path);

// Breadth-first walk. Appends to `folders` every accepted folder below its
// entries, level by level, grouped by parent in the order of the parents, the
// subfolders of one parent in natural order (base/NaturalOrder.h). A
// folder whose subfolders cannot be listed for lack of permission, or because it
// is gone, is removed from `folders`. Each real directory (device and inode) is
// visited once, so a symbolic-link loop ends; a link to a folder seen before is
// left out, and so is `skip` (the output folder, say) wherever the walk finds
// it. Other errors are returned, in the order met, and the walk goes on.
WalkErrors GetSubDirectories2016(QStringList &folders, bool recursive, const WalkServices &services,
                                 std::optional<FolderIdentity> skip = std::nullopt);

// The shared tail of the folder button and the folder drop: walks `folder`,
// then appends to `list`, folder by folder, every file matching `pattern` whose
// name does not start with "~", as a normalised path: the files of a folder in natural order, then
// those of the next folder of the walk. A folder below `folder` that is `skipFolder` (found by its
// device and inode, read once; "" for none) is not entered, so copies made in an output folder
// inside the walked one are not listed by a later walk; `folder` itself is always walked.
struct FolderTreeResult {
    int added = 0;     // the number of paths appended
    WalkErrors errors; // what the walk met, for the handler to report
};
FolderTreeResult AddFolderTree(const QString &folder, const QString &pattern, FileListModel &list,
                               const WalkServices &services, const QString &skipFolder = {});

} // namespace velmora

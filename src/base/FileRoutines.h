#pragma once

// Path and file routines shared by every part of the program. Paths are plain
// text; nothing here resolves relative paths. Routines marked noexcept never
// raise; the others raise VelmoraError to the calling handler. The routines
// that need the desktop, the environment or the event pump are in
// platform/PlatformFiles.h.

#include <QByteArray>
#include <QString>

#include <functional>

namespace velmora
{

// True for a path no file system accepts: empty, holding a NUL character, or
// holding a surrogate that stands for no byte (base/FileNames.h).
// Every routine that hands a path to the system checks it first.
bool IsRejectedPath(const QString &path) noexcept;

// True when the path names something whose status can be read (files and folders).
bool PathExists(const QString &path) noexcept;
// True when the path names a directory (following symbolic links).
bool IsFolder(const QString &path) noexcept;
// True when the path names an existing regular file (following symbolic links).
bool IsExistingFile(const QString &path) noexcept;

// Text after the last "/"; the whole path without one; "" for a path ending in "/".
QString FileNamePart(const QString &path);
// Text up to and including the last "/"; "" without one.
QString FolderPart(const QString &path);
// Collapses doubled separators pairwise (a run of n becomes n/2 rounded up); a
// leading run becomes exactly one "/".
QString NormalisePath(const QString &path);

// Deletes the one file named, read-only or not. Raises when it cannot.
void ForceDeleteFile(const QString &path);

// Copies `source` into the folder open as `folderFd`, under `name` (one file
// name, as the file system stores it), through a temporary file renamed over
// the destination, so a failure leaves no partial file and keeps any file it
// would have replaced. Keeps content (holes stay holes), modification time and
// permission bits, but never set-user-ID, set-group-ID or sticky. The temporary
// file, its permission bits and times and the rename all go through the
// descriptor, so the copy lands in that folder whatever its path names meanwhile. Returns "" on
// success, else a short reason. `stillWanted`, when given, is asked just before the copy is put in
// place; when it says no, the temporary file goes and nothing in the folder changes.
QString CopyFileIntoFolder(int folderFd, const QString &source, const QByteArray &name,
                           const std::function<bool()> &stillWanted = {});

// The title of every message box and input prompt that names none of its own.
QString SetApplicationTitle();
QString ApplicationTitle();

} // namespace velmora

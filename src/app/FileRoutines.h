#pragma once

// Path and file routines shared by every part of the program. Paths are plain
// text; nothing here resolves relative paths. Routines marked noexcept never
// raise; the others raise VelmoraError to the calling handler.

#include <QByteArray>
#include <QString>

#include "platform/Platform.h"

namespace velmora
{

// The desktop folder followed by "/". Raises when the desktop reports none.
QString GetDesktopFolder(IFolders &folders);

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

// Yields once, then writes `bytes` to `path` unless the path exists already. An
// existing file is never replaced. `executable` makes the new file mode 0700.
void WriteBytesIfMissing(const QByteArray &bytes, const QString &path, IEventPump &events,
                         bool executable = false);

// Yields once, then deletes the one file named (never a pattern). Never raises and
// never tells whether the file is gone.
void DeleteFileQuietly(const QString &path, IEventPump &events) noexcept;
// Deletes the one file named, read-only or not. Raises when it cannot.
void ForceDeleteFile(const QString &path);

// Copies source to destination when the source is an existing file and the
// destination's folder exists; tells nothing about the outcome.
void CopyFileChecked(const QString &source, const QString &destination);
// Copies, replacing an existing destination; every failure is ignored.
void CopyFileQuietly(const QString &source, const QString &destination) noexcept;

// Copies source over destination through a temporary file in the destination's
// folder, so a failure leaves no partial file and keeps any file it would have
// replaced. Keeps content, modification time and permission bits. Returns "" on
// success, else a short reason.
QString CopyFileReplacing(const QString &source, const QString &destination);

// The title of every message box and input prompt that names none of its own.
QString SetApplicationTitle();
QString ApplicationTitle();

// TEMP when set and not empty, else TMPDIR, else "/tmp"; read afresh at each call.
QString TempFolder(IFolders &folders);
// The private working folder TempFolder/velmora-UID: created with mode 0700 when
// missing, and checked before each use to be a real directory owned by the user
// and not writable by others. Raises when it is not.
QString EnsureWorkingFolder(IFolders &folders);
// WorkingFolder/exiftool, without creating or checking anything.
QString ExifToolCopyPath(IFolders &folders);
// Yields once, then deletes the file `name` inside the working folder, but only
// when the folder is still this user's private folder (the check of
// EnsureWorkingFolder, made on the opened folder itself, creating nothing). A
// link, a folder of another user or one that others may write is left alone.
// Never raises; true when the file was deleted.
bool DeleteFromWorkingFolder(IFolders &folders, const QString &name, IEventPump &events) noexcept;

} // namespace velmora

#pragma once

// The file routines that reach the desktop, the environment or the event pump
// through the platform services. Like the routines of base/FileRoutines.h,
// those not marked noexcept raise VelmoraError to the calling handler.

#include <QByteArray>
#include <QString>

#include "platform/Platform.h"

namespace velmora
{

// The desktop folder followed by "/". Raises when the desktop reports none.
QString GetDesktopFolder(IFolders &folders);
// The output folder the window starts with when none is stored: the desktop
// folder (GetDesktopFolder, which raises without one); when that folder does
// not exist (many desktops have none), the user's pictures folder if it does,
// with a trailing "/".
QString DefaultOutputFolder(IFolders &folders);

// Yields once, then writes `bytes` to `path` unless the path exists already. An
// existing file is never replaced. `executable` makes the new file mode 0700.
void WriteBytesIfMissing(const QByteArray &bytes, const QString &path, IEventPump &events,
                         bool executable = false);

// Yields once, then deletes the one file named (never a pattern). Never raises and
// never tells whether the file is gone.
void DeleteFileQuietly(const QString &path, IEventPump &events) noexcept;

// TEMP when set and not empty, else TMPDIR, else "/tmp"; read afresh at each call.
QString TempFolder(IFolders &folders);
// The private working folder TempFolder/velmora-UID: created with mode 0700 when
// missing, and checked before each use to be a real directory owned by the user
// and not writable by others. When that name is held by something else (a link,
// another user's folder, a folder others may write), a fresh private folder
// TempFolder/velmora-UID-XXXXXX is made instead and serves as the working folder
// for the rest of the process. Raises only when neither can be had.
QString EnsureWorkingFolder(IFolders &folders);
// WorkingFolder/exiftool, without creating or checking anything: inside the
// stand-in folder once EnsureWorkingFolder has settled on one.
QString ExifToolCopyPath(IFolders &folders);
// Yields once, then deletes the file `name` inside the working folder (the
// stand-in when one is in use), but only when the folder is still this user's
// private folder (the check of EnsureWorkingFolder, made on the opened folder
// itself, creating nothing). A link, a folder of another user or one that others
// may write is left alone. A stand-in folder is removed as well once it is
// empty. Never raises; true when the file was deleted.
bool DeleteFromWorkingFolder(IFolders &folders, const QString &name, IEventPump &events) noexcept;

} // namespace velmora

/*
 * Finds the installed ExifTool through IFolders, reads its whole content into memory, and writes
 * that content as an executable copy into the private working folder. LoadExifToolProgram raises
 * VelmoraError, with a message meant for the user, when the program is absent, unreadable or
 * empty.
 */
#include "app/ExifToolCopy.h"

#include <QFile>

#include "app/ErrorReport.h"
#include "app/FileRoutines.h"

namespace velmora
{

QByteArray LoadExifToolProgram(IFolders &folders)
{
    const QString program = folders.findExecutable(QStringLiteral("exiftool"));
    if (program.isEmpty())
        throw VelmoraError(QStringLiteral(
            "ExifTool is not installed, so no metadata can be read. Install it with "
            "\"sudo apt-get install libimage-exiftool-perl\" and start Velmora again."));
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError(
            QStringLiteral("ExifTool at %1 cannot be read: %2").arg(program, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw VelmoraError(QStringLiteral("ExifTool at %1 is empty.").arg(program));
    return bytes;
}

QString InstallExifToolCopy(IFolders &folders, IEventPump &events, const QByteArray &program)
{
    // The working folder is created or checked first, so the copy's path lies in a folder only
    // this user may write.
    EnsureWorkingFolder(folders);
    const QString copy = ExifToolCopyPath(folders);
    // With empty program bytes nothing is written and only the path is returned.
    if (!PathExists(copy) && !program.isEmpty())
        WriteBytesIfMissing(program, copy, events, /*executable=*/true);
    return copy;
}

} // namespace velmora

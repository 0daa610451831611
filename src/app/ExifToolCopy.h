#pragma once

#include <QByteArray>
#include <QString>

#include "platform/Platform.h"

namespace velmora
{

// The installed ExifTool program's content (found on PATH). Raises, saying how to
// install it, when no ExifTool is installed or it cannot be read.
QByteArray LoadExifToolProgram(IFolders &folders);

// Writes the ExifToolCopy into the private working folder when it is missing. An
// existing copy is kept: the working folder's checks make sure nobody else could
// have put it there. Returns the copy's path.
QString InstallExifToolCopy(IFolders &folders, IEventPump &events, const QByteArray &program);

} // namespace velmora

#pragma once

// File names as the system stores them are bytes, and not every byte string is
// valid UTF-8 (an old archive copied from another system's code page holds many
// that are not). Paths are kept as text throughout the program, so
// DecodeFileName and EncodeFileName carry any byte string into text and back
// without a loss: valid UTF-8 reads as usual, and each byte of an invalid
// sequence becomes one lone low surrogate, U+DC80 to U+DCFF for the bytes 0x80
// to 0xFF. No valid UTF-8 decodes to a lone surrogate, so the two cannot be
// confused. Every path that goes to the system or comes from it passes through
// them; the conversions of Qt's file classes turn such bytes into U+FFFD for
// good and must not be used on paths.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora
{

// The text of a file name or path read from the system (a directory entry, an
// argument, a line of a file). Never fails.
QString DecodeFileName(QByteArrayView bytes);

// True when every surrogate in the text either pairs up or stands for one byte
// (U+DC80 to U+DCFF): the text has bytes to hand to the system.
bool IsEncodableFileName(QStringView name) noexcept;

// The bytes of a file name or path for the system: the inverse of
// DecodeFileName. Empty when the text has no bytes (an unpaired surrogate other
// than U+DC80 to U+DCFF); an empty name names nothing, so a system call given it
// fails rather than reaching another file.
QByteArray EncodeFileName(QStringView name);

// The names in a folder, read with DecodeFileName, of everything in it but
// subfolders (links followed) and "." and "..", in the order the system lists
// them. Empty when the folder cannot be read.
QStringList NamesInFolder(const QString &folder);

// The current folder's path, read with DecodeFileName; "" when it cannot be read.
QString CurrentFolderPath();

// The name as a person reads it: each byte that was not valid UTF-8 (and any
// other unpaired surrogate) shows as U+FFFD. Only for showing: never a path.
QString DisplayFileName(const QString &name);

} // namespace velmora

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "platform/Platform.h"

namespace velmora
{

// The installed ExifTool program's content (found on PATH). Raises, saying how to
// install it, when no ExifTool is installed or it cannot be read.
QByteArray LoadExifToolProgram(IFolders &folders);

// Makes the ExifToolCopy in the private working folder a copy of `program` (the
// installed ExifTool): a copy that is missing or differs from it in any byte
// (one left by an earlier run, which may have been of another ExifTool) is
// written anew, to a file beside it that is renamed over it, so nothing is ever
// written through a link. Raises when it cannot be written. Returns the copy's
// path.
QString InstallExifToolCopy(IFolders &folders, IEventPump &events, const QByteArray &program);

// One way of starting ExifTool: a program, and the arguments that go before
// ExifTool's own.
struct ExifToolLaunch {
    enum class Kind { Copy, InPlace, Interpreter };
    Kind kind = Kind::Copy;
    QString program;
    QStringList leadingArguments;
    bool operator==(const ExifToolLaunch &) const = default;
};

// The interpreter line that starts a script ("#!program argument"), as the
// program and its optional single argument; nullopt when `head` (the file's first
// bytes) does not start with one.
std::optional<QStringList> InterpreterLine(const QByteArray &head);

// The ways to start the ExifTool found on PATH, in the order to try them: the
// ExifToolCopy; the found program in place, by its real path (links resolved,
// so a program that loads its modules from beside itself finds them); and, for
// a script, its interpreter with the script as first argument (for a program on
// a file system that allows no execution). Raises the missing-ExifTool text when
// none is installed.
std::vector<ExifToolLaunch> ExifToolLaunchWays(IFolders &folders);

// Plain words for a way, for messages: "from the working folder" and the like.
QString DescribeLaunch(const ExifToolLaunch &launch);

// The message when no way to start ExifTool works. `found` is the program found
// on PATH; `reasons` says, per way tried, what happened.
QString CannotRunExifToolText(const QString &found, const QStringList &reasons);

} // namespace velmora

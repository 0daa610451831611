/*
 * Finds the installed ExifTool, keeps a byte-for-byte copy of it in the private working folder,
 * and lists the ways to start it. LoadExifToolProgram reads the found program's bytes.
 * InstallExifToolCopy compares them with the existing copy and, when they differ, writes them to a
 * temporary file that is renamed over the copy's path. ExifToolLaunchWays builds the ordered list
 * of ways: the copy, the found program by its canonical path, and its interpreter when the file
 * starts with a complete "#!" line. Both lookups raise the same not-installed error through
 * foundExifTool.
 */
#include "tags/ExifToolCopy.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformFiles.h"

namespace velmora
{

namespace
{

const char *const kInstallHint = "sudo apt-get install libimage-exiftool-perl";

// Shared by loading and by listing launch ways, so both raise the same install message when the
// lookup returns an empty path.
QString foundExifTool(IFolders &folders)
{
    const QString program = folders.findExecutable(QStringLiteral("exiftool"));
    if (program.isEmpty())
        throw VelmoraError(
            QStringLiteral("ExifTool is not installed, so no metadata can be read. Install it "
                           "with \"%1\" and start Velmora again.")
                .arg(QLatin1String(kInstallHint)));
    return program;
}

} // namespace

QByteArray LoadExifToolProgram(IFolders &folders)
{
    const QString program = foundExifTool(folders);
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError(
            QStringLiteral("ExifTool at %1 cannot be read: %2").arg(program, file.errorString()));
    QByteArray bytes = file.readAll();
    // An empty program is refused here, while InstallExifToolCopy treats an empty program as
    // nothing to copy.
    if (bytes.isEmpty())
        throw VelmoraError(QStringLiteral("ExifTool at %1 is empty.").arg(program));
    return bytes;
}

namespace
{

// Whether `native` names a regular file of this user that it may run and that
// holds exactly `program`: a copy of the ExifTool installed now.
bool isCopyOf(const QByteArray &native, const QByteArray &program)
{
    // O_NOFOLLOW makes a link at the copy's name fail the open, so a link is never taken for a
    // copy. O_NONBLOCK keeps a FIFO placed there from blocking the open; S_ISREG then rejects it.
    UniqueFd fd(
        ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {
    };
    // Any mismatch in type, owner, owner permissions or size means the copy is written anew.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid() || (st.st_mode & S_IRWXU) != S_IRWXU ||
        std::int64_t(st.st_size) != std::int64_t(program.size()))
        return false;
    // One byte more than expected tells a file that grew meanwhile.
    QByteArray bytes(program.size() + 1, Qt::Uninitialized);
    qsizetype done = 0;
    // Reads until the buffer is full, at end of file or on an error, retrying on EINTR. For a
    // 1000-byte program it asks for 1001 bytes and accepts only when exactly 1000 arrive and
    // match.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += qsizetype(n);
    }
    return done == program.size() && QByteArrayView(bytes).first(done) == program;
}

} // namespace

QString InstallExifToolCopy(IFolders &folders, IEventPump &events, const QByteArray &program)
{
    EnsureWorkingFolder(folders);
    const QString copy = ExifToolCopyPath(folders);
    // An empty program leaves whatever stands at the copy's path untouched.
    if (program.isEmpty())
        return copy;
    const QByteArray native = EncodeFileName(copy);
    if (isCopyOf(native, program))
        return copy;
    events.yield();
    // The copy is written beside its name and renamed over it: whatever stood
    // there (a copy of another ExifTool left by an earlier run, a link) is
    // replaced, never written through, and an ExifTool running from the old
    // copy keeps its file.
    QByteArray temporary = native + ".XXXXXX";
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively, so no
    // existing file or link is opened.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw VelmoraError(QStringLiteral("Cannot create %1: %2").arg(copy, ErrnoText(errno)));
    // Owner-only read, write and execute is what isCopyOf requires later. A failed fchmod skips
    // the write loop and is cleaned up like a write error.
    int error = ::fchmod(fd.get(), S_IRWXU) == 0 ? 0 : errno;
    qsizetype done = 0;
    while (error == 0 && done < program.size()) {
        const ssize_t n =
            ::write(fd.get(), program.constData() + done, std::size_t(program.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns zero would loop forever, so it is reported as EIO.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += qsizetype(n);
    }
    // The descriptor is released so that UniqueFd does not close it a second time. A close error
    // counts only when nothing failed before it.
    if (::close(fd.release()) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), native.constData()) != 0)
        error = errno;
    // On any error, including a failed rename, the temporary file is removed so no partial copy is
    // left beside the name.
    if (error != 0) {
        ::unlink(temporary.constData());
        throw VelmoraError(QStringLiteral("Cannot write %1: %2").arg(copy, ErrnoText(error)));
    }
    return copy;
}

// Takes only a first line that ends inside `head`, dropping a trailing carriage return. For "#!
// /usr/bin/env perl -w \n" it yields "/usr/bin/env" and "perl -w".
std::optional<QStringList> InterpreterLine(const QByteArray &head)
{
    if (!head.startsWith("#!"))
        return std::nullopt;
    QByteArray line = head.mid(2);
    const qsizetype end = line.indexOf('\n');
    if (end < 0)
        return std::nullopt; // longer than what was read: not a line we can trust
    line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    // As the system reads it: the program up to the first blank or tab, and the
    // rest, trimmed, as one argument.
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    qsizetype at = 0;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    qsizetype programEnd = at;
    while (programEnd < line.size() && !isBlank(line[programEnd]))
        ++programEnd;
    if (programEnd == at)
        return std::nullopt;
    QStringList parts{DecodeFileName(line.mid(at, programEnd - at))};
    qsizetype argStart = programEnd;
    while (argStart < line.size() && isBlank(line[argStart]))
        ++argStart;
    qsizetype argEnd = line.size();
    while (argEnd > argStart && isBlank(line[argEnd - 1]))
        --argEnd;
    if (argEnd > argStart)
        parts << DecodeFileName(line.mid(argStart, argEnd - argStart));
    return parts;
}

std::vector<ExifToolLaunch> ExifToolLaunchWays(IFolders &folders)
{
    const QString found = foundExifTool(folders);
    std::vector<ExifToolLaunch> ways;
    ways.push_back({ExifToolLaunch::Kind::Copy, ExifToolCopyPath(folders), {}});
    // canonicalFilePath is empty when the path cannot be resolved; the found path is then used as
    // it is.
    QString real = QFileInfo(found).canonicalFilePath();
    if (real.isEmpty())
        real = found;
    ways.push_back({ExifToolLaunch::Kind::InPlace, real, {}});
    QFile file(real);
    // For an interpreter line "/usr/bin/perl -w", the way runs /usr/bin/perl with "-w" and then
    // the script's real path.
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto interpreter = InterpreterLine(file.read(512))) {
            QStringList arguments = interpreter->mid(1);
            arguments << real;
            ways.push_back({ExifToolLaunch::Kind::Interpreter, interpreter->first(), arguments});
        }
    }
    return ways;
}

QString DescribeLaunch(const ExifToolLaunch &launch)
{
    switch (launch.kind) {
    case ExifToolLaunch::Kind::Copy:
        return QStringLiteral("from the working folder (%1)").arg(launch.program);
    case ExifToolLaunch::Kind::InPlace:
        return QStringLiteral("in place (%1)").arg(launch.program);
    case ExifToolLaunch::Kind::Interpreter:
        return QStringLiteral("through its interpreter (%1)").arg(launch.program);
    }
    // Reached only for a kind value outside the enumerators; the program path alone is returned.
    return launch.program;
}

QString CannotRunExifToolText(const QString &found, const QStringList &reasons)
{
    return QStringLiteral("ExifTool was found at %1 but cannot be run, so no metadata can be "
                          "read. Check that \"exiftool -ver\" works in a terminal, or reinstall "
                          "it with \"%2\".\n\nTried:\n%3")
        .arg(found, QLatin1String(kInstallHint), reasons.join(QLatin1Char('\n')));
}

} // namespace velmora

#include "platform/PlatformFiles.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "base/VelmoraError.h"

namespace velmora
{

QString GetDesktopFolder(IFolders &folders)
{
    const QString desktop = folders.desktopLocation();
    if (desktop.isEmpty())
        throw VelmoraError(QStringLiteral("Invalid procedure call or argument"));
    return desktop + QLatin1Char('/');
}

void WriteBytesIfMissing(const QByteArray &bytes, const QString &path, IEventPump &events,
                         bool executable)
{
    events.yield();
    if (PathExists(path))
        return;
    if (IsRejectedPath(path))
        throw VelmoraError(QStringLiteral("Bad file name or number"));
    const QByteArray native = EncodeFileName(path);
    // O_EXCL: never write through a file or link that appeared meanwhile.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          executable ? 0700 : 0600);
    if (fd < 0)
        throw VelmoraError(QStringLiteral("Cannot create %1: %2").arg(path, ErrnoText(errno)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            ::unlink(native.constData());
            throw VelmoraError(QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText(error)));
        }
        done += n;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throw VelmoraError(QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText(error)));
    }
}

void DeleteFileQuietly(const QString &path, IEventPump &events) noexcept
{
    try {
        events.yield();
    } catch (...) {
    }
    if (IsRejectedPath(path))
        return;
    const QByteArray native = EncodeFileName(path);
    if (::unlink(native.constData()) == 0)
        return;
    try {
        ForceDeleteFile(path);
    } catch (...) {
    }
}

QString TempFolder(IFolders &folders)
{
    QString value = folders.environment("TEMP");
    if (value.isEmpty())
        value = folders.environment("TMPDIR");
    if (value.isEmpty())
        value = QStringLiteral("/tmp");
    return value;
}

namespace
{
QString workingFolderPath(IFolders &folders)
{
    QString temp = TempFolder(folders);
    while (temp.size() > 1 && temp.endsWith(QLatin1Char('/')))
        temp.chop(1);
    if (temp == QLatin1String("/"))
        temp.clear();
    return temp + QStringLiteral("/velmora-") + QString::number(::getuid());
}

// A real directory of this user that neither group nor others may write.
bool isPrivateFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}
} // namespace

QString EnsureWorkingFolder(IFolders &folders)
{
    const QString path = workingFolderPath(folders);
    if (IsRejectedPath(path))
        throw VelmoraError(QStringLiteral("The temporary folder name is not valid."));
    const QByteArray native = EncodeFileName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw VelmoraError(
            QStringLiteral("Cannot create the working folder %1: %2").arg(path, ErrnoText(errno)));
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0)
        throw VelmoraError(
            QStringLiteral("Cannot read the working folder %1: %2").arg(path, ErrnoText(errno)));
    if (!isPrivateFolder(st))
        throw VelmoraError(
            QStringLiteral("The working folder %1 is not a private folder of this user "
                           "(it must be a real folder, owned by you, that no one else can "
                           "write to). Remove it or set TEMP to another folder.")
                .arg(path));
    return path;
}

QString ExifToolCopyPath(IFolders &folders)
{
    return workingFolderPath(folders) + QStringLiteral("/exiftool");
}

bool DeleteFromWorkingFolder(IFolders &folders, const QString &name, IEventPump &events) noexcept
{
    try {
        events.yield();
        const QString path = workingFolderPath(folders);
        if (IsRejectedPath(path) || IsRejectedPath(name) || name.contains(QLatin1Char('/')))
            return false;
        // The folder is opened without following a link and checked through the
        // open descriptor, so the delete happens in exactly the folder checked.
        UniqueFd dir(::open(EncodeFileName(path).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0)
            return false;
        struct stat st {
        };
        if (::fstat(dir.get(), &st) != 0 || !isPrivateFolder(st))
            return false;
        return ::unlinkat(dir.get(), EncodeFileName(name).constData(), 0) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace velmora

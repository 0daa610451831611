#include "platform/PlatformFiles.h"

#include <QFile>

#include <cerrno>
#include <mutex>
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

QString DefaultOutputFolder(IFolders &folders)
{
    const QString desktop = GetDesktopFolder(folders);
    if (IsFolder(desktop))
        return desktop;
    const QString pictures = folders.picturesLocation();
    if (!pictures.isEmpty() && IsFolder(pictures))
        return pictures.endsWith(QLatin1Char('/')) ? pictures : pictures + QLatin1Char('/');
    return desktop;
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

// TempFolder/velmora-UID, the working folder's usual name.
QString usualWorkingFolder(IFolders &folders)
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

bool isPrivateFolder(const QString &path)
{
    struct stat st {
    };
    return ::lstat(EncodeFileName(path).constData(), &st) == 0 && isPrivateFolder(st);
}

// The folder used instead of the usual one when something else holds that name:
// made once with a fresh name beside it, and kept for the rest of the process.
struct StandIn {
    QString usual; // the usual name it stands in for
    QString folder;
};

std::mutex g_standInLock;
StandIn g_standIn;

// The working folder for the usual name `usual`: the stand-in when one is in use.
QString currentWorkingFolder(const QString &usual)
{
    const std::lock_guard lock(g_standInLock);
    return g_standIn.usual == usual ? g_standIn.folder : usual;
}

} // namespace

QString EnsureWorkingFolder(IFolders &folders)
{
    const QString path = usualWorkingFolder(folders);
    if (IsRejectedPath(path))
        throw VelmoraError(QStringLiteral("The temporary folder name is not valid."));
    const std::lock_guard lock(g_standInLock);
    if (g_standIn.usual == path) {
        if (isPrivateFolder(g_standIn.folder))
            return g_standIn.folder;
        g_standIn = StandIn(); // gone meanwhile: settled afresh below
    }

    QString problem;
    const QByteArray native = EncodeFileName(path);
    struct stat st {
    };
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        problem =
            QStringLiteral("Cannot create the working folder %1: %2").arg(path, ErrnoText(errno));
    else if (::lstat(native.constData(), &st) != 0)
        problem =
            QStringLiteral("Cannot read the working folder %1: %2").arg(path, ErrnoText(errno));
    else if (!isPrivateFolder(st))
        problem = QStringLiteral("The working folder %1 is not a private folder of this user "
                                 "(it must be a real folder, owned by you, that no one else can "
                                 "write to). Remove it or set TEMP to another folder.")
                      .arg(path);
    else
        return path;

    // Another user (or a link) may hold the usual name in a shared temporary
    // folder: a folder of a fresh name beside it, which only this process makes,
    // serves as well.
    QByteArray pattern = native + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw VelmoraError(
            problem +
            QStringLiteral("\n\nNo other private folder could be made in %1 "
                           "either: %2.")
                .arg(DecodeFileName(native.left(native.lastIndexOf('/') + 1)), ErrnoText(errno)));
    const QString standIn = DecodeFileName(pattern);
    if (!isPrivateFolder(standIn))
        throw VelmoraError(problem);
    g_standIn = StandIn{path, standIn};
    return standIn;
}

QString ExifToolCopyPath(IFolders &folders)
{
    return currentWorkingFolder(usualWorkingFolder(folders)) + QStringLiteral("/exiftool");
}

bool DeleteFromWorkingFolder(IFolders &folders, const QString &name, IEventPump &events) noexcept
{
    try {
        events.yield();
        const QString usual = usualWorkingFolder(folders);
        const QString path = currentWorkingFolder(usual);
        if (IsRejectedPath(path) || IsRejectedPath(name) || name.contains(QLatin1Char('/')))
            return false;
        // The folder is opened without following a link and checked through the
        // open descriptor, so the delete happens in exactly the folder checked.
        const QByteArray parentName = EncodeFileName(FolderPart(path));
        const QByteArray folderName = EncodeFileName(FileNamePart(path));
        UniqueFd parent(::open(parentName.isEmpty() ? "." : parentName.constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0)
            return false;
        UniqueFd dir(::openat(parent.get(), folderName.constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0)
            return false;
        struct stat st {
        };
        if (::fstat(dir.get(), &st) != 0 || !isPrivateFolder(st))
            return false;
        const bool deleted = ::unlinkat(dir.get(), EncodeFileName(name).constData(), 0) == 0;
        // A stand-in folder is this process's alone: it goes once empty.
        if (path != usual && ::unlinkat(parent.get(), folderName.constData(), AT_REMOVEDIR) == 0) {
            const std::lock_guard lock(g_standInLock);
            if (g_standIn.usual == usual && g_standIn.folder == path)
                g_standIn = StandIn();
        }
        return deleted;
    } catch (...) {
        return false;
    }
}

} // namespace velmora

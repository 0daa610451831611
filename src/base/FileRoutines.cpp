#include "base/FileRoutines.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/FileNames.h"
#include "base/Posix.h"
#include "base/VelmoraError.h"

namespace velmora
{

namespace
{

bool statPath(const QString &path, struct stat &st) noexcept
{
    if (IsRejectedPath(path))
        return false;
    const QByteArray native = EncodeFileName(path);
    return ::stat(native.constData(), &st) == 0;
}

QString g_applicationTitle = QStringLiteral("Velmora");

} // namespace

bool IsRejectedPath(const QString &path) noexcept
{
    return path.isEmpty() || path.contains(QChar(0)) || !IsEncodableFileName(path);
}

bool PathExists(const QString &path) noexcept
{
    struct stat st {
    };
    return statPath(path, st);
}

bool IsFolder(const QString &path) noexcept
{
    struct stat st {
    };
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QString &path) noexcept
{
    struct stat st {
    };
    return statPath(path, st) && S_ISREG(st.st_mode);
}

QString FileNamePart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString FolderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

namespace
{

// Replaces every "//" by "/" in one pass over non-overlapping pairs.
QString collapsePairs(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        if (text[i] == QLatin1Char('/') && i + 1 < text.size() && text[i + 1] == QLatin1Char('/'))
            ++i;
    }
    return out;
}

} // namespace

QString NormalisePath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return collapsePairs(path);
    qsizetype j = 1;
    while (j < path.size() && path[j] == QLatin1Char('/'))
        ++j;
    return QLatin1Char('/') + collapsePairs(QStringView(path).mid(j));
}

void ForceDeleteFile(const QString &path)
{
    if (IsRejectedPath(path))
        throw VelmoraError(QStringLiteral("Bad file name or number"));
    const QByteArray native = EncodeFileName(path);
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0)
        throw VelmoraError(QStringLiteral("File not found: %1").arg(path));
    if (S_ISDIR(st.st_mode))
        throw VelmoraError(QStringLiteral("Not a file: %1").arg(path));
    // On this platform a file's own read-only bit does not stop its deletion; the
    // folder's rights do, and those are not ours to change.
    if (::unlink(native.constData()) != 0)
        throw VelmoraError(QStringLiteral("Permission denied: %1").arg(path));
}

void CopyFileChecked(const QString &source, const QString &destination)
{
    if (source.trimmed().isEmpty() || destination.trimmed().isEmpty())
        return;
    const QString from = NormalisePath(source);
    const QString to = NormalisePath(destination);
    if (IsExistingFile(from) && IsFolder(FolderPart(to)))
        CopyFileQuietly(from, to);
}

void CopyFileQuietly(const QString &source, const QString &destination) noexcept
{
    try {
        (void)CopyFileReplacing(source, destination);
    } catch (...) {
    }
}

int CopyFileContent(int in, int out, off_t size) noexcept
{
    off_t left = size;
    bool fast = true;
    while (left > 0 && fast) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
                fast = false;
            else
                return errno;
        } else if (n == 0) {
            break; // the source shrank; the plain loop below settles it
        } else {
            left -= n;
        }
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

QString CopyFileReplacing(const QString &source, const QString &destination)
{
    if (IsRejectedPath(source) || IsRejectedPath(destination))
        return QStringLiteral("the name is not valid");
    const QString folder =
        FolderPart(destination).isEmpty() ? QStringLiteral("./") : FolderPart(destination);
    UniqueFd folderFd(
        ::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return QStringLiteral("the output folder cannot be written (%1)").arg(ErrnoText(errno));
    return CopyFileIntoFolder(folderFd.get(), source, EncodeFileName(FileNamePart(destination)));
}

QString CopyFileIntoFolder(int folderFd, const QString &source, const QByteArray &name)
{
    if (IsRejectedPath(source) || name.isEmpty() || name.contains('/') || name == "." ||
        name == "..")
        return QStringLiteral("the name is not valid");
    // O_NONBLOCK: opening a named pipe must not wait for a writer; only regular
    // files are copied, and for them the flag changes nothing.
    UniqueFd in(::open(EncodeFileName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return QStringLiteral("the source cannot be read (%1)").arg(ErrnoText(errno));
    struct stat st {
    };
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("the source is not a regular file");

    // A fresh hidden name, created only if nothing has it.
    QByteArray temp;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        temp = QByteArrayLiteral(".velmora-") +
               QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        out.reset(
            ::openat(folderFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            break;
    }
    if (out.get() < 0)
        return QStringLiteral("the output folder cannot be written (%1)").arg(ErrnoText(errno));

    auto fail = [&](int error, const QString &what) {
        ::unlinkat(folderFd, temp.constData(), 0);
        return QStringLiteral("%1 (%2)").arg(what, ErrnoText(error));
    };
    if (int error = CopyFileContent(in.get(), out.get(), st.st_size))
        return fail(error, QStringLiteral("the copy failed"));
    // Starts writing the copy to the disk now, while the next ones are made, so
    // that the flush at the end of the job finds little left to wait for. Only
    // a hint: where it fails or is not supported, the flush still does it all.
    ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        return fail(errno, QStringLiteral("the permissions could not be set"));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0)
        return fail(errno, QStringLiteral("the modification time could not be set"));
    if (::close(out.release()) != 0)
        return fail(errno, QStringLiteral("the copy failed"));
    if (::renameat(folderFd, temp.constData(), folderFd, name.constData()) != 0)
        return fail(errno, QStringLiteral("the copy could not be put in place"));
    return QString();
}

QString SetApplicationTitle()
{
    // The title is the product name cut back to its last blank until it fits in 40
    // characters. A name without a blank cannot be cut and is kept whole.
    QString title = QStringLiteral("Velmora");
    while (title.size() > 40 && title.contains(QLatin1Char(' ')))
        title.truncate(title.lastIndexOf(QLatin1Char(' ')));
    g_applicationTitle = title;
    return title;
}

QString ApplicationTitle()
{
    return g_applicationTitle;
}

} // namespace velmora

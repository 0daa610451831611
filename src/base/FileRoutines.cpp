#include "base/FileRoutines.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <deque>
#include <limits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

namespace
{

// What copySparse returns when the file system cannot tell data from holes.
constexpr int kHolesUnknown = -1;

// Copies bytes [from, to) of `in` to the same offsets of `out`, through the
// kernel's copy path while `fast` (cleared once the file systems refuse it).
// Stops early, without an error, where the source ends sooner. Returns 0 or an
// errno value.
int copyRange(int in, int out, off_t from, off_t to, bool &fast) noexcept
{
    off_t inAt = from;
    off_t outAt = from;
    char buffer[1 << 16];
    while (inAt < to) {
        if (fast) {
            const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, size_t(to - inAt), 0);
            if (n > 0)
                continue; // both offsets have moved on
            if (n == 0)
                return 0; // the source shrank
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                return errno;
            fast = false;
            continue;
        }
        const ssize_t n =
            ::pread(in, buffer, size_t(std::min<off_t>(to - inAt, off_t(sizeof buffer))), inAt);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(out, buffer + done, size_t(n - done), outAt);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
            outAt += w;
        }
        inAt += n;
    }
    return 0;
}

// Copies only the data ranges of `in`, each at its own offset, and gives `out`
// the source's size at the end, so holes stay holes and take no room. Returns 0,
// an errno value, or kHolesUnknown (before anything is written) where the file
// system cannot seek to data and holes.
int copySparse(int in, int out) noexcept
{
    off_t at = 0;
    bool fast = true;
    for (;;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole from here to the end
            if (at == 0 && (errno == EINVAL || errno == EOPNOTSUPP))
                return kHolesUnknown;
            return errno;
        }
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) {
            if (errno == ENXIO)
                break; // the source shrank meanwhile
            return errno;
        }
        if (const int error = copyRange(in, out, data, hole, fast))
            return error;
        at = hole;
    }
    // The size as it is now: a source that grew or shrank while being copied is
    // copied as it ended, as the plain copy does.
    struct stat now {
    };
    if (::fstat(in, &now) != 0)
        return errno;
    if (::ftruncate(out, now.st_size) != 0)
        return errno;
    return 0;
}

// The copies this thread made last, each still open, so that their pages can
// be let go of from the page cache once they are on the disk. A job of many
// gigabytes then neither pushes out of memory what the user's other programs
// keep there, nor takes fresh pages for every copy: the pages of a copy written
// out a moment ago are used again for the next one. Letting go is only advice
// to the kernel: it drops clean pages alone, and pages still being written stay
// until they are on the disk. A copy is let go of once kWrittenCopiesKept
// newer ones were made, by when its writing to the disk, started as soon as it
// was made, has mostly ended.
class WrittenCopies
{
public:
    WrittenCopies() = default;
    WrittenCopies(const WrittenCopies &) = delete;
    WrittenCopies &operator=(const WrittenCopies &) = delete;
    ~WrittenCopies()
    {
        for (const int fd : m_fds)
            letGo(fd);
    }

    // Keeps `fd` (a descriptor of its own) until kept newer ones push it out.
    void keep(int fd)
    {
        if (m_fds.size() == kWrittenCopiesKept) {
            letGo(m_fds.front());
            m_fds.pop_front();
        }
        m_fds.push_back(fd);
    }

private:
    static constexpr size_t kWrittenCopiesKept = 8;

    static void letGo(int fd)
    {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }

    std::deque<int> m_fds;
};

thread_local WrittenCopies tlWrittenCopies;

// Whether the file system of `fd` keeps its data on a local disk, where
// closing a file later waits for no one. Not a network or FUSE file system (a
// close there may wait for a server or a daemon that has stopped answering),
// nor one in memory (its pages are the data).
bool onLocalDisk(int fd) noexcept
{
    struct statfs fs {
    };
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0xF2F52010UL: // f2fs
    case 0x4d44UL:     // vfat
    case 0x2011BAB0UL: // exfat
    case 0x7366746eUL: // ntfs3
        return true;
    default:
        return false;
    }
}

} // namespace

int CopyFileContent(int in, int out, const struct stat &source) noexcept
{
    // Fewer blocks than bytes: the source has holes (or is compressed); copying
    // them as zeros could fill a disk that the file itself fits on many times.
    if (source.st_size > 0 && off_t(source.st_blocks) * 512 < source.st_size) {
        const int result = copySparse(in, out);
        if (result != kHolesUnknown)
            return result;
    }
    // The whole file through the kernel's copy path where it can, then whatever
    // it has grown by since it was looked at, up to its end as it is now.
    bool fast = true;
    if (const int error = copyRange(in, out, 0, source.st_size, fast))
        return error;
    bool plain = false;
    return copyRange(in, out, source.st_size, std::numeric_limits<off_t>::max(), plain);
}

QString CopyFileIntoFolder(int folderFd, const QString &source, const QByteArray &name,
                           const std::function<bool()> &stillWanted)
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
    if (int error = CopyFileContent(in.get(), out.get(), st))
        return fail(error, QStringLiteral("the copy failed"));
    // Starts writing the copy to the disk now, while the next ones are made, so
    // that the flush at the end of the job finds little left to wait for. Only
    // a hint: where it fails or is not supported, the flush still does it all.
    ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // The permission bits without set-user-ID, set-group-ID and sticky: a copy
    // made by root of another user's program must not run with root's rights.
    if (::fchmod(out.get(), st.st_mode & 0777) != 0)
        return fail(errno, QStringLiteral("the permissions could not be set"));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0)
        return fail(errno, QStringLiteral("the modification time could not be set"));
    // Kept open until its pages are let go of (WrittenCopies), once it is in place.
    UniqueFd written(onLocalDisk(out.get()) ? ::fcntl(out.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (::close(out.release()) != 0)
        return fail(errno, QStringLiteral("the copy failed"));
    if (stillWanted && !stillWanted())
        return fail(ECANCELED, QStringLiteral("the copy was given up"));
    if (::renameat(folderFd, temp.constData(), folderFd, name.constData()) != 0)
        return fail(errno, QStringLiteral("the copy could not be put in place"));
    if (written.get() >= 0)
        tlWrittenCopies.keep(written.release());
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

#include "tags/ExifToolArguments.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include "base/FileNames.h"

namespace velmora
{

namespace
{

// File system types (statfs f_type) whose change time tells nothing of an edit
// that puts the modification time back: FAT and exFAT have none, and FUSE file
// systems (exFAT and NTFS on a memory card or disk) report the modification
// time as the change time.
constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011bab0;
constexpr unsigned long kFuseMagic = 0x65735546;
// File system types known to keep a change time of their own: there a change
// time equal to the modification time is only a file written once, not a file
// system that copies the one into the other.
constexpr unsigned long kTrustedChangeTime[] = {
    0xef53,     // ext2, ext3, ext4
    0x58465342, // xfs
    0x9123683e, // btrfs
    0x01021994, // tmpfs
    0x858458f6, // ramfs
    0xf2f52010, // f2fs
    0x2fc12fc1, // zfs
    0xca451a4e, // bcachefs
    0x794c7630, // overlayfs
    0x6969,     // nfs
};

bool needsFingerprint(const QByteArray &native, const struct stat &info)
{
    const bool timesEqual =
        info.st_ctim.tv_sec == info.st_mtim.tv_sec && info.st_ctim.tv_nsec == info.st_mtim.tv_nsec;
    struct statfs fs {
    };
    if (::statfs(native.constData(), &fs) != 0)
        return timesEqual;
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    if (type == kMsdosMagic || type == kExfatMagic || type == kFuseMagic)
        return true;
    return timesEqual && std::find(std::begin(kTrustedChangeTime), std::end(kTrustedChangeTime),
                                   type) == std::end(kTrustedChangeTime);
}

// Reads up to `size` bytes at `offset`; the count read, or -1.
ssize_t readAt(int fd, char *buffer, std::int64_t size, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, buffer + done, std::size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return ssize_t(done);
}

std::uint32_t crcOf(const char *data, ssize_t size)
{
    const uLong start = ::crc32(0L, Z_NULL, 0);
    return std::uint32_t(::crc32(start, reinterpret_cast<const Bytef *>(data), uInt(size)));
}

// The stamp of the file open at `fd` with its fingerprint: the checksums of its
// first 64 KB and of its last 64 KB beyond those. nullopt when it is not a
// regular file or cannot be read.
std::optional<FileStamp> fingerprintedStamp(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const std::int64_t size = std::int64_t(info.st_size);
    std::vector<char> buffer(static_cast<std::size_t>(kFingerprintEndBytes));
    const ssize_t head = readAt(fd, buffer.data(), std::min(size, kFingerprintEndBytes), 0);
    if (head < 0)
        return std::nullopt;
    const std::uint32_t headCrc = crcOf(buffer.data(), head);
    const std::int64_t tailFrom = std::max(kFingerprintEndBytes, size - kFingerprintEndBytes);
    const ssize_t tail =
        size > tailFrom ? readAt(fd, buffer.data(), size - tailFrom, tailFrom) : ssize_t(0);
    if (tail < 0)
        return std::nullopt;
    const std::uint32_t tailCrc = crcOf(buffer.data(), tail);
    FileStamp stamp;
    stamp.size = size;
    stamp.mtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.device = std::uint64_t(info.st_dev);
    // Never 0, which stands for no fingerprint.
    stamp.fingerprint = ((std::uint64_t(headCrc) << 32) | tailCrc) | 1;
    return stamp;
}

} // namespace

std::optional<FileStamp> ReadFileStamp(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QByteArray native = EncodeFileName(path);
    struct stat info {
    };
    if (::stat(native.constData(), &info) != 0)
        return std::nullopt;
    if (S_ISREG(info.st_mode) && needsFingerprint(native, info)) {
        // Opened without blocking (the name may have become a FIFO since) and
        // only to read; the stamp is then that of the file opened.
        const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        std::optional<FileStamp> stamp = fingerprintedStamp(fd);
        ::close(fd);
        return stamp;
    }
    FileStamp stamp;
    stamp.size = std::int64_t(info.st_size);
    stamp.mtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.device = std::uint64_t(info.st_dev);
    return stamp;
}

namespace
{

// One argument as a line of ExifTool's argument stream: as it is when the line
// keeps it, else a C-string line, which cannot keep "$" or "@" intact.
std::optional<QByteArray> argumentLine(const QByteArray &argument, bool plain)
{
    if (plain && !argument.contains('\n') && !argument.contains('\r'))
        return argument + '\n';
    // ExifTool's C-string lines leave a backslash in front of every "$" and "@".
    if (argument.contains('$') || argument.contains('@'))
        return std::nullopt;
    QByteArray line = QByteArrayLiteral("#[CSTR]");
    line.reserve(line.size() + argument.size() * 2 + 1);
    for (const char c : argument) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '"':
            line += "\\\"";
            break;
        default:
            line += c;
        }
    }
    return line + '\n';
}

} // namespace

std::optional<QByteArray> ExifToolFileArgumentLine(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)) || !IsEncodableFileName(path))
        return std::nullopt;
    QByteArray name = EncodeFileName(path);
    if (!name.startsWith('/'))
        name.prepend("./");
    // A plain line keeps every byte once the name cannot start with a blank, "#"
    // or "-"; only a line break needs the C-string form.
    return argumentLine(name, true);
}

std::optional<QByteArray> TagDumpArgumentLines(const TagDumpOptions &options)
{
    QByteArray lines;
    if (!options.dateFormat.isEmpty()) {
        if (options.dateFormat.contains(QChar(0)))
            return std::nullopt;
        const QByteArray format = options.dateFormat.toUtf8();
        // A line loses its leading blanks and is a comment when it starts with "#".
        const char first = format.front();
        const bool plain = first != '#' && first != ' ' && first != '\t';
        const std::optional<QByteArray> line = argumentLine(format, plain);
        if (!line)
            return std::nullopt;
        lines += "-d\n" + *line;
    }
    if (options.quickTimeUtc)
        lines += "-api\nQuickTimeUTC\n";
    return lines;
}

} // namespace velmora

#include "tags/ExifToolArguments.h"

#include <QFile>

#include <sys/stat.h>

namespace velmora
{

std::optional<FileStamp> ReadFileStamp(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.size = std::int64_t(info.st_size);
    stamp.mtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.device = std::uint64_t(info.st_dev);
    return stamp;
}

std::optional<QByteArray> ExifToolFileArgumentLine(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    QByteArray name = QFile::encodeName(path);
    if (!name.startsWith('/'))
        name.prepend("./");
    // A plain line keeps every byte once the name cannot start with a blank, "#"
    // or "-"; only a line break needs the C-string form.
    if (!name.contains('\n') && !name.contains('\r'))
        return name + '\n';
    // ExifTool's C-string lines leave a backslash in front of every "$" and "@".
    if (name.contains('$') || name.contains('@'))
        return std::nullopt;
    QByteArray line = QByteArrayLiteral("#[CSTR]");
    line.reserve(line.size() + name.size() * 2 + 1);
    for (const char c : std::as_const(name)) {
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

} // namespace velmora

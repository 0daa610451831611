#include "tags/ExifToolArguments.h"

#include <QFile>

#include <sys/stat.h>

#include "base/FileNames.h"

namespace velmora
{

std::optional<FileStamp> ReadFileStamp(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    struct stat info {
    };
    if (::stat(EncodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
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

std::optional<QByteArray> ListingArgumentLines(const ListingOptions &options)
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

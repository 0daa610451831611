#pragma once

// Files made, read and removed by the bytes of their names, for tests of names
// that are not valid UTF-8: Qt's own file classes turn such bytes into U+FFFD,
// so a file made through them would not have the name under test.

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test
{

// Creates the file (it must not exist) with `content`; 0 or the errno value.
inline int WriteRawFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    const int error = written ? 0 : (errno ? errno : EIO);
    ::close(fd);
    return error;
}

// The file's bytes, or "<missing>" when it cannot be opened.
inline QByteArray ReadRawFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArrayLiteral("<missing>");
    QByteArray content;
    char buffer[1 << 14];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, n);
    ::close(fd);
    return content;
}

// Removes everything below `folder` (not following links), and the folder.
inline void RemoveRawTree(const QByteArray &folder)
{
    ::nftw(
        folder.constData(),
        [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace velmora::test

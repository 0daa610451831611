#include "rename/OutputFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_set>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"

namespace velmora
{

namespace
{

bool usable(const QString &name)
{
    return !IsRejectedPath(name) && !name.contains(QLatin1Char('/'));
}

// The name with every ASCII letter in the other case; other bytes unchanged.
std::string swapCase(const std::string &name)
{
    std::string out = name;
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// A fresh hidden name for a file of our own in the folder.
std::string scratchName(const char *prefix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = prefix;
    for (int i = 0; i < 10; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

} // namespace

OutputFolder::OutputFolder(const QString &path)
    : m_path(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'))
{
    if (IsRejectedPath(path)) {
        m_error = QStringLiteral("the output folder's name is not valid");
        return;
    }
    UniqueFd fd(::open(EncodeFileName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &m_st) != 0) {
        m_error = QStringLiteral("the output folder cannot be opened (%1)").arg(ErrnoText(errno));
        return;
    }
    m_fd = fd.release();
    errno = 0;
    const long max = ::fpathconf(m_fd, _PC_NAME_MAX);
    m_nameMax = max > 0 ? max : 0;
    probeCase();
}

OutputFolder::~OutputFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// An empty folder is asked about its own name in its parent, when the parent is
// on the same file system and the name there leads to this very folder.
bool OutputFolder::probeOwnName()
{
    QString path = m_path;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const std::string own =
        EncodeFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).toStdString();
    const std::string swapped = swapCase(own);
    if (own.empty() || own == "." || own == ".." || swapped == own)
        return false;
    UniqueFd parent(::openat(m_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {
    };
    if (parent.get() < 0 || ::fstat(parent.get(), &st) != 0 || st.st_dev != m_st.st_dev)
        return false;
    if (::fstatat(parent.get(), own.c_str(), &st, 0) != 0 || st.st_dev != m_st.st_dev ||
        st.st_ino != m_st.st_ino)
        return false;
    bool swappedListed = false;
    if (UniqueFd listing(::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        listing.get() >= 0) {
        if (DIR *dir = ::fdopendir(listing.get())) {
            listing.release();
            while (const dirent *e = ::readdir(dir))
                swappedListed = swappedListed || swapped == e->d_name;
            ::closedir(dir);
        }
    }
    if (swappedListed)
        return false;
    m_ignoresCase = ::fstatat(parent.get(), swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return true;
}

// First without writing: an entry whose name has letters, looked up in the other
// case while that spelling is not itself an entry; then the folder's own name.
// Only when neither tells (an empty card's root, say) does the folder get a probe file, created
// exclusively under a fresh hidden name and removed at once. When neither works, case is taken as
// ignored: that only adds refusals and collision reports, and never loses a file.
void OutputFolder::probeCase()
{
    std::unordered_set<std::string> names;
    if (UniqueFd listing(::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        listing.get() >= 0) {
        if (DIR *dir = ::fdopendir(listing.get())) {
            listing.release();
            while (const dirent *e = ::readdir(dir))
                names.insert(e->d_name);
            ::closedir(dir);
        }
    }
    for (const std::string &name : names) {
        const std::string swapped = swapCase(name);
        if (swapped == name || names.count(swapped))
            continue;
        struct stat st {
        };
        m_ignoresCase = ::fstatat(m_fd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        return;
    }
    if (probeOwnName())
        return;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string name = scratchName(".velmora-case-");
        const int probe =
            ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (probe < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        ::close(probe);
        struct stat st {
        };
        m_ignoresCase = ::fstatat(m_fd, swapCase(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        ::unlinkat(m_fd, name.c_str(), 0);
        return;
    }
    m_ignoresCase = true;
}

QString OutputFolder::key(const QString &name) const
{
    return m_ignoresCase ? name.toCaseFolded() : name;
}

bool OutputFolder::entry(const QString &name, struct stat &st) const
{
    return isOpen() && usable(name) &&
           ::fstatat(m_fd, EncodeFileName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFolder::target(const QString &name, struct stat &st) const
{
    return isOpen() && usable(name) &&
           ::fstatat(m_fd, EncodeFileName(name).constData(), &st, 0) == 0;
}

QString OutputFolder::copyInto(const QString &source, const QString &name) const
{
    if (!isOpen())
        return m_error;
    if (!usable(name) || IsRejectedPath(source))
        return QStringLiteral("the name is not valid");
    return CopyFileIntoFolder(m_fd, source, EncodeFileName(name));
}

QString OutputFolder::sync() const
{
    if (!isOpen())
        return m_error;
    if (::syncfs(m_fd) != 0)
        return ErrnoText(errno);
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        return ErrnoText(errno);
    return QString();
}

} // namespace velmora

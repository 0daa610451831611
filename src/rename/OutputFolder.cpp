/*
 * Holds an open descriptor on the output folder and makes every lookup, subfolder opening and copy
 * relative to it, with openat and fstatat. The constructor opens the folder, reads its longest
 * name length, finds out whether it ignores letter case (probeCase, which reads entries before it
 * ever writes one) and whether it is FAT or exFAT (probeFileSystem, through statfs, the mount list
 * and udev or the boot sector). subfolder walks a relative path one level at a time from the
 * deepest level already open. It keeps those descriptors in a cache guarded by m_subfolderMutex
 * and records in m_toSync each folder that got a new entry, which sync later flushes. A folder not
 * yet made keeps no descriptor and takes its file-system facts from the nearest existing folder
 * above it.
 */
#include "rename/OutputFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_set>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "platform/FileSystemCalls.h"

namespace velmora
{

namespace
{

bool usable(const QString &name)
{
    // A usable name is exactly one path component that IsRejectedPath does not refuse.
    return !IsRejectedPath(name) && !name.contains(QLatin1Char('/'));
}

// The name with every ASCII letter in the other case; other bytes unchanged.
std::string swapCase(const std::string &name)
{
    // Only ASCII letters are swapped, so a name with none comes back unchanged. probeCase and
    // probeOwnName treat such a name as telling nothing.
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
    // Ten random characters from 36. A clash with an existing name is caught by O_EXCL in
    // probeCase, which then tries a new name.
    for (int i = 0; i < 10; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// File system magic numbers (statfs f_type), as <linux/magic.h> has them.
constexpr unsigned long kMsdosMagic = 0x4d44;
constexpr unsigned long kExfatMagic = 0x2011bab0;
constexpr unsigned long kFuseMagic = 0x65735546;

// "FAT" or "exFAT" for a file system type as mount(8) names it, "" for others.
QString cardName(const QString &type)
{
    if (type == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    if (type == QLatin1String("vfat") || type == QLatin1String("msdos") ||
        type == QLatin1String("fat") || type == QLatin1String("fat32"))
        return QStringLiteral("FAT");
    return QString();
}

// The file system type and the source of the mount whose device is `device`,
// from the kernel's list of mounts; false when no line has it.
bool mountOf(dev_t device, QByteArray &type, QByteArray &source)
{
    // The mount list names devices as "major:minor". Device 8,17 becomes "8:17".
    const QByteArray id =
        QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (const MountInfoLine &mount : CurrentMountInfo()) {
        // Lines with no type are skipped, and the first line that matches wins.
        if (mount.device != id || mount.type.isEmpty())
            continue;
        type = mount.type;
        source = mount.source;
        return true;
    }
    return false;
}

// The file system on the block device `device` (at `path`): as udev recorded
// it, or else from its boot sector; "" when neither tells.
QString blockDeviceType(dev_t device, const QByteArray &path)
{
    // udev's record for block device b<major>:<minor>. A line "E:ID_FS_TYPE=exfat" gives "exfat",
    // 13 being the length of the prefix.
    QFile record(QStringLiteral("/run/udev/data/b%1:%2").arg(major(device)).arg(minor(device)));
    if (record.open(QIODevice::ReadOnly))
        for (const QByteArray &line : record.readAll().split('\n'))
            if (line.startsWith("E:ID_FS_TYPE="))
                return QString::fromLatin1(line.mid(13));
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {
    };
    // The source must be a block device whose rdev is the mount's device, so the sector read below
    // belongs to that file system.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device)
        return QString();
    unsigned char sector[512];
    // Without the 0x55 0xAA signature at bytes 510–511 the sector is not a boot sector, and no
    // type is read from it.
    if (::pread(fd.get(), sector, sizeof sector, 0) != ssize_t(sizeof sector) ||
        sector[510] != 0x55 || sector[511] != 0xaa)
        return QString();
    auto at = [&](int offset, const char *text) {
        return std::memcmp(sector + offset, text, std::strlen(text)) == 0;
    };
    // exFAT names itself at offset 3. FAT12/16 name themselves at 54 and FAT32 at 82. "vfat" is
    // returned so that cardName maps it to "FAT".
    if (at(3, "EXFAT   "))
        return QStringLiteral("exfat");
    if (at(54, "FAT12   ") || at(54, "FAT16   ") || at(54, "FAT     ") || at(82, "FAT32   "))
        return QStringLiteral("vfat");
    return QString();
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
    // The error text comes from whichever of open or fstat failed.
    if (fd.get() < 0 || ::fstat(fd.get(), &m_st) != 0) {
        m_error = QStringLiteral("the output folder cannot be opened (%1)").arg(ErrnoText(errno));
        return;
    }
    m_fd = fd.release();
    // errno is cleared before the call. m_nameMax is 0 when fpathconf gives no positive limit.
    errno = 0;
    const long max = ::fpathconf(m_fd, _PC_NAME_MAX);
    m_nameMax = max > 0 ? max : 0;
    // probeCase needs m_fd. probeFileSystem also needs m_st, whose device fstat has just filled
    // in.
    probeCase();
    probeFileSystem();
}

OutputFolder::OutputFolder(const QString &path, const QString &error)
    : m_path(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/')), m_error(error)
{
}

OutputFolder::OutputFolder(const QString &path, NotYetMade)
    : m_path(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/')), m_notYetMade(true)
{
    if (IsRejectedPath(path)) {
        m_notYetMade = false;
        m_error = QStringLiteral("the output folder's name is not valid");
        return;
    }
    // The file system's rules come from the nearest folder that exists; no
    // file is made there to probe them: FAT and exFAT ignore letter case,
    // others are taken to keep it.
    QString parent = NormalisePath(path);
    // Walks upwards: "/a/b/c" tries "/a/b", then "/a", then "/". It stops at the first folder that
    // opens, at "/", or at an error other than ENOENT, such as EACCES, which is then reported.
    for (;;) {
        const qsizetype slash = parent.lastIndexOf(QLatin1Char('/'));
        parent = slash > 0 ? parent.left(slash) : QStringLiteral("/");
        m_fd = ::open(EncodeFileName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0 || parent == QLatin1String("/") || errno != ENOENT)
            break;
    }
    if (m_fd < 0) {
        m_notYetMade = false;
        m_error = QStringLiteral("the output folder cannot be made in %1 (%2)")
                      .arg(parent, ErrnoText(errno));
        return;
    }
    // If fstat fails, probing is skipped and the card type stays "", so case is taken as kept.
    if (::fstat(m_fd, &m_st) == 0) {
        errno = 0;
        const long max = ::fpathconf(m_fd, _PC_NAME_MAX);
        m_nameMax = max > 0 ? max : 0;
        probeFileSystem();
    }
    // No file can be written here to test case, so case sensitivity follows from the card type
    // alone.
    m_ignoresCase = !m_cardFileSystem.isEmpty();
    ::close(m_fd);
    m_fd = -1;
    m_st = {}; // no listed file is in a folder that does not exist
}

void OutputFolder::probeFileSystem()
{
    struct statfs fs {
    };
    // A failed statfs leaves the card type "".
    if (::fstatfs(m_fd, &fs) != 0)
        return;
    const auto magic = static_cast<unsigned long>(fs.f_type);
    if (magic == kExfatMagic)
        m_cardFileSystem = QStringLiteral("exFAT");
    else if (magic == kMsdosMagic)
        m_cardFileSystem = QStringLiteral("FAT");
    // A FUSE mount's kernel type says nothing about the file system underneath, so the mount list
    // decides. "fuse.exfat" gives "exFAT", and a bare "fuseblk" is looked up on its device.
    if (magic != kFuseMagic)
        return;
    QByteArray type;
    QByteArray source;
    if (!mountOf(m_st.st_dev, type, source))
        return;
    // "fuse.TYPE" or "fuseblk.TYPE" when the mount gave its subtype.
    const qsizetype dot = type.indexOf('.');
    if (dot >= 0)
        m_cardFileSystem = cardName(QString::fromLatin1(type.mid(dot + 1)));
    else if (type == "fuseblk")
        m_cardFileSystem = cardName(blockDeviceType(m_st.st_dev, source));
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
    // Trailing slashes are removed: "/media/card/" gives own "card" and swapped "CARD".
    QString path = m_path;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const std::string own =
        EncodeFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).toStdString();
    const std::string swapped = swapCase(own);
    // A name without ASCII letters, or "." or "..", cannot show a difference in case.
    if (own.empty() || own == "." || own == ".." || swapped == own)
        return false;
    UniqueFd parent(::openat(m_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {
    };
    // A parent on another device, such as the mount point of a card's root, says nothing about
    // this file system. probeCase then falls back to a probe file.
    if (parent.get() < 0 || ::fstat(parent.get(), &st) != 0 || st.st_dev != m_st.st_dev)
        return false;
    // The own name is followed through links, and it must lead to this very folder by device and
    // inode.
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
    // When the swapped spelling is an entry of its own, finding it proves nothing.
    if (swappedListed)
        return false;
    // Finding the swapped spelling in the parent means the file system ignores case.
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
    // All names are collected first, so that a swapped spelling that is itself an entry can be
    // skipped.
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
    // The first name found that has ASCII letters and whose swapped form is not listed decides the
    // question. "." and ".." are skipped because they have no letters.
    for (const std::string &name : names) {
        const std::string swapped = swapCase(name);
        if (swapped == name || names.count(swapped))
            continue;
        struct stat st {
        };
        // For example, "Photo.JPG" found again as "pHOTO.jpg" means case is ignored.
        m_ignoresCase = ::fstatat(m_fd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        return;
    }
    if (probeOwnName())
        return;
    // Up to 20 names are tried. EEXIST means only a clash with an existing name, so another name
    // is tried. Any other error, such as a read-only folder, ends the attempts.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string name = scratchName(".velmora-case-");
        // O_EXCL means an existing file is never opened or truncated.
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
    // Reached when no probe file could be made. Case is then taken as ignored, as the comment
    // above explains.
    m_ignoresCase = true;
}

QString OutputFolder::key(const QString &name) const
{
    // When case is ignored, "Photo.JPG" and "PHOTO.jpg" give the same key.
    return m_ignoresCase ? name.toCaseFolded() : name;
}

int OutputFolder::Subfolder::get() const
{
    // Returns the cached subfolder's descriptor when one is held, otherwise folderFd, which is the
    // output folder's own descriptor for "".
    return fd ? fd->get() : folderFd;
}

OutputFolder::Subfolder OutputFolder::subfolder(const QString &relative, bool make) const
{
    Subfolder found;
    // "" is the output folder itself. Nothing is opened and its own stat is returned.
    if (relative.isEmpty()) {
        if (m_notYetMade)
            found.missing = true;
        else if (m_fd < 0)
            found.problem = m_error;
        else
            found.folderFd = m_fd;
        found.st = m_st;
        return found;
    }
    // In a folder not yet made, every subfolder is missing with no problem. A folder that failed
    // to open reports its own error.
    if (m_notYetMade || m_fd < 0) {
        found.missing = m_notYetMade;
        found.problem = m_notYetMade ? QString() : m_error;
        return found;
    }
    TouchingPath(m_path);
    const QStringList levels = relative.split(QLatin1Char('/'));
    // The deepest level kept open already, and from there one level at a time.
    std::shared_ptr<const UniqueFd> parent;
    qsizetype done = 0;
    {
        const std::lock_guard lock(m_subfolderMutex);
        // Finds the longest cached prefix. For "2021/05/x" it tries "2021/05/x", then "2021/05",
        // then "2021".
        for (qsizetype n = levels.size(); n > 0 && !parent; --n)
            if (const auto kept = m_subfolders.constFind(levels.first(n).join(QLatin1Char('/')));
                kept != m_subfolders.constEnd()) {
                parent = *kept;
                done = n;
            }
    }
    for (qsizetype n = done; n < levels.size(); ++n) {
        const QString &level = levels[n];
        const QString above = levels.first(n).join(QLatin1Char('/'));
        // Each level must be one plain name. "." and ".." would step outside the level-by-level
        // walk.
        if (!usable(level) || level == QLatin1String(".") || level == QLatin1String("..")) {
            found.problem = QStringLiteral("the subfolder \"%1\" is not a folder name").arg(level);
            return found;
        }
        const int parentFd = parent ? parent->get() : m_fd;
        const QByteArray native = EncodeFileName(level);
        // With O_NOFOLLOW, a symbolic link at any level fails to open and is reported below as a
        // link, not followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parentFd, native.constData(), flags);
        // A level is created only when make is set. EEXIST from a mkdir made by someone else in
        // between falls through to opening again.
        if (fd < 0 && errno == ENOENT && make) {
            if (::mkdirat(parentFd, native.constData(), 0777) == 0) {
                const std::lock_guard lock(m_subfolderMutex);
                // The new entry changes the level above ("" for the output folder itself), so sync
                // must flush that level.
                m_toSync.insert(above); // the new entry is in the level above
            } else if (errno != EEXIST) {
                found.problem =
                    QStringLiteral("the subfolder \"%1\" cannot be made (%2)")
                        .arg(levels.first(n + 1).join(QLatin1Char('/')), ErrnoText(errno));
                return found;
            }
            fd = ::openat(parentFd, native.constData(), flags);
        }
        if (fd < 0) {
            const int error = errno;
            const QString where = levels.first(n + 1).join(QLatin1Char('/'));
            struct stat st {
            };
            // ENOENT, whether make was unset or the reopen failed, marks the subfolder as missing,
            // not as a problem.
            if (error == ENOENT) {
                found.missing = true;
            } else if (::fstatat(parentFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       !S_ISDIR(st.st_mode)) {
                found.inTheWay = true;
                found.problem =
                    S_ISLNK(st.st_mode)
                        ? QStringLiteral("the subfolder \"%1\" is a symbolic link, which is "
                                         "never followed")
                              .arg(where)
                        : QStringLiteral("the subfolder \"%1\" is a file, not a folder").arg(where);
            } else {
                found.problem = QStringLiteral("the subfolder \"%1\" cannot be opened (%2)")
                                    .arg(where, ErrnoText(error));
            }
            return found;
        }
        // The descriptor is shared between the cache and this walk. The next level is opened under
        // it.
        parent = std::make_shared<const UniqueFd>(fd);
        const std::lock_guard lock(m_subfolderMutex);
        // Beyond the bound, the kept ones go; a look-up that holds one keeps it open.
        if (m_subfolders.size() >= kKeptSubfolders)
            m_subfolders.clear();
        m_subfolders.insert(levels.first(n + 1).join(QLatin1Char('/')), parent);
    }
    found.fd = parent;
    // fstat fills in the subfolder's identity for the caller.
    if (::fstat(parent->get(), &found.st) != 0) {
        found.fd.reset();
        found.problem = QStringLiteral("the subfolder \"%1\" cannot be read (%2)")
                            .arg(relative, ErrnoText(errno));
    }
    return found;
}

bool OutputFolder::entry(const QString &relative, const QString &name, struct stat &st) const
{
    // "" goes to the top-folder overload.
    if (relative.isEmpty())
        return entry(name, st);
    const Subfolder sub = subfolder(relative);
    // entry does not follow a final symbolic link (AT_SYMLINK_NOFOLLOW). target below does.
    return sub.get() >= 0 && usable(name) &&
           ::fstatat(sub.get(), EncodeFileName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFolder::target(const QString &relative, const QString &name, struct stat &st) const
{
    if (relative.isEmpty())
        return target(name, st);
    const Subfolder sub = subfolder(relative);
    return sub.get() >= 0 && usable(name) &&
           ::fstatat(sub.get(), EncodeFileName(name).constData(), &st, 0) == 0;
}

QString OutputFolder::copyInto(const QString &source, const QString &relative, const QString &name,
                               const std::function<bool()> &stillWanted) const
{
    if (m_notYetMade)
        return QStringLiteral("the output folder does not exist");
    if (!isOpen())
        return m_error;
    if (!usable(name) || IsRejectedPath(source))
        return QStringLiteral("the name is not valid");
    // A copy into the output folder itself is not added to m_toSync, because sync always flushes
    // m_fd.
    if (relative.isEmpty())
        return CopyFileIntoFolder(m_fd, source, EncodeFileName(name), stillWanted);
    // make is set, so missing levels are created on the way.
    const Subfolder sub = subfolder(relative, true);
    if (sub.get() < 0)
        return sub.problem.isEmpty() ? QStringLiteral("the subfolder \"%1\" is gone").arg(relative)
                                     : sub.problem;
    const QString failure =
        CopyFileIntoFolder(sub.get(), source, EncodeFileName(name), stillWanted);
    // Only a successful copy marks its subfolder for flushing.
    if (failure.isEmpty()) {
        const std::lock_guard lock(m_subfolderMutex);
        m_toSync.insert(relative);
    }
    return failure;
}

bool OutputFolder::entry(const QString &name, struct stat &st) const
{
    TouchingPath(m_path);
    return isOpen() && usable(name) &&
           ::fstatat(m_fd, EncodeFileName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputFolder::target(const QString &name, struct stat &st) const
{
    TouchingPath(m_path);
    return isOpen() && usable(name) &&
           ::fstatat(m_fd, EncodeFileName(name).constData(), &st, 0) == 0;
}

QString OutputFolder::copyInto(const QString &source, const QString &name,
                               const std::function<bool()> &stillWanted) const
{
    return copyInto(source, QString(), name, stillWanted);
}

QString OutputFolder::sync() const
{
    if (m_notYetMade)
        return QString();
    if (!isOpen())
        return m_error;
    // syncfs flushes the whole file system. fsync on the folders then makes their new entries
    // durable. EINVAL and EROFS from fsync are tolerated.
    if (::syncfs(m_fd) != 0)
        return ErrnoText(errno);
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        return ErrnoText(errno);
    // The set is copied under the lock and walked without it, because subfolder takes the same
    // mutex again.
    QSet<QString> written;
    {
        const std::lock_guard lock(m_subfolderMutex);
        written = m_toSync;
    }
    // The first failure returns at once, and the folders after it are not flushed.
    for (const QString &relative : std::as_const(written)) {
        if (relative.isEmpty())
            continue; // flushed above
        const Subfolder sub = subfolder(relative);
        if (sub.get() < 0)
            return sub.problem.isEmpty()
                       ? QStringLiteral("the subfolder \"%1\" is gone").arg(relative)
                       : sub.problem;
        if (::fsync(sub.get()) != 0 && errno != EINVAL && errno != EROFS)
            return ErrnoText(errno);
    }
    return QString();
}

} // namespace velmora

#pragma once

#include <QString>

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/Posix.h"

namespace velmora
{

// The output folder, opened once for a preview or a run. Every look-up, every
// temporary file, every rename and the final flush go through the one open
// descriptor, so replacing the folder's path by a link midway cannot send a
// copy anywhere else: the copies land in the folder that was opened, or fail.
class OutputFolder
{
public:
    // Opens `path` as a folder. On failure isOpen() is false and error() says why.
    explicit OutputFolder(const QString &path);
    // A folder that was not opened: isOpen() is false and error() is `error`.
    OutputFolder(const QString &path, const QString &error);
    // A folder that does not exist yet, planned as an empty one: every name is
    // free, and the rules of the file system it would be made on (found from
    // its nearest existing parent, which is only looked at) hold. Nothing can
    // be copied into it.
    struct NotYetMade {
    };
    OutputFolder(const QString &path, NotYetMade);
    ~OutputFolder();
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    bool isOpen() const { return m_fd >= 0 || m_notYetMade; }
    // Planned as an empty folder that does not exist yet (NotYetMade).
    bool notYetMade() const { return m_notYetMade; }
    const QString &error() const { return m_error; }
    // The folder's path as given, ending with "/".
    const QString &path() const { return m_path; }
    int fd() const { return m_fd; }
    dev_t device() const { return m_st.st_dev; }
    ino_t inode() const { return m_st.st_ino; }

    // Whether names that differ only in letter case name one file here (exFAT
    // and FAT cards). Found out once, when the folder is opened.
    bool ignoresCase() const { return m_ignoresCase; }
    // The longest file name the folder takes, in bytes; 0 when it sets none.
    long nameMax() const { return m_nameMax; }
    // "FAT" or "exFAT" when the folder is on such a file system (a memory card,
    // say), which refuses some characters in names (CardNameReason); "" on any
    // other or when it cannot be told. Found out once, when the folder is opened:
    // by the file system's magic number, and for a FUSE mount by its type in
    // /proc/self/mountinfo ("fuse.exfat", say); a plain "fuseblk" mount
    // (exfat-fuse) names no type, so the type of its block device is taken, as
    // udev recorded it or else from the device's boot sector when it can be read.
    const QString &cardFileSystem() const { return m_cardFileSystem; }

    // The key under which two new names are "the same destination" here.
    QString key(const QString &name) const;

    // Status of the entry `name` without following a final link; false when
    // there is none (or the name cannot be looked up).
    bool entry(const QString &name, struct stat &st) const;
    // Status of what `name` leads to, following links; false when nothing.
    bool target(const QString &name, struct stat &st) const;

    // Copies `source` into the folder as `name`, through a temporary file that is
    // renamed over the destination, keeping content, modification time and
    // permission bits. A failure leaves no partial file and keeps any file the
    // copy would have replaced. Returns "" or a short reason. Thread-safe.
    // `stillWanted`, when given, is asked just before the copy is put in place
    // (CopyFileIntoFolder).
    QString copyInto(const QString &source, const QString &name,
                     const std::function<bool()> &stillWanted = {}) const;

    // Flushes the folder's file system to the disk (and the folder's own entries,
    // and those of every subfolder a copy went into or a folder was made in).
    // Returns "" or the reason it failed.
    QString sync() const;

    // A subfolder of the folder: `relative` is its levels joined by "/" ("" for
    // the folder itself). Each level is opened relative to the one above it,
    // never through a symbolic link and never by a path string, so a level that
    // is a link (to anywhere) or a file is never written through.
    struct Subfolder {
        std::shared_ptr<const UniqueFd> fd; // the open subfolder, when it exists
        int folderFd = -1;                  // or the folder's own, for ""
        bool missing = false;  // a level does not exist (yet): every name in it is free
        bool inTheWay = false; // a level is a file or a symbolic link
        QString problem;       // why it cannot be used (inTheWay, or another failure)
        struct stat st {
        };
        // The descriptor to look names up in; -1 when missing or refused.
        int get() const;
    };
    // Looks `relative` up. With `make`, a missing level is made (mode 0777, so
    // the umask applies) one level at a time and opened the same way. Without
    // it nothing is made. Descriptors of opened subfolders are kept (a bounded
    // number) for the next look-up. Thread-safe.
    Subfolder subfolder(const QString &relative, bool make = false) const;

    // entry(), target() and copyInto() for a name inside the subfolder
    // `relative` ("" for the folder itself, as above). A missing subfolder has
    // no entries; copyInto() makes it.
    bool entry(const QString &relative, const QString &name, struct stat &st) const;
    bool target(const QString &relative, const QString &name, struct stat &st) const;
    QString copyInto(const QString &source, const QString &relative, const QString &name,
                     const std::function<bool()> &stillWanted = {}) const;

    // How many subfolder descriptors are kept open at most.
    static constexpr int kKeptSubfolders = 64;

private:
    void probeCase();
    void probeFileSystem();
    bool probeOwnName();

    QString m_path;
    int m_fd = -1;
    struct stat m_st {
    };
    QString m_error;
    bool m_ignoresCase = false;
    long m_nameMax = 0;
    QString m_cardFileSystem;
    bool m_notYetMade = false;
    // Guards the kept subfolders and the list of those to flush: copies run on
    // worker threads.
    mutable std::mutex m_subfolderMutex;
    mutable QHash<QString, std::shared_ptr<const UniqueFd>> m_subfolders;
    mutable QSet<QString> m_toSync; // subfolders written to or made in
};

} // namespace velmora

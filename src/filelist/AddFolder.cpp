#include "filelist/AddFolder.h"

#include <QHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/NaturalOrder.h"
#include "base/Posix.h"
#include "filelist/FileListModel.h"
#include "platform/ErrorReport.h"
#include "platform/Platform.h"

namespace velmora
{

namespace
{

// Whole paths are limited to PATH_MAX bytes, single names to NAME_MAX bytes.
constexpr qsizetype kMaxPathBytes = 4096;
constexpr qsizetype kMaxNameBytes = 255;

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The files one reading of a folder found, kept so the files are listed without
// reading the folder again: the names as the file system stores them, each
// ended by a NUL, in listing order. Only regular files (links followed) are
// kept.
struct FolderFiles {
    std::string names;
};

struct WalkState {
    const WalkServices &services;
    WalkErrors errors;
    std::set<std::pair<dev_t, ino_t>> seen;
    // When set, the files of every folder read in full, by the folder's path
    // as the walk lists it (ending with "/").
    QHash<QString, FolderFiles> *files = nullptr;

    // Runs one numbered statement of the walk; its error is kept for the caller.
    template <class Statement> void step(int line, Statement &&statement)
    {
        if (std::optional<QString> error = CatchError(std::forward<Statement>(statement)))
            errors.push_back({std::move(*error), line});
    }

    bool stop() const { return services.stopRequested && services.stopRequested(); }
    // Records a directory; false when it was seen before.
    bool markSeen(const struct stat &st) { return seen.insert({st.st_dev, st.st_ino}).second; }
};

// Adds the accepted subfolders of `folder` to `found`, in natural order (base/
// NaturalOrder.h). Returns 0 or the errno value of a failed listing; the
// subfolders listed before a failure stay.
int listSubfolders(const QString &folder, const QByteArray &native, QStringList &found,
                   WalkState &state)
{
    DirHandle dir(::opendir(native.constData()));
    if (!dir)
        return errno;
    const int fd = ::dirfd(dir.get());
    QStringList names;
    std::vector<struct stat> statuses;
    std::vector<bool> safe;
    FolderFiles files;
    const bool keepFiles = state.files != nullptr;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            error = errno;
            break;
        }
        const unsigned char type = entry->d_type;
        if (type == DT_REG) {
            if (keepFiles)
                files.names.append(entry->d_name, std::strlen(entry->d_name) + 1);
            continue;
        }
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        if (isDotOrDotDot(entry->d_name))
            continue;
        struct stat st {
        };
        if (::fstatat(fd, entry->d_name, &st, 0) != 0)
            continue;
        if (S_ISREG(st.st_mode) && type != DT_DIR) {
            if (keepFiles)
                files.names.append(entry->d_name, std::strlen(entry->d_name) + 1);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        const QByteArray name(entry->d_name);
        names.append(DecodeFileName(name));
        statuses.push_back(st);
        safe.push_back(name.size() <= kMaxNameBytes && !HasUnsafeCharacters(name));
    }
    if (error == 0 && keepFiles)
        state.files->insert(folder, std::move(files));
    for (const qsizetype i : NaturalOrder(names)) {
        state.services.events.yield();
        if (state.stop())
            return 0; // what was found so far stays; the walk ends at its next check
        if (!safe[size_t(i)])
            continue;
        if (!state.markSeen(statuses[size_t(i)]))
            continue; // a link back to a folder of this walk, or the folder to skip
        found.append(folder + names[i] + QLatin1Char('/'));
    }
    return error;
}

bool isAccessOrPathError(int error)
{
    return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR;
}

void walkLevel(QStringList &folders, bool recursive, WalkState &state)
{
    QStringList found;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (state.stop())
            return;
        const QString v = folders.at(i);
        if (!IsFolder(v))
            continue;
        const QByteArray native = EncodeFileName(v);
        if (native.size() >= kMaxPathBytes)
            continue; // stays listed, unexpanded
        state.step(104, [&] { state.services.events.yield(); });
        int error = 0;
        state.step(108, [&] { error = listSubfolders(v, native, found, state); });
        if (error == 0)
            continue;
        if (isAccessOrPathError(error)) {
            // Neither the folder nor its files are listed; nothing is said.
            const qsizetype at = folders.indexOf(v);
            if (at >= 0) {
                folders.removeAt(at);
                if (at <= i)
                    --i;
            }
        } else {
            state.errors.push_back(
                {QStringLiteral("Cannot list the folders in %1: %2").arg(v, ErrnoText(error)),
                 108});
        }
    }
    if (recursive && !found.isEmpty())
        walkLevel(found, true, state);
    for (const QString &w : found) {
        if (state.stop())
            return;
        if (!IsFolder(w))
            continue;
        state.step(112, [&] { state.services.events.yield(); });
        folders.append(w);
    }
}

// Wildcard match of a whole name: "*" stands for any run of characters, "?" for
// exactly one; letter case is ignored. Works on code points, so "?" also stands
// for a character outside the basic plane.
bool matchesWildcards(const QString &name, const QList<uint> &pattern)
{
    const QList<uint> text = name.toUcs4();
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1; // position after the last "*" seen
    qsizetype starT = 0;  // where the text stood when that "*" was seen
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == uint(U'*')) {
            starP = ++p;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == uint(U'?') ||
                    QChar::toCaseFolded(pattern[p]) == QChar::toCaseFolded(text[t]))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP; // let the last "*" take one more character
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == uint(U'*'))
        ++p;
    return p == pattern.size();
}

// Which names a listing pattern takes. Only "*.*" (every file) and "*." + an
// extension are patterns; in the extension, "*" and "?" are wildcards. Any other
// text names one file, whatever characters it holds.
class ListingPattern
{
public:
    explicit ListingPattern(const QString &pattern)
    {
        if (pattern == QLatin1String("*.*")) {
            m_kind = Kind::Every;
        } else if (pattern.startsWith(QLatin1String("*."))) {
            const QString extension = pattern.mid(2);
            if (extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?'))) {
                m_kind = Kind::Wildcards;
                m_wildcards = pattern.toUcs4();
            } else {
                m_kind = Kind::Suffix;
                m_text = pattern.mid(1);
            }
        } else {
            m_kind = Kind::Name;
            m_text = pattern;
        }
    }

    bool matches(const QString &name) const
    {
        switch (m_kind) {
        case Kind::Every:
            return true;
        case Kind::Suffix:
            return name.endsWith(m_text, Qt::CaseInsensitive);
        case Kind::Wildcards:
            return matchesWildcards(name, m_wildcards);
        case Kind::Name:
            break;
        }
        return name.compare(m_text, Qt::CaseInsensitive) == 0;
    }

private:
    enum class Kind { Every, Suffix, Wildcards, Name };
    Kind m_kind = Kind::Name;
    QString m_text;
    QList<uint> m_wildcards;
};

// Calls found(name) for each existing regular file directly in `folder`
// that matches `pattern`, in listing order: the files `kept` from the walk's
// reading of the folder, else a reading now. The directory entry's type
// settles a plain file without a status read; a link or an unknown type is
// followed. A full path of PATH_MAX bytes or more cannot be opened and does not
// count.
template <class Found>
void forEachListedFile(const QString &folder, const QString &pattern, const FolderFiles *kept,
                       Found &&found)
{
    QString dirPath = folder;
    if (!dirPath.endsWith(QLatin1Char('/')))
        dirPath += QLatin1Char('/');
    if (IsRejectedPath(dirPath))
        return;
    const QByteArray nativeDir = EncodeFileName(dirPath);

    const ListingPattern listing(pattern);
    // The name, when it is one the listing takes.
    auto accepted = [&](const char *name) -> std::optional<QString> {
        const qsizetype length = qsizetype(std::strlen(name));
        if (nativeDir.size() + length >= kMaxPathBytes)
            return std::nullopt;
        QString decoded = DecodeFileName(QByteArrayView(name, length));
        if (!listing.matches(decoded))
            return std::nullopt;
        return decoded;
    };

    if (kept) {
        const char *name = kept->names.data();
        const char *const end = name + kept->names.size();
        for (; name < end; name += std::strlen(name) + 1)
            if (std::optional<QString> taken = accepted(name))
                found(std::move(*taken));
        return;
    }
    DirHandle dir(::opendir(nativeDir.constData()));
    if (!dir)
        return; // a folder that cannot be read holds no files for us
    const int fd = ::dirfd(dir.get());
    while (const dirent *entry = ::readdir(dir.get())) {
        const unsigned char type = entry->d_type;
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        std::optional<QString> taken = accepted(entry->d_name);
        if (!taken)
            continue;
        if (type != DT_REG) {
            struct stat st {
            };
            if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        found(std::move(*taken));
    }
}

} // namespace

bool HasUnsafeCharacters(const QString &name)
{
    // Code points at or above 0x10000 are stored as surrogates (0xD800..0xDFFF),
    // which the test below lets pass, as it should.
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == u'?')
            return true;
    }
    return false;
}

bool HasUnsafeCharacters(const QByteArray &nativeName)
{
    return HasUnsafeCharacters(DecodeFileName(nativeName));
}

QStringList ListFilesInFolder(const QString &folder, const QString &pattern)
{
    QStringList names;
    forEachListedFile(folder, pattern, nullptr,
                      [&](QString name) { names.append(std::move(name)); });
    return names;
}

QString WalkErrorLocation()
{
    return QStringLiteral("in Drovenna2021/08/31.AddFolder.GetSubDirectories2016 ");
}

void ReportWalkErrors(IMessageBox &messageBox, const WalkErrors &errors)
{
    GuardedHandler guard(messageBox, WalkErrorLocation());
    for (const WalkError &error : errors)
        guard.report(error.description, error.line);
}

namespace
{

WalkErrors walkTree(QStringList &folders, bool recursive, const WalkServices &services,
                    std::optional<FolderIdentity> skip, QHash<QString, FolderFiles> *files)
{
    WalkState state{services, {}, {}, files};
    if (skip)
        state.seen.insert({skip->device, skip->inode});
    for (const QString &folder : std::as_const(folders)) {
        struct stat st {
        };
        if (::stat(EncodeFileName(folder).constData(), &st) == 0)
            state.markSeen(st);
    }
    walkLevel(folders, recursive, state);
    return std::move(state.errors);
}

} // namespace

WalkErrors GetSubDirectories2016(QStringList &folders, bool recursive, const WalkServices &services,
                                 std::optional<FolderIdentity> skip)
{
    return walkTree(folders, recursive, services, skip, nullptr);
}

std::optional<FolderIdentity> IdentityOfFolder(const QString &path)
{
    struct stat st {
    };
    if (path.isEmpty() || IsRejectedPath(path) ||
        ::stat(EncodeFileName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity{st.st_dev, st.st_ino};
}

FolderTreeResult AddFolderTree(const QString &folder, const QString &pattern, FileListModel &list,
                               const WalkServices &services, const QString &skipFolder)
{
    QStringList folders{folder + QLatin1Char('/')};
    FolderTreeResult result;
    // Each folder is read once: the walk keeps the files it passes.
    QHash<QString, FolderFiles> files;
    result.errors = walkTree(folders, true, services, IdentityOfFolder(skipFolder), &files);
    QStringList names;
    for (const QString &v : std::as_const(folders)) {
        // The window lets its events run from here, now and then.
        if (services.stopRequested && services.stopRequested())
            break;
        const auto kept = files.find(v);
        names.clear();
        forEachListedFile(QStringView(v).chopped(1).toString(), pattern,
                          kept == files.end() ? nullptr : &*kept,
                          [&](QString name) { names.append(std::move(name)); });
        if (kept != files.end())
            files.erase(kept);
        // The folder's part is normalised once: a name holds no "/", so the
        // path normalises to the folder's normalised path and the name.
        const QString prefix = NormalisePath(v);
        QStringList batch;
        batch.reserve(names.size());
        for (const qsizetype i : NaturalOrder(names)) {
            const QString &name = names[i];
            if (name.startsWith(QLatin1Char('~')))
                continue;
            QString path;
            path.reserve(prefix.size() + name.size());
            path += prefix;
            path += name;
            batch.append(std::move(path));
        }
        result.added += int(batch.size());
        list.append(std::move(batch));
    }
    return result;
}

} // namespace velmora

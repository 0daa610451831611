#include "rename/ListedFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "platform/FileSystemCalls.h"
#include "rename/OutputFolder.h"

namespace velmora
{

namespace
{

bool usable(const QString &path)
{
    return !IsRejectedPath(path);
}

} // namespace

ListedFiles::ListedFiles(const QStringList &paths, bool foldedNames)
{
    for (const QString &listed : paths) {
        if (!usable(listed))
            continue;
        const QString path = NormalisePath(listed);
        const QByteArray native = EncodeFileName(path);
        TouchingPath(path);
        struct stat st {
        };
        if (::stat(native.constData(), &st) == 0)
            m_identities.insert({st.st_dev, st.st_ino});
        if (::lstat(native.constData(), &st) == 0)
            m_identities.insert({st.st_dev, st.st_ino});
        if (!foldedNames)
            continue;
        const QString folder = FolderPart(path).isEmpty() ? QStringLiteral("./") : FolderPart(path);
        Place place{{0, 0}, folder.toCaseFolded()};
        if (::stat(EncodeFileName(folder).constData(), &st) == 0)
            place.folder = {st.st_dev, st.st_ino};
        m_byFoldedName[FileNamePart(path).toCaseFolded()].push_back(place);
    }
}

void ListedFiles::merge(const ListedFiles &other)
{
    m_identities.insert(other.m_identities.begin(), other.m_identities.end());
    for (auto it = other.m_byFoldedName.constBegin(); it != other.m_byFoldedName.constEnd(); ++it) {
        std::vector<Place> &places = m_byFoldedName[it.key()];
        places.insert(places.end(), it->begin(), it->end());
    }
}

bool ListedFiles::contains(const OutputFolder &folder, const QString &name) const
{
    if (m_identities.empty() && m_byFoldedName.isEmpty())
        return false; // no look-up for an empty set (no companions, say)
    struct stat st {
    };
    if (folder.target(name, st) && m_identities.count({st.st_dev, st.st_ino}))
        return true;
    if (folder.entry(name, st) && m_identities.count({st.st_dev, st.st_ino}))
        return true;
    if (!folder.ignoresCase())
        return false;
    // Such file systems may give each spelling of a name its own inode, so the
    // identity above misses a listed file named in another case. A listed file in
    // this folder is recognised by its folded name; the folder by its identity or,
    // spelt in another case, by its folded path.
    const auto places = m_byFoldedName.constFind(name.toCaseFolded());
    if (places == m_byFoldedName.constEnd())
        return false;
    const Identity self{folder.device(), folder.inode()};
    const QString selfPath = NormalisePath(folder.path()).toCaseFolded();
    for (const Place &place : *places)
        if (place.folder == self || place.folderPath == selfPath)
            return true;
    return false;
}

bool ListedFiles::contains(const OutputFolder &folder, const QString &relative,
                           const QString &name) const
{
    if (relative.isEmpty())
        return contains(folder, name);
    if (m_identities.empty() && m_byFoldedName.isEmpty())
        return false;
    const OutputFolder::Subfolder sub = folder.subfolder(relative);
    if (sub.get() < 0)
        return false;
    const QByteArray native = EncodeFileName(name);
    struct stat st {
    };
    if (::fstatat(sub.get(), native.constData(), &st, 0) == 0 &&
        m_identities.count({st.st_dev, st.st_ino}))
        return true;
    if (::fstatat(sub.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        m_identities.count({st.st_dev, st.st_ino}))
        return true;
    if (!folder.ignoresCase())
        return false;
    const auto places = m_byFoldedName.constFind(name.toCaseFolded());
    if (places == m_byFoldedName.constEnd())
        return false;
    const Identity self{sub.st.st_dev, sub.st.st_ino};
    const QString selfPath =
        NormalisePath(folder.path() + relative + QLatin1Char('/')).toCaseFolded();
    for (const Place &place : *places)
        if (place.folder == self || place.folderPath == selfPath)
            return true;
    return false;
}

} // namespace velmora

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
            m_identities.push_back({st.st_dev, st.st_ino});
        if (::lstat(native.constData(), &st) == 0)
            m_identities.push_back({st.st_dev, st.st_ino});
        if (!foldedNames)
            continue;
        const QString folder = FolderPart(path).isEmpty() ? QStringLiteral("./") : FolderPart(path);
        Place place{{0, 0}, folder.toCaseFolded()};
        if (::stat(EncodeFileName(folder).constData(), &st) == 0)
            place.folder = {st.st_dev, st.st_ino};
        m_byFoldedName[FileNamePart(path).toCaseFolded()].push_back(place);
    }
    sortIdentities();
}

void ListedFiles::sortIdentities()
{
    std::sort(m_identities.begin(), m_identities.end());
    m_identities.erase(std::unique(m_identities.begin(), m_identities.end()), m_identities.end());
    m_identities.shrink_to_fit();
}

ListedFiles ListedFiles::joined(std::vector<ListedFiles> parts)
{
    ListedFiles all;
    size_t identities = 0;
    for (const ListedFiles &part : parts)
        identities += part.m_identities.size();
    all.m_identities.reserve(identities);
    for (ListedFiles &part : parts) {
        all.m_identities.insert(all.m_identities.end(), part.m_identities.begin(),
                                part.m_identities.end());
        std::vector<Identity>().swap(part.m_identities);
        for (auto it = part.m_byFoldedName.constBegin(); it != part.m_byFoldedName.constEnd();
             ++it) {
            std::vector<Place> &places = all.m_byFoldedName[it.key()];
            places.insert(places.end(), it->begin(), it->end());
        }
        part.m_byFoldedName.clear();
    }
    all.sortIdentities();
    return all;
}

bool ListedFiles::contains(const OutputFolder &folder, const QString &name) const
{
    if (m_identities.empty() && m_byFoldedName.isEmpty())
        return false; // no look-up for an empty set (no companions, say)
    struct stat st {
    };
    if (folder.target(name, st) && hasIdentity({st.st_dev, st.st_ino}))
        return true;
    if (folder.entry(name, st) && hasIdentity({st.st_dev, st.st_ino}))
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
        hasIdentity({st.st_dev, st.st_ino}))
        return true;
    if (::fstatat(sub.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        hasIdentity({st.st_dev, st.st_ino}))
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

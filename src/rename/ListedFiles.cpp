#include "rename/ListedFiles.h"

#include <QFile>

#include <fcntl.h>
#include <map>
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
    std::vector<Identity> identities;
    for (const QString &listed : paths) {
        if (!usable(listed))
            continue;
        const QString path = NormalisePath(listed);
        const QByteArray native = EncodeFileName(path);
        TouchingPath(path);
        struct stat st {
        };
        if (::stat(native.constData(), &st) == 0)
            identities.push_back({st.st_dev, st.st_ino});
        if (::lstat(native.constData(), &st) == 0)
            identities.push_back({st.st_dev, st.st_ino});
        if (!foldedNames)
            continue;
        const QString folder = FolderPart(path).isEmpty() ? QStringLiteral("./") : FolderPart(path);
        Place place{{0, 0}, folder.toCaseFolded()};
        if (::stat(EncodeFileName(folder).constData(), &st) == 0)
            place.folder = {st.st_dev, st.st_ino};
        m_byFoldedName[FileNamePart(path).toCaseFolded()].push_back(place);
    }
    addIdentities(std::move(identities));
}

bool ListedFiles::hasIdentity(const Identity &identity) const
{
    const auto device = std::lower_bound(
        m_devices.begin(), m_devices.end(), identity.first,
        [](const Device &d, unsigned long long number) { return d.device < number; });
    return device != m_devices.end() && device->device == identity.first &&
           std::binary_search(device->inodes.begin(), device->inodes.end(), identity.second);
}

void ListedFiles::addIdentities(std::vector<Identity> identities)
{
    std::sort(identities.begin(), identities.end());
    for (auto from = identities.begin(); from != identities.end();) {
        const unsigned long long number = from->first;
        const auto to = std::find_if(from, identities.end(),
                                     [number](const Identity &id) { return id.first != number; });
        auto device =
            std::lower_bound(m_devices.begin(), m_devices.end(), number,
                             [](const Device &d, unsigned long long n) { return d.device < n; });
        if (device == m_devices.end() || device->device != number)
            device = m_devices.insert(device, Device{number, {}});
        std::vector<unsigned long long> &inodes = device->inodes;
        const auto old = inodes.size();
        inodes.reserve(old + size_t(to - from));
        for (auto it = from; it != to; ++it)
            inodes.push_back(it->second);
        // Both runs are sorted: merged in place, then each inode once.
        std::inplace_merge(inodes.begin(), inodes.begin() + std::ptrdiff_t(old), inodes.end());
        inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
        from = to;
    }
}

ListedFiles ListedFiles::joined(std::vector<ListedFiles> parts)
{
    ListedFiles all;
    const auto on = [&all](unsigned long long number) {
        auto at =
            std::lower_bound(all.m_devices.begin(), all.m_devices.end(), number,
                             [](const Device &d, unsigned long long n) { return d.device < n; });
        if (at == all.m_devices.end() || at->device != number)
            at = all.m_devices.insert(at, Device{number, {}});
        return at;
    };
    // Each device's inodes gathered from every part into room made for all of
    // them at once, then sorted once.
    std::map<unsigned long long, size_t> counts;
    for (const ListedFiles &part : parts)
        for (const Device &device : part.m_devices)
            counts[device.device] += device.inodes.size();
    for (const auto &[number, count] : counts)
        on(number)->inodes.reserve(count);
    for (ListedFiles &part : parts) {
        for (Device &device : part.m_devices) {
            std::vector<unsigned long long> &inodes = on(device.device)->inodes;
            inodes.insert(inodes.end(), device.inodes.begin(), device.inodes.end());
            std::vector<unsigned long long>().swap(device.inodes);
        }
        for (auto it = part.m_byFoldedName.constBegin(); it != part.m_byFoldedName.constEnd();
             ++it) {
            std::vector<Place> &places = all.m_byFoldedName[it.key()];
            places.insert(places.end(), it->begin(), it->end());
        }
        part.m_byFoldedName.clear();
    }
    for (Device &device : all.m_devices) {
        std::sort(device.inodes.begin(), device.inodes.end());
        device.inodes.erase(std::unique(device.inodes.begin(), device.inodes.end()),
                            device.inodes.end());
        device.inodes.shrink_to_fit();
    }
    return all;
}

bool ListedFiles::contains(const OutputFolder &folder, const QString &name) const
{
    if (m_devices.empty() && m_byFoldedName.isEmpty())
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
    if (m_devices.empty() && m_byFoldedName.isEmpty())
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

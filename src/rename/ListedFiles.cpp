/*
 * Collects the files of a listing as device and inode identities, and optionally, for each
 * case-folded file name, the folders it was listed in. `contains` then decides whether a name in
 * the output folder, or in one of its subfolders, is one of those listed files. Identities are
 * kept per device in `m_devices`, sorted by device, each with sorted unique inodes, so every
 * lookup is two binary searches. `joined` merges lists built separately into one.
 */
#include "rename/ListedFiles.h"

#include <QFile>

#include <algorithm>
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
        // Both the followed identity and the link's own identity are recorded, so a listed symlink
        // matches whether the output name leads to its target or is the link itself.
        if (::stat(native.constData(), &st) == 0)
            identities.push_back({st.st_dev, st.st_ino});
        if (::lstat(native.constData(), &st) == 0)
            identities.push_back({st.st_dev, st.st_ino});
        if (!foldedNames)
            continue;
        // A path with no folder part is placed in "./". A folder that cannot be stat'ed keeps the
        // identity {0, 0} and can then be recognised only by its folded path.
        const QString folder = FolderPart(path).isEmpty() ? QStringLiteral("./") : FolderPart(path);
        Place place{{0, 0}, folder.toCaseFolded()};
        if (::stat(EncodeFileName(folder).constData(), &st) == 0)
            place.folder = {st.st_dev, st.st_ino};
        m_byFoldedName[FileNamePart(path).toCaseFolded()].push_back(place);
    }
    // Sorted by device and then inode: each device's inodes come in order.
    std::sort(identities.begin(), identities.end());
    identities.erase(std::unique(identities.begin(), identities.end()), identities.end());
    // Because the list is sorted by device and then inode, each device's inodes are appended in
    // ascending order and need no sort of their own.
    for (const Identity &identity : identities)
        deviceOf(identity.first).inodes.push_back(identity.second);
}

namespace
{

template <typename Device> bool beforeDevice(const Device &device, unsigned long long number)
{
    return device.device < number;
}

} // namespace

bool ListedFiles::hasIdentity(const Identity &identity) const
{
    // `m_devices` is kept sorted by device, so lower_bound finds the device, and the inodes under
    // it are searched the same way.
    const auto device =
        std::lower_bound(m_devices.begin(), m_devices.end(), identity.first, beforeDevice<Device>);
    return device != m_devices.end() && device->device == identity.first &&
           std::binary_search(device->inodes.begin(), device->inodes.end(), identity.second);
}

ListedFiles::Device &ListedFiles::deviceOf(unsigned long long number)
{
    auto at = std::lower_bound(m_devices.begin(), m_devices.end(), number, beforeDevice<Device>);
    // Inserting at the lower_bound position keeps `m_devices` sorted.
    if (at == m_devices.end() || at->device != number)
        at = m_devices.insert(at, Device{number, {}});
    return *at;
}

ListedFiles ListedFiles::joined(std::vector<ListedFiles> parts)
{
    ListedFiles all;
    // Each device's inodes gathered from every part into room made for all of
    // them at once, then sorted once.
    std::map<unsigned long long, size_t> counts;
    // Counting first lets each device's vector be reserved once at its full size, instead of
    // growing as each part is added.
    for (const ListedFiles &part : parts)
        for (const Device &device : part.m_devices)
            counts[device.device] += device.inodes.size();
    for (const auto &[number, count] : counts)
        all.deviceOf(number).inodes.reserve(count);
    for (ListedFiles &part : parts) {
        for (Device &device : part.m_devices) {
            std::vector<unsigned long long> &inodes = all.deviceOf(device.device).inodes;
            inodes.insert(inodes.end(), device.inodes.begin(), device.inodes.end());
            // Swapping with an empty vector frees the part's inodes at once, so the source and
            // merged copies are not both held until the end.
            std::vector<unsigned long long>().swap(device.inodes);
        }
        for (auto it = part.m_byFoldedName.constBegin(); it != part.m_byFoldedName.constEnd();
             ++it) {
            std::vector<Place> &places = all.m_byFoldedName[it.key()];
            places.insert(places.end(), it->begin(), it->end());
        }
        part.m_byFoldedName.clear();
    }
    // Parts may list the same file, so each device is sorted and deduplicated again: {1, 3} and
    // {2, 3} on one device gather as 1, 3, 2, 3 and end as 1, 2, 3.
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
    // An empty set answers without asking the file system anything.
    if (m_devices.empty() && m_byFoldedName.isEmpty())
        return false; // no look-up for an empty set (no companions, say)
    struct stat st {
    };
    // A name matches when either identity that target() and entry() report for it is a listed one.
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
    // A folded-name match counts only when it was listed in this very folder, recognised by the
    // folder's identity or by its case-folded path.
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
    // A subfolder whose handle is negative holds nothing that is counted as listed.
    if (sub.get() < 0)
        return false;
    const QByteArray native = EncodeFileName(name);
    struct stat st {
    };
    // The first look follows a link and the second does not, matching the stat and lstat
    // identities the constructor recorded.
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
    // The subfolder's path is built from the output folder's path and `relative` with a trailing
    // "/", then normalised and case-folded the same way the constructor folds listed folders.
    const QString selfPath =
        NormalisePath(folder.path() + relative + QLatin1Char('/')).toCaseFolded();
    for (const Place &place : *places)
        if (place.folder == self || place.folderPath == selfPath)
            return true;
    return false;
}

} // namespace velmora

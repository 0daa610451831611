#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmora
{

class OutputFolder;

// The listed files, so that a destination can be recognised as one of them
// however it is spelt: through another folder name, a symbolic link or a hard
// link (by device and inode; both the file a path leads to and the last path
// component itself count, so replacing either is caught), and on a folder that
// ignores letter case also by the name in another case.
class ListedFiles
{
public:
    ListedFiles() = default;
    // Without `foldedNames` a listed file is recognised only by its identity:
    // enough for a folder that does not ignore letter case, and much smaller.
    explicit ListedFiles(const QStringList &paths, bool foldedNames = true);

    // The files of all `parts` as one set: a set built in parts is the set of
    // all of them.
    static ListedFiles joined(std::vector<ListedFiles> parts);

    // True when the entry `name` of `folder` is, or leads to, one of the listed
    // files as they were when this set was built.
    bool contains(const OutputFolder &folder, const QString &name) const;
    // The same for the entry `name` of the folder's subfolder `relative` ("" for
    // the folder itself); a subfolder that does not exist holds none.
    bool contains(const OutputFolder &folder, const QString &relative, const QString &name) const;

private:
    using Identity = std::pair<unsigned long long, unsigned long long>;
    // Where a listed file lies: its folder's identity and its folder's path.
    struct Place {
        Identity folder;
        QString folderPath; // case-folded, ending with "/"
    };
    // The inodes of the listed files on one device: a list lies on a few
    // devices, so each inode costs 8 bytes, not 16 with its device again.
    struct Device {
        unsigned long long device = 0;
        std::vector<unsigned long long> inodes; // sorted, each once
    };
    bool hasIdentity(const Identity &identity) const;
    // The device `number`'s entry, made (with no inodes) where there is none.
    Device &deviceOf(unsigned long long number);

    std::vector<Device> m_devices; // by device number, each once
    QHash<QString, std::vector<Place>> m_byFoldedName;
};

} // namespace velmora

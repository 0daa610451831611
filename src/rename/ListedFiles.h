#pragma once

#include <QString>
#include <QStringList>

#include <set>
#include <utility>

namespace velmora
{

// The identities (device and inode) of the listed files, so that a destination
// can be recognised as one of them however it is spelt: through another folder
// name, a symbolic link or a hard link. Both the file a path leads to and the
// last path component itself count, so replacing either is caught.
class ListedFiles
{
public:
    ListedFiles() = default;
    explicit ListedFiles(const QStringList &paths);

    // True when `path` names, or leads to, one of the listed files as they were
    // when this set was built.
    bool contains(const QString &path) const;

private:
    using Identity = std::pair<unsigned long long, unsigned long long>;
    std::set<Identity> m_identities;
};

} // namespace velmora

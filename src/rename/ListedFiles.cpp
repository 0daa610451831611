#include "rename/ListedFiles.h"

#include <QFile>

#include <sys/stat.h>

namespace velmora
{

namespace
{

template <class Visit> void forEachIdentity(const QString &path, Visit &&visit)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(native.constData(), &st) == 0)
        visit(st);
    if (::lstat(native.constData(), &st) == 0)
        visit(st);
}

} // namespace

ListedFiles::ListedFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        forEachIdentity(path, [this](const struct stat &st) {
            m_identities.insert({st.st_dev, st.st_ino});
        });
}

bool ListedFiles::contains(const QString &path) const
{
    bool found = false;
    forEachIdentity(path, [&](const struct stat &st) {
        found = found || m_identities.count({st.st_dev, st.st_ino}) > 0;
    });
    return found;
}

} // namespace velmora

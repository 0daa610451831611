#pragma once

// Whole-file reads and writes for tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <sys/statfs.h>

namespace velmora::test
{

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Whether `path` is on an ext4, xfs or btrfs disk: where copies leave the page
// cache once written (a memory file system keeps them there).
inline bool OnExt4XfsOrBtrfs(const QString &path)
{
    struct statfs fs {
    };
    return ::statfs(QFile::encodeName(path).constData(), &fs) == 0 &&
           (fs.f_type == 0xEF53 || fs.f_type == 0x58465342 || fs.f_type == 0x9123683E);
}

} // namespace velmora::test

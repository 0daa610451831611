#pragma once

// Makes small JPEGs with distinct metadata for tests and benchmarks: a tiny
// picture drawn with QImage, then one ExifTool run that writes every file's
// tags from an argument file.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tags/ExifToolReader.h"

namespace velmora::bench
{

// The Make written into file `i`.
inline QString MakeOf(int i)
{
    return QStringLiteral("Maker %1").arg(i);
}

// Writes tags into one file in place with `exiftool` (`assignments` such as
// "-Model=X"); false when ExifTool did not end well within 30 seconds.
inline bool WriteTags(const QString &exiftool, const QString &path, const QStringList &assignments)
{
    QProcess process;
    process.start(exiftool,
                  QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} +
                      assignments + QStringList{path});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Writes `count` JPEGs named photo-NNNNN.jpg into `folder` and returns their
// paths; "" on failure. Every 7th file carries a GPS position as well, so the
// set of tag names varies a little.
inline QStringList MakeTaggedJpegs(const QString &folder, int count, const QString &exiftool)
{
    QStringList paths;
    QByteArray args;
    for (int i = 0; i < count; ++i) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i % 360, 200, 100 + i % 150));
        const QString path =
            QDir(folder).filePath(QStringLiteral("photo-%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (!image.save(path, "JPG", 80))
            return {};
        paths << path;
        args += "-overwrite_original\n";
        args += "-Make=" + MakeOf(i).toUtf8() + "\n";
        args += "-Model=Model " + QByteArray::number(i % 17) + "\n";
        args +=
            "-DateTimeOriginal=2021:08:" + QByteArray::number(1 + i % 28).rightJustified(2, '0') +
            " 10:" + QByteArray::number(i / 60 % 60).rightJustified(2, '0') + ":" +
            QByteArray::number(i % 60).rightJustified(2, '0') + "\n";
        args += "-Artist=Artist " + QByteArray::number(i) + "\n";
        args += "-XMP-dc:Title=Title " + QByteArray::number(i) + " of the set\n";
        if (i % 7 == 0)
            args += "-GPSLatitude=" + QByteArray::number(40 + i % 10) + "\n-GPSLatitudeRef=N\n";
        args += ExifToolFileArgumentLine(path).value_or(QByteArray());
        args += "-execute\n";
    }
    const QString argFile = QDir(folder).filePath(QStringLiteral("write-tags.args"));
    QFile file(argFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(args) != args.size())
        return {};
    file.close();
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(exiftool, {QStringLiteral("-q"), QStringLiteral("-@"), argFile});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return {};
    QFile::remove(argFile);
    return paths;
}

} // namespace velmora::bench

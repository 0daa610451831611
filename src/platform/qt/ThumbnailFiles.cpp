/*
 * Reads and writes the desktop thumbnail cache and decodes small pictures from photos. SubjectOf
 * describes a file by its canonical path, file URI, modification time and size. ThumbnailFileName
 * hashes that URI to the cache file's name. ReadCachedThumbnail accepts a PNG from "normal" or
 * "large" only when the URI and MTime text it carries match the subject. WriteCachedThumbnail
 * shrinks the picture, tags it with those keys and renames a private temporary file into "normal".
 * On the decoding side, DecodeThumbnail scales while it reads, and DecodeEmbeddedThumbnail crops a
 * camera's EXIF picture to the photo's shape and turns it upright with OrientedImage.
 */
#include "platform/qt/ThumbnailFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QTransform>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

#include <cstdio>

#include "base/ExifThumbnail.h"

namespace velmora
{

namespace
{

// A cached thumbnail larger than this is no thumbnail: not decoded.
constexpr int kLargestCachedSide = 1024;

// Text keys kept inside each PNG. Reading compares URI and MTime; Size is written but never
// checked.
const char *const kUriKey = "Thumb::URI";
const char *const kMTimeKey = "Thumb::MTime";
const char *const kSizeKey = "Thumb::Size";

// Makes `path` and every missing folder above it with mode 0700, as the cache
// wants its folders private.
bool makePrivateFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    // The root's absolutePath is the root itself, so the parent != path test ends the recursion
    // there.
    if (parent != path && !makePrivateFolder(parent))
        return false;
    // A failed mkdir still counts if the folder exists by now, for instance made by another
    // process in between. Folders that already exist keep their own mode.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || QFileInfo(path).isDir();
}

} // namespace

QString ThumbnailCacheRoot()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/thumbnails"));
}

std::optional<ThumbnailSubject> SubjectOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    ThumbnailSubject subject;
    subject.canonicalPath = info.canonicalFilePath();
    if (subject.canonicalPath.isEmpty())
        return std::nullopt;
    // Built from the canonical path, so every link to one file maps to the same cache entry.
    subject.uri = QUrl::fromLocalFile(subject.canonicalPath).toEncoded();
    // Whole seconds, the same value the writer stores and the reader compares against.
    subject.mtime = info.lastModified().toSecsSinceEpoch();
    subject.size = info.size();
    return subject;
}

QString ThumbnailFileName(const QByteArray &uri)
{
    // The name is always 32 hex digits plus ".png", 36 characters in all.
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

bool InsideThumbnailCache(const QString &root, const QString &canonicalPath)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // When the cache folder does not exist yet, its canonical path is empty, so the cleaned path
    // is used instead.
    const QString cleanRoot = canonicalRoot.isEmpty() ? QDir::cleanPath(root) : canonicalRoot;
    // The trailing slash keeps "/c/thumbnails2/a" from counting as inside "/c/thumbnails".
    return canonicalPath.startsWith(cleanRoot + QLatin1Char('/'));
}

std::optional<QImage> ReadCachedThumbnail(const QString &root, const ThumbnailSubject &subject)
{
    const QString name = ThumbnailFileName(subject.uri);
    for (const char *folder : {"normal", "large"}) {
        QImageReader reader(
            root + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + name, "png");
        // The size comes from the PNG header, so an oversized file is skipped without decoding it.
        // An invalid size (missing file or not a PNG) is skipped too.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kLargestCachedSide ||
            size.height() > kLargestCachedSide)
            continue;
        QImage image;
        if (!reader.read(&image))
            continue;
        bool ok = false;
        const qint64 mtime = image.text(QLatin1String(kMTimeKey)).toLongLong(&ok);
        // A missing or unparsable MTime sets ok to false. A different mtime means the picture
        // changed after the thumbnail was made. The URI check rejects a file that carries another
        // picture's URI under this name.
        if (!ok || mtime != subject.mtime ||
            image.text(QLatin1String(kUriKey)).toUtf8() != subject.uri)
            continue;
        return image;
    }
    return std::nullopt;
}

bool WriteCachedThumbnail(const QString &root, const ThumbnailSubject &subject, const QImage &image)
{
    // Files inside the cache never get thumbnails of their own.
    if (image.isNull() || InsideThumbnailCache(root, subject.canonicalPath))
        return false;
    const QString folder = root + QStringLiteral("/normal");
    if (!makePrivateFolder(root) || !makePrivateFolder(folder))
        return false;
    // FitThumbnail never enlarges: a 100x50 picture stays 100x50, and a 400x200 one becomes
    // 128x64.
    QImage tagged = FitThumbnail(image, kNormalThumbnailSide);
    tagged.setText(QLatin1String(kUriKey), QString::fromUtf8(subject.uri));
    tagged.setText(QLatin1String(kMTimeKey), QString::number(subject.mtime));
    tagged.setText(QLatin1String(kSizeKey), QString::number(subject.size));
    tagged.setText(QStringLiteral("Software"), QStringLiteral("Velmora"));

    // A reader never sees half a file: it is written under a name of its own
    // and renamed into place.
    QTemporaryFile file(folder + QStringLiteral("/.velmora-XXXXXX.png"));
    // QTemporaryFile fills in the XXXXXX. The file sits in the target folder, so the rename stays
    // within one file system.
    if (!file.open())
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QImageWriter writer(&file, "png");
    // On any failure the QTemporaryFile removes itself as it goes out of scope.
    if (!writer.write(tagged) || !file.flush())
        return false;
    const QString target = folder + QLatin1Char('/') + ThumbnailFileName(subject.uri);
    // std::rename replaces an existing thumbnail in one step, where QFile::rename would refuse to
    // overwrite it.
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0)
        return false;
    // The file now lives under its final name, so the destructor must not try to delete it under
    // its temporary name.
    file.setAutoRemove(false);
    return true;
}

QImage FitThumbnail(const QImage &image, int side)
{
    if (image.isNull() || (image.width() <= side && image.height() <= side))
        return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage DecodeThumbnail(QIODevice *device, int side)
{
    QImageReader reader(device);
    // Applies the picture's EXIF orientation while decoding.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Lets the decoder scale as it reads. Example: a 4000x3000 picture with side 128 is read at
    // 128x96.
    if (size.isValid() && (size.width() > side || size.height() > side)) {
        QSize scaled = size.scaled(side, side, Qt::KeepAspectRatio);
        // A very thin picture, such as 10000x10, would otherwise scale to 128x0.
        scaled = scaled.expandedTo(QSize(1, 1));
        reader.setScaledSize(scaled);
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    // Fits again in case the size was unknown or the reader ignored the scaled size.
    return FitThumbnail(image, side);
}

QImage OrientedImage(const QImage &image, int orientation)
{
    // Mirrored first (2, 4, 5, 7), then turned clockwise by a quarter (5 to 8).
    const bool leftRight = orientation == 7;
    const bool upDown = orientation == 5;
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    // Mirroring both ways is the same as a half turn.
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
    case 6:
    case 7:
    case 8: {
        const QImage mirrored = image.mirrored(leftRight, upDown);
        // With both flags false, 6 is turned by a quarter clockwise and 8 by three quarters, which
        // is a quarter counter-clockwise.
        return mirrored.transformed(QTransform().rotate(orientation == 8 ? 270 : 90));
    }
    // Covers 1, 0 and every value above 8.
    default:
        return image;
    }
}

QImage CutToShape(const QImage &image, const QSize &shape)
{
    // An invalid QSize, such as a photo header that could not be read, counts as empty, so the
    // image is returned unchanged.
    if (image.isNull() || shape.isEmpty())
        return image;
    const double wanted = double(shape.width()) / shape.height();
    const double had = double(image.width()) / image.height();
    // Example: a 160x120 picture (1.333) of a 3:2 photo (1.5) gives 0.889, far from 1, so it is
    // cut.
    if (std::abs(had / wanted - 1.0) < 0.02)
        return image;
    // Continuing the example: had < wanted keeps the width 160, gives a height of qRound(160/1.5)
    // = 107, and starts the cut at y = (120-107)/2 = 6.
    const QSize cut = had > wanted
                          ? QSize(std::max(1, qRound(image.height() * wanted)), image.height())
                          : QSize(image.width(), std::max(1, qRound(image.width() / wanted)));
    return image.copy(
        QRect(QPoint((image.width() - cut.width()) / 2, (image.height() - cut.height()) / 2), cut));
}

QImage DecodeEmbeddedThumbnail(const QString &path)
{
    ExifThumbnailBytes embedded = ReadExifThumbnail(path);
    if (embedded.jpeg.isEmpty())
        return {};
    // The buffer reads the bytes held in `embedded`, which stays alive until this function
    // returns.
    QBuffer buffer(&embedded.jpeg);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // Its own orientation, should it state one, is not the photo's.
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image))
        return {};
    // Cameras often keep a 4:3 picture of a 3:2 photo, with black bands above
    // and below: cut to the photo's own shape, centred, the bands go. Both are
    // stored unturned, so the photo's size from its header compares as it is.
    QImageReader photo(path);
    photo.setAutoTransform(false);
    // The cut is made before turning, because the thumbnail and the photo's header size are both
    // unturned.
    return OrientedImage(CutToShape(image, photo.size()), embedded.orientation);
}

QImage DecodeThumbnail(const QString &path, int side)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeThumbnail(&file, side);
}

} // namespace velmora

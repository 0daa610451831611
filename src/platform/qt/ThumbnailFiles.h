#pragma once

// The desktop's shared thumbnail cache: one PNG per picture, named after the
// MD5 of the picture's file URI, in "normal" (128 px) and "large" (256 px)
// folders under $XDG_CACHE_HOME/thumbnails, each carrying the URI and the
// modification time it was made from. Also the decoding of a small picture
// from a photo. Plain routines, safe to call on any thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

namespace velmora
{

// The longest side of a thumbnail in the "normal" folder, the one written here.
inline constexpr int kNormalThumbnailSide = 128;
inline constexpr int kLargeThumbnailSide = 256;

// The thumbnail cache's folder: $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails
// when the variable is unset or not an absolute path.
QString ThumbnailCacheRoot();

// What a thumbnail stands for: the file as the cache knows it.
struct ThumbnailSubject {
    QString canonicalPath;  // links resolved
    QByteArray uri;         // "file://" and the percent-encoded canonical path
    std::int64_t mtime = 0; // seconds since the epoch
    std::int64_t size = 0;  // bytes
};

// The subject of the file at `path`; nullopt when it does not exist or is not a
// regular file.
std::optional<ThumbnailSubject> SubjectOf(const QString &path);

// The cache file's name for a URI: 32 lowercase hex digits of its MD5, ".png".
QString ThumbnailFileName(const QByteArray &uri);

// Whether `canonicalPath` lies inside the cache folder `root` (whose files get
// no thumbnails of their own).
bool InsideThumbnailCache(const QString &root, const QString &canonicalPath);

// A picture the cache holds for the subject, from "normal" or else "large":
// only a PNG whose Thumb::URI and Thumb::MTime match the subject. The "fail"
// folder, where programs note what they could not decode, is never read.
std::optional<QImage> ReadCachedThumbnail(const QString &root, const ThumbnailSubject &subject);

// Writes `image` (at most 128 px a side) as the subject's thumbnail in "normal":
// the folders made with mode 0700, a temporary file of mode 0600 beside the
// final one, renamed over it. False when any part fails (nothing is left
// behind then).
bool WriteCachedThumbnail(const QString &root, const ThumbnailSubject &subject,
                          const QImage &image);

// A picture of at most `side` pixels a side, aspect kept, never enlarged, read
// from `device` or the file `path` with the decoder scaling as it reads (a
// JPEG is decoded at a fraction of its size) and the EXIF orientation applied.
// A null image when nothing in it can be decoded.
QImage DecodeThumbnail(const QString &path, int side);
QImage DecodeThumbnail(QIODevice *device, int side);

// `image` cut, centred, to the shape (width to height) of `shape` where the
// two differ by more than 2%; as it is otherwise.
QImage CutToShape(const QImage &image, const QSize &shape);

// The small picture a camera embedded in the JPEG at `path` (base/ExifThumbnail.h),
// decoded, cut to the photo's shape (bands a camera added go) and turned upright
// as the photo's own orientation says; a null image when the file holds none or
// it does not decode. Reads the file's first 64 KB and the rest of its EXIF
// block, and the photo's header for its size, nothing of the photo itself.
QImage DecodeEmbeddedThumbnail(const QString &path);

// `image` turned as an EXIF orientation (1 to 8) says a stored picture is to be
// shown; unchanged for 1 and anything out of range.
QImage OrientedImage(const QImage &image, int orientation);

// `image` made to fit `side` pixels a side, aspect kept, never enlarged.
QImage FitThumbnail(const QImage &image, int side);

} // namespace velmora

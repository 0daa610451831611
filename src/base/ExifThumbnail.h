#pragma once

// The small picture a camera stores beside a JPEG's own: a JPEG of its own
// (typically 160x120) in the second directory of the EXIF block, the APP1
// segment that starts with "Exif\0\0". Found by walking the JPEG's markers up to
// the picture data and the EXIF block's directories, every offset and count
// checked against the bytes there are: any input is safe, nothing is read past
// its end and no offset is followed twice.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora
{

// Where the EXIF block of a JPEG lies: the TIFF header's first byte and the
// end of its APP1 segment as the segment's length states it, which may lie
// beyond the bytes given when they are only the file's beginning.
struct ExifBlock {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The first APP1 "Exif\0\0" segment before the picture data; nullopt when the
// bytes are no JPEG or hold none.
std::optional<ExifBlock> FindExifBlock(std::span<const std::uint8_t> jpeg);

// The embedded picture: its bytes' place in the input, and the orientation of
// the photo (1 to 8, as the first directory states it; 1 when it states none
// or nonsense), which the embedded picture shares, as it is stored unturned.
struct ExifThumbnail {
    std::size_t offset = 0;
    std::size_t length = 0;
    int orientation = 1;
};

// The embedded picture of the JPEG `jpeg`: nullopt when there is none, when
// it is not a JPEG (compression other than 6, or no JPEG start at its offset),
// or when its offset or length point outside the EXIF block.
std::optional<ExifThumbnail> FindExifThumbnail(std::span<const std::uint8_t> jpeg);

// The embedded picture's bytes and the photo's orientation, read from the
// file at `path`: its first 64 KB and, when the EXIF block reaches further,
// up to that block's end, nothing more. Empty bytes when there is none or the
// file cannot be read.
struct ExifThumbnailBytes {
    QByteArray jpeg;
    int orientation = 1;
};
ExifThumbnailBytes ReadExifThumbnail(const QString &path);

} // namespace velmora

#include "base/ExifThumbnail.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace velmora
{

namespace
{

// How much of a file is read to find its EXIF block: the segments before it
// (a JFIF header, perhaps a colour profile) are seldom longer.
constexpr qint64 kHeadBytes = 64 * 1024;

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kApp1 = 0xE1;

constexpr std::uint16_t kTagCompression = 0x0103;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagJpegOffset = 0x0201;
constexpr std::uint16_t kTagJpegLength = 0x0202;
constexpr std::uint32_t kJpegCompression = 6;

constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint64_t kEntrySize = 12;

// The TIFF block with its byte order. Every read is checked against the
// block's end; offsets are counted in 64 bits, so no sum of a 32-bit offset and
// a count can wrap.
class TiffBlock
{
public:
    explicit TiffBlock(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool readHeader()
    {
        if (m_bytes.size() < 8)
            return false;
        if (m_bytes[0] == 'I' && m_bytes[1] == 'I')
            m_little = true;
        else if (m_bytes[0] == 'M' && m_bytes[1] == 'M')
            m_little = false;
        else
            return false;
        return u16(2) == 42;
    }

    std::uint64_t size() const { return m_bytes.size(); }

    std::optional<std::uint16_t> u16(std::uint64_t at) const
    {
        if (at > m_bytes.size() || m_bytes.size() - at < 2)
            return std::nullopt;
        const std::uint8_t a = m_bytes[at], b = m_bytes[at + 1];
        return std::uint16_t(m_little ? a | b << 8 : a << 8 | b);
    }

    std::optional<std::uint32_t> u32(std::uint64_t at) const
    {
        const auto first = u16(at), second = u16(at + 2);
        if (!first || !second)
            return std::nullopt;
        return m_little ? std::uint32_t(*second) << 16 | *first
                        : std::uint32_t(*first) << 16 | *second;
    }

    // A short or long value of the entry at `at` (the first of several).
    std::optional<std::uint32_t> value(std::uint64_t at) const
    {
        const auto type = u16(at + 2);
        const auto count = u32(at + 4);
        if (!type || !count || *count == 0)
            return std::nullopt;
        if (*type == kTypeShort)
            return u16(at + 8);
        if (*type == kTypeLong)
            return u32(at + 8);
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    bool m_little = true;
};

// A directory: its entries' place, their number and the next directory's offset.
struct Directory {
    std::uint64_t entries = 0;
    std::uint16_t count = 0;
    std::uint32_t next = 0;
};

std::optional<Directory> directoryAt(const TiffBlock &tiff, std::uint32_t offset)
{
    // A directory inside the header is no directory.
    if (offset < 8)
        return std::nullopt;
    const auto count = tiff.u16(offset);
    if (!count)
        return std::nullopt;
    const std::uint64_t entries = std::uint64_t(offset) + 2;
    const auto next = tiff.u32(entries + kEntrySize * *count);
    if (!next)
        return std::nullopt;
    return Directory{entries, *count, *next};
}

// The value of the first entry of `tag` in `directory`.
std::optional<std::uint32_t> entryValue(const TiffBlock &tiff, const Directory &directory,
                                        std::uint16_t tag)
{
    for (std::uint64_t i = 0; i < directory.count; ++i) {
        const std::uint64_t at = directory.entries + kEntrySize * i;
        if (tiff.u16(at) == tag)
            return tiff.value(at);
    }
    return std::nullopt;
}

} // namespace

std::optional<ExifBlock> FindExifBlock(std::span<const std::uint8_t> jpeg)
{
    const std::size_t size = jpeg.size();
    if (size < 4 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage)
        return std::nullopt;
    std::size_t pos = 2;
    while (size - pos >= 4) {
        if (jpeg[pos] != kMarker)
            return std::nullopt; // no marker where one belongs: not read further
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == kMarker) { // fill byte before a marker
            ++pos;
            continue;
        }
        if (marker == kStartOfScan || marker == kEndOfImage)
            return std::nullopt;
        if (marker == 0x01 || marker == kStartOfImage || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2; // markers without a length
            continue;
        }
        const std::size_t length = std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        if (length < 2)
            return std::nullopt;
        const std::size_t payload = pos + 4;
        const std::size_t end = pos + 2 + length;
        static const char kExif[6] = {'E', 'x', 'i', 'f', '\0', '\0'};
        if (marker == kApp1 && length >= 2 + sizeof kExif && size - payload >= sizeof kExif &&
            std::memcmp(jpeg.data() + payload, kExif, sizeof kExif) == 0)
            return ExifBlock{payload + sizeof kExif, end};
        pos = end;
        if (pos > size)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ExifThumbnail> FindExifThumbnail(std::span<const std::uint8_t> jpeg)
{
    const std::optional<ExifBlock> block = FindExifBlock(jpeg);
    if (!block)
        return std::nullopt;
    const std::size_t end = std::min(block->end, jpeg.size());
    TiffBlock tiff(jpeg.subspan(block->begin, end - block->begin));
    if (!tiff.readHeader())
        return std::nullopt;
    const auto firstOffset = tiff.u32(4);
    if (!firstOffset)
        return std::nullopt;
    const std::optional<Directory> first = directoryAt(tiff, *firstOffset);
    if (!first || first->next == 0 || first->next == *firstOffset)
        return std::nullopt;
    const std::optional<Directory> second = directoryAt(tiff, first->next);
    if (!second)
        return std::nullopt;

    const auto compression = entryValue(tiff, *second, kTagCompression);
    if (compression && *compression != kJpegCompression)
        return std::nullopt;
    const auto offset = entryValue(tiff, *second, kTagJpegOffset);
    const auto length = entryValue(tiff, *second, kTagJpegLength);
    if (!offset || !length || *length < 2 || *offset > tiff.size() ||
        tiff.size() - *offset < *length)
        return std::nullopt;
    const std::size_t at = block->begin + *offset;
    if (jpeg[at] != kMarker || jpeg[at + 1] != kStartOfImage)
        return std::nullopt;

    int orientation = 1;
    if (const auto stated = entryValue(tiff, *first, kTagOrientation);
        stated && *stated >= 1 && *stated <= 8)
        orientation = int(*stated);
    return ExifThumbnail{at, *length, orientation};
}

ExifThumbnailBytes ReadExifThumbnail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray head = file.read(kHeadBytes);
    auto bytes = [&head] {
        return std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t *>(head.constData()), std::size_t(head.size()));
    };
    const std::optional<ExifBlock> block = FindExifBlock(bytes());
    if (!block)
        return {};
    // The block began in the head, so this is at most one segment's length more.
    if (block->end > std::size_t(head.size()))
        head += file.read(qint64(block->end) - head.size());
    const std::optional<ExifThumbnail> found = FindExifThumbnail(bytes());
    if (!found)
        return {};
    return {head.mid(qsizetype(found->offset), qsizetype(found->length)), found->orientation};
}

} // namespace velmora

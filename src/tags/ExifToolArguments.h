#pragma once

// What the reader hands ExifTool for one file, and what tells it that a file is
// still the one it read.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora
{

// What identifies a file's content: a file read once is not read again while
// all of these stay the same. The change time moves with every write and every
// change of the file's status, also when a writer puts the modification time
// back. Where the file system cannot show that (FAT and exFAT keep no change
// time, FUSE file systems report the modification time in its place), the
// stamp also holds a fingerprint of the file's first and last 64 KB, so an edit
// of the metadata in place is seen there too; elsewhere it is 0.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint64_t fingerprint = 0;
    bool operator==(const FileStamp &) const = default;
};

// The bytes at each end of a file that its fingerprint covers.
inline constexpr std::int64_t kFingerprintEndBytes = 64 * 1024;

// The stamp of the file at `path` (following links), or nullopt when it has none
// (also a regular file that needs a fingerprint and cannot be read).
std::optional<FileStamp> ReadFileStamp(const QString &path);

// The line that hands one file name to ExifTool's argument stream: "./" in front
// of a path that does not start with "/", so it never reads as an option or a
// comment; a C-escaped "#[CSTR]" line when the name holds a line break. nullopt
// when the name cannot be passed intact (empty, a NUL byte, text that stands for
// no bytes, or a line break together with "$" or "@", which ExifTool's C-string
// lines do not keep). The name goes as its bytes (EncodeFileName): a byte that
// is not valid UTF-8 reaches ExifTool as it is.
std::optional<QByteArray> ExifToolFileArgumentLine(const QString &path);

// How ExifTool prints the values it lists: a date format for every date tag
// (ExifTool's "-d"; "" prints dates as ExifTool does) and QuickTime dates turned
// from UTC into local time. TagDumps read with other options are other TagDumps.
struct TagDumpOptions {
    QString dateFormat;
    bool quickTimeUtc = false;
    bool operator==(const TagDumpOptions &) const = default;
};

// The argument lines that go before a file's line in each request: none for the
// default options. nullopt when the date format cannot be passed intact (a NUL
// byte, or a form that needs a C-string line together with "$" or "@").
std::optional<QByteArray> TagDumpArgumentLines(const TagDumpOptions &options);

} // namespace velmora

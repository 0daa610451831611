#pragma once

// Makes the smallest QuickTime (MP4) file ExifTool reads a date from: an "ftyp"
// box and a "moov" box holding one movie header ("mvhd") with the creation and
// modification time, stored as QuickTime stores them: seconds since
// 1904-01-01 00:00 UTC.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace velmora::test
{

namespace quicktime_detail
{

inline void putU32(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

inline void putU16(QByteArray &out, quint16 value)
{
    out += char(value >> 8);
    out += char(value & 0xff);
}

inline QByteArray box(const char (&type)[5], const QByteArray &payload)
{
    QByteArray out;
    putU32(out, quint32(8 + payload.size()));
    out += QByteArray(type, 4);
    return out + payload;
}

} // namespace quicktime_detail

// The file's bytes, with `createdUtc` as the movie's creation and modification time.
inline QByteArray QuickTimeBytes(const QDateTime &createdUtc)
{
    using namespace quicktime_detail;
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    const auto seconds = quint32(epoch.secsTo(createdUtc));

    QByteArray ftyp("isom");
    putU32(ftyp, 0x200);
    ftyp += "isomiso2mp41";

    QByteArray mvhd;
    putU32(mvhd, 0);       // version 0, no flags
    putU32(mvhd, seconds); // creation time
    putU32(mvhd, seconds); // modification time
    putU32(mvhd, 1000);    // time scale
    putU32(mvhd, 0);       // duration
    putU32(mvhd, 0x10000); // rate 1.0
    putU16(mvhd, 0x100);   // volume 1.0
    mvhd += QByteArray(10, '\0');
    for (const quint32 m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        putU32(mvhd, m); // the identity matrix
    mvhd += QByteArray(24, '\0');
    putU32(mvhd, 1); // next track id

    return box("ftyp", ftyp) + box("moov", box("mvhd", mvhd));
}

// Writes the file; false when it cannot.
inline bool WriteQuickTime(const QString &path, const QDateTime &createdUtc)
{
    QFile file(path);
    const QByteArray bytes = QuickTimeBytes(createdUtc);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace velmora::test

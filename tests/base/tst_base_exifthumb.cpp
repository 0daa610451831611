// The small picture embedded in a JPEG's EXIF block: found where it is, and
// nothing found, without a read past the end, in every way a file can be wrong.

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "base/ExifThumbnail.h"

using namespace velmora;

namespace
{

// What a built file gets wrong, if anything.
struct Layout {
    // "II" writes little-endian values, and anything else writes big-endian; only "II" and "MM"
    // count as TIFF.
    QByteArray order = "II";
    // false leaves zero bytes of the same size in place, so the picture's offset does not move.
    bool secondDirectory = true;
    int orientation = 6;     // 0: none stated
    int compression = 6;     // 0: none stated
    quint32 offsetShift = 0; // added to the embedded picture's offset
    qint64 offset = -1;      // the stated offset instead, unless -1
    qint64 length = -1;      // the stated length; -1: the true one
    qint64 firstNext = -1;   // the first directory's next offset; -1: the true one
    // The block sits in APP1 by default.
    quint8 appMarker = 0xe1;
    // The header inside the segment, in front of the TIFF data.
    QByteArray appHeader = QByteArray("Exif\0\0", 6);
    QByteArray before; // segments between the start and the EXIF block
    // true puts the block after the scan data and not before it.
    bool blockAfterScan = false;
    qsizetype cutAt = -1; // the file's bytes end here; -1: whole
};

// A stand-in for the embedded picture: a JPEG's start and end around a body.
QByteArray embeddedBytes()
{
    // 4 + 40 + 2 = 46 bytes in all.
    return QByteArray("\xff\xd8\xff\xdb", 4) + QByteArray(40, '\x5a') + QByteArray("\xff\xd9", 2);
}

QByteArray segment(quint8 marker, const QByteArray &payload)
{
    // The marker pair comes first, then a big-endian 16-bit length that counts itself and the
    // payload but not the marker: "ICC" gives length 5 and a segment of 7 bytes.
    QByteArray out(4, '\0');
    out[0] = char(0xff);
    out[1] = char(marker);
    qToBigEndian<quint16>(quint16(payload.size() + 2), out.data() + 2);
    return out + payload;
}

QByteArray tiffBlock(const Layout &layout)
{
    const bool little = layout.order == "II";
    auto u16 = [little](quint32 v) {
        char b[2];
        little ? qToLittleEndian<quint16>(quint16(v), b) : qToBigEndian<quint16>(quint16(v), b);
        return QByteArray(b, 2);
    };
    auto u32 = [little](quint32 v) {
        char b[4];
        little ? qToLittleEndian<quint32>(v, b) : qToBigEndian<quint32>(v, b);
        return QByteArray(b, 4);
    };
    struct Entry {
        quint16 tag, type;
        quint32 value;
    };
    auto directory = [&](const std::vector<Entry> &entries, quint32 next) {
        QByteArray out = u16(quint32(entries.size()));
        // Type 3 values take the value field's first two bytes, padded with two zero bytes.
        for (const Entry &e : entries)
            out += u16(e.tag) + u16(e.type) + u32(1) +
                   (e.type == 3 ? u16(e.value) + QByteArray(2, '\0') : u32(e.value));
        return out + u32(next);
    };
    std::vector<Entry> first = {{0x010f, 2, 0x00434241}}; // "ABC" in place
    if (layout.orientation)
        first.push_back({0x0112, 3, quint32(layout.orientation)});
    std::vector<Entry> second;
    if (layout.compression)
        second.push_back({0x0103, 3, quint32(layout.compression)});
    const quint32 firstAt = 8;
    // With the default two entries: 8 + 2 + 24 + 4 = 38.
    const quint32 secondAt = firstAt + 2 + 12 * quint32(first.size()) + 4;
    // Counts the optional compression entry plus the two picture entries added below: 2 + 36 + 4 =
    // 42 by default.
    const quint32 secondSize = 2 + 12 * (quint32(second.size()) + 2) + 4;
    // 38 + 42 = 80, counted from the TIFF header.
    const quint32 pictureAt = secondAt + secondSize;
    const QByteArray picture = embeddedBytes();
    // offsetShift moves the true offset; offset replaces it outright.
    second.push_back(
        {0x0201, 4, layout.offset < 0 ? pictureAt + layout.offsetShift : quint32(layout.offset)});
    second.push_back(
        {0x0202, 4, layout.length < 0 ? quint32(picture.size()) : quint32(layout.length)});

    QByteArray out = layout.order + u16(42) + u32(firstAt);
    // The stated value first, else the second directory, else 0 to end the chain.
    const quint32 firstNext = layout.firstNext >= 0    ? quint32(layout.firstNext)
                              : layout.secondDirectory ? secondAt
                                                       : 0;
    out += directory(first, firstNext);
    if (layout.secondDirectory)
        out += directory(second, 0);
    else
        out += QByteArray(int(secondSize), '\0');
    // The default block is 80 + 46 = 126 bytes.
    return out + picture;
}

QByteArray jpegFile(const Layout &layout)
{
    // The segment payload is the header followed by the TIFF block: 4 + 6 + 126 = 136 bytes by
    // default.
    const QByteArray exif = segment(layout.appMarker, layout.appHeader + tiffBlock(layout));
    // A scan segment with a 10-byte header, then 200 bytes of data.
    const QByteArray scan = segment(0xda, QByteArray(10, '\1')) + QByteArray(200, '\x33');
    QByteArray out("\xff\xd8", 2);
    // The JFIF segment takes 18 bytes, so what follows starts at 20.
    out += segment(0xe0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) + layout.before;
    out += layout.blockAfterScan ? scan + exif : exif + scan;
    out += QByteArray("\xff\xd9", 2);
    // The default whole file is 2 + 18 + 136 + 214 + 2 = 372 bytes.
    return layout.cutAt >= 0 ? out.left(layout.cutAt) : out;
}

// The offset of the embedded picture inside the whole file built from `layout`.
qsizetype pictureOffset(const QByteArray &file)
{
    // Counted in the whole file, not the block: 20 + 4 + 6 + 80 = 110 by default.
    return file.indexOf(embeddedBytes());
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestBaseExifThumb : public QObject
{
    Q_OBJECT
private slots:
    void findsTheEmbeddedPictureOrNothing_data();
    void findsTheEmbeddedPictureOrNothing();
};

void TestBaseExifThumb::findsTheEmbeddedPictureOrNothing_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("fromFile"); // whether the file's head reaches it

    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29);
    // Makes a layout from the default one with one change.
    auto with = [](auto change) {
        Layout layout;
        change(layout);
        return layout;
    };
    // 372 bytes, used for the cut inside the embedded picture.
    const qsizetype wholeSize = jpegFile(Layout{}).size();

    QTest::newRow("little-endian, turned") << Layout{} << true << 6 << true;
    QTest::newRow("big-endian") << with([](Layout &l) {
        l.order = "MM";
        l.orientation = 3;
    }) << true << 3 << true;
    QTest::newRow("no orientation stated: upright")
        << with([](Layout &l) { l.orientation = 0; }) << true << 1 << true;
    // 9 lies outside 1 to 8, so it reads as 1.
    QTest::newRow("orientation out of range: upright")
        << with([](Layout &l) { l.orientation = 9; }) << true << 1 << true;
    QTest::newRow("no compression stated")
        << with([](Layout &l) { l.compression = 0; }) << true << 6 << true;
    QTest::newRow("after other segments, an XMP one among them")
        << with([&](Layout &l) { l.before = segment(0xe1, xmp + "<x/>") + segment(0xe2, "ICC"); })
        << true << 6 << true;
    // The block begins inside the first 64 KB and ends beyond them.
    QTest::newRow("block across the file's first 64 KB")
        << with([](Layout &l) { l.before = segment(0xe2, QByteArray(65440, 'p')); }) << true << 6
        << true;
    // In the row above, a 65444-byte segment puts the EXIF segment at 65464, before 65536, with
    // its end at 65600. Here 65004 + 8 + 1004 bytes start it at 66036, so only the search over the
    // whole bytes finds it.
    QTest::newRow("block beyond the file's first 64 KB") << with([](Layout &l) {
        l.before = segment(0xe2, QByteArray(65000, 'p')) + segment(0xe2, "more");
        l.before += segment(0xe2, QByteArray(1000, 'q'));
    }) << true << 6 << false;

    QTest::newRow("EXIF header in another segment than APP1")
        << with([](Layout &l) { l.appMarker = 0xe2; }) << false << 0 << false;
    QTest::newRow("APP1 holding XMP only")
        << with([&](Layout &l) { l.appHeader = xmp; }) << false << 0 << false;
    QTest::newRow("EXIF block after the picture data")
        << with([](Layout &l) { l.blockAfterScan = true; }) << false << 0 << false;
    QTest::newRow("no TIFF byte order")
        << with([](Layout &l) { l.order = "XX"; }) << false << 0 << false;
    QTest::newRow("no second directory")
        << with([](Layout &l) { l.secondDirectory = false; }) << false << 0 << false;
    // Pointing back at 8 forms a loop.
    QTest::newRow("second directory is the first again")
        << with([](Layout &l) { l.firstNext = 8; }) << false << 0 << false;
    QTest::newRow("second directory past the end")
        << with([](Layout &l) { l.firstNext = 0xfffffff0; }) << false << 0 << false;
    // 80 + 100 lies past the 126-byte block.
    QTest::newRow("offset past the block")
        << with([](Layout &l) { l.offsetShift = 100; }) << false << 0 << false;
    QTest::newRow("offset that wraps 32 bits")
        << with([](Layout &l) { l.offset = 0xfffffff0; }) << false << 0 << false;
    // 80 + 47 = 127, one byte past the block.
    QTest::newRow("length past the block")
        << with([](Layout &l) { l.length = 47; }) << false << 0 << false;
    QTest::newRow("length that wraps 32 bits")
        << with([](Layout &l) { l.length = 0xffffffff; }) << false << 0 << false;
    QTest::newRow("length 0") << with([](Layout &l) { l.length = 0; }) << false << 0 << false;
    // Offset 82 with length 40 stays inside the block but does not begin with the picture's start.
    QTest::newRow("offset not at a JPEG") << with([](Layout &l) {
        l.offsetShift = 2;
        l.length = 40;
    }) << false << 0 << false;
    QTest::newRow("uncompressed embedded picture")
        << with([](Layout &l) { l.compression = 1; }) << false << 0 << false;
    // Cut inside the second directory, then inside the embedded picture.
    QTest::newRow("file cut in the second directory")
        << with([](Layout &l) { l.cutAt = 20 + 6 + 8 + 2 + 2 * 12 + 4 + 10; }) << false << 0
        << false;
    // The TIFF block starts at file byte 30 and its second directory at 68, so the row above cuts
    // at 74, inside it. Here 372 - 250 = 122 cuts into the picture, which spans 110 to 156.
    QTest::newRow("file cut in the embedded picture")
        << with([&](Layout &l) { l.cutAt = wholeSize - 250; }) << false << 0 << false;
    QTest::newRow("file cut after its start")
        << with([](Layout &l) { l.cutAt = 3; }) << false << 0 << false;
}

void TestBaseExifThumb::findsTheEmbeddedPictureOrNothing()
{
    QFETCH(Layout, layout);
    QFETCH(bool, found);
    QFETCH(int, orientation);
    QFETCH(bool, fromFile);
    const QByteArray file = jpegFile(layout);
    // A copy of exactly the file's bytes, so that a read past them is one past
    // an allocation, which the sanitizers catch.
    const auto exact = std::make_unique<std::uint8_t[]>(std::size_t(file.size()));
    std::memcpy(exact.get(), file.constData(), std::size_t(file.size()));
    // Searches the bytes in memory. The offset found counts from the file's start.
    const std::optional<ExifThumbnail> thumb =
        FindExifThumbnail({exact.get(), std::size_t(file.size())});
    QCOMPARE(bool(thumb), found);
    if (found) {
        QCOMPARE(qsizetype(thumb->offset), pictureOffset(file));
        QCOMPARE(qsizetype(thumb->length), embeddedBytes().size());
        QCOMPARE(thumb->orientation, orientation);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file), file.size());
    out.close();
    // Reads from disk; it reaches the picture only when the fromFile column says the file's head
    // holds it.
    const ExifThumbnailBytes read = ReadExifThumbnail(path);
    // Empty bytes mean nothing was found.
    QCOMPARE(read.jpeg, fromFile ? embeddedBytes() : QByteArray());
    if (fromFile)
        QCOMPARE(read.orientation, orientation);
}

QTEST_MAIN(TestBaseExifThumb)
#include "tst_base_exifthumb.moc"

// The desktop's thumbnail cache (names, validity, writing) and the decoding of
// small pictures from photos.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "platform/qt/ThumbnailFiles.h"

using namespace velmora;

namespace
{

// Exercises the thumbnail helpers against pictures made on the fly in a temporary folder. Before
// each test, init makes a fresh folder and points m_root at a cache root inside it that does not
// exist yet, so every test starts from an empty cache. The helpers in the anonymous namespace
// build solid-colour pictures, drop hand-made entries into the cache, compare colours loosely and
// read permission bits. Data functions feed rows to their paired tests. Rows that need EXIF
// orientation tags or embedded pictures write them with the exiftool program and skip when it is
// not installed.
QImage picture(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

bool near(const QColor &a, const QColor &b)
{
    // The tolerance absorbs JPEG loss and scaling blur on each channel separately: red 255 read
    // back as 240 still matches, but 231 does not.
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

QColor centre(const QImage &image)
{
    // Integer halving picks the middle pixel, for example (32, 24) in a 64 by 48 picture, which is
    // far from the edges where scaling mixes colours.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A thumbnail file as a file manager leaves it in `folder` of the cache.
void putCached(const QString &root, const char *folder, const ThumbnailSubject &subject,
               const QByteArray &uri, qint64 mtime, const QColor &color)
{
    // mkpath also makes nested folders such as "fail/some-program", so a data row can use a deeper
    // cache folder.
    QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
    QImage image = picture(64, 48, color);
    // The file name always comes from subject.uri, but the stored URI key is `uri`. A row can
    // therefore place an entry under the right name whose key names another file.
    image.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    // The name ends in .png, so save picks PNG from the suffix and keeps the text keys.
    QVERIFY(image.save(root + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') +
                       ThumbnailFileName(subject.uri)));
}

int modeOf(const QString &path)
{
    struct stat st {
    };
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. A
    // failed stat gives -1, which never equals a real mode, so the comparison fails.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class PlatformThumbnailsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void namesFollowTheCacheConvention_data();
    void namesFollowTheCacheConvention();
    void rootFromTheEnvironment();
    void cachedPictureUsedOnlyWhenItMatches_data();
    void cachedPictureUsedOnlyWhenItMatches();
    void writtenThumbnailHasNameKeysAndModes();
    void writeRefusedInsideTheCacheAndWhereItCannot();
    void decodesScaledAndUpright_data();
    void decodesScaledAndUpright();
    void embeddedPictureTakesThePhotosShape_data();
    void embeddedPictureTakesThePhotosShape();
    void undecodableGivesNoPicture_data();
    void undecodableGivesNoPicture();

private:
    // Held by pointer so init can replace it; the previous folder is then deleted along with
    // everything the last test wrote into it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: nothing creates it until a test writes there or calls mkpath.
    QString m_root;
};

void PlatformThumbnailsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(QStringLiteral("cache/thumbnails"));
}

void PlatformThumbnailsTest::namesFollowTheCacheConvention_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("uriEnd");
    // Each row checks how the file name appears at the end of the URI: a space becomes %20, '#'
    // becomes %23, and é becomes its two UTF-8 bytes, %C3%A9.
    QTest::newRow("plain") << QStringLiteral("photo.jpg") << QByteArray("/photo.jpg");
    QTest::newRow("space and hash encoded")
        << QStringLiteral("a b#1.jpg") << QByteArray("/a%20b%231.jpg");
    QTest::newRow("non-ASCII as UTF-8 bytes")
        << QStringLiteral("caf\u00e9.jpg") << QByteArray("/caf%C3%A9.jpg");
}

void PlatformThumbnailsTest::namesFollowTheCacheConvention()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, uriEnd);
    // The digest of a URI, as md5sum prints it, names the file.
    QCOMPARE(ThumbnailFileName("file:///home/jens/photos/me.png"),
             QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));

    // The real file carries the row's name while the link's name is fixed. The URI can therefore
    // end in uriEnd only if SubjectOf resolved the link.
    const QString real = m_dir->filePath(name);
    QVERIFY(picture(4, 4, Qt::red).save(real, "JPG"));
    // Through a link the subject is the file itself.
    const QString link = m_dir->filePath(QStringLiteral("link.jpg"));
    QVERIFY(QFile::link(real, link));
    const auto subject = SubjectOf(link);
    QVERIFY(subject);
    QVERIFY(subject->uri.startsWith("file:///"));
    QVERIFY2(subject->uri.endsWith(uriEnd), subject->uri.constData());
    QCOMPARE(subject->canonicalPath, QFileInfo(real).canonicalFilePath());
    QCOMPARE(subject->mtime, QFileInfo(real).lastModified().toSecsSinceEpoch());
    QCOMPARE(subject->size, QFileInfo(real).size());
    // Neither a missing file nor a folder yields a subject.
    QVERIFY(!SubjectOf(m_dir->filePath(QStringLiteral("missing.jpg"))));
    QVERIFY(!SubjectOf(m_dir->path()));
}

void PlatformThumbnailsTest::rootFromTheEnvironment()
{
    // The variable is put back at the end, so the rest of the run sees the original value.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", m_dir->path().toUtf8());
    QCOMPARE(ThumbnailCacheRoot(), m_dir->path() + QStringLiteral("/thumbnails"));
    // A relative value is no value.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    // A relative value falls back to the home folder, exactly as if the variable were unset.
    QCOMPARE(ThumbnailCacheRoot(), QDir::homePath() + QStringLiteral("/.cache/thumbnails"));
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(ThumbnailCacheRoot(), QDir::homePath() + QStringLiteral("/.cache/thumbnails"));
    qputenv("XDG_CACHE_HOME", saved);
}

void PlatformThumbnailsTest::cachedPictureUsedOnlyWhenItMatches_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("sameUri");
    QTest::addColumn<int>("mtimeShift");
    QTest::addColumn<bool>("used");
    QTest::newRow("normal, matching") << "normal" << true << 0 << true;
    QTest::newRow("large, matching") << "large" << true << 0 << true;
    // The key claims a time 60 seconds before the file's real modification time.
    QTest::newRow("stale modification time") << "normal" << true << -60 << false;
    QTest::newRow("another file's URI") << "normal" << false << 0 << false;
    QTest::newRow("a failure note is no picture") << "fail/some-program" << true << 0 << false;
}

void PlatformThumbnailsTest::cachedPictureUsedOnlyWhenItMatches()
{
    QFETCH(QString, folder);
    QFETCH(bool, sameUri);
    QFETCH(int, mtimeShift);
    QFETCH(bool, used);
    const QString path = m_dir->filePath(QStringLiteral("photo.jpg"));
    QVERIFY(picture(200, 100, Qt::blue).save(path, "JPG"));
    const auto subject = SubjectOf(path);
    QVERIFY(subject);
    // Unlike the blue photo, this colour proves the picture came from the cache rather than from
    // decoding. PNG is lossless, so an exact comparison holds.
    const QColor marker(0x12, 0xc4, 0x5e);
    putCached(m_root, folder.toUtf8().constData(), *subject,
              sameUri ? subject->uri : QByteArray("file:///elsewhere/photo.jpg"),
              subject->mtime + mtimeShift, marker);
    const auto found = ReadCachedThumbnail(m_root, *subject);
    QCOMPARE(bool(found), used);
    if (used)
        QCOMPARE(centre(*found), marker);
}

void PlatformThumbnailsTest::writtenThumbnailHasNameKeysAndModes()
{
    const QString path = m_dir->filePath(QStringLiteral("wide.jpg"));
    QVERIFY(picture(640, 320, Qt::darkYellow).save(path, "JPG"));
    const auto subject = SubjectOf(path);
    QVERIFY(subject);
    // The 640 by 320 photo gets a 400 by 200 picture, which the write must shrink for the normal
    // folder.
    QVERIFY(WriteCachedThumbnail(m_root, *subject, picture(400, 200, Qt::darkYellow)));

    const QString written = m_root + QStringLiteral("/normal/") + ThumbnailFileName(subject->uri);
    QImageReader reader(written);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    // 400 by 200 fitted into 128 keeps its 2:1 shape, giving 128 by 64.
    QCOMPARE(image.size(), QSize(128, 64));
    QCOMPARE(image.text(QStringLiteral("Thumb::URI")).toUtf8(), subject->uri);
    QCOMPARE(image.text(QStringLiteral("Thumb::MTime")).toLongLong(), subject->mtime);
    QCOMPARE(image.text(QStringLiteral("Thumb::Size")).toLongLong(), subject->size);
    // The file must be 0600, and both the root and the normal folder must be 0700.
    QCOMPARE(modeOf(written), 0600);
    QCOMPARE(modeOf(m_root), 0700);
    QCOMPARE(modeOf(m_root + QStringLiteral("/normal")), 0700);
    // Only the thumbnail is left: no temporary file beside it.
    QCOMPARE(QDir(m_root + QStringLiteral("/normal")).entryList(QDir::Files | QDir::Hidden),
             QStringList{ThumbnailFileName(subject->uri)});
    // And it is what the next look finds.
    QVERIFY(ReadCachedThumbnail(m_root, *subject));

    // A newer picture of the file replaces the old one in place.
    QVERIFY(WriteCachedThumbnail(m_root, *subject, picture(50, 100, Qt::darkYellow)));
    // A 50 by 100 picture already fits within 128, so it is stored at its own size rather than
    // enlarged.
    QCOMPARE(QImage(written).size(), QSize(50, 100));
}

void PlatformThumbnailsTest::writeRefusedInsideTheCacheAndWhereItCannot()
{
    // A file of the cache itself gets no thumbnail of its own.
    const QString inside = m_root + QStringLiteral("/normal/0123.png");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/normal")));
    QVERIFY(picture(32, 32, Qt::red).save(inside, "PNG"));
    const auto cached = SubjectOf(inside);
    QVERIFY(cached);
    QVERIFY(InsideThumbnailCache(m_root, cached->canonicalPath));
    QVERIFY(!WriteCachedThumbnail(m_root, *cached, picture(32, 32, Qt::red)));
    // Three entries mean the refused write left nothing behind.
    QCOMPARE(QDir(m_root + QStringLiteral("/normal")).count(), 3u); // ".", "..", the file

    const QString path = m_dir->filePath(QStringLiteral("photo.jpg"));
    QVERIFY(picture(32, 32, Qt::red).save(path, "JPG"));
    const auto subject = SubjectOf(path);
    QVERIFY(subject);
    QVERIFY(!InsideThumbnailCache(m_root, subject->canonicalPath));
    // A cache folder that is a file: the write fails, quietly.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The root lies below a plain file, so its folders cannot be made. The call returns false
    // instead of raising.
    QVERIFY(!WriteCachedThumbnail(blocked + QStringLiteral("/thumbnails"), *subject,
                                  picture(32, 32, Qt::red)));
}

void PlatformThumbnailsTest::decodesScaledAndUpright_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation"); // EXIF, 0 for none written
    QTest::addColumn<int>("side");
    QTest::addColumn<QSize>("expected");
    // A small picture embedded in the EXIF block, stored unturned as the
    // photo is; none when invalid.
    QTest::addColumn<QSize>("embedded");
    // Where the stored picture's top left corner is seen: 0 top left, 1 top
    // right, 2 bottom right, 3 bottom left.
    QTest::addColumn<int>("corner");
    // 3000 by 2000 fitted to 128 gives 128 by 2000*128/3000, which is 85.33, taken as 85.
    QTest::newRow("large landscape photo")
        << QSize(3000, 2000) << 0 << 128 << QSize(128, 85) << QSize() << 0;
    QTest::newRow("small picture not enlarged")
        << QSize(60, 40) << 0 << 128 << QSize(60, 40) << QSize() << 0;
    // Orientation 6 stands the 1200 by 400 picture up as 400 by 1200. Fitting that to 96 gives 32
    // by 96, and the red top left corner ends up at the top right.
    QTest::newRow("turned a quarter by its orientation")
        << QSize(1200, 400) << 6 << 96 << QSize(32, 96) << QSize() << 1;
    QTest::newRow("embedded picture")
        << QSize(1600, 800) << 0 << 128 << QSize(128, 64) << QSize(160, 80) << 0;
    // Every orientation: mirrored, half turned, turned either way, or both.
    const int corners[] = {0, 0, 1, 2, 3, 0, 1, 2, 3};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Orientations 5 to 8 swap width and height, so 400 by 200 becomes 64 by 128 instead of
        // 128 by 64.
        const bool across = orientation >= 5;
        QTest::addRow("embedded picture, orientation %d", orientation)
            << QSize(400, 200) << orientation << 128 << (across ? QSize(64, 128) : QSize(128, 64))
            << QSize(160, 80) << corners[orientation];
    }
}

void PlatformThumbnailsTest::decodesScaledAndUpright()
{
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(int, side);
    QFETCH(QSize, expected);
    QFETCH(QSize, embedded);
    QFETCH(int, corner);
    const QString path = m_dir->filePath(QStringLiteral("photo.jpg"));
    // Left half red, right half blue: which way it was turned shows.
    QImage image(stored, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    QVERIFY(image.save(path, "JPG", 90));
    QStringList assignments;
    // The '#' asks exiftool to write the number as given rather than parse a name for it.
    if (orientation)
        assignments << QStringLiteral("-Orientation#=%1").arg(orientation);
    if (embedded.isValid()) {
        // Green, with a magenta top left quarter: its way shows, and that it
        // is not the photo.
        QImage small(embedded, QImage::Format_RGB32);
        small.fill(Qt::green);
        for (int y = 0; y < embedded.height() / 2; ++y)
            for (int x = 0; x < embedded.width() / 2; ++x)
                small.setPixelColor(x, y, Qt::magenta);
        const QString smallPath = m_dir->filePath(QStringLiteral("small.jpg"));
        QVERIFY(small.save(smallPath, "JPG", 95));
        // '<=' makes exiftool take the embedded picture's bytes from the file.
        assignments << QStringLiteral("-ThumbnailImage<=") + smallPath;
    }
    // exiftool is needed only when something is to be written, so plain rows run without it.
    if (!assignments.isEmpty()) {
        const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (exiftool.isEmpty())
            QSKIP("ExifTool is not installed");
        // execute returns the exit code, and 0 means exiftool succeeded.
        QCOMPARE(QProcess::execute(exiftool, QStringList{QStringLiteral("-q"),
                                                         QStringLiteral("-overwrite_original")} +
                                                 assignments + QStringList{path}),
                 0);
    }
    // Inside the corner `at` (0 top left, clockwise) of `picture`.
    auto cornerColour = [](const QImage &picture, int at) {
        // Four pixels in from the left or top, and width minus five from the right or bottom: each
        // point is the fifth pixel from its edges, clear of blurring.
        const int x = at == 1 || at == 2 ? picture.width() - 5 : 4;
        const int y = at >= 2 ? picture.height() - 5 : 4;
        return picture.pixelColor(x, y);
    };

    const QImage thumb = DecodeThumbnail(path, side);
    QCOMPARE(thumb.size(), expected);
    if (orientation == 6) {
        // Turned clockwise: the left (red) half is now on top.
        QVERIFY(near(thumb.pixelColor(thumb.width() / 2, 4), Qt::red));
        QVERIFY(near(thumb.pixelColor(thumb.width() / 2, thumb.height() - 5), Qt::blue));
    } else if (orientation <= 1) {
        QVERIFY(near(thumb.pixelColor(4, thumb.height() / 2), Qt::red));
    }
    QVERIFY(near(cornerColour(thumb, corner), Qt::red));
    // The opposite corner must be blue. For corner 1 (top right) that is corner 3 (bottom left).
    QVERIFY(near(cornerColour(thumb, (corner + 2) % 4), Qt::blue));

    // The embedded picture, turned the same way as the photo.
    const QImage small = DecodeEmbeddedThumbnail(path);
    if (!embedded.isValid()) {
        QVERIFY(small.isNull());
        return;
    }
    // For 5 to 8 the 160 by 80 picture must come back as 80 by 160.
    QCOMPARE(small.size(), orientation >= 5 ? embedded.transposed() : embedded);
    for (int at = 0; at < 4; ++at)
        QVERIFY2(near(cornerColour(small, at), at == corner ? Qt::magenta : Qt::green),
                 qPrintable(
                     QStringLiteral("corner %1: %2").arg(at).arg(cornerColour(small, at).name())));
}

void PlatformThumbnailsTest::embeddedPictureTakesThePhotosShape_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("embedded");
    QTest::addColumn<QRect>("content"); // what is not a black band, in the embedded picture
    QTest::addColumn<QSize>("expected");
    // 160 wide at 3:2 needs 106.67 rows, taken as 107. Rows 7 to 113 are green, with 7 black rows
    // above and 6 below, and the cropped result is 160 by 107.
    QTest::newRow("3:2 photo, 4:3 picture with bands above and below")
        << QSize(1500, 1000) << QSize(160, 120) << QRect(0, 7, 160, 107) << QSize(160, 107);
    QTest::newRow("upright 2:3 photo, bands left and right")
        << QSize(1000, 1500) << QSize(120, 160) << QRect(7, 0, 107, 160) << QSize(107, 160);
    QTest::newRow("4:3 photo, picture of its shape: whole")
        << QSize(1600, 1200) << QSize(160, 120) << QRect(0, 0, 160, 120) << QSize(160, 120);
}

void PlatformThumbnailsTest::embeddedPictureTakesThePhotosShape()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, embedded);
    QFETCH(QRect, content);
    QFETCH(QSize, expected);
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    const QString path = m_dir->filePath(QStringLiteral("banded.jpg"));
    QVERIFY(picture(photo.width(), photo.height(), Qt::blue).save(path, "JPG", 90));
    QImage small(embedded, QImage::Format_RGB32);
    small.fill(Qt::black);
    for (int y = content.top(); y <= content.bottom(); ++y)
        for (int x = content.left(); x <= content.right(); ++x)
            small.setPixelColor(x, y, Qt::green);
    const QString smallPath = m_dir->filePath(QStringLiteral("banded-small.jpg"));
    QVERIFY(small.save(smallPath, "JPG", 95));
    QCOMPARE(
        QProcess::execute(exiftool, {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                     QStringLiteral("-ThumbnailImage<=") + smallPath, path}),
        0);

    // The result must drop the black bands and keep only the part shaped like the photo.
    const QImage shown = DecodeEmbeddedThumbnail(path);
    QCOMPARE(shown.size(), expected);
    // No band left along any edge: two pixels in (the edge itself is blurred
    // into its neighbour by JPEG), green, where a band was six pixels of black.
    const QPoint inside[] = {{shown.width() / 2, 2},
                             {shown.width() / 2, shown.height() - 3},
                             {2, shown.height() / 2},
                             {shown.width() - 3, shown.height() / 2}};
    for (const QPoint &at : inside)
        QVERIFY2(shown.pixelColor(at).green() > 160,
                 qPrintable(QStringLiteral("at %1,%2: %3")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(shown.pixelColor(at).name())));
}

void PlatformThumbnailsTest::undecodableGivesNoPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QImage image = picture(400, 300, Qt::green);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(image.save(&buffer, "JPG"));
    // The cut keeps every byte before the first FF DA pair: the headers are intact, but none of
    // the data after them remains.
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    // The marker must exist and not sit at the very start, so the cut file is not empty.
    QVERIFY(scan > 0);
    QTest::newRow("text file") << QByteArray("Nothing but words here.\n");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("JPEG cut before its picture data") << jpeg.left(scan);
    QTest::newRow("JPEG start, then noise")
        << QByteArray("\xff\xd8\xff\xe0") + QByteArray(500, 'x');
}

void PlatformThumbnailsTest::undecodableGivesNoPicture()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir->filePath(QStringLiteral("broken.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the count written with the row's size confirms the whole content reached the file,
    // including the zero-length row.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Every row, whatever its damage, must yield a null image rather than a partial one.
    QVERIFY(DecodeThumbnail(path, 128).isNull());
}

QTEST_MAIN(PlatformThumbnailsTest)
#include "tst_platform_thumbnails.moc"

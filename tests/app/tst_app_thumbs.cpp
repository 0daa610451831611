// The pictures of the listed files: where each comes from, the preview's
// pictured lines, and the card over an entry of the file list.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "app/FileHoverCard.h"
#include "app/Form1.h"
#include "app/Form2.h"
#include "app/PreviewThumbnails.h"
#include "app/ThumbnailService.h"
#include "filelist/FileListView.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/ThumbnailFiles.h"
#include "support/FakeTagReader.h"

using namespace velmora;
using velmora::test::FakeTagReader;
using velmora::test::Listing;

namespace
{

// True when red, green and blue each differ by at most 31. That leaves room for JPEG loss and
// scaling. Alpha is not compared.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 32 && std::abs(a.green() - b.green()) < 32 &&
           std::abs(a.blue() - b.blue()) < 32;
}

// Takes the middle pixel, e.g. (24, 18) of a 48 by 36 picture, which stays inside the solid colour
// whatever scaling blurs at the edges.
QColor centre(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Encodes a solid-colour picture as JPEG at quality 90 in memory, so each case sets the exact size
// and colour its source should show.
QByteArray jpegBytes(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// False when the file cannot be opened or fewer bytes were written than given, so callers can
// QVERIFY the result.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file laid out as camera raw files are: a TIFF whose first directory holds
// a small uncompressed picture (`main`) and whose second holds a JPEG (`embedded`)
// by offset and length. Qt reads neither as a picture by itself.
QByteArray rawLike(const QColor &main, const QByteArray &embedded)
{
    // Eight by eight pixels of three 8-bit channels, 192 bytes, laid after both directories.
    constexpr int w = 8, h = 8;
    QByteArray pixels;
    for (int i = 0; i < w * h; ++i) {
        pixels += char(main.red());
        pixels += char(main.green());
        pixels += char(main.blue());
    }
    struct Entry {
        quint16 tag, type;
        quint32 value;
    };
    // Builds one directory: a 16-bit entry count, 12 bytes per entry whose count field is always
    // 1, then the 32-bit offset of the next directory, where 0 ends the chain.
    auto directory = [](const std::vector<Entry> &entries, quint32 next) {
        QByteArray out(2, '\0');
        qToLittleEndian<quint16>(quint16(entries.size()), out.data());
        for (const Entry &e : entries) {
            char item[12] = {};
            qToLittleEndian<quint16>(e.tag, item);
            qToLittleEndian<quint16>(e.type, item + 2);
            qToLittleEndian<quint32>(1, item + 4);
            // Type 3 entries carry a 16-bit value in the first half of the value field; other
            // types fill all four bytes.
            if (e.type == 3)
                qToLittleEndian<quint16>(quint16(e.value), item + 8);
            else
                qToLittleEndian<quint32>(e.value, item + 8);
            out += QByteArray(item, 12);
        }
        char tail[4];
        qToLittleEndian<quint32>(next, tail);
        return out + QByteArray(tail, 4);
    };
    // Offsets count from the file's start, which is also the TIFF header's: the first directory
    // sits at 8 with 10 entries (2 + 120 + 4 = 126 bytes), so the second begins at 134 and takes 2
    // + 36 + 4 = 42 bytes, the pixels begin at 176 and the JPEG at 176 + 192 = 368.
    const quint32 first = 8, firstSize = 2 + 12 * 10 + 4;
    const quint32 second = first + firstSize, secondSize = 2 + 12 * 3 + 4;
    const quint32 pixelsAt = second + secondSize;
    const quint32 jpegAt = pixelsAt + quint32(pixels.size());
    // Byte order mark for little-endian, the number 42, and the first directory's offset 8.
    QByteArray file("II*\0\x08\0\0\0", 8);
    // States the 8 by 8 size and the offset and length of the pixel block, then links to the
    // second directory.
    file += directory({{256, 3, w},
                       {257, 3, h},
                       {258, 3, 8},
                       {259, 3, 1},
                       {262, 3, 2},
                       {273, 4, pixelsAt},
                       {277, 3, 3},
                       {278, 3, h},
                       {279, 4, quint32(pixels.size())},
                       {284, 3, 1}},
                      second);
    // Points only at the JPEG, by offset and length, and ends the chain with 0.
    file += directory({{259, 3, 6}, {513, 4, jpegAt}, {514, 4, quint32(embedded.size())}}, 0);
    // Pixels, then the JPEG, in the order the offsets above assume.
    return file + pixels + embedded;
}

std::vector<ExifToolLaunch> exifToolOnPath()
{
    // Empty when no exiftool is on PATH, which makes the ExifTool rows skip.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (found.isEmpty())
        return {};
    return {ExifToolLaunch{ExifToolLaunch::Kind::InPlace, found, {}}};
}

ThumbnailOptions optionsIn(const QString &root)
{
    ThumbnailOptions options;
    // Thumbnails go under the test's temporary folder only.
    options.cacheRoot = root;
    // Two workers; serviceGoesWhilePicturesAreMade checks this count.
    options.threads = 2;
    // The service takes its ExifTool launches from here, so it finds the same program the tests
    // use.
    options.exifToolWays = exifToolOnPath;
    return options;
}

// Waits until `service` has made the thumbnail, asking for it once.
Thumbnail awaitThumbnail(ThumbnailService &service, const QString &path, int side)
{
    // The first call queues the work. A signal sent before the spy exists is missed, but the state
    // is read again each turn, so that costs at most one 100 ms wait.
    Thumbnail made = service.thumbnail(path, side);
    QSignalSpy ready(&service, &ThumbnailService::thumbnailReady);
    // Gives up after 100 turns of at most 100 ms, about ten seconds, and returns whatever state it
    // has then.
    for (int i = 0; i < 100 && made.state == ThumbnailState::Pending; ++i) {
        ready.wait(100);
        made = service.thumbnail(path, side);
    }
    return made;
}

void putCached(const QString &root, const ThumbnailSubject &subject, qint64 mtime,
               const QColor &color)
{
    // The test looks for made thumbnails in "normal", each named by ThumbnailFileName of the
    // file's URI.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/normal")));
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(color);
    // URI and MTime are kept as text entries of the image. A stored MTime that differs from the
    // file's makes the entry stale.
    image.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(subject.uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    QVERIFY(image.save(root + QStringLiteral("/normal/") + ThumbnailFileName(subject.uri)));
}

// Chooses how pictureComesFromTheRightSource builds the file under test.
enum class Source {
    CachedPicture,
    StaleCachedPicture,
    Photo,
    EmbeddedPicture,
    RawPreview,
    Text,
    CorruptJpeg
};

// Writes `embedded` into the photo at `path` as its EXIF block's small picture,
// with the orientation (none when 0); false when ExifTool is not there or fails.
bool embedPicture(const QString &path, const QByteArray &embedded, int orientation)
{
    // Only the first launch is used.
    const std::vector<ExifToolLaunch> ways = exifToolOnPath();
    // The small picture goes to a side file because ExifTool reads the tag's new value from the
    // file named after "<=".
    const QString small = path + QStringLiteral(".small");
    if (ways.empty() || !writeFile(small, embedded))
        return false;
    // -q quiets the output, and -overwrite_original writes into the photo without keeping a backup
    // copy.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                          QStringLiteral("-ThumbnailImage<=") + small};
    // The "#" makes ExifTool take the number as is, e.g. 6, rather than a printed name.
    if (orientation)
        arguments << QStringLiteral("-Orientation#=%1").arg(orientation);
    // Exit status 0 counts as written; the side file is removed either way.
    const bool written = QProcess::execute(ways.front().program, arguments << path) == 0;
    QFile::remove(small);
    return written;
}

} // namespace

// Lets Source serve as a QTest data column read by QFETCH.
Q_DECLARE_METATYPE(Source)

class AppThumbsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void pictureComesFromTheRightSource_data();
    void pictureComesFromTheRightSource();
    void previewLinesGetPicturesOnlyOnScreen();
    void shownLinesAreToldOfTheirPicture();
    void serviceGoesWhilePicturesAreMade();
    void hoverCardShowsPictureValuesAndNewName();

private:
    // init remakes it before each test, deleting the previous folder with its files and
    // thumbnails, so no test sees another's cache.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void AppThumbsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Once XDG_CACHE_HOME is set below, this equals $XDG_CACHE_HOME/thumbnails, the freedesktop
    // default location.
    m_root = m_dir->filePath(QStringLiteral("cache/thumbnails"));
    // Never the user's own cache, whatever a window makes by default.
    qputenv("XDG_CACHE_HOME", m_dir->filePath(QStringLiteral("cache")).toUtf8());
}

void AppThumbsTest::pictureComesFromTheRightSource_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("picture");
    // The colour the thumbnail's middle must be near; invalid in rows without a picture.
    QTest::addColumn<QColor>("colour");
    // The camera's own small picture, its orientation, and whether the
    // thumbnail made lands in the shared cache and stands upright.
    QTest::addColumn<QByteArray>("embedded");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<bool>("tall");
    // Only the pre-made cache entry has this colour, so seeing it proves the cache was used and
    // not the blue photo.
    const QColor marker(0x12, 0xc4, 0x5e);
    const QByteArray none;
    // 160 by 120, above both the 48 asked and the 128 the cache stores.
    const QByteArray small = jpegBytes(160, 120, Qt::yellow);
    QTest::newRow("valid cached thumbnail is used")
        << Source::CachedPicture << "photo.jpg" << true << marker << none << 0 << true << false;
    // The file's blue shows, so the entry with the old MTime was not used.
    QTest::newRow("stale cached thumbnail is made anew")
        << Source::StaleCachedPicture << "photo.jpg" << true << QColor(Qt::blue) << none << 0
        << true << false;
    QTest::newRow("photo decoded")
        << Source::Photo << "photo.jpg" << true << QColor(Qt::blue) << none << 0 << true << false;
    // Yellow against the photo's blue tells which source was taken.
    QTest::newRow("JPEG's embedded picture") << Source::EmbeddedPicture << "photo.jpg" << true
                                             << QColor(Qt::yellow) << small << 0 << true << false;
    // Orientation 6 turns the 160 by 120 picture a quarter turn, so the thumbnail is taller than
    // wide.
    QTest::newRow("JPEG's embedded picture, turned by the photo's orientation")
        << Source::EmbeddedPicture << "photo.jpg" << true << QColor(Qt::yellow) << small << 6
        << true << true;
    // 40 by 30 is under the 48 asked, so the full photo is decoded instead.
    QTest::newRow("embedded picture smaller than asked: photo decoded")
        << Source::EmbeddedPicture << "photo.jpg" << true << QColor(Qt::blue)
        << jpegBytes(40, 30, Qt::yellow) << 0 << true << false;
    // 64 by 48 reaches the 48 asked but not the 128 side the cache stores, so it is shown without
    // a cache entry.
    QTest::newRow("embedded picture under the cache's size: shown, not cached")
        << Source::EmbeddedPicture << "photo.jpg" << true << QColor(Qt::yellow)
        << jpegBytes(64, 48, Qt::yellow) << 0 << false << false;
    QTest::newRow("embedded picture that does not decode: photo decoded")
        << Source::EmbeddedPicture << "photo.jpg" << true << QColor(Qt::blue)
        << QByteArray("\xff\xd8\xff\xe0 not a picture") << 0 << true << false;
    // The raw file's main picture is blue and its embedded JPEG red, so red shows the embedded
    // preview wins.
    QTest::newRow("raw file's embedded preview") << Source::RawPreview << "camera.NEF" << true
                                                 << QColor(Qt::red) << none << 0 << true << false;
    QTest::newRow("text file: its type's icon")
        << Source::Text << "notes.txt" << false << QColor() << none << 0 << false << false;
    QTest::newRow("corrupt JPEG: its type's icon")
        << Source::CorruptJpeg << "broken.jpg" << false << QColor() << none << 0 << false << false;
}

void AppThumbsTest::pictureComesFromTheRightSource()
{
    QFETCH(Source, source);
    QFETCH(QString, name);
    QFETCH(bool, picture);
    QFETCH(QColor, colour);
    QFETCH(QByteArray, embedded);
    QFETCH(int, orientation);
    QFETCH(bool, cached);
    QFETCH(bool, tall);
    const QString path = m_dir->filePath(name);
    switch (source) {
    case Source::CachedPicture:
    case Source::StaleCachedPicture:
    case Source::Photo:
        // 1600 by 1200 blue, far above the cache's 128 side.
        QVERIFY(writeFile(path, jpegBytes(1600, 1200, Qt::blue)));
        break;
    case Source::EmbeddedPicture:
        if (exifToolOnPath().empty())
            QSKIP("ExifTool is not installed");
        QVERIFY(writeFile(path, jpegBytes(1600, 1200, Qt::blue)));
        QVERIFY(embedPicture(path, embedded, orientation));
        break;
    case Source::RawPreview:
        if (exifToolOnPath().empty())
            QSKIP("ExifTool is not installed");
        QVERIFY(writeFile(path, rawLike(Qt::blue, jpegBytes(160, 120, Qt::red))));
        break;
    case Source::Text:
        QVERIFY(writeFile(path, "plain words\n"));
        break;
    case Source::CorruptJpeg:
        // Only the first 120 bytes of a valid JPEG, so the file starts like one but does not
        // decode.
        QVERIFY(writeFile(path, jpegBytes(300, 200, Qt::blue).left(120)));
        break;
    }
    // Gives the file's URI and mtime, which name the cache file and decide whether an entry is
    // fresh.
    const auto subject = SubjectOf(path);
    QVERIFY(subject);
    const QString cacheFile = m_root + QStringLiteral("/normal/") + ThumbnailFileName(subject->uri);
    // Same mtime as the file, so the entry is valid.
    if (source == Source::CachedPicture)
        putCached(m_root, *subject, subject->mtime, QColor(0x12, 0xc4, 0x5e));
    // An hour older than the file, so the entry no longer matches it.
    if (source == Source::StaleCachedPicture)
        putCached(m_root, *subject, subject->mtime - 3600, QColor(0x12, 0xc4, 0x5e));

    ThumbnailService service(optionsIn(m_root));
    // The longer side comes out at 48, e.g. 1600 by 1200 becomes 48 by 36.
    const Thumbnail made = awaitThumbnail(service, path, 48);
    QCOMPARE(made.state, picture ? ThumbnailState::Picture : ThumbnailState::NoPicture);
    if (picture) {
        QCOMPARE(std::max(made.picture.width(), made.picture.height()), 48);
        QCOMPARE(made.picture.height() > made.picture.width(), tall);
        // On failure, prints the colour found.
        QVERIFY2(near(centre(made.picture), colour), qPrintable(centre(made.picture).name()));
    }
    if (cached) {
        // The cache holds a valid thumbnail of the file now, whatever it held
        // before, of the cache's size and the same picture.
        const QImage cachedImage(cacheFile);
        // Whatever was there before, the stored MTime now matches the file.
        QCOMPARE(cachedImage.text(QStringLiteral("Thumb::MTime")).toLongLong(), subject->mtime);
        // The pre-made entry is 100 by 80, so only its MTime is checked; entries the service
        // writes have a longer side of 128.
        if (source != Source::CachedPicture) {
            QCOMPARE(std::max(cachedImage.width(), cachedImage.height()), 128);
            QCOMPARE(cachedImage.height() > cachedImage.width(), tall);
            QVERIFY(near(cachedImage.pixelColor(cachedImage.width() / 2, cachedImage.height() / 2),
                         colour));
        }
    } else {
        // Rows that do not cache must leave no file at all.
        QVERIFY(!QFile::exists(cacheFile));
    }
    if (!picture) {
        // With no picture, the decoration is the very type icon, compared by cache key.
        QCOMPARE(service.decoration(path, 48).cacheKey(), service.typeIcon(path).cacheKey());
        QVERIFY(!service.typeIcon(path).isNull());
    }
}

void AppThumbsTest::previewLinesGetPicturesOnlyOnScreen()
{
    // Far more lines than fit on screen, so shown lines can be told from the rest.
    constexpr int kLines = 120;
    std::vector<PreviewLine> lines;
    QList<QColor> colours;
    for (int i = 0; i < kLines; ++i) {
        const QString path = m_dir->filePath(QStringLiteral("p%1.jpg").arg(i, 3, 10, QChar(u'0')));
        // Hues 0, 3, 6 up to 357, so each line's picture can be matched to its own file.
        colours << QColor::fromHsv(i * 3 % 360, 255, 220);
        QVERIFY(writeFile(path, jpegBytes(64, 48, colours.back())));
        PreviewLine line;
        line.text = path + QStringLiteral(" will be renamed to /out/x.jpg");
        line.source = path;
        lines.push_back(line);
    }
    fake::FakePlatform fakes;
    ThumbnailService service(optionsIn(m_root));
    Form2 form(fakes.messageBox, QIcon());
    // Asks the service for 32-pixel pictures. The view the test scrolls later is the one given to
    // watch.
    auto *pictures = new PreviewThumbnails(service, 32);
    form.decorateLines(pictures);
    pictures->watch(form.ListView1());
    form.results().setLines(std::move(lines));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeView *view = form.ListView1();
    const QAbstractItemModel *model = view->model();

    // The icon the model gives for the row's first column, drawn at 32 pixels.
    auto pictureOf = [&](int row) {
        return qvariant_cast<QIcon>(model->index(row, 0).data(Qt::DecorationRole)).pixmap(32);
    };
    QTRY_VERIFY_WITH_TIMEOUT(near(centre(pictureOf(0)), colours[0]), 10000);
    // The marks and texts still come through.
    QVERIFY(model->index(0, 0).data().toString().endsWith(QStringLiteral("/out/x.jpg")));

    // Only lines on screen were made.
    QTRY_VERIFY(service.waitingCount() == 0 && service.runningCount() == 0);
    // Counts thumbnails written to the cache, one per decoded file; read only once all work has
    // finished.
    const auto made = [&] {
        return QDir(m_root + QStringLiteral("/normal")).entryList(QDir::Files).size();
    };
    // Between 1 and 29 files: some lines were made, but far from all 120.
    QVERIFY2(made() > 0 && made() < 30, qPrintable(QString::number(made())));

    // Scrolled to the end, the last lines get theirs.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(near(centre(pictureOf(kLines - 1)), colours[kLines - 1]), 10000);
    QTRY_VERIFY(service.waitingCount() == 0 && service.runningCount() == 0);
    // Fewer than 60 shows that the lines the scroll passed over were still not made.
    QVERIFY2(made() < 60, qPrintable(QString::number(made())));
}

// A picture made after its lines were shown is announced to the view for each
// shown line of the file, so the view paints it there.
void AppThumbsTest::shownLinesAreToldOfTheirPicture()
{
    // 2400 by 1800, so decoding takes long enough that the picture arrives after the lines are
    // shown.
    const QString twice = m_dir->filePath(QStringLiteral("twice.jpg"));
    QVERIFY(writeFile(twice, jpegBytes(2400, 1800, Qt::blue)));
    std::vector<PreviewLine> lines;
    // The same file on two lines; its one picture must reach both rows.
    for (const QString &source : {twice, twice}) {
        PreviewLine line;
        line.text = source + QStringLiteral(" will be renamed to /out/x.jpg");
        line.source = source;
        lines.push_back(line);
    }
    fake::FakePlatform fakes;
    ThumbnailService service(optionsIn(m_root));
    Form2 form(fakes.messageBox, QIcon());
    auto *pictures = new PreviewThumbnails(service, 32);
    form.decorateLines(pictures);
    pictures->watch(form.ListView1());
    form.results().setLines(std::move(lines));
    // Rows announced by a dataChanged that includes DecorationRole.
    QSet<int> told;
    // Connected before show, so no announcement is missed.
    connect(form.ListView1()->model(), &QAbstractItemModel::dataChanged, &form,
            [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                if (roles.contains(Qt::DecorationRole))
                    for (int row = from.row(); row <= to.row(); ++row)
                        told.insert(row);
            });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Exactly rows 0 and 1; on failure, the message lists the rows seen so far.
    QTRY_VERIFY2_WITH_TIMEOUT(told == (QSet<int>{0, 1}), qPrintable([&] {
                                  QStringList rows;
                                  for (int row : std::as_const(told))
                                      rows << QString::number(row);
                                  return QStringLiteral("rows told: ") + rows.join(u' ');
                              }()),
                              10000);
}

void AppThumbsTest::serviceGoesWhilePicturesAreMade()
{
    QStringList paths;
    // Twelve requests against two workers, so ten must wait.
    for (int i = 0; i < 12; ++i) {
        paths << m_dir->filePath(QStringLiteral("big%1.jpg").arg(i));
        QVERIFY(writeFile(paths.back(), jpegBytes(2400, 1800, QColor::fromHsv(i * 30, 200, 200))));
    }
    // The connection's context object; it outlives the service.
    QObject watcher;
    int delivered = 0;
    {
        ThumbnailService service(optionsIn(m_root));
        connect(&service, &ThumbnailService::thumbnailReady, &watcher, [&] { ++delivered; });
        for (const QString &path : paths)
            service.thumbnail(path, 48);
        // Both workers are busy and the other ten requests are queued.
        QCOMPARE(service.runningCount(), 2);
    }
    // What the workers finish after it went reaches no one.
    QTest::qWait(300);
    // After 300 ms of event processing, still nothing has been delivered.
    QCOMPARE(delivered, 0);
}

void AppThumbsTest::hoverCardShowsPictureValuesAndNewName()
{
    const QString read = m_dir->filePath(QStringLiteral("read.jpg"));
    const QString unread = m_dir->filePath(QStringLiteral("unread.jpg"));
    // Red and green, so the card's picture can be matched to its file.
    QVERIFY(writeFile(read, jpegBytes(800, 600, Qt::red)));
    QVERIFY(writeFile(unread, jpegBytes(800, 600, Qt::green)));
    fake::FakePlatform fakes;
    FakeTagReader reader;
    // The model name holds angle brackets, which the card must escape as HTML.
    reader.tagDumps.insert(read, Listing({{"Camera Model Name", "Cam <X>"},
                                          {"Date/Time Original", "2021:08:01 10:00:00"}}));
    reader.tagDumps.insert(unread, Listing({{"Camera Model Name", "Other"}}));
    MainContext context(fakes.platform, reader);
    Form1 form(context);
    form.useThumbnails(optionsIn(m_root));
    context.fileList.append(QStringList{read, unread});
    // The card lists the values in this order, date first.
    context.selectedTags.setNames(
        {QStringLiteral("Date/Time Original"), QStringLiteral("Camera Model Name")});
    reader.request(read); // read before, as extraction would
    // Reads counted from here on; hovering must add none.
    const auto readsBefore = reader.reads.size();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    FileListView *list = form.ListView1();
    QWidget *viewport = list->viewport();
    // Sends the tooltip event a real hover would, at viewport coordinates with the matching global
    // position.
    auto hover = [&](const QPoint &at) {
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
    };
    FileHoverCard *card = form.hoverCard();
    QVERIFY(card);

    hover(list->visualRect(context.fileList.index(0)).center());
    QVERIFY(card->isVisible());
    QCOMPARE(card->path(), read);
    QVERIFY(!card->showsThumbnail()); // the placeholder first
    const QString text = card->text();
    // "<X>" appears escaped, so the value is shown as text.
    QVERIFY2(text.contains(QStringLiteral("Cam &lt;X&gt;")), qPrintable(text));
    QVERIFY(text.indexOf(QStringLiteral("Date/Time Original")) <
            text.indexOf(QStringLiteral("Camera Model Name")));
    // The date's colons become dashes ("2021:08:01 10:00:00" gives "2021-08-01 10-00-00"),
    // followed by the model and the file's extension.
    QVERIFY2(
        text.contains(QStringLiteral("New name: <b>2021-08-01 10-00-00 Cam &lt;X&gt;.jpg</b>")),
        qPrintable(text));
    // The picture replaces the placeholder while the card is up.
    QTRY_VERIFY_WITH_TIMEOUT(card->showsThumbnail(), 10000);
    // The card's picture belongs to the red file.
    QVERIFY(near(centre(card->picture()->pixmap()), Qt::red));

    hover(list->visualRect(context.fileList.index(1)).center());
    QCOMPARE(card->path(), unread);
    // The unread file gets this notice instead of values.
    QVERIFY2(
        card->text().contains(QStringLiteral("Tags not read yet: 2. Start Extracting EXIF Tags")),
        qPrintable(card->text()));
    QVERIFY(!card->text().contains(QStringLiteral("New name")));
    // Hovering asks no reader for anything.
    QCOMPARE(reader.reads.size(), readsBefore);

    // A value holding "/" with the replacement option on: the name the preview gives.
    const QString slash = m_dir->filePath(QStringLiteral("slash.jpg"));
    QVERIFY(writeFile(slash, jpegBytes(80, 60, Qt::blue)));
    // "A/S" holds a slash that would otherwise split the name into folders.
    reader.tagDumps.insert(slash, Listing({{"Camera Model Name", "Phase One A/S"},
                                           {"Date/Time Original", "2021:08:02 10:00:00"}}));
    reader.request(slash);
    context.fileList.append(QStringList{slash});
    // With this option the slash becomes "_", giving "A_S".
    fakes.settings.values.insert(QStringLiteral("ReplaceUnsafe"), QStringLiteral("_"));
    hover(list->visualRect(context.fileList.index(2)).center());
    QCOMPARE(card->path(), slash);
    QVERIFY2(card->text().contains(
                 QStringLiteral("New name: <b>2021-08-02 10-00-00 Phase One A_S.jpg</b>")),
             qPrintable(card->text()));
    // Sorted into subfolders: the path in the output folder the copy gets.
    fakes.settings.values.insert(QStringLiteral("Folders"),
                                 QStringLiteral("{Camera Model Name}/{Date/Time Original:%Y}"));
    // Hovering the first entry before the third makes the card change entries, so the third's text
    // is built under the new Folders setting.
    hover(list->visualRect(context.fileList.index(0)).center());
    hover(list->visualRect(context.fileList.index(2)).center());
    // The template puts the model, then the year of the date (%Y gives 2021), in front of the
    // name.
    QTRY_VERIFY2(card->text().contains(QStringLiteral(
                     "New name: <b>Phase One A_S/2021/2021-08-02 10-00-00 Phase One A_S.jpg</b>")),
                 qPrintable(card->text()));

    // Below the entries: the list's own tooltip, no card.
    hover(QPoint(10, viewport->height() - 5));
    // The point is 10 pixels in and 5 above the viewport's bottom, under the three entries.
    QVERIFY(!card->isVisible());
    QTRY_COMPARE(QToolTip::text(), list->toolTip());
}

// Runs the slots. The moc include below is needed because the Q_OBJECT class lives in this file.
QTEST_MAIN(AppThumbsTest)
#include "tst_app_thumbs.moc"

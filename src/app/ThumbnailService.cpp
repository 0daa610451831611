#include "app/ThumbnailService.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QProcess>
#include <QStyle>

#include <sys/resource.h>
#include <unistd.h>

#include "base/VelmoraError.h"
#include "platform/qt/ThumbnailFiles.h"
#include "tags/ExifToolArguments.h"

namespace velmora
{

namespace
{

// How much less the picture makers weigh than the window's thread when they
// share a core (a nice value; Linux weighs each thread on its own).
constexpr int kWorkerNice = 10;

// How long a service that goes waits for its workers.
constexpr int kWorkerWaitMs = 3000;

// An embedded preview larger than this is not taken.
constexpr qsizetype kMaxPreviewBytes = 64 * 1024 * 1024;

// One ExifTool run that prints one binary tag of the file; empty when the tag
// is not there or the run does not end in time.
QByteArray binaryTag(const ExifToolLaunch &exifTool, const QByteArray &fileLine, const char *tag,
                     int timeoutMs, const std::atomic_bool *stop)
{
    QProcess process;
    process.setProgram(exifTool.program);
    process.setArguments(exifTool.leadingArguments +
                         QStringList{QStringLiteral("-@"), QStringLiteral("-")});
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs))
        return {};
    process.write(QByteArrayLiteral("-b\n-") + tag + '\n' + fileLine);
    process.closeWriteChannel();
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Waits in slices, so that a stop or a child that prints too much ends it.
    while (process.state() != QProcess::NotRunning) {
        if ((stop && *stop) || clock.elapsed() > timeoutMs || out.size() > kMaxPreviewBytes) {
            process.kill();
            process.waitForFinished(1000);
            return {};
        }
        process.waitForFinished(100);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || out.size() > kMaxPreviewBytes)
        return {};
    return out;
}

} // namespace

bool IsCameraRaw(const QString &path)
{
    static const QSet<QString> raw = {
        QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("arw"), QStringLiteral("srf"), QStringLiteral("sr2"),
        QStringLiteral("dng"), QStringLiteral("orf"), QStringLiteral("rw2"), QStringLiteral("raf"),
        QStringLiteral("pef"), QStringLiteral("srw"), QStringLiteral("rwl"), QStringLiteral("3fr"),
        QStringLiteral("erf"), QStringLiteral("kdc"), QStringLiteral("mrw"), QStringLiteral("x3f"),
        QStringLiteral("iiq"), QStringLiteral("mef"), QStringLiteral("mos")};
    return raw.contains(QFileInfo(path).suffix().toLower());
}

QByteArray EmbeddedPreview(const ExifToolLaunch &exifTool, const QString &path, int timeoutMs,
                           const std::atomic_bool *stop)
{
    const std::optional<QByteArray> fileLine = ExifToolFileArgumentLine(path);
    if (!fileLine)
        return {};
    for (const char *tag : {"PreviewImage", "JpgFromRaw", "ThumbnailImage"}) {
        const QByteArray bytes = binaryTag(exifTool, *fileLine, tag, timeoutMs, stop);
        if (!bytes.isEmpty())
            return bytes;
        if (stop && *stop)
            break;
    }
    return {};
}

QImage MakeThumbnail(const QString &path, int side, const QString &cacheRoot, bool writeCache,
                     const std::optional<ExifToolLaunch> &exifTool, int timeoutMs,
                     const std::atomic_bool *stop)
{
    const std::optional<ThumbnailSubject> subject = SubjectOf(path);
    if (!subject)
        return {};
    if (const std::optional<QImage> cached = ReadCachedThumbnail(cacheRoot, *subject))
        return FitThumbnail(*cached, side);
    QImage made;
    const bool raw = exifTool && IsCameraRaw(path);
    if (!raw) {
        // The small picture a camera embeds in a JPEG spares decoding the photo
        // when it is as large as what is asked. Only one of the cache's full
        // size goes into the cache, which other programs read too.
        const QImage embedded = DecodeEmbeddedThumbnail(path);
        const int longest = std::max(embedded.width(), embedded.height());
        if (!embedded.isNull() && longest >= side) {
            if (writeCache && longest >= kNormalThumbnailSide)
                WriteCachedThumbnail(cacheRoot, *subject, embedded);
            return FitThumbnail(embedded, side);
        }
    }
    if (raw) {
        QByteArray preview = EmbeddedPreview(*exifTool, path, timeoutMs, stop);
        QBuffer buffer(&preview);
        if (!preview.isEmpty() && buffer.open(QIODevice::ReadOnly))
            made = DecodeThumbnail(&buffer, kNormalThumbnailSide);
    }
    if (made.isNull())
        made = DecodeThumbnail(path, kNormalThumbnailSide);
    if (made.isNull())
        return {};
    // The cache's own files get no thumbnails (WriteCachedThumbnail refuses them).
    if (writeCache)
        WriteCachedThumbnail(cacheRoot, *subject, made);
    return FitThumbnail(made, side);
}

ThumbnailService::ThumbnailService(ThumbnailOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_link->service = this;
    m_pool->setMaxThreadCount(std::max(1, m_options.threads));
    m_kept.setMaxCost(m_options.memoryBytes);
}

ThumbnailService::~ThumbnailService()
{
    // What waits is dropped, what runs is told to stop and hands nothing back
    // from now on. A worker held by a file system that stopped answering is
    // left behind with its pool, rather than the window waiting for it.
    {
        const std::lock_guard lock(m_link->mutex);
        m_link->service = nullptr;
    }
    m_link->stop = true;
    m_pool->clear();
    if (m_pool->waitForDone(kWorkerWaitMs))
        delete m_pool;
}

std::optional<ExifToolLaunch> ThumbnailService::exifTool()
{
    if (!m_exifTool) {
        std::optional<ExifToolLaunch> chosen;
        if (m_options.exifToolWays) {
            try {
                for (const ExifToolLaunch &way : m_options.exifToolWays()) {
                    if (QFileInfo(way.program).isExecutable()) {
                        chosen = way;
                        break;
                    }
                }
            } catch (const VelmoraError &) {
                // No ExifTool: raw files are left to Qt, as other files are.
            }
        }
        m_exifTool = chosen;
    }
    return *m_exifTool;
}

Thumbnail ThumbnailService::thumbnail(const QString &path, int side)
{
    const Key key{path, side};
    if (const Kept *kept = m_kept.object(key))
        return kept->picture.isNull() ? Thumbnail{ThumbnailState::NoPicture, {}}
                                      : Thumbnail{ThumbnailState::Picture, kept->picture};
    if (!m_inWork.contains(key)) {
        if (m_queued.contains(key)) {
            // Asked again: first in line again.
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), key));
        } else {
            m_queued.insert(key);
        }
        m_queue.push_front(key);
        while (int(m_queue.size()) > std::max(1, m_options.queueLimit)) {
            m_queued.remove(m_queue.back());
            m_queue.pop_back();
        }
        startMore();
    }
    return {};
}

void ThumbnailService::prefetch(const QString &path, int side)
{
    const Key key{path, side};
    if (m_kept.contains(key) || m_inWork.contains(key) || m_queued.contains(key) ||
        int(m_queue.size()) >= std::max(1, m_options.queueLimit))
        return;
    m_queued.insert(key);
    m_queue.push_back(key);
    startMore();
}

QIcon ThumbnailService::decoration(const QString &path, int side)
{
    const Thumbnail made = thumbnail(path, side);
    if (made.state == ThumbnailState::Picture)
        return m_kept.object(Key{path, side})->square;
    return typeIcon(path);
}

QIcon ThumbnailService::typeIcon(const QString &path)
{
    // By the name alone: the file's content is not read on the window's thread.
    static const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const auto found = m_typeIcons.constFind(type.name());
    if (found != m_typeIcons.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    m_typeIcons.insert(type.name(), icon);
    return icon;
}

void ThumbnailService::retainOnly(int side, const QSet<QString> &keep)
{
    std::erase_if(m_queue, [&](const Key &key) {
        if (key.side != side || keep.contains(key.path))
            return false;
        m_queued.remove(key);
        return true;
    });
}

void ThumbnailService::dropWaiting(int side)
{
    retainOnly(side, {});
}

void ThumbnailService::startMore()
{
    while (m_running < m_pool->maxThreadCount() && !m_queue.empty()) {
        const Key key = m_queue.front();
        m_queue.pop_front();
        m_queued.remove(key);
        m_inWork.insert(key);
        ++m_running;
        const std::optional<ExifToolLaunch> launch =
            IsCameraRaw(key.path) ? exifTool() : std::nullopt;
        m_pool->start([link = m_link, key, launch, root = m_options.cacheRoot,
                       write = m_options.writeCache, timeout = m_options.exifToolTimeoutMs] {
            // The window's thread goes first when both want a core: a picture
            // late by a frame is better than a window that stops answering.
            ::setpriority(PRIO_PROCESS, id_t(::gettid()), kWorkerNice);
            const QImage image =
                MakeThumbnail(key.path, key.side, root, write, launch, timeout, &link->stop);
            // Back on the window's thread, while the service is there: it
            // cannot go while the call is posted.
            const std::lock_guard lock(link->mutex);
            if (ThumbnailService *service = link->service)
                QMetaObject::invokeMethod(
                    service, [service, key, image] { service->finished(key, image); },
                    Qt::QueuedConnection);
        });
    }
}

void ThumbnailService::finished(const Key &key, const QImage &image)
{
    --m_running;
    m_inWork.remove(key);
    auto *kept = new Kept;
    if (!image.isNull()) {
        kept->picture = QPixmap::fromImage(image);
        QPixmap square(key.side, key.side);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawPixmap((key.side - image.width()) / 2, (key.side - image.height()) / 2,
                           kept->picture);
        painter.end();
        kept->square = QIcon(square);
    }
    const qsizetype cost =
        image.isNull() ? 64 : qsizetype(image.sizeInBytes()) + qsizetype(key.side) * key.side * 4;
    m_kept.insert(key, kept, cost);
    emit thumbnailReady(key.path, key.side);
    startMore();
}

} // namespace velmora

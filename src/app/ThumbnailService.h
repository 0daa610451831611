#pragma once

// Small pictures of the listed files for the window: made on worker threads,
// delivered back to the window's thread by a queued call, kept in memory
// within a budget, the newest request first.

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tags/ExifToolCopy.h"

namespace velmora
{

struct ThumbnailOptions {
    // The desktop's thumbnail cache folder (ThumbnailCacheRoot()).
    QString cacheRoot;
    // Whether thumbnails made here are written to that cache.
    bool writeCache = true;
    int threads = 1;
    // Memory for the pictures kept, in bytes.
    qsizetype memoryBytes = 32 * 1024 * 1024;
    // Requests waiting beyond this many are dropped, the oldest first.
    int queueLimit = 256;
    // How long ExifTool may take to hand over a camera raw file's preview.
    int exifToolTimeoutMs = 10000;
    // The ways ExifTool may be started, asked once, on the window's thread,
    // when the first camera raw file comes; none leaves raw files to Qt.
    std::function<std::vector<ExifToolLaunch>()> exifToolWays;
};

// What one file's thumbnail is.
enum class ThumbnailState { Pending, Picture, NoPicture };

struct Thumbnail {
    ThumbnailState state = ThumbnailState::Pending;
    QPixmap picture; // with Picture
};

// Whether the file name's extension is one of a camera's raw formats, whose
// own picture is best taken from the preview embedded in it.
bool IsCameraRaw(const QString &path);

// The picture made for the file `path` at most `side` pixels a side, on the
// calling thread: the desktop's cached thumbnail when one is valid, else the
// raw file's embedded preview (through `exifTool`, within `timeoutMs`), the
// small picture embedded in a JPEG's EXIF block when it has at least `side`
// pixels a side, or the file decoded; a picture made is written to the cache
// (when `writeCache`), an embedded one only when it has the cache's 128 pixels.
// A null image when the file has no picture. `stop` ends an ExifTool wait.
QImage MakeThumbnail(const QString &path, int side, const QString &cacheRoot, bool writeCache,
                     const std::optional<ExifToolLaunch> &exifTool, int timeoutMs,
                     const std::atomic_bool *stop = nullptr);

// The largest picture embedded in a camera raw file, as ExifTool hands it over
// (PreviewImage, JpgFromRaw, ThumbnailImage, the first that is there); empty
// when none is or ExifTool does not answer within `timeoutMs`.
QByteArray EmbeddedPreview(const ExifToolLaunch &exifTool, const QString &path, int timeoutMs,
                           const std::atomic_bool *stop = nullptr);

class ThumbnailService : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailService(ThumbnailOptions options, QObject *parent = nullptr);
    // Waits a moment for the pictures being made; never for long.
    ~ThumbnailService() override;

    // The thumbnail of `path` at most `side` pixels a side. Pending: it is asked
    // for (first in line) and thumbnailReady follows.
    Thumbnail thumbnail(const QString &path, int side);
    // Asks for a thumbnail that will be wanted soon: after every request made
    // with thumbnail(), and never in place of one.
    void prefetch(const QString &path, int side);
    // The picture, centred on a square of `side` so that lines of pictures of
    // any shape keep their texts in one column, or, for a file without one (or
    // while it is being made), the icon of its type.
    QIcon decoration(const QString &path, int side);
    // The icon of the file's type: the desktop theme's, else the style's file icon.
    QIcon typeIcon(const QString &path);

    // Drops the waiting requests of `side` for paths not in `keep`.
    void retainOnly(int side, const QSet<QString> &keep);
    // Drops every waiting request of `side`.
    void dropWaiting(int side);

    int waitingCount() const { return int(m_queue.size()); }
    int runningCount() const { return m_running; }

signals:
    void thumbnailReady(const QString &path, int side);

private:
    struct Key {
        QString path;
        int side = 0;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.path, key.side);
    }
    struct Kept {
        QPixmap picture; // null: no picture
        QIcon square;    // the picture on a transparent square
    };

    void startMore();
    void finished(const Key &key, const QImage &image);
    std::optional<ExifToolLaunch> exifTool();

    ThumbnailOptions m_options;
    // What the workers hold of the service: it, while it is there.
    struct Link {
        std::mutex mutex;
        ThumbnailService *service = nullptr;
        std::atomic_bool stop = false;
    };
    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    QThreadPool *m_pool = new QThreadPool;
    QCache<Key, Kept> m_kept;
    std::deque<Key> m_queue; // newest first
    QSet<Key> m_queued;
    QSet<Key> m_inWork;
    int m_running = 0;
    std::optional<std::optional<ExifToolLaunch>> m_exifTool; // asked once
    QHash<QString, QIcon> m_typeIcons;
};

} // namespace velmora

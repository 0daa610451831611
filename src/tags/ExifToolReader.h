#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tags/ExifToolCopy.h"
#include "platform/Platform.h"
#include "tags/ExifToolArguments.h"
#include "tags/ExifToolPool.h"
#include "tags/TagDumpCache.h"
#include "tags/TagDumpReader.h"

namespace velmora
{

// The setting "ReadTimeoutSeconds": how long one file may go unanswered.
inline constexpr int kDefaultReadTimeoutSeconds = 60;
// The setting's text as seconds: missing, empty, not a whole number or below 1
// gives the default; more than a timer can count is cut to that.
int ReadTimeoutSeconds(const QString &setting);
// Reads the setting from the store; a store that refuses gives the default.
int ReadTimeoutSeconds(ISettingsStore &settings) noexcept;

// Once the files read are released (ITagDumpReader::release), how many files
// are read ahead of the last one released. A released TagDump stays in memory
// only until it is written to the disk cache.
inline constexpr qsizetype kReleasedAhead = 64;

struct ExifToolReaderOptions {
    int children = 2; // ExifTool processes working side by side
    int window = 8;   // requests queued ahead on each of them
    // A file not answered this long after it became the oldest unanswered one on
    // its child gets no TagDump; the child is ended and replaced.
    int readTimeoutMs = kDefaultReadTimeoutSeconds * 1000;
};

// Reads TagDumps through ExifTool children (ExifToolPool). Files handed to
// prefetch are read ahead on all children; answers are kept (TagDumpCache) and
// reused while the file's stamp stays the same, also by a later run when a cache
// folder is given: then no file is sent before ExifTool has said its version,
// which the kept TagDumps must match.
//
// ExifTool is started the first way that works (ExifToolLaunchWays); when no
// way works, `unusable` says so, with every way's outcome, and every request
// outstanding fails. An answer kept is emitted at once, inside request().
class ExifToolReader : public ITagDumpReader, private IExifToolPoolClient
{
    Q_OBJECT
public:
    ExifToolReader(IFolders &folders, IEventPump &events, ExifToolReaderOptions options = {});
    ~ExifToolReader() override;
    ExifToolReader(const ExifToolReader &) = delete;
    ExifToolReader &operator=(const ExifToolReader &) = delete;

    // Keeps TagDumps between runs in `folder` (TagCacheFolder), within `capBytes`;
    // "" keeps them in memory only (the default). Before the first read.
    void keepTagDumpsIn(const QString &folder, std::int64_t capBytes = kDefaultTagCacheBytes);

    void setTagDumpOptions(const TagDumpOptions &options) override;
    void prefetch(const QStringList &paths) override;
    void request(const QString &path) override;
    void cancel() override;
    void release(const QString &path) override;
    std::optional<QString> keptTagDump(const QString &path) override;
    void useFileSystemCalls(FileSystemCalls *calls) override { m_actionCalls = calls; }

    // Inspection for tests and benchmarks.
    QList<qint64> childProcessIds() const { return m_pool->childProcessIds(); }
    std::int64_t requestsSent() const { return m_pool->requestsSent(); }
    int cachedFiles() const;
    std::int64_t cachedBytes() const;
    int diskCacheHits() const;
    // The way ExifTool is started now (proven to work once a child answered).
    ExifToolLaunch::Kind launchKind() const { return m_pool->launchKind(); }

private:
    using State = ExifToolRequest::State;
    using RequestPtr = ExifToolRequestPtr;

    // IExifToolPoolClient
    RequestPtr nextRequest() override;
    void answered(const RequestPtr &request, const QByteArray &output) override;
    void lost(const RequestPtr &request) override;
    void requeue(const RequestPtr &request) override;
    void versionKnown(const QByteArray &version) override;
    void changed(bool always) override;

    FileSystemCalls &fileSystemCalls();
    // The stamp of m_ahead[index] (taken with those after it, a part of the
    // list at a time); nullopt when its file system did not answer at once.
    std::optional<std::optional<FileStamp>> aheadStamp(qsizetype index);
    void pump();
    void giveUp(const QString &report);
    void dropAll(const QString &reason);
    void releaseHeld(const QString &reason);
    void complete(const RequestPtr &request, const QByteArray &tagDump);
    int queuedCount() const;
    QByteArray tagDumpShape(const QByteArray &version, const QByteArray &arguments);
    TagDumpCache &cacheFor(const QByteArray &arguments);

    IFolders &m_folders;
    ExifToolReaderOptions m_options;
    // The kept TagDumps per TagDump options (their argument lines), each with a
    // disk file of its own; m_cache is the one of the options set now.
    std::map<QByteArray, std::unique_ptr<TagDumpCache>> m_caches;
    QString m_cacheFolder;
    std::int64_t m_cacheCapBytes = kDefaultTagCacheBytes;
    QByteArray m_version;
    QByteArray m_arguments; // the options set now, as sent with each request
    TagDumpCache *m_cache = nullptr;

    std::deque<RequestPtr> m_urgent; // asked for now, or to be sent again
    QStringList m_ahead;             // read-ahead list from prefetch
    qsizetype m_aheadNext = 0;
    bool m_aheadLater = false; // the look through the list goes on from the event loop
    // Stamps taken for the read-ahead: those of m_ahead from m_aheadStampsFrom on.
    std::vector<std::optional<FileStamp>> m_aheadStamps;
    qsizetype m_aheadStampsFrom = 0;
    // Files released (release()) since prefetch; once one was, reading ahead
    // stays within kReleasedAhead files of them.
    qsizetype m_released = 0;
    QHash<QString, RequestPtr> m_inFlight; // latest request per path not yet answered
    QHash<QString, RequestPtr> m_asked;    // the request each asked path is answered by
    QString m_dropReason;                  // what the requests dropped now fail with
    bool m_pumping = false;
    bool m_holdFailures = false;
    QStringList m_held; // asked paths that failed while children started
    bool m_pumpAgain = false;
    // A file's stamp is read through these, with the read limit, off the
    // window's thread (FileSystemCalls): the action's, or else the reader's own.
    FileSystemCalls *m_actionCalls = nullptr;
    std::unique_ptr<FileSystemCalls> m_ownCalls;
    bool m_stopStamp = false;             // cancel() ends the wait for a stamp
    std::unique_ptr<ExifToolPool> m_pool; // last: its children call back into the rest
};

} // namespace velmora

#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tags/ExifToolCopy.h"
#include "platform/Platform.h"
#include "tags/TagDumpReader.h"

class QEventLoop;
class QProcess;

namespace velmora
{

// What identifies a file's content without reading it: a file read once is not
// read again while all of these stay the same. The change time moves with every
// write and every change of the file's status, also when a writer puts the
// modification time back.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file at `path` (following links), or nullopt when it has none.
std::optional<FileStamp> ReadFileStamp(const QString &path);

// The line that hands one file name to ExifTool's argument stream: "./" in front
// of a path that does not start with "/", so it never reads as an option or a
// comment; a C-escaped "#[CSTR]" line when the name holds a line break. nullopt
// when the name cannot be passed intact (empty, a NUL byte, or a line break
// together with "$" or "@", which ExifTool's C-string lines do not keep).
std::optional<QByteArray> ExifToolFileArgumentLine(const QString &path);

// The setting "ReadTimeoutSeconds": how long one file may go unanswered.
inline constexpr int kDefaultReadTimeoutSeconds = 60;
// The setting's text as seconds: missing, empty, not a whole number or below 1
// gives the default; more than a timer can count is cut to that.
int ReadTimeoutSeconds(const QString &setting);
// Reads the setting from the store; a store that refuses gives the default.
int ReadTimeoutSeconds(ISettingsStore &settings) noexcept;

struct ExifToolReaderOptions {
    int children = 2; // ExifTool processes working side by side
    int window = 8;   // requests queued ahead on each of them
    int tickMs = 100; // one tick of the progress wait
    // A file not answered this long after it became the oldest unanswered one on
    // its child gets no TagDump; the child is ended and replaced.
    int readTimeoutMs = kDefaultReadTimeoutSeconds * 1000;
};

// Reads TagDumps through the ExifToolCopy, kept running in its stay-open mode.
// Every request carries its own number, and an answer is taken only when it ends
// with that number, so no listing is ever given to the wrong file. Files handed
// to prefetch are read ahead on all children; answers are kept (compressed) and
// reused while the file's stamp stays the same.
//
// ExifTool is started the first way that works (ExifToolLaunchWays): the first
// child of a way not yet seen working is asked for ExifTool's version before any
// file, and a child that cannot start or ends (or hangs) before answering that
// moves on to the next way, keeping its files for it. The way that answered is
// kept. When no way works, reading raises, with every way's outcome.
class ExifToolReader : public ITagDumpReader
{
public:
    ExifToolReader(IFolders &folders, IEventPump &events, ExifToolReaderOptions options = {});
    ~ExifToolReader() override;
    ExifToolReader(const ExifToolReader &) = delete;
    ExifToolReader &operator=(const ExifToolReader &) = delete;

    void prefetch(const QStringList &paths) override;
    std::optional<QString> readTagDump(const QString &path, const WaitProgress &progress) override;
    void cancel() override;

    // Inspection for tests and benchmarks.
    QList<qint64> childProcessIds() const;
    std::int64_t requestsSent() const { return m_requestsSent; }
    int cachedFiles() const { return int(m_cache.size()); }
    std::int64_t cachedBytes() const;
    // The way ExifTool is started now (proven to work once a child answered).
    ExifToolLaunch::Kind launchKind() const;

private:
    enum class State { Queued, InFlight, Done, Failed };
    struct Request {
        QString path;
        std::optional<FileStamp> stamp;
        std::uint64_t executeId = 0;
        State state = State::Queued;
        bool awaited = false; // a readTagDump waits for it
        bool probe = false;   // the version question that proves a way works
        QByteArray dump;      // UTF-8, when Done
    };
    using RequestPtr = std::shared_ptr<Request>;
    struct Child {
        QProcess *process = nullptr;
        QByteArray buffer;
        qsizetype scanFrom = 0;
        std::deque<RequestPtr> inFlight;
        std::size_t way = 0;       // index into m_ways
        QElapsedTimer oldestSince; // when inFlight.front() became the oldest
    };
    struct CacheEntry {
        FileStamp stamp;
        std::uint64_t executeId = 0;
        QByteArray packed;
        bool compressed = false;
    };

    void ensureChildren();
    void startChild();
    void dispatch();
    bool send(Child &child, const RequestPtr &request);
    void readOutput(Child *child);
    void childGone(Child *child, bool failedToStart);
    void releaseRequests(Child &gone, const QString &wayFailure, bool startFailure);
    void wayFailed(std::size_t way, const QString &reason, bool startFailure);
    [[noreturn]] void noWayWorks();
    void checkTimeouts();
    void armWatchdog();
    void complete(const RequestPtr &request, const QByteArray &output);
    void fail(const RequestPtr &request);
    void retire(std::unique_ptr<Child> child, bool graceful);
    void wakeWaits();
    std::optional<QByteArray> cached(const QString &path,
                                     const std::optional<FileStamp> &stamp) const;
    bool isCached(const QString &path, const std::optional<FileStamp> &stamp) const;
    void store(const Request &request);
    int queuedCount() const;
    Child *findChild(QProcess *process) const;

    IFolders &m_folders;
    IEventPump &m_events;
    ExifToolReaderOptions m_options;
    QObject m_receiver; // context of the children's signal connections

    std::vector<std::unique_ptr<Child>> m_children;
    std::vector<QProcess *> m_retiring;
    std::deque<RequestPtr> m_urgent; // asked for now, or to be sent again
    QStringList m_ahead;             // read-ahead list from prefetch
    qsizetype m_aheadNext = 0;
    QHash<QString, RequestPtr> m_inFlight; // latest request per path not yet answered
    QHash<QString, CacheEntry> m_cache;
    std::vector<QEventLoop *> m_waits;
    std::vector<ExifToolLaunch> m_ways; // found on the first start
    std::size_t m_way = 0;              // the way children start with
    bool m_wayProven = false;           // a child of m_way has answered
    QStringList m_wayFailures;          // what happened to the ways given up
    QString m_found;                    // the program found on PATH
    QTimer m_watchdog;                  // fires at the earliest read deadline
    std::uint64_t m_nextExecuteId = 1;
    std::int64_t m_requestsSent = 0;
    bool m_wakePending = false;
};

} // namespace velmora

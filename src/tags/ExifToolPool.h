#pragma once

// The ExifTool children in stay-open mode: started the first way that works,
// fed one file per request, each request numbered so that an answer is taken
// only when it ends with that number; a child that dies or hangs is replaced.

#include <QByteArray>
#include <QElapsedTimer>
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
#include "tags/ExifToolArguments.h"

class QProcess;

namespace velmora
{

// A file's TagDump is cut off beyond this size: the file gets none, with a
// reason, and the TagDump is never held in memory whole.
inline constexpr qsizetype kMaxTagDumpBytes = 16 * 1024 * 1024;

struct ExifToolRequest {
    enum class State { Queued, InFlight, Done, Failed };
    QString path;
    QByteArray arguments; // the TagDump options' lines, sent before the file's
    std::optional<FileStamp> stamp;
    std::uint64_t executeId = 0;
    State state = State::Queued;
    bool probe = false; // the version question that proves a way works
    QByteArray tagDump; // UTF-8, when Done
    QString failure;    // why it got no TagDump, when Failed for a reason of its own
};
using ExifToolRequestPtr = std::shared_ptr<ExifToolRequest>;

// What the pool asks of its owner.
class IExifToolPoolClient
{
public:
    virtual ~IExifToolPoolClient() = default;
    // The next request to send, or null when none waits.
    virtual ExifToolRequestPtr nextRequest() = 0;
    // ExifTool printed `output` for the request.
    virtual void answered(const ExifToolRequestPtr &request, const QByteArray &output) = 0;
    // The request gets no answer (its `failure` says why when it is the file's
    // own doing: a TagDump above kMaxListingBytes).
    virtual void lost(const ExifToolRequestPtr &request) = 0;
    // The request was never started and goes to another child, first.
    virtual void requeue(const ExifToolRequestPtr &request) = 0;
    // A child answered ExifTool's version.
    virtual void versionKnown(const QByteArray &version) = 0;
    // Requests ended (`always`: or a child went) that a wait may be waiting for.
    virtual void changed(bool always) = 0;
};

struct ExifToolPoolOptions {
    int children = 2;
    int window = 8;
    int readTimeoutMs = 60000;
};

class ExifToolPool
{
public:
    ExifToolPool(IFolders &folders, IEventPump &events, IExifToolPoolClient &client,
                 ExifToolPoolOptions options);
    ~ExifToolPool();
    ExifToolPool(const ExifToolPool &) = delete;
    ExifToolPool &operator=(const ExifToolPool &) = delete;

    // Starts children for `queued` requests waiting besides those in flight: a
    // second child only pays when the first one has a full window of work.
    // Raises, with every way's outcome, when no way of starting ExifTool works.
    void ensureChildren(std::size_t queued);
    bool hasChildren() const { return !m_children.empty(); }
    // Sends requests from the client while a child has room.
    void dispatch();
    // Ends every child; their requests are lost.
    void stopAll();

    QList<qint64> childProcessIds() const;
    std::int64_t requestsSent() const { return m_requestsSent; }
    ExifToolLaunch::Kind launchKind() const;

private:
    struct Child {
        QProcess *process = nullptr;
        QByteArray buffer;
        qsizetype scanFrom = 0;
        std::deque<ExifToolRequestPtr> inFlight;
        std::size_t way = 0;       // index into m_ways
        QElapsedTimer oldestSince; // when inFlight.front() became the oldest
        // The oldest request's answer went past kMaxListingBytes: what came of
        // it is dropped, up to its end.
        bool cutOff = false;
    };

    void startChild();
    bool send(Child &child, const ExifToolRequestPtr &request);
    void readOutput(Child *child);
    void childGone(Child *child, bool failedToStart);
    void releaseRequests(Child &gone, const QString &wayFailure, bool startFailure);
    void wayFailed(std::size_t way, const QString &reason, bool startFailure);
    [[noreturn]] void noWayWorks();
    void checkTimeouts();
    void armWatchdog();
    void retire(std::unique_ptr<Child> child, bool graceful);
    Child *findChild(QProcess *process) const;

    IFolders &m_folders;
    IEventPump &m_events;
    IExifToolPoolClient &m_client;
    ExifToolPoolOptions m_options;
    QObject m_receiver; // context of the children's signal connections

    std::vector<std::unique_ptr<Child>> m_children;
    std::vector<QProcess *> m_retiring;
    std::vector<ExifToolLaunch> m_ways; // found on the first start
    std::size_t m_way = 0;              // the way children start with
    bool m_wayProven = false;           // a child of m_way has answered
    QStringList m_wayFailures;          // what happened to the ways given up
    QString m_found;                    // the program found on PATH
    QTimer m_watchdog;                  // fires at the earliest read deadline
    std::uint64_t m_nextExecuteId = 1;
    std::int64_t m_requestsSent = 0;
};

} // namespace velmora

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "tags/TagDumpReader.h"

class QEventLoop;
class QProcess;

namespace velmora
{

// What identifies a file's content without reading it: a file read once is not
// read again while all four stay the same.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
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

struct ExifToolReaderOptions {
    int children = 2; // ExifTool processes working side by side
    int window = 8;   // requests queued ahead on each of them
    int tickMs = 100; // one tick of the progress wait
};

// Reads TagDumps through the ExifToolCopy, kept running in its stay-open mode.
// Every request carries its own number, and an answer is taken only when it ends
// with that number, so no listing is ever given to the wrong file. Files handed
// to prefetch are read ahead on all children; answers are kept (compressed) and
// reused while the file's stamp stays the same.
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

private:
    enum class State { Queued, InFlight, Done, Failed };
    struct Request {
        QString path;
        std::optional<FileStamp> stamp;
        std::uint64_t executeId = 0;
        State state = State::Queued;
        bool awaited = false; // a readTagDump waits for it
        QByteArray dump;      // UTF-8, when Done
    };
    using RequestPtr = std::shared_ptr<Request>;
    struct Child {
        QProcess *process = nullptr;
        QByteArray buffer;
        qsizetype scanFrom = 0;
        std::deque<RequestPtr> inFlight;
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
    void childGone(Child *child);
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
    std::uint64_t m_nextExecuteId = 1;
    std::int64_t m_requestsSent = 0;
    bool m_wakePending = false;
};

} // namespace velmora

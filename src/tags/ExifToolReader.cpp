#include "tags/ExifToolReader.h"

#include <QByteArrayView>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>

#include "platform/ErrorReport.h"
#include "tags/ExifToolCopy.h"
#include "base/FileRoutines.h"
#include "platform/PlatformFiles.h"
#include "tags/ProcessWait.h"

namespace velmora
{

namespace
{

// Listings larger than this are kept compressed.
constexpr qsizetype kCompressAbove = 256;

QByteArray readyMarker(std::uint64_t executeId)
{
    return QByteArrayLiteral("{ready") + QByteArray::number(qulonglong(executeId)) +
           QByteArrayLiteral("}\n");
}

} // namespace

std::optional<FileStamp> ReadFileStamp(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.size = std::int64_t(info.st_size);
    stamp.mtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.device = std::uint64_t(info.st_dev);
    return stamp;
}

std::optional<QByteArray> ExifToolFileArgumentLine(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    QByteArray name = QFile::encodeName(path);
    if (!name.startsWith('/'))
        name.prepend("./");
    // A plain line keeps every byte once the name cannot start with a blank, "#"
    // or "-"; only a line break needs the C-string form.
    if (!name.contains('\n') && !name.contains('\r'))
        return name + '\n';
    // ExifTool's C-string lines leave a backslash in front of every "$" and "@".
    if (name.contains('$') || name.contains('@'))
        return std::nullopt;
    QByteArray line = QByteArrayLiteral("#[CSTR]");
    line.reserve(line.size() + name.size() * 2 + 1);
    for (const char c : std::as_const(name)) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '"':
            line += "\\\"";
            break;
        default:
            line += c;
        }
    }
    return line + '\n';
}

int ReadTimeoutSeconds(const QString &setting)
{
    bool ok = false;
    const qint64 seconds = setting.trimmed().toLongLong(&ok);
    if (!ok || seconds < 1)
        return kDefaultReadTimeoutSeconds;
    return int(std::min<qint64>(seconds, std::numeric_limits<int>::max() / 1000));
}

int ReadTimeoutSeconds(ISettingsStore &settings) noexcept
{
    try {
        return ReadTimeoutSeconds(settings.read(QStringLiteral("ReadTimeoutSeconds"), QString()));
    } catch (...) {
        return kDefaultReadTimeoutSeconds;
    }
}

ExifToolReader::ExifToolReader(IFolders &folders, IEventPump &events, ExifToolReaderOptions options)
    : m_folders(folders), m_events(events), m_options(options)
{
    m_options.children = std::max(1, m_options.children);
    m_options.window = std::max(1, m_options.window);
    m_options.tickMs = std::max(1, m_options.tickMs);
    m_options.readTimeoutMs = std::max(1, m_options.readTimeoutMs);
    m_watchdog.setSingleShot(true);
    QObject::connect(&m_watchdog, &QTimer::timeout, &m_receiver, [this] { checkTimeouts(); });
}

ExifToolReader::~ExifToolReader()
{
    cancel();
    // Idle children were asked to stop; give them a moment, then end them.
    for (QProcess *process : m_retiring) {
        QObject::disconnect(process, nullptr, &m_receiver, nullptr);
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(1000)) {
            process->kill();
            process->waitForFinished(1000);
        }
        delete process;
    }
    m_retiring.clear();
}

QList<qint64> ExifToolReader::childProcessIds() const
{
    QList<qint64> ids;
    for (const auto &child : m_children)
        if (child->process->state() != QProcess::NotRunning)
            ids.append(child->process->processId());
    return ids;
}

ExifToolLaunch::Kind ExifToolReader::launchKind() const
{
    if (m_ways.empty())
        return ExifToolLaunch::Kind::Copy;
    return m_ways[std::min(m_way, m_ways.size() - 1)].kind;
}

std::int64_t ExifToolReader::cachedBytes() const
{
    std::int64_t bytes = 0;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
        bytes += it.value().packed.capacity() + it.key().capacity() * 2 +
                 qsizetype(sizeof(CacheEntry)) + 64; // the two arrays' headers and the hash node
    return bytes;
}

void ExifToolReader::prefetch(const QStringList &paths)
{
    m_ahead = paths;
    m_aheadNext = 0;
    dispatch(); // children already running start at once; new ones start on the first read
}

std::optional<QString> ExifToolReader::readTagDump(const QString &path,
                                                   const WaitProgress &progress)
{
    const std::optional<FileStamp> stamp = ReadFileStamp(path);
    if (const auto hit = cached(path, stamp)) {
        EndWait(progress);
        return QString::fromUtf8(*hit);
    }

    RequestPtr request = m_inFlight.value(path);
    if (!request || request->stamp != stamp) {
        request = std::make_shared<Request>();
        request->path = path;
        request->stamp = stamp;
        m_inFlight.insert(path, request);
    }
    if (request->state == State::Queued)
        m_urgent.push_front(request);
    request->awaited = true;

    // The wait: ticks count as the polls of a child process wait did, but the
    // answer ends the wait the moment it arrives.
    int ticks = 0;
    std::exception_ptr tickError;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        try {
            ApplyWaitTick(progress, ++ticks);
        } catch (...) {
            tickError = std::current_exception();
            wakeWaits();
        }
    });
    bool touchedBar = false;
    try {
        while (request->state == State::Queued || request->state == State::InFlight) {
            ensureChildren(); // raises when ExifTool cannot run at all
            if (m_children.empty()) {
                fail(request); // no child could be started
                break;
            }
            dispatch();
            if (request->state != State::Queued && request->state != State::InFlight)
                break;
            touchedBar = true;
            if (!ticker.isActive())
                ticker.start(m_options.tickMs);
            QEventLoop loop;
            m_waits.push_back(&loop);
            loop.exec();
            m_waits.erase(std::find(m_waits.begin(), m_waits.end(), &loop));
            if (tickError)
                std::rethrow_exception(tickError);
        }
    } catch (...) {
        ticker.stop();
        if (touchedBar && !tickError)
            EndWait(progress);
        throw;
    }
    ticker.stop();
    if (touchedBar || request->state == State::Done)
        EndWait(progress);
    if (request->state != State::Done)
        return std::nullopt;
    return QString::fromUtf8(request->dump);
}

void ExifToolReader::cancel()
{
    m_urgent.clear();
    m_ahead.clear();
    m_aheadNext = 0;
    std::vector<std::unique_ptr<Child>> children;
    children.swap(m_children);
    for (auto &child : children) {
        const bool idle = child->inFlight.empty();
        for (const RequestPtr &request : child->inFlight)
            fail(request);
        child->inFlight.clear();
        retire(std::move(child), idle);
    }
    const auto waiting = m_inFlight.values();
    for (const RequestPtr &request : waiting)
        fail(request);
    m_inFlight.clear();
    m_watchdog.stop();
    wakeWaits();
}

int ExifToolReader::queuedCount() const
{
    return int(m_urgent.size() + size_t(m_ahead.size() - m_aheadNext));
}

void ExifToolReader::ensureChildren()
{
    std::size_t inFlight = 0;
    for (const auto &child : m_children)
        inFlight += child->inFlight.size();
    const std::size_t work = std::size_t(queuedCount()) + inFlight;
    if (work == 0)
        return;
    // A second child only pays when the first one has a full window of work.
    const std::size_t perChild = std::size_t(m_options.window);
    const std::size_t wanted =
        std::min<std::size_t>(std::size_t(m_options.children), (work + perChild - 1) / perChild);
    // Each start either adds a child or gives up a way, and running out of ways
    // raises, so this ends.
    while (m_children.size() < wanted)
        startChild();
}

void ExifToolReader::startChild()
{
    if (m_ways.empty()) {
        // Raises when no ExifTool is installed.
        m_ways = ExifToolLaunchWays(m_folders);
        m_found = m_folders.findExecutable(QStringLiteral("exiftool"));
        m_way = 0;
        m_wayProven = false;
        m_wayFailures.clear();
    }
    if (m_way >= m_ways.size())
        noWayWorks();
    const ExifToolLaunch launch = m_ways[m_way];
    if (launch.kind == ExifToolLaunch::Kind::Copy) {
        // Raises when the working folder is not safe: then nothing runs.
        EnsureWorkingFolder(m_folders);
        if (!IsExistingFile(launch.program)) {
            try {
                InstallExifToolCopy(m_folders, m_events, LoadExifToolProgram(m_folders));
            } catch (const VelmoraError &error) {
                wayFailed(m_way, error.description(), /*startFailure=*/true);
                return;
            }
        }
    }

    auto child = std::make_unique<Child>();
    Child *raw = child.get();
    auto *process = new QProcess(&m_receiver);
    raw->process = process;
    raw->way = m_way;
    process->setProgram(launch.program);
    process->setArguments(launch.leadingArguments +
                          QStringList{QStringLiteral("-stay_open"), QStringLiteral("True"),
                                      QStringLiteral("-@"), QStringLiteral("-")});
    process->setStandardErrorFile(QProcess::nullDevice());
    // A child reading its argument stream in stay-open mode outlives a closed
    // pipe; it must not outlive Velmora.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QObject::connect(process, &QProcess::readyReadStandardOutput, &m_receiver,
                     [this, raw] { readOutput(raw); });
    QObject::connect(process, &QProcess::finished, &m_receiver,
                     [this, raw] { childGone(raw, /*failedToStart=*/false); });
    QObject::connect(process, &QProcess::errorOccurred, &m_receiver,
                     [this, raw](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             childGone(raw, /*failedToStart=*/true);
                     });
    // Until a child of this way has answered, the first question is ExifTool's
    // version: no file is blamed for a program that cannot run.
    RequestPtr probe;
    if (!m_wayProven) {
        probe = std::make_shared<Request>();
        probe->probe = true;
        probe->state = State::InFlight;
        probe->executeId = m_nextExecuteId++;
        raw->inFlight.push_back(probe);
    }
    raw->oldestSince.start();
    m_children.push_back(std::move(child));
    process->start(QIODevice::ReadWrite); // may report a failed start at once
    if (!findChild(process))
        return;
    if (probe)
        process->write(QByteArrayLiteral("-ver\n-execute") +
                       QByteArray::number(qulonglong(probe->executeId)) + '\n');
    armWatchdog();
}

ExifToolReader::Child *ExifToolReader::findChild(QProcess *process) const
{
    for (const auto &child : m_children)
        if (child->process == process)
            return child.get();
    return nullptr;
}

void ExifToolReader::dispatch()
{
    while (true) {
        Child *target = nullptr;
        for (const auto &child : m_children)
            if (child->inFlight.size() < std::size_t(m_options.window) &&
                (!target || child->inFlight.size() < target->inFlight.size()))
                target = child.get();
        if (!target)
            break;

        RequestPtr next;
        while (!next && !m_urgent.empty()) {
            RequestPtr candidate = m_urgent.front();
            m_urgent.pop_front();
            if (candidate->state == State::Queued)
                next = candidate;
        }
        while (!next && m_aheadNext < m_ahead.size()) {
            const QString &path = m_ahead.at(m_aheadNext++);
            if (m_inFlight.contains(path))
                continue;
            const std::optional<FileStamp> stamp = ReadFileStamp(path);
            if (isCached(path, stamp))
                continue;
            next = std::make_shared<Request>();
            next->path = path;
            next->stamp = stamp;
            m_inFlight.insert(path, next);
        }
        if (!next)
            break;
        send(*target, next);
    }
    armWatchdog();
}

bool ExifToolReader::send(Child &child, const RequestPtr &request)
{
    const std::optional<QByteArray> line = ExifToolFileArgumentLine(request->path);
    if (!line) {
        fail(request);
        return false;
    }
    request->executeId = m_nextExecuteId++;
    request->state = State::InFlight;
    if (child.inFlight.empty())
        child.oldestSince.start();
    child.inFlight.push_back(request);
    child.process->write(*line + QByteArrayLiteral("-execute") +
                         QByteArray::number(qulonglong(request->executeId)) + '\n');
    ++m_requestsSent;
    return true;
}

void ExifToolReader::readOutput(Child *child)
{
    child->buffer += child->process->readAllStandardOutput();
    QByteArray &buffer = child->buffer;
    qsizetype pos = 0;
    while (!child->inFlight.empty()) {
        const QByteArray marker = readyMarker(child->inFlight.front()->executeId);
        qsizetype at = -1;
        if (QByteArrayView(buffer).sliced(pos).startsWith(marker)) {
            at = pos;
        } else {
            const qsizetype from = std::max(pos, child->scanFrom);
            const qsizetype found = buffer.indexOf('\n' + marker, from);
            if (found >= 0)
                at = found + 1;
        }
        if (at < 0) {
            child->scanFrom = std::max(pos, buffer.size() - marker.size() - 1);
            break;
        }
        const RequestPtr request = child->inFlight.front();
        child->inFlight.pop_front();
        const QByteArray output = buffer.mid(pos, at - pos);
        pos = at + marker.size();
        child->scanFrom = pos;
        child->oldestSince.start(); // the next one is the oldest from now on
        if (request->probe && child->way == m_way)
            m_wayProven = true;
        complete(request, output);
    }
    if (child->inFlight.empty()) {
        // Nothing is asked: whatever else arrived belongs to no file.
        buffer.clear();
        child->scanFrom = 0;
    } else if (pos > 0) {
        buffer.remove(0, pos);
        child->scanFrom = std::max<qsizetype>(0, child->scanFrom - pos);
    }
    dispatch();
    if (m_wakePending)
        wakeWaits();
}

void ExifToolReader::childGone(Child *child, bool failedToStart)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [child](const auto &c) { return c.get() == child; });
    if (it == m_children.end())
        return;
    std::unique_ptr<Child> gone = std::move(*it);
    m_children.erase(it);
    QProcess *process = gone->process;
    QObject::disconnect(process, nullptr, &m_receiver, nullptr);
    process->deleteLater();

    QString wayFailure;
    if (failedToStart)
        wayFailure = QStringLiteral("could not be started (%1)").arg(process->errorString());
    else if (!gone->inFlight.empty() && gone->inFlight.front()->probe)
        wayFailure = process->exitStatus() == QProcess::CrashExit
                         ? QStringLiteral("stopped before it answered (it crashed)")
                         : QStringLiteral("stopped before it answered (exit code %1)")
                               .arg(process->exitCode());
    releaseRequests(*gone, wayFailure, failedToStart);
    dispatch();
    wakeWaits();
}

void ExifToolReader::releaseRequests(Child &gone, const QString &wayFailure, bool startFailure)
{
    std::deque<RequestPtr> &requests = gone.inFlight;
    if (!wayFailure.isEmpty()) {
        // The program, not a file, is at fault: every file goes to the next child.
        wayFailed(gone.way, wayFailure, startFailure);
    } else if (!requests.empty()) {
        // The child was working on its oldest request: that file gets no listing.
        fail(requests.front());
        requests.pop_front();
    }
    // The ones queued behind it were never started and go to the next child.
    for (auto r = requests.rbegin(); r != requests.rend(); ++r) {
        if ((*r)->probe)
            continue;
        (*r)->state = State::Queued;
        m_urgent.push_front(*r);
    }
    requests.clear();
}

void ExifToolReader::wayFailed(std::size_t way, const QString &reason, bool startFailure)
{
    if (way != m_way || way >= m_ways.size())
        return; // that way was given up already
    // A way that has worked once stays, unless it cannot even start any more.
    if (m_wayProven && !startFailure)
        return;
    m_wayFailures << QStringLiteral("- ") + DescribeLaunch(m_ways[way]) + QStringLiteral(": ") +
                         reason;
    ++m_way;
    m_wayProven = false;
}

void ExifToolReader::noWayWorks()
{
    const QString text = CannotRunExifToolText(m_found, m_wayFailures);
    // The next action looks for ExifTool again.
    m_ways.clear();
    m_way = 0;
    m_wayProven = false;
    m_wayFailures.clear();
    cancel(); // the files asked for get nothing
    throw VelmoraError(text);
}

void ExifToolReader::checkTimeouts()
{
    for (auto it = m_children.begin(); it != m_children.end();) {
        Child &child = **it;
        if (child.inFlight.empty() || child.oldestSince.elapsed() < m_options.readTimeoutMs) {
            ++it;
            continue;
        }
        std::unique_ptr<Child> hung = std::move(*it);
        it = m_children.erase(it);
        const QString wayFailure =
            hung->inFlight.front()->probe
                ? QStringLiteral("gave no answer within %1 s").arg(m_options.readTimeoutMs / 1000.0)
                : QString();
        releaseRequests(*hung, wayFailure, false);
        retire(std::move(hung), /*graceful=*/false);
    }
    dispatch();
    wakeWaits();
}

void ExifToolReader::armWatchdog()
{
    qint64 soonest = -1;
    for (const auto &child : m_children) {
        if (child->inFlight.empty())
            continue;
        const qint64 left =
            std::max<qint64>(0, m_options.readTimeoutMs - child->oldestSince.elapsed());
        soonest = soonest < 0 ? left : std::min(soonest, left);
    }
    if (soonest < 0)
        m_watchdog.stop();
    else
        m_watchdog.start(int(soonest));
}

void ExifToolReader::complete(const RequestPtr &request, const QByteArray &output)
{
    request->state = State::Done;
    request->dump = output.isEmpty() ? QByteArrayLiteral("empty file") : output;
    if (m_inFlight.value(request->path) == request)
        m_inFlight.remove(request->path);
    store(*request);
    if (request->awaited)
        m_wakePending = true;
}

void ExifToolReader::fail(const RequestPtr &request)
{
    request->state = State::Failed;
    if (m_inFlight.value(request->path) == request)
        m_inFlight.remove(request->path);
    if (request->awaited)
        m_wakePending = true;
}

void ExifToolReader::retire(std::unique_ptr<Child> child, bool graceful)
{
    QProcess *process = child->process;
    QObject::disconnect(process, nullptr, &m_receiver, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    if (graceful) {
        process->write(QByteArrayLiteral("-stay_open\nFalse\n"));
        process->closeWriteChannel();
        QTimer::singleShot(2000, process, [process] { process->kill(); });
    } else {
        process->kill();
    }
    m_retiring.push_back(process);
    QObject::connect(process, &QProcess::finished, &m_receiver, [this, process] {
        m_retiring.erase(std::remove(m_retiring.begin(), m_retiring.end(), process),
                         m_retiring.end());
        process->deleteLater();
    });
}

void ExifToolReader::wakeWaits()
{
    m_wakePending = false;
    for (QEventLoop *loop : m_waits)
        loop->quit();
}

bool ExifToolReader::isCached(const QString &path, const std::optional<FileStamp> &stamp) const
{
    const auto it = m_cache.constFind(path);
    return stamp && it != m_cache.cend() && it->stamp == *stamp;
}

std::optional<QByteArray> ExifToolReader::cached(const QString &path,
                                                 const std::optional<FileStamp> &stamp) const
{
    if (!isCached(path, stamp))
        return std::nullopt;
    const auto it = m_cache.constFind(path);
    return it->compressed ? qUncompress(it->packed) : it->packed;
}

void ExifToolReader::store(const Request &request)
{
    if (!request.stamp)
        return;
    const auto it = m_cache.constFind(request.path);
    if (it != m_cache.cend() && it->executeId > request.executeId)
        return; // a newer answer is kept already
    CacheEntry entry;
    entry.stamp = *request.stamp;
    entry.executeId = request.executeId;
    entry.compressed = request.dump.size() > kCompressAbove;
    entry.packed = entry.compressed ? qCompress(request.dump) : request.dump;
    entry.packed.squeeze();
    m_cache.insert(request.path, entry);
}

} // namespace velmora

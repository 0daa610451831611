#include "tags/ExifToolPool.h"

#include <QByteArrayView>
#include <QProcess>

#include <algorithm>
#include <utility>

#include <csignal>
#include <sys/prctl.h>

#include "platform/ErrorReport.h"
#include "base/FileRoutines.h"
#include "platform/PlatformFiles.h"

namespace velmora
{

namespace
{

QByteArray readyMarker(std::uint64_t executeId)
{
    return QByteArrayLiteral("{ready") + QByteArray::number(qulonglong(executeId)) +
           QByteArrayLiteral("}\n");
}

} // namespace

ExifToolPool::ExifToolPool(IFolders &folders, IEventPump &events, IExifToolPoolClient &client,
                           ExifToolPoolOptions options)
    : m_folders(folders), m_events(events), m_client(client), m_options(options)
{
    m_options.children = std::max(1, m_options.children);
    m_options.window = std::max(1, m_options.window);
    m_options.readTimeoutMs = std::max(1, m_options.readTimeoutMs);
    m_watchdog.setSingleShot(true);
    QObject::connect(&m_watchdog, &QTimer::timeout, &m_receiver, [this] { checkTimeouts(); });
}

ExifToolPool::~ExifToolPool()
{
    stopAll();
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

QList<qint64> ExifToolPool::childProcessIds() const
{
    QList<qint64> ids;
    for (const auto &child : m_children)
        if (child->process->state() != QProcess::NotRunning)
            ids.append(child->process->processId());
    return ids;
}

ExifToolLaunch::Kind ExifToolPool::launchKind() const
{
    if (m_ways.empty())
        return ExifToolLaunch::Kind::Copy;
    return m_ways[std::min(m_way, m_ways.size() - 1)].kind;
}

void ExifToolPool::stopAll()
{
    std::vector<std::unique_ptr<Child>> children;
    children.swap(m_children);
    for (auto &child : children) {
        const bool idle = child->inFlight.empty();
        for (const ExifToolRequestPtr &request : child->inFlight)
            if (!request->probe)
                m_client.lost(request);
        child->inFlight.clear();
        retire(std::move(child), idle);
    }
    m_watchdog.stop();
}

void ExifToolPool::ensureChildren(std::size_t queued)
{
    std::size_t inFlight = 0;
    for (const auto &child : m_children)
        inFlight += child->inFlight.size();
    const std::size_t work = queued + inFlight;
    if (work == 0)
        return;
    const std::size_t perChild = std::size_t(m_options.window);
    const std::size_t wanted =
        std::min<std::size_t>(std::size_t(m_options.children), (work + perChild - 1) / perChild);
    // Each start either adds a child or gives up a way, and running out of ways
    // raises, so this ends.
    while (m_children.size() < wanted)
        startChild();
}

void ExifToolPool::startChild()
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
    ExifToolLaunch launch = m_ways[m_way];
    if (launch.kind == ExifToolLaunch::Kind::Copy) {
        // Raises when no private working folder can be had: then nothing runs.
        EnsureWorkingFolder(m_folders);
        // The copy lives in the folder just settled on, which is not always the
        // one named when the ways were listed (another user may hold that name).
        launch.program = m_ways[m_way].program = ExifToolCopyPath(m_folders);
        // The copy is made again when it is not one of the ExifTool installed now.
        try {
            InstallExifToolCopy(m_folders, m_events, LoadExifToolProgram(m_folders));
        } catch (const VelmoraError &error) {
            wayFailed(m_way, error.description(), /*startFailure=*/true);
            return;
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
    // pipe; it must not outlive Velmora. Ctrl+C or a hang-up at the terminal
    // reaches every process of the job: Velmora decides what stops, and ends
    // its children itself.
    process->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
    });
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
    ExifToolRequestPtr probe;
    if (!m_wayProven) {
        probe = std::make_shared<ExifToolRequest>();
        probe->probe = true;
        probe->state = ExifToolRequest::State::InFlight;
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

ExifToolPool::Child *ExifToolPool::findChild(QProcess *process) const
{
    for (const auto &child : m_children)
        if (child->process == process)
            return child.get();
    return nullptr;
}

void ExifToolPool::dispatch()
{
    while (true) {
        Child *target = nullptr;
        for (const auto &child : m_children)
            if (child->inFlight.size() < std::size_t(m_options.window) &&
                (!target || child->inFlight.size() < target->inFlight.size()))
                target = child.get();
        if (!target)
            break;
        const ExifToolRequestPtr next = m_client.nextRequest();
        if (!next)
            break;
        send(*target, next);
    }
    armWatchdog();
}

bool ExifToolPool::send(Child &child, const ExifToolRequestPtr &request)
{
    const std::optional<QByteArray> line = ExifToolFileArgumentLine(request->path);
    if (!line) {
        m_client.lost(request);
        return false;
    }
    request->executeId = m_nextExecuteId++;
    request->state = ExifToolRequest::State::InFlight;
    if (child.inFlight.empty())
        child.oldestSince.start();
    child.inFlight.push_back(request);
    child.process->write(request->arguments + *line + QByteArrayLiteral("-execute") +
                         QByteArray::number(qulonglong(request->executeId)) + '\n');
    ++m_requestsSent;
    return true;
}

void ExifToolPool::readOutput(Child *child)
{
    child->buffer += child->process->readAllStandardOutput();
    QByteArray &buffer = child->buffer;
    qsizetype pos = 0;
    while (!child->inFlight.empty()) {
        const QByteArray marker = readyMarker(child->inFlight.front()->executeId);
        qsizetype at = -1;
        // An empty answer is the marker alone; one cut off has lost its start.
        if (!child->cutOff && QByteArrayView(buffer).sliced(pos).startsWith(marker)) {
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
        const ExifToolRequestPtr request = child->inFlight.front();
        child->inFlight.pop_front();
        const bool cutOff = std::exchange(child->cutOff, false) || at - pos > kMaxTagDumpBytes;
        const QByteArray output = cutOff ? QByteArray() : buffer.mid(pos, at - pos);
        pos = at + marker.size();
        child->scanFrom = pos;
        child->oldestSince.start(); // the next one is the oldest from now on
        if (request->probe) {
            request->state = ExifToolRequest::State::Done;
            if (child->way == m_way)
                m_wayProven = true;
            m_client.versionKnown(output.trimmed());
        } else if (cutOff) {
            request->failure = QStringLiteral("its metadata listing is larger than %1 MB")
                                   .arg(kMaxTagDumpBytes / (1024 * 1024));
            m_client.lost(request);
        } else {
            m_client.answered(request, output);
        }
    }
    if (child->inFlight.empty()) {
        // Nothing is asked: whatever else arrived belongs to no file.
        buffer.clear();
        child->scanFrom = 0;
        child->cutOff = false;
    } else {
        if (pos > 0) {
            buffer.remove(0, pos);
            child->scanFrom = std::max<qsizetype>(0, child->scanFrom - pos);
        }
        // All that is left belongs to the oldest request. Past the cap only its
        // last bytes are kept, where the line with the marker may have begun;
        // the same child goes on with the next request once the marker comes.
        if (child->cutOff || buffer.size() > kMaxTagDumpBytes) {
            const qsizetype keep = readyMarker(child->inFlight.front()->executeId).size() + 1;
            buffer = buffer.right(keep);
            child->scanFrom = 0;
            child->cutOff = true;
        }
    }
    dispatch();
    m_client.changed(false);
}

void ExifToolPool::childGone(Child *child, bool failedToStart)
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
    m_client.changed(true);
}

void ExifToolPool::releaseRequests(Child &gone, const QString &wayFailure, bool startFailure)
{
    std::deque<ExifToolRequestPtr> &requests = gone.inFlight;
    if (!wayFailure.isEmpty()) {
        // The program, not a file, is at fault: every file goes to the next child.
        wayFailed(gone.way, wayFailure, startFailure);
    } else if (!requests.empty()) {
        // The child was working on its oldest request: that file gets no TagDump.
        if (!requests.front()->probe)
            m_client.lost(requests.front());
        requests.pop_front();
    }
    // The ones queued behind it were never started and go to the next child.
    for (auto r = requests.rbegin(); r != requests.rend(); ++r) {
        if ((*r)->probe)
            continue;
        m_client.requeue(*r);
    }
    requests.clear();
}

void ExifToolPool::wayFailed(std::size_t way, const QString &reason, bool startFailure)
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

void ExifToolPool::noWayWorks()
{
    const QString text = CannotRunExifToolText(m_found, m_wayFailures);
    // The next start looks for ExifTool again.
    m_ways.clear();
    m_way = 0;
    m_wayProven = false;
    m_wayFailures.clear();
    stopAll(); // the files asked for get nothing
    throw VelmoraError(text);
}

void ExifToolPool::checkTimeouts()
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
    m_client.changed(true);
}

void ExifToolPool::armWatchdog()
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

void ExifToolPool::retire(std::unique_ptr<Child> child, bool graceful)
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

} // namespace velmora

#include "platform/FileSystemCalls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/FileNames.h"
#include "platform/ActionWait.h"

namespace velmora
{

namespace
{

QByteArray unescapedField(const QByteArray &field)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// How long a call is waited for before the window's events run meanwhile: most
// calls return well within it, and then no event runs in the middle of an action
// that ran none before.
constexpr int kQuietWaitMs = 20;
// How long a quick call is waited for, without events.
constexpr int kQuickWaitMs = 250;
// How often a wait looks at the clock and at the stop.
constexpr int kCheckMs = 25;
// A call is waited for this long awake before the waiting thread sleeps, and
// the calls' thread waits as long for the next call before it does: most calls
// (a look at a file the kernel knows) and the gaps between a job's calls are
// shorter, and waking a thread that slept can cost more than that (a virtual
// machine whose other processor idles), twice per call.
constexpr auto kAwake = std::chrono::microseconds(50);

// Until `ready` or kAwake has passed, letting other threads run meanwhile.
template <typename Ready> void waitAwake(const Ready &ready)
{
    const auto until = std::chrono::steady_clock::now() + kAwake;
    while (!ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace

MountTable::MountTable() : m_points{QStringLiteral("/")} {}

std::vector<MountInfoLine> ParseMountInfo(const QByteArray &text)
{
    std::vector<MountInfoLine> lines;
    for (const QByteArray &line : text.split('\n')) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        MountInfoLine mount;
        mount.device = fields[2];
        mount.point = QDir::cleanPath(DecodeFileName(unescapedField(fields[4])));
        const qsizetype dash = fields.indexOf("-", 5);
        if (dash >= 0 && dash + 2 < fields.size()) {
            mount.type = fields[dash + 1];
            mount.source = unescapedField(fields[dash + 2]);
        }
        lines.push_back(std::move(mount));
    }
    return lines;
}

std::vector<MountInfoLine> CurrentMountInfo()
{
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return {};
    return ParseMountInfo(mountinfo.readAll());
}

MountTable MountTable::current()
{
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return MountTable();
    return fromMountInfo(mountinfo.readAll());
}

MountTable MountTable::fromMountInfo(const QByteArray &text)
{
    MountTable table;
    for (const MountInfoLine &mount : ParseMountInfo(text))
        if (mount.point.startsWith(QLatin1Char('/')) && !table.m_points.contains(mount.point))
            table.m_points << mount.point;
    std::stable_sort(table.m_points.begin(), table.m_points.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return table;
}

QString MountTable::mountOf(const QString &path) const
{
    const QString absolute = QDir::cleanPath(
        path.startsWith(QLatin1Char('/')) ? path : CurrentFolderPath() + QLatin1Char('/') + path);
    for (const QString &point : m_points) {
        if (point == QLatin1String("/"))
            return point;
        if (absolute == point ||
            (absolute.startsWith(point) && absolute.at(point.size()) == QLatin1Char('/')))
            return point;
    }
    return QStringLiteral("/");
}

// The thread the calls run on, and what it shares with the waiting side. The
// thread holds its own reference: a thread left behind keeps it alive.
struct FileSystemCallThread {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> task; // the call to make, or empty
    bool done = false;          // the call made last has returned
    // `task` and `done` as they can be looked at without the mutex.
    std::atomic<bool> posted = false;
    std::atomic<bool> returned = false;
    bool quit = false;          // end once idle
    QString touching;           // the path the call named last
    ActionWait *wake = nullptr; // finished when the call returns
    std::thread thread;

    static void loop(std::shared_ptr<FileSystemCallThread> self);
};

namespace
{
thread_local FileSystemCallThread *tlWorker = nullptr;
} // namespace

void FileSystemCallThread::loop(std::shared_ptr<FileSystemCallThread> self)
{
    tlWorker = self.get();
    std::unique_lock lock(self->mutex);
    for (;;) {
        if (!self->task && !self->quit) {
            lock.unlock();
            waitAwake([&] { return self->posted.load(std::memory_order_acquire); });
            lock.lock();
        }
        self->cv.wait(lock, [&] { return bool(self->task) || self->quit; });
        if (!self->task)
            return;
        std::function<void()> call = std::move(self->task);
        self->task = nullptr;
        self->posted.store(false, std::memory_order_relaxed);
        lock.unlock();
        try {
            call();
        } catch (...) {
            // A call reports through what it owns; an exception ends it alone.
        }
        call = nullptr; // what it owns goes before the waiting side hears of it
        lock.lock();
        self->done = true;
        self->returned.store(true, std::memory_order_release);
        self->cv.notify_all();
        if (self->wake)
            QMetaObject::invokeMethod(self->wake, &ActionWait::finish, Qt::QueuedConnection);
        if (self->quit)
            return;
    }
}

void TouchingPath(const QString &path)
{
    FileSystemCallThread *worker = tlWorker;
    if (!worker)
        return;
    std::lock_guard lock(worker->mutex);
    worker->touching = path;
}

FileSystemCalls::FileSystemCalls(int limitMs, std::function<bool()> stop, MountTable mounts)
    : m_limitMs(std::max(limitMs, 1)), m_stop(std::move(stop)), m_mounts(std::move(mounts))
{
}

FileSystemCalls::~FileSystemCalls()
{
    retire(std::move(m_worker));
}

// Ends an idle thread (every call on it was waited for or left behind).
void FileSystemCalls::retire(std::shared_ptr<FileSystemCallThread> worker)
{
    if (!worker)
        return;
    {
        std::lock_guard lock(worker->mutex);
        worker->quit = true;
        worker->cv.notify_all();
    }
    worker->thread.join();
}

void FileSystemCalls::abandon()
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->quit = true;
        m_worker->wake = nullptr;
    }
    m_worker->thread.detach();
    m_worker.reset();
}

bool FileSystemCalls::reachable(const QString &path) const
{
    return m_dead.isEmpty() || !m_dead.contains(m_mounts.mountOf(path));
}

bool FileSystemCalls::quicklyReachable(const QString &path) const
{
    if (m_dead.isEmpty() && m_slow.isEmpty())
        return true;
    const QString mount = m_mounts.mountOf(path);
    return !m_dead.contains(mount) && !m_slow.contains(mount);
}

QString FileSystemCalls::noAnswerReason(const QString &whose) const
{
    const int seconds = (m_limitMs + 999) / 1000;
    return seconds == 1 ? QStringLiteral("%1 file system did not answer within 1 second").arg(whose)
                        : QStringLiteral("%1 file system did not answer within %2 seconds")
                              .arg(whose)
                              .arg(seconds);
}

CallEnd FileSystemCalls::run(const QStringList &paths, std::function<void()> call)
{
    return run(paths, std::move(call), false);
}

CallEnd FileSystemCalls::run(const QStringList &paths, std::function<void()> call, bool quick)
{
    for (const QString &path : paths)
        if (quick ? !quicklyReachable(path) : !reachable(path))
            return CallEnd::Unreachable;
    if (m_busy) {
        // Made from an event while another call is waited for: a quick one
        // waits for nothing; any other gets a thread of its own.
        if (quick)
            return CallEnd::Stopped;
        std::shared_ptr<FileSystemCallThread> waiting = std::move(m_worker);
        m_busy = false;
        const CallEnd end = run(paths, std::move(call), false);
        retire(std::move(m_worker));
        m_worker = std::move(waiting);
        m_busy = true;
        return end;
    }
    if (!m_worker) {
        m_worker = std::make_shared<FileSystemCallThread>();
        m_worker->thread = std::thread(&FileSystemCallThread::loop, m_worker);
    }
    FileSystemCallThread &worker = *m_worker;
    QElapsedTimer clock;
    clock.start();
    std::unique_lock lock(worker.mutex);
    worker.done = false;
    worker.returned.store(false, std::memory_order_relaxed);
    worker.touching.clear();
    worker.task = std::move(call);
    worker.posted.store(true, std::memory_order_release);
    worker.cv.notify_all();
    lock.unlock();
    waitAwake([&] { return worker.returned.load(std::memory_order_acquire); });
    lock.lock();
    const int quietMs = std::min(quick ? kQuickWaitMs : kQuietWaitMs, m_limitMs);
    if (worker.cv.wait_for(lock, std::chrono::milliseconds(quietMs), [&] { return worker.done; }))
        return CallEnd::Done;
    if (quick) {
        // Not tried quickly again on that file system; a call that needs it
        // in earnest still waits for it up to the limit.
        const QString touching = worker.touching;
        lock.unlock();
        if (!touching.isEmpty())
            m_slow.insert(m_mounts.mountOf(touching));
        else
            for (const QString &path : paths)
                m_slow.insert(m_mounts.mountOf(path));
        abandon();
        return CallEnd::TimedOut;
    }

    // A slow call: the window's events run while it is waited for.
    CallEnd end = CallEnd::Done;
    ActionWait wait(kCheckMs, [&](int) {
        if (m_stop && m_stop())
            end = CallEnd::Stopped;
        else if (clock.elapsed() >= m_limitMs)
            end = CallEnd::TimedOut;
        else
            return;
        wait.finish();
    });
    worker.wake = &wait;
    const bool done = worker.done;
    lock.unlock();
    m_busy = true;
    if (!done)
        wait.run();
    m_busy = false;
    lock.lock();
    worker.wake = nullptr;
    if (worker.done)
        return CallEnd::Done;
    const QString touching = worker.touching;
    lock.unlock();
    if (end == CallEnd::TimedOut) {
        if (!touching.isEmpty())
            m_dead.insert(m_mounts.mountOf(touching));
        else
            for (const QString &path : paths)
                m_dead.insert(m_mounts.mountOf(path));
    }
    abandon();
    return end == CallEnd::Done ? CallEnd::Stopped : end;
}

} // namespace velmora

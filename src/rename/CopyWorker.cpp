#include "rename/CopyWorker.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora
{

// What the owner and its threads share. Each thread holds it too, so that a
// thread left behind finds it whenever it wakes up.
struct CopyWorkersShared {
    struct Ended {
        int id;
        QString result;
    };
    // A job running on a thread, and what that thread has read and written.
    struct Running {
        int id = 0;
        pid_t tid = 0;
        quint64 bytes = 0; // activity() when last seen changing
        std::chrono::steady_clock::time_point since;
    };

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<int, std::function<QString()>>> queue;
    bool quit = false;
    CopyWorkers *owner = nullptr; // null once the owner is gone
    std::vector<Ended> ended;
    int outstanding = 0;  // posted, not ended
    int wakeAt = INT_MAX; // hand the ends over once outstanding is at most this
    bool deliveryPosted = false;
    std::map<int, Running> running;     // by thread number
    std::map<int, std::thread> threads; // by thread number; left-behind ones are not here
    std::set<int> leftBehind;           // thread numbers given up
    int nextThread = 0;

    // With the mutex held: posts the hand-over of the ends when it is due.
    void handOverIfDue()
    {
        if (deliveryPosted || ended.empty() || outstanding > wakeAt || !owner)
            return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(owner, "deliver", Qt::QueuedConnection);
    }

    // With the mutex held: starts thread number `n`.
    void start(const std::shared_ptr<CopyWorkersShared> &self)
    {
        const int n = nextThread++;
        threads.emplace(n, std::thread(&CopyWorkersShared::loop, self, n));
    }

    static void loop(std::shared_ptr<CopyWorkersShared> self, int n);
};

namespace
{

// The workers and the number of the thread a job runs on, on that thread.
thread_local CopyWorkersShared *tlShared = nullptr;
thread_local int tlThread = -1;

// How much the thread `tid` of this process has done: the bytes it has read
// and written (rchar and wchar of its I/O account) and the times it was
// switched out (each wait for a disk counts, also inside one long copy call).
// A thread stuck waiting for a file system that does not answer does neither.
quint64 activity(pid_t tid)
{
    quint64 total = 0;
    auto add = [&](const QString &file, std::initializer_list<const char *> keys) {
        QFile account(QStringLiteral("/proc/self/task/%1/%2").arg(tid).arg(file));
        if (!account.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &line : account.readAll().split('\n'))
            for (const char *key : keys)
                if (line.startsWith(key))
                    total += line.mid(qsizetype(std::strlen(key))).trimmed().toULongLong();
    };
    add(QStringLiteral("io"), {"rchar:", "wchar:"});
    add(QStringLiteral("status"), {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"});
    return total;
}

} // namespace

void CopyWorkersShared::loop(std::shared_ptr<CopyWorkersShared> self, int n)
{
    const auto tid = pid_t(::syscall(SYS_gettid));
    tlShared = self.get();
    tlThread = n;
    std::unique_lock lock(self->mutex);
    for (;;) {
        self->cv.wait(lock, [&] { return self->quit || !self->queue.empty(); });
        if (self->quit)
            return;
        auto [id, job] = std::move(self->queue.front());
        self->queue.pop_front();
        self->running[n] = Running{id, tid, activity(tid), std::chrono::steady_clock::now()};
        lock.unlock();
        QString result;
        try {
            result = job();
        } catch (const std::exception &error) {
            result = QString::fromLocal8Bit(error.what());
        }
        job = nullptr; // what it owns goes before its end is told
        lock.lock();
        self->running.erase(n);
        if (self->leftBehind.count(n)) {
            // Given up while it hung: its end was told then, and another thread
            // works in its place.
            self->leftBehind.erase(n);
            return;
        }
        self->ended.push_back(Ended{id, std::move(result)});
        --self->outstanding;
        self->handOverIfDue();
    }
}

CopyWorkers::CopyWorkers(int threads, QObject *parent)
    : QObject(parent), m_threads(threads > 0 ? threads : 1),
      m_shared(std::make_shared<CopyWorkersShared>())
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = this;
    for (int i = 0; i < m_threads; ++i)
        m_shared->start(m_shared);
    connect(&m_stallCheck, &QTimer::timeout, this, &CopyWorkers::checkStalls);
}

CopyWorkers::~CopyWorkers()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->queue.clear();
    // The running jobs finish first, but one that stalls is not waited for.
    while (!m_shared->running.empty()) {
        lock.unlock();
        if (m_stallCheck.interval() > 0)
            checkStalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.lock();
        bool waiting = false;
        for (const auto &[n, job] : m_shared->running)
            waiting = waiting || !m_shared->leftBehind.count(n);
        if (!waiting)
            break;
    }
    m_shared->quit = true;
    m_shared->cv.notify_all();
    std::map<int, std::thread> threads = std::move(m_shared->threads);
    lock.unlock();
    for (auto &[n, thread] : threads)
        thread.join();
    // Their ends not delivered yet were posted to this object and go with it.
}

void CopyWorkers::post(int id, std::function<QString()> job)
{
    ++m_pending;
    std::lock_guard lock(m_shared->mutex);
    ++m_shared->outstanding;
    m_shared->queue.emplace_back(id, std::move(job));
    m_shared->cv.notify_one();
    if (m_stallCheck.interval() > 0 && !m_stallCheck.isActive())
        m_stallCheck.start();
}

void CopyWorkers::setWakeWhenAtMost(int count)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->wakeAt = std::max(count, 0);
    m_shared->handOverIfDue();
}

void CopyWorkers::setStallLimit(int ms, const QString &reason)
{
    m_stallLimitMs = ms;
    m_stallReason = reason;
    m_stallCheck.stop();
    if (ms <= 0) {
        m_stallCheck.setInterval(0);
        return;
    }
    m_stallCheck.setInterval(std::clamp(ms / 8, 10, 250));
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->running.empty() || !m_shared->queue.empty())
        m_stallCheck.start();
}

// Gives up each job whose thread has read and written nothing for the limit.
void CopyWorkers::checkStalls()
{
    if (m_stallLimitMs <= 0)
        return;
    std::unique_lock lock(m_shared->mutex);
    std::vector<std::pair<int, pid_t>> watched;
    for (const auto &[n, job] : m_shared->running)
        if (!m_shared->leftBehind.count(n))
            watched.emplace_back(n, job.tid);
    if (watched.empty() && m_shared->queue.empty()) {
        m_stallCheck.stop();
        return;
    }
    lock.unlock();
    std::vector<quint64> bytes;
    for (const auto &[n, tid] : watched)
        bytes.push_back(activity(tid));
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < watched.size(); ++i) {
        const auto it = m_shared->running.find(watched[i].first);
        if (it == m_shared->running.end() || it->second.tid != watched[i].second)
            continue; // it ended meanwhile
        CopyWorkersShared::Running &job = it->second;
        if (bytes[i] != job.bytes) {
            job.bytes = bytes[i];
            job.since = now;
            continue;
        }
        if (now - job.since < std::chrono::milliseconds(m_stallLimitMs))
            continue;
        // Left behind: its end is told now, and a fresh thread takes its place.
        const int n = it->first;
        m_shared->leftBehind.insert(n);
        m_shared->threads.at(n).detach();
        m_shared->threads.erase(n);
        m_shared->start(m_shared);
        m_shared->ended.push_back(CopyWorkersShared::Ended{job.id, m_stallReason});
        --m_shared->outstanding;
        m_shared->handOverIfDue();
    }
}

bool CopyWorkers::givenUp()
{
    CopyWorkersShared *shared = tlShared;
    if (!shared)
        return false;
    std::lock_guard lock(shared->mutex);
    return shared->leftBehind.count(tlThread) > 0;
}

void CopyWorkers::deliver()
{
    std::vector<CopyWorkersShared::Ended> ends;
    {
        std::lock_guard lock(m_shared->mutex);
        ends.swap(m_shared->ended);
        m_shared->deliveryPosted = false;
    }
    for (const CopyWorkersShared::Ended &end : ends) {
        --m_pending;
        emit done(end.id, end.result);
    }
}

} // namespace velmora

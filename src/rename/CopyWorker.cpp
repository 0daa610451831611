#include "rename/CopyWorker.h"

#include <chrono>
#include <exception>

#include "platform/Platform.h"

namespace velmora
{

CopyWorkers::CopyWorkers(int threads)
{
    m_threads.reserve(size_t(threads > 0 ? threads : 1));
    for (int i = 0; i < (threads > 0 ? threads : 1); ++i)
        m_threads.emplace_back([this] { loop(); });
}

CopyWorkers::~CopyWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Jobs already running finish; queued ones are dropped.
    for (std::thread &thread : m_threads)
        thread.join();
}

void CopyWorkers::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        auto [id, job] = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        QString result;
        try {
            result = job();
        } catch (const std::exception &error) {
            result = QString::fromLocal8Bit(error.what());
        }
        lock.lock();
        m_done.emplace_back(id, std::move(result));
        m_finished.notify_all();
    }
}

void CopyWorkers::post(int id, std::function<QString()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(id, std::move(job));
    }
    ++m_pending;
    m_wake.notify_one();
}

std::vector<std::pair<int, QString>> CopyWorkers::takeDone()
{
    std::vector<std::pair<int, QString>> done;
    {
        std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    m_pending -= int(done.size());
    return done;
}

void CopyWorkers::waitForAny(IEventPump &events)
{
    if (m_pending == 0)
        return;
    std::unique_lock lock(m_mutex);
    // Small files are done before the first wake-up; a long copy lets the window
    // run its events about every 20 ms.
    while (!m_finished.wait_for(lock, std::chrono::milliseconds(20),
                                [this] { return !m_done.empty(); })) {
        lock.unlock();
        events.yield();
        lock.lock();
    }
}

QString CopyWorkers::run(std::function<QString()> job, IEventPump &events)
{
    constexpr int kAlone = -1;
    std::vector<std::pair<int, QString>> earlier;
    for (;;) { // let pending jobs finish first; their results stay to be taken
        waitForAny(events);
        for (auto &done : takeDone())
            earlier.push_back(std::move(done));
        if (m_pending == 0)
            break;
    }
    post(kAlone, std::move(job));
    waitForAny(events);
    std::vector<std::pair<int, QString>> done = takeDone();
    QString result = std::move(done.back().second);
    {
        std::lock_guard lock(m_mutex);
        m_done.insert(m_done.begin(), earlier.begin(), earlier.end());
    }
    m_pending += int(earlier.size());
    return result;
}

} // namespace velmora

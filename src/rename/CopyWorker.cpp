#include "rename/CopyWorker.h"

#include <chrono>
#include <exception>

#include "platform/Platform.h"

namespace velmora
{

CopyWorker::CopyWorker() : m_thread([this] { loop(); }) {}

CopyWorker::~CopyWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CopyWorker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_hasJob; });
        if (m_stop)
            return;
        const std::function<QString()> job = std::move(m_job);
        lock.unlock();
        QString result;
        try {
            result = job();
        } catch (const std::exception &error) {
            result = QString::fromLocal8Bit(error.what());
        }
        lock.lock();
        m_result = result;
        m_hasJob = false;
        m_done = true;
        m_finished.notify_one();
    }
}

QString CopyWorker::run(std::function<QString()> job, IEventPump &events)
{
    std::unique_lock lock(m_mutex);
    m_job = std::move(job);
    m_done = false;
    m_hasJob = true;
    m_wake.notify_one();
    // Small files are done before the first wake-up; a long copy lets the window
    // run its events about every 20 ms.
    while (!m_finished.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; })) {
        lock.unlock();
        events.yield();
        lock.lock();
    }
    return m_result;
}

} // namespace velmora

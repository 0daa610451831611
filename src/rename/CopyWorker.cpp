#include "rename/CopyWorker.h"

#include <chrono>
#include <exception>

#include "app/FileRoutines.h"
#include "platform/Platform.h"

namespace velmora
{

CopyWorker::CopyWorker() : m_thread([this] { run(); }) {}

CopyWorker::~CopyWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CopyWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_hasJob; });
        if (m_stop)
            return;
        const QString source = m_source;
        const QString destination = m_destination;
        lock.unlock();
        QString result;
        try {
            result = CopyFileReplacing(source, destination);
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

QString CopyWorker::copy(const QString &source, const QString &destination, IEventPump &events)
{
    std::unique_lock lock(m_mutex);
    m_source = source;
    m_destination = destination;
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

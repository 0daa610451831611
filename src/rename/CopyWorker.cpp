#include "rename/CopyWorker.h"

#include <algorithm>
#include <exception>

namespace velmora
{

CopyWorkers::CopyWorkers(int threads, QObject *parent)
    : QObject(parent), m_threads(threads > 0 ? threads : 1)
{
    m_pool.setMaxThreadCount(m_threads);
}

CopyWorkers::~CopyWorkers()
{
    m_pool.clear();
    m_pool.waitForDone();
    // Their ends not delivered yet were posted to this object and go with it.
}

void CopyWorkers::post(int id, std::function<QString()> job)
{
    ++m_pending;
    {
        QMutexLocker lock(&m_mutex);
        ++m_outstanding;
    }
    m_pool.start([this, id, job = std::move(job)] {
        QString result;
        try {
            result = job();
        } catch (const std::exception &error) {
            result = QString::fromLocal8Bit(error.what());
        }
        ended(Ended{id, std::move(result)});
    });
}

void CopyWorkers::setWakeWhenAtMost(int count)
{
    QMutexLocker lock(&m_mutex);
    m_wakeAt = std::max(count, 0);
    handOverIfDue(lock);
}

void CopyWorkers::handOverIfDue(QMutexLocker<QMutex> &lock)
{
    if (m_deliveryPosted || m_ended.empty() || m_outstanding > m_wakeAt)
        return;
    m_deliveryPosted = true;
    lock.unlock();
    QMetaObject::invokeMethod(this, &CopyWorkers::deliver, Qt::QueuedConnection);
}

// On a worker's thread.
void CopyWorkers::ended(Ended end)
{
    QMutexLocker lock(&m_mutex);
    m_ended.push_back(std::move(end));
    --m_outstanding;
    handOverIfDue(lock);
}

void CopyWorkers::deliver()
{
    std::vector<Ended> ends;
    {
        QMutexLocker lock(&m_mutex);
        ends.swap(m_ended);
        m_deliveryPosted = false;
    }
    for (const Ended &end : ends) {
        --m_pending;
        emit done(end.id, end.result);
    }
}

} // namespace velmora

#include "rename/CopyWorker.h"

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
    // Their `done` events were posted to this object and go with it.
}

void CopyWorkers::post(int id, std::function<QString()> job)
{
    ++m_pending;
    m_pool.start([this, id, job = std::move(job)] {
        QString result;
        try {
            result = job();
        } catch (const std::exception &error) {
            result = QString::fromLocal8Bit(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, id, result = std::move(result)] {
                --m_pending;
                emit done(id, result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace velmora

#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace velmora
{

// Copies files (or flushes the output folder) on threads of their own, so that a
// copy of several gigabytes or a slow card does not stop the window. Jobs are
// posted with a number the caller chooses; each one's end comes back as `done`
// on the thread that owns the workers, delivered by its event loop (an
// ActionWait), in the order the jobs finished. The caller decides how many run
// at once by how many it posts before one is done.
class CopyWorkers : public QObject
{
    Q_OBJECT
public:
    explicit CopyWorkers(int threads, QObject *parent = nullptr);
    // Jobs not started are dropped; those running finish first.
    ~CopyWorkers() override;
    CopyWorkers(const CopyWorkers &) = delete;
    CopyWorkers &operator=(const CopyWorkers &) = delete;

    int threads() const { return m_threads; }

    // Queues `job` under `id`; a free thread starts it at once.
    void post(int id, std::function<QString()> job);
    // Jobs posted whose `done` has not been delivered yet.
    int pending() const { return m_pending; }

signals:
    // Job `id` ended: `result` is "" or a short reason why it failed.
    void done(int id, const QString &result);

private:
    int m_threads;
    int m_pending = 0;
    QThreadPool m_pool;
};

} // namespace velmora

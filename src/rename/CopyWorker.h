#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <climits>
#include <functional>
#include <vector>

namespace velmora
{

// Copies files (or flushes the output folder) on threads of their own, so that a
// copy of several gigabytes or a slow card does not stop the window. Jobs are
// posted with a number the caller chooses and start in the order they were
// posted; each one's end comes back as `done` on the thread that owns the
// workers, delivered by its event loop (an ActionWait), in the order the jobs
// ended. The caller decides how many run or wait at once by how many it posts
// before one is done.
//
// Ends can be handed over in batches: a caller that keeps jobs queued ahead of
// the workers asks to be woken only once few enough are left to end, rather
// than for each one.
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
    // Ends are handed over (the owner's thread woken) once at most `count` jobs
    // posted are still to end; at first, each end at once.
    void setWakeWhenAtMost(int count);

signals:
    // Job `id` ended: `result` is "" or a short reason why it failed.
    void done(int id, const QString &result);

private:
    struct Ended {
        int id;
        QString result;
    };
    void ended(Ended end);
    void deliver();
    // With m_mutex held by `lock`: posts the hand-over of the ends when it is
    // due (unlocking first).
    void handOverIfDue(QMutexLocker<QMutex> &lock);

    int m_threads;
    int m_pending = 0;

    QMutex m_mutex; // guards the members below
    std::vector<Ended> m_ended;
    int m_outstanding = 0;  // posted, not ended
    int m_wakeAt = INT_MAX; // hand the ends over once m_outstanding is at most this
    bool m_deliveryPosted = false;

    QThreadPool m_pool; // last: its threads end before the rest goes
};

} // namespace velmora

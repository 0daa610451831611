#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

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
//
// A job that reads and writes nothing for the stall limit (a copy from a card
// that stopped answering) is given up: it ends with the stall's reason, and its
// thread is left behind, never waited for, with a fresh one in its place. A job
// must own whatever it touches, since a thread left behind may wake up after
// everything else has gone.
class CopyWorkers : public QObject
{
    Q_OBJECT
public:
    explicit CopyWorkers(int threads, QObject *parent = nullptr);
    // Jobs not started are dropped; those running finish first, unless they
    // stall (with a stall limit set): those are left behind.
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
    // A job whose thread reads and writes no byte for `ms` milliseconds ends with
    // `reason`; 0 (the default): jobs are never given up. Looked at while the
    // owner's thread runs its events.
    void setStallLimit(int ms, const QString &reason);

    // Inside a job: whether it has been given up (its end was told already). A
    // job given up must put nothing in place: a later job may have taken its
    // destination meanwhile. False on any other thread.
    static bool givenUp();

signals:
    // Job `id` ended: `result` is "" or a short reason why it failed.
    void done(int id, const QString &result);

private:
    Q_INVOKABLE void deliver();
    void checkStalls();

    int m_threads;
    int m_pending = 0;
    std::shared_ptr<struct CopyWorkersShared> m_shared; // also held by each thread
    int m_stallLimitMs = 0;
    QString m_stallReason;
    QTimer m_stallCheck;
};

} // namespace velmora

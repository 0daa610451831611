#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmora
{

class IEventPump;

// Copies files (or flushes the output folder) on threads of their own, so that a
// copy of several gigabytes or a slow card does not stop the window: the
// caller's thread lets window events run while it waits. Jobs are posted with a
// number the caller chooses and come back, done, under that number; the caller
// decides how many run at once by how many it posts before taking results.
class CopyWorkers
{
public:
    explicit CopyWorkers(int threads);
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers &) = delete;
    CopyWorkers &operator=(const CopyWorkers &) = delete;

    int threads() const { return int(m_threads.size()); }

    // Queues `job` under `id`; a free thread starts it at once.
    void post(int id, std::function<QString()> job);
    // Jobs posted and not yet taken back.
    int pending() const { return m_pending; }
    // The jobs done since the last call, as (id, result: "" or a short reason),
    // in the order they finished. Does not wait.
    std::vector<std::pair<int, QString>> takeDone();
    // Waits until at least one posted job is done (returns at once when none is
    // pending), yielding `events` while it waits.
    void waitForAny(IEventPump &events);

    // Runs `job` alone, after every pending job, and returns its result.
    QString run(std::function<QString()> job, IEventPump &events);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::deque<std::pair<int, std::function<QString()>>> m_queue;
    std::vector<std::pair<int, QString>> m_done;
    bool m_stop = false;
    int m_pending = 0; // touched by the caller's thread only
    std::vector<std::thread> m_threads;
};

} // namespace velmora

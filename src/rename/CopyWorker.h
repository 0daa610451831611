#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora
{

class IEventPump;

// Copies one file at a time (or flushes the output folder) on a thread of its
// own, so that a copy of several gigabytes or a slow card does not stop the
// window: the caller's thread lets window events run while it waits.
class CopyWorker
{
public:
    CopyWorker();
    ~CopyWorker();
    CopyWorker(const CopyWorker &) = delete;
    CopyWorker &operator=(const CopyWorker &) = delete;

    // Runs `job` on the worker's thread and returns its result, "" or a short
    // reason. Yields `events` while the job runs.
    QString run(std::function<QString()> job, IEventPump &events);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    bool m_hasJob = false;
    bool m_done = false;
    bool m_stop = false;
    std::function<QString()> m_job;
    QString m_result;
    std::thread m_thread;
};

} // namespace velmora

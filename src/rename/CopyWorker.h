#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora
{

class IEventPump;

// Copies one file at a time on a thread of its own, so that a copy of several
// gigabytes does not stop the window: the caller's thread lets window events run
// while it waits for the result.
class CopyWorker
{
public:
    CopyWorker();
    ~CopyWorker();
    CopyWorker(const CopyWorker &) = delete;
    CopyWorker &operator=(const CopyWorker &) = delete;

    // Copies source over destination (CopyFileReplacing) and returns its result,
    // "" or a short reason. Yields `events` while the copy runs.
    QString copy(const QString &source, const QString &destination, IEventPump &events);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    bool m_hasJob = false;
    bool m_done = false;
    bool m_stop = false;
    QString m_source;
    QString m_destination;
    QString m_result;
    std::thread m_thread;
};

} // namespace velmora

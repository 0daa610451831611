#pragma once

#include <condition_variable>
#include <mutex>

namespace velmora::test
{

// A gate a call waits at until the test opens it: a file system that has
// stopped answering, and answers again once opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

} // namespace velmora::test

#pragma once

#include <QObject>

#include <exception>
#include <functional>

class QEventLoop;

namespace velmora
{

// The one way an action waits for work that goes on elsewhere (a file's
// metadata from ExifTool, a copy on a worker thread): the window's events run
// while it waits, so it stays live, and the wait ends when a signal of that work
// calls finish(). An optional tick runs every `tickMs` milliseconds while it
// waits (n = 1 for the first); a tick that raises ends the wait, and run()
// raises it.
class ActionWait : public QObject
{
    Q_OBJECT
public:
    explicit ActionWait(int tickMs = 0, std::function<void(int n)> tick = {});
    ~ActionWait() override;
    ActionWait(const ActionWait &) = delete;
    ActionWait &operator=(const ActionWait &) = delete;

    // Ends the wait; called before run(), run() returns at once.
    void finish();
    // Ends the wait with an error that run() raises.
    void fail(std::exception_ptr error);
    bool isFinished() const { return m_finished; }

    // Returns once the wait is finished. True when it had to wait (events ran),
    // false when it was finished before. Raises the error of fail() or a tick.
    bool run();

private:
    int m_tickMs;
    std::function<void(int)> m_tick;
    bool m_finished = false;
    std::exception_ptr m_error;
    QEventLoop *m_loop = nullptr;
};

// Runs `work` on a pool thread and waits for it as ActionWait does: the
// window's events run meanwhile. Raises what `work` raised. For a long
// computation over data that nothing else touches until it is done.
void RunAside(const std::function<void()> &work);

} // namespace velmora

#include "platform/ActionWait.h"

#include <QEventLoop>
#include <QTimer>

#include "base/DisposeAside.h"

namespace velmora
{

ActionWait::ActionWait(int tickMs, std::function<void(int n)> tick)
    : m_tickMs(tickMs), m_tick(std::move(tick))
{
}

ActionWait::~ActionWait() = default;

void ActionWait::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_loop)
        m_loop->quit();
}

void ActionWait::fail(std::exception_ptr error)
{
    if (!m_error)
        m_error = std::move(error);
    finish();
}

bool ActionWait::run()
{
    const bool waited = !m_finished;
    if (waited) {
        QEventLoop loop;
        QTimer ticker;
        int ticks = 0;
        if (m_tick && m_tickMs > 0) {
            QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
                try {
                    m_tick(++ticks);
                } catch (...) {
                    fail(std::current_exception());
                }
            });
            ticker.start(m_tickMs);
        }
        m_loop = &loop;
        while (!m_finished) {
            loop.exec();
            // An application that quits tells every event loop to end, and
            // then runs none: the work waited for still has to end (a copy
            // under way), so the events are run here until it has.
            if (!m_finished)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        m_loop = nullptr;
    }
    if (m_error)
        std::rethrow_exception(m_error);
    return waited;
}

void RunAside(const std::function<void()> &work)
{
    ActionWait wait;
    std::exception_ptr error;
    AsidePool().start([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // The last touch of the wait: it ends once this has reached its thread.
        QMetaObject::invokeMethod(&wait, &ActionWait::finish, Qt::QueuedConnection);
    });
    wait.run();
    if (error)
        std::rethrow_exception(error);
}

} // namespace velmora

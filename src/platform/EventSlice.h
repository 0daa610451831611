#pragma once

#include <QElapsedTimer>

#include "platform/Platform.h"

namespace velmora
{

// How long a loop on the window's thread runs before the window's events run
// again.
inline constexpr int kEventSliceMs = 25;

// Lets the window's events run from inside a long loop on its thread, now and
// then rather than at every step: often enough that the window never seems to
// hang, seldom enough that the lists the loop fills are not laid out anew at
// every step.
class EventSlice
{
public:
    // `sliceMs` 0 lets the events run at every step.
    explicit EventSlice(IEventPump &events, int sliceMs = kEventSliceMs)
        : m_events(events), m_sliceMs(sliceMs)
    {
        m_clock.start();
    }

    // Lets the events run when `sliceMs` have passed since they last ran here.
    void step()
    {
        if (m_sliceMs > 0 && m_clock.elapsed() < m_sliceMs)
            return;
        m_events.yield();
        m_clock.restart();
    }

private:
    IEventPump &m_events;
    int m_sliceMs;
    QElapsedTimer m_clock;
};

} // namespace velmora

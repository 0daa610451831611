#pragma once

// Acting on a modal window of a test from the event loop, once it shows.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace velmora::test
{

// Calls `act` with the first modal window of type W to become active, from
// the event loop (looked for every 10 ms, for 30 s at most). An action may let
// the events run several times before its window shows, so a single event is
// not enough to find it.
template <class W> void OnceModal(std::function<void(W *)> act)
{
    auto *poll = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, clock, act = std::move(act)] {
        auto *window = qobject_cast<W *>(QApplication::activeModalWidget());
        if (!window && clock->elapsed() < 30000)
            return;
        poll->stop();
        poll->deleteLater();
        delete clock;
        if (window)
            act(window);
    });
    poll->start();
}

} // namespace velmora::test

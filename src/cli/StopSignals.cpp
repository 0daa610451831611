#include "cli/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::cli
{

namespace
{

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_caught = 0;
int g_wake[2] = {-1, -1}; // the handler writes a byte to [1]: the event loop wakes

extern "C" void onStopSignal(int signal)
{
    const int saved = errno;
    if (g_caught == 0)
        g_caught = signal;
    if (g_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

} // namespace

struct StopSignals::Saved {
    std::array<struct sigaction, kSignals.size()> actions{};
};

StopSignals::StopSignals() : m_saved(std::make_unique<Saved>())
{
    g_caught = 0;
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        g_wake[0] = g_wake[1] = -1;
    if (g_wake[0] >= 0 && QCoreApplication::instance()) {
        m_notifier = std::make_unique<QSocketNotifier>(g_wake[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [] {
            char bytes[16];
            while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
            }
        });
    }
    struct sigaction action {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls the handler interrupts go on; the second signal of a kind has its
    // default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &m_saved->actions[i]);
        // A signal ignored from the start stays ignored (nohup; a background
        // job of a shell without job control ignores SIGINT).
        if (m_saved->actions[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &m_saved->actions[i], nullptr);
    m_notifier.reset();
    for (int &fd : g_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int StopSignals::caught() noexcept
{
    return g_caught;
}

QString SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace velmora::cli

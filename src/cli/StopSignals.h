#pragma once

// SIGINT, SIGTERM and SIGHUP as the command line's Escape: the first one asks
// the job to stop at the next file, and the program then leaves the usual way
// (copies in flight finished or their temporary files removed, ExifTool ended
// and its working copy removed, the summary printed). A second signal of the
// same kind takes its default action at once. A signal that was ignored when
// the program started (nohup) stays ignored.

#include <QString>

#include <memory>

class QSocketNotifier;

namespace velmora::cli
{

class StopSignals
{
public:
    // Installs the handlers; only one StopSignals at a time.
    StopSignals();
    // Puts back the actions there were before.
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first signal caught, 0 while none was.
    static int caught() noexcept;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The exit status of a run a signal stopped: 128 + its number (130 for SIGINT,
// 143 for SIGTERM, 129 for SIGHUP).
inline int ExitStatusForSignal(int signal)
{
    return 128 + signal;
}

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for another.
QString SignalName(int signal);

} // namespace velmora::cli

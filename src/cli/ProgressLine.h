#pragma once

// The progress line a run keeps on a terminal's stderr: files done of the
// total, the percentage, files per second and the time left, redrawn at most
// ten times a second.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora::cli
{

// "12 of 300 files, 4%, 8.0 files/s, 36 s left": the rate over the time since
// the start; no rate or time left before the first file is done or before any
// time has passed.
QString ProgressText(int done, int total, std::int64_t elapsedMs);

class ProgressLine
{
public:
    using Clock = std::function<std::int64_t()>; // milliseconds, never going back
    static constexpr std::int64_t kIntervalMs = 100;

    // Starts timing at the clock's present time.
    explicit ProgressLine(Clock clock);

    // `done` of `total` files are done now. The text to show, or nothing when
    // the line was redrawn less than an interval ago (the last file, done ==
    // total, is always shown).
    std::optional<QString> update(int done, int total);

private:
    Clock m_clock;
    std::int64_t m_start;
    std::optional<std::int64_t> m_lastShown;
};

} // namespace velmora::cli

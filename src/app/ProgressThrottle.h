#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velmora
{

// When the progress bar repaints. A long action may change the bar's text and
// value for every file, thousands of times a second; the bar shows at most one
// change per interval, always the latest, so what it shows is what the action
// set at that moment and the window spends no time per file on painting.
class ProgressThrottle
{
public:
    struct Shown {
        QString text;
        int value = 0;
        bool operator==(const Shown &) const = default;
    };

    explicit ProgressThrottle(std::int64_t intervalMs = 33) : m_interval(intervalMs) {}

    // The action set `text` and `value` at `nowMs`. Returns what to show now,
    // or nothing when the bar was updated less than an interval ago; then
    // dueMs() says when to call flush().
    std::optional<Shown> offer(const QString &text, int value, std::int64_t nowMs);
    // The latest offer not shown yet, if any; call it at dueMs().
    std::optional<Shown> flush(std::int64_t nowMs);
    // When the pending offer is due; -1 when nothing is pending.
    std::int64_t dueMs() const { return m_pending ? m_lastShownMs + m_interval : -1; }

private:
    std::int64_t m_interval;
    std::int64_t m_lastShownMs = INT64_MIN / 2;
    std::optional<Shown> m_pending;
    std::optional<Shown> m_shown;
};

} // namespace velmora

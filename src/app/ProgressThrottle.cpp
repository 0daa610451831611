/*
 * Holds the latest offered bar text and value and releases it at most once per interval, never
 * releasing one equal to what is already shown.
 */
#include "app/ProgressThrottle.h"

namespace velmora
{

std::optional<ProgressThrottle::Shown> ProgressThrottle::offer(const QString &text, int value,
                                                               std::int64_t nowMs)
{
    m_pending = Shown{text, value};
    if (nowMs - m_lastShownMs < m_interval)
        return std::nullopt;
    return flush(nowMs);
}

std::optional<ProgressThrottle::Shown> ProgressThrottle::flush(std::int64_t nowMs)
{
    if (!m_pending)
        return std::nullopt;
    std::optional<Shown> show;
    // An offer equal to the last shown one still restarts the interval, but nothing is returned to
    // paint.
    if (m_pending != m_shown)
        show = m_pending;
    m_shown = m_pending;
    m_pending.reset();
    m_lastShownMs = nowMs;
    return show;
}

} // namespace velmora

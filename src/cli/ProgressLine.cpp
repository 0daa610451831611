/*
 * Builds the progress text for a terminal and limits how often it is redrawn. ProgressText works
 * out the percentage, rate and time left from the elapsed milliseconds. ProgressLine measures time
 * from its own start and returns text at most once per interval.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cmath>

namespace velmora::cli
{

namespace
{

QString duration(std::int64_t seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

QString ProgressText(int done, int total, std::int64_t elapsedMs)
{
    // A zero total reads as 100%, and the 64-bit product keeps done * 100 from overflowing int.
    const int percent = total > 0 ? int(std::int64_t(done) * 100 / total) : 100;
    QString text = QStringLiteral("%1 of %2 files, %3%").arg(done).arg(total).arg(percent);
    if (done <= 0 || elapsedMs <= 0)
        return text;
    const double perSecond = double(done) * 1000.0 / double(elapsedMs);
    // Example: 12 files done in 1500 ms gives 8.0 files/s, and the 288 files left take 36 s.
    const auto left = std::int64_t(std::ceil(double(total - done) / perSecond));
    return text + QStringLiteral(", %1 files/s, %2 left")
                      .arg(perSecond, 0, 'f', 1)
                      .arg(duration(std::max<std::int64_t>(left, 0)));
}

ProgressLine::ProgressLine(Clock clock) : m_clock(std::move(clock)), m_start(m_clock()) {}

std::optional<QString> ProgressLine::update(int done, int total)
{
    const std::int64_t now = m_clock();
    // The first call and the last file are always shown.
    if (done < total && m_lastShown && now - *m_lastShown < kIntervalMs)
        return std::nullopt;
    m_lastShown = now;
    return ProgressText(done, total, now - m_start);
}

} // namespace velmora::cli

#pragma once

// What the benchmarks share: the two tags the job renames by, ExifTool's own
// renaming expression that gives the same names, and the figures they print.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace velmora::bench
{

// The two tags, as the TagDump names them. Ticking both puts them in the
// Possible Tags order, which is this one.
inline const QString kTagA = QStringLiteral("Camera Model Name");
inline const QString kTagB = QStringLiteral("Date/Time Original");
// ExifTool's one-pass copy-and-rename giving the same names: the values joined
// by a space, every ":" turned into "-", the source's extension.
inline constexpr const char *kOnePassName =
    "-FileName<${Model;tr/:/-/} ${DateTimeOriginal;tr/:/-/}.%e";

inline double Seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// CPU seconds (user + system) used so far by `who`: RUSAGE_SELF, or
// RUSAGE_CHILDREN for the children that have ended and been waited for.
inline double CpuSeconds(int who)
{
    struct rusage use {
    };
    ::getrusage(who, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// A figure of this process's /proc/self/status in kB ("VmRSS", "VmHWM"); -1
// when unknown.
inline long StatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line per target, the same in every benchmark so that
// scripts/bench/targets.sh can gather them: what is measured, the figure
// (min/median/max over the rounds, or the one value), the limit and whether it
// is met: "met" when every round is within the limit, "met on the median" when
// the median is and some round is not, "NOT MET" otherwise.
inline void PrintTarget(const char *what, const std::vector<double> &values, double limit,
                        const char *unit)
{
    if (values.empty())
        return;
    const double low = *std::min_element(values.begin(), values.end());
    const double high = *std::max_element(values.begin(), values.end());
    const double middle = Median(values);
    const char *verdict = high <= limit ? "met" : middle <= limit ? "met on the median" : "NOT MET";
    if (values.size() == 1)
        std::printf("TARGET %s: %.3f%s (at most %g%s): %s\n", what, middle, unit, limit, unit,
                    verdict);
    else
        std::printf("TARGET %s: %.3f/%.3f/%.3f%s min/median/max of %zu (at most %g%s): %s\n", what,
                    low, middle, high, unit, values.size(), limit, unit, verdict);
}

} // namespace velmora::bench

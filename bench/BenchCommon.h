#pragma once

// What the benchmarks share: the two tags the job renames by, ExifTool's own
// renaming expression that gives the same names, and the figures they print.

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <vector>

namespace velmora::bench
{

// The two tags, as the listing names them. Ticking both puts them in the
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

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace velmora::bench

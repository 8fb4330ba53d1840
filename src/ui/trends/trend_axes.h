// Ticks of the trend charts' axes: round values for a value axis and UTC
// steps (seconds to months) for the time axis.
#pragma once

#include <QString>
#include <vector>

namespace sorvane::ui {

struct AxisTick {
    double value = 0;
    QString label;
};

/// Ticks between `from` and `to` (from < to), at most about `maxTicks`, at
/// multiples of 1, 2 or 5 times a power of ten.
std::vector<AxisTick> ValueTicks(double from, double to, int maxTicks);

/// Ticks between `fromUtc` and `toUtc` (seconds since 1970, UTC), at most
/// about `maxTicks`, at whole seconds, minutes, hours or days; the labels
/// show what the step needs ("10:05:30", "11-02 10:05", "2026-11-02").
std::vector<AxisTick> TimeTicks(double fromUtc, double toUtc, int maxTicks);

/// "yyyy-MM-dd HH:mm:ss" of seconds since 1970 in UTC.
QString UtcText(double seconds);

}  // namespace sorvane::ui

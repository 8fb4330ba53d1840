// Tick placement for the trend charts.
#include "ui/trends/trend_axes.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace sorvane::ui {
namespace {

// Time steps (seconds) a time axis may use.
constexpr double kTimeSteps[] = {1,     2,     5,      10,     15,      30,     60,    120,
                                 300,   600,   900,    1800,   3600,    7200,   10800, 21600,
                                 43200, 86400, 172800, 604800, 1209600, 2592000};

// floor rounds times before 1970 down, so -0.5 becomes -1 and not 0.
QDateTime Utc(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)),
                                         QTimeZone::utc());
}

}  // namespace

QString UtcText(double seconds) {
    return Utc(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::vector<AxisTick> ValueTicks(double from, double to, int maxTicks) {
    std::vector<AxisTick> ticks;
    // Writing !(to > from) also returns nothing when either bound is NaN.
    if (!(to > from) || maxTicks < 1) return ticks;
    // For example, 0..97 with 5 ticks gives rough 19.4 and power 10. Factor 1 gives 10, which is
    // below 19.4, so factor 2 gives step 20 and ticks 0, 20, 40, 60, 80. If even 5 × power falls
    // short, the step is 10 × power.
    const double rough = (to - from) / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (power * factor >= rough) {
            step = power * factor;
            break;
        }
    }
    // The tolerance keeps a tick that lands on `to` despite the rounding added up by repeated
    // adding.
    for (double value = std::ceil(from / step) * step; value <= to + step * 1e-9; value += step) {
        // A sum such as 0.1 + 0.2 - 0.3 leaves about 1e-17 where 0 was meant, so values this close
        // to zero are snapped to 0 and labelled "0".
        const double shown = std::abs(value) < step * 1e-9 ? 0.0 : value;
        ticks.push_back({shown, QString::number(shown, 'g', 8)});
    }
    return ticks;
}

std::vector<AxisTick> TimeTicks(double fromUtc, double toUtc, int maxTicks) {
    std::vector<AxisTick> ticks;
    if (!(toUtc > fromUtc) || maxTicks < 1) return ticks;
    // For example, 3600 s with 6 ticks gives rough 600, so step 600 and labels "MM-dd HH:mm".
    const double rough = (toUtc - fromUtc) / maxTicks;
    // Beyond the longest step: whole multiples of it.
    const double longest = kTimeSteps[std::size(kTimeSteps) - 1];
    // This is used only when no listed step is large enough. For example, rough 5e6 gives 2 ×
    // 2592000 = 5184000.
    double step = std::ceil(rough / longest) * longest;
    for (const double candidate : kTimeSteps) {
        if (candidate >= rough) {
            step = candidate;
            break;
        }
    }
    const QString format = step >= 86400 ? QStringLiteral("yyyy-MM-dd")
                           : step >= 60  ? QStringLiteral("MM-dd HH:mm")
                                         : QStringLiteral("HH:mm:ss");
    // Ticks fall on multiples of the step counted from 1970 in UTC, so day steps land on UTC
    // midnights.
    for (double t = std::ceil(fromUtc / step) * step; t <= toUtc; t += step) {
        ticks.push_back({t, Utc(t).toString(format)});
    }
    return ticks;
}

}  // namespace sorvane::ui

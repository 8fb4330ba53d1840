// A caption with its unit, as charts and their exports title a channel.
#pragma once

#include <QString>

namespace sorvane::ui {

/// "Battery Volt (V)"; the caption alone when there is no unit.
inline QString WithUnit(const QString& caption, const QString& unit) {
    return unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + QLatin1Char(')');
}

}  // namespace sorvane::ui

// The core's colours as the window's QColors.
#pragma once

#include <QColor>

#include "view/record_view.h"

namespace sorvane::ui {

inline QColor ToQColor(const view::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

}  // namespace sorvane::ui

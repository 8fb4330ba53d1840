// The window's state.
#include "ui/window_state.h"

#include <QLocale>

#include "ui/charts/number_locale.h"

namespace sorvane::ui {

char RegionalDecimalSeparator() { return DecimalSeparatorOf(QLocale()); }

}  // namespace sorvane::ui

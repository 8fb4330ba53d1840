// The window's state.
#include "ui/window_state.h"

#include <QLocale>

namespace sorvane::ui {

char RegionalDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    const char first = point.isEmpty() ? '\0' : point.front().toLatin1();
    return first == '\0' ? '.' : first;
}

}  // namespace sorvane::ui

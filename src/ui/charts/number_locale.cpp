// The separators of numbers on show.
#include "ui/charts/number_locale.h"

namespace sorvane::ui {

// Sets the no-grouping option on top of the locale's existing number options, so a 1234.5 value is
// written without a thousands separator.
QLocale WithoutGroupSeparator(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

char DecimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    // A separator that is empty or not a Latin-1 character yields '\0', which falls back to '.'; a
    // comma locale gives ','.
    const char first = point.isEmpty() ? '\0' : point.front().toLatin1();
    return first == '\0' ? '.' : first;
}

}  // namespace sorvane::ui

// The separators of numbers on show: the user's locale, never grouping
// thousands, as the value boxes write numbers.
#pragma once

#include <QLocale>

namespace sorvane::ui {

/// `locale` with thousands never grouped.
QLocale WithoutGroupSeparator(QLocale locale);

/// The first character of the locale's decimal separator when it is 8-bit, else ".".
char DecimalSeparatorOf(const QLocale& locale);

}  // namespace sorvane::ui

// Number texts of the program: the "0.00" pattern of the value boxes and the
// general 15-significant-digit text of the CSV file. Neither depends on the C
// library's locale; the decimal separator is passed in.
#pragma once

#include <string>

namespace sorvane::view {

/// The value rounded to two decimals: at least one digit before the separator,
/// exactly two after it, "-" before negative values, no grouping. Exact halves
/// round away from zero (0.125 gives 0.13).
std::string FormatFixed2(double value, char decimalSeparator);

/// At most 15 significant digits, no trailing zeros, no separator for whole
/// numbers; exponent form ("1.5E-05", "1E+15") below 1E-4 and from 1E+15 on.
std::string FormatGeneral15(double value, char decimalSeparator);

/// The value rounded to a whole number (halves to even) in decimal digits.
std::string FormatWhole(double value);

/// The value rounded to a whole number (halves to even) in upper-case
/// hexadecimal digits without leading zeros; negative values as 32-bit two's
/// complement.
std::string FormatHex(double value);

}  // namespace sorvane::view

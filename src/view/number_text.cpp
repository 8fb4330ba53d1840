// Number texts.
#include "view/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace sorvane::view {
namespace {

std::string ToChars(double value, std::chars_format format, int precision) {
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

void SetSeparator(std::string& text, char decimalSeparator) {
    for (char& c : text) {
        if (c == '.') c = decimalSeparator;
    }
}

// Adds one unit in the last place to a non-negative fixed text ("0.12" -> "0.13", "9.99" -> "10.00").
void IncrementLastDigit(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') continue;
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FormatFixed2(double value, char decimalSeparator) {
    if (!std::isfinite(value)) return ToChars(value, std::chars_format::fixed, 2);
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    std::string text;
    // A value exactly halfway between two hundredths has a decimal expansion
    // that ends in 5 at the third decimal; those round away from zero, all
    // others to nearest. Thirty decimals tell an exact half from any double
    // near it (ties start at 0.005, where a double's spacing is far above 1e-30).
    const std::string exact = ToChars(magnitude, std::chars_format::fixed, 30);
    const auto point = exact.find('.');
    const bool tie = exact[point + 3] == '5' &&
                     exact.find_first_not_of('0', point + 4) == std::string::npos;
    if (tie) {
        text = exact.substr(0, point + 3);
        IncrementLastDigit(text);
    } else {
        text = ToChars(magnitude, std::chars_format::fixed, 2);
    }
    if (negative) text.insert(text.begin(), '-');
    SetSeparator(text, decimalSeparator);
    return text;
}

std::string FormatGeneral15(double value, char decimalSeparator) {
    if (value == 0) return "0";  // also for -0
    std::string text = ToChars(value, std::chars_format::general, 15);
    const auto e = text.find('e');
    if (e != std::string::npos) {
        // Mantissa, upper-case E, sign and at least two exponent digits.
        std::string exponent = text.substr(e + 2);
        if (exponent.size() < 2) exponent.insert(exponent.begin(), '0');
        text = text.substr(0, e) + 'E' + text[e + 1] + exponent;
    }
    SetSeparator(text, decimalSeparator);
    return text;
}

std::string FormatWhole(double value) {
    return ToChars(std::nearbyint(value), std::chars_format::fixed, 0);
}

std::string FormatHex(double value) {
    const double rounded = std::nearbyint(value);
    std::uint32_t bits = 0;
    if (rounded >= -2147483648.0 && rounded <= 4294967295.0) {
        bits = rounded < 0 ? static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded))
                           : static_cast<std::uint32_t>(rounded);
    }
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace sorvane::view

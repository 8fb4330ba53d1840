// Field readers and thermistor conversions.
#include "decode/field_readers.h"

#include <array>
#include <cmath>

namespace sorvane::decode {
namespace {

// Beta equation of the thermistors: beta 4390 K, reference 298.15 K (25 C).
const double kThermistorA = 1.0 / 4390.0;
const double kThermistorB = 1.0 / 298.15;
constexpr double kSeriesResistance = 330.0;  // divider series resistance
constexpr double kResistanceAt25C = 100.0;   // thermistor resistance at 25 C, same unit
constexpr double kKelvinOffset = 273.15;
constexpr std::size_t kThermistor10Readings = 1025;  // readings 0 to 1024 of the 10-bit thermistor

// Resistance-ratio form shared by both conversions, evaluated in the order
// (330 * x) / (fullScale - x) / 100, ln, A * ln + B, 1 / that, - 273.15.
std::optional<double> ThermistorTemp(double x, double fullScale) {
    const double divisor = fullScale - x;
    if (divisor == 0.0) return std::nullopt;
    const double ratio = kSeriesResistance * x / divisor / kResistanceAt25C;
    if (!(ratio > 0.0)) return std::nullopt;
    const double celsius = 1.0 / (kThermistorA * std::log(ratio) + kThermistorB) - kKelvinOffset;
    if (!std::isfinite(celsius)) return std::nullopt;
    return celsius;
}

}  // namespace

double AssembleInteger(std::span<const std::uint8_t> bytes, std::int32_t lowerBound,
                       std::int32_t first, std::int32_t last, bool isUnsigned,
                       const MessageCallback& onMessage) {
    const std::int64_t upperBound =
        static_cast<std::int64_t>(lowerBound) + static_cast<std::int64_t>(bytes.size()) - 1;
    std::int64_t lastPos = last;
    if (lastPos <= 0) lastPos = upperBound;
    if (lastPos < first || first < 0) {
        if (onMessage) onMessage(kAssembleRangeMessage);
        return -1.0;
    }
    auto inArray = [&](std::int64_t pos) { return pos >= lowerBound && pos <= upperBound; };
    auto at = [&](std::int64_t pos) { return bytes[static_cast<std::size_t>(pos - lowerBound)]; };

    if (!inArray(first)) return 0.0;
    double result = at(first);
    double weight = 1.0;
    // The loop counter is a 16-bit integer: a start or end beyond 32767 overflows it.
    constexpr std::int64_t kCounterMax = 32767;
    if (first + 1 > kCounterMax) return 0.0;
    if (lastPos > kCounterMax) return 0.0;
    for (std::int64_t i = first + 1; i <= lastPos; ++i) {
        if (!inArray(i)) return 0.0;
        weight = weight * 256.0;
        const std::uint8_t b = at(i);
        if (i == lastPos && b > 127 && !isUnsigned) {
            result = result + (static_cast<double>(b) - 256.0) * weight;
        } else {
            result = result + static_cast<double>(b) * weight;
        }
        if (!std::isfinite(result) || !std::isfinite(weight)) return 0.0;
    }
    return result;
}

// Both conversions are looked up in a table made once from the beta equation:
// the same values, without a logarithm per reading.
std::optional<double> ThermistorTemp8(std::uint8_t x) {
    static const auto table = [] {
        std::array<std::optional<double>, 256> values;
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = ThermistorTemp(static_cast<double>(i), 255.0);
        return values;
    }();
    return table[x];
}

std::optional<double> ThermistorTemp10(std::int16_t x) {
    // Outside 1 to 1023 the ratio is not positive or its divisor is 0.
    static const auto table = [] {
        std::array<std::optional<double>, kThermistor10Readings> values;
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = ThermistorTemp(static_cast<double>(i), 1024.0);
        return values;
    }();
    if (x < 0 || static_cast<std::size_t>(x) >= table.size()) return std::nullopt;
    return table[static_cast<std::size_t>(x)];
}

}  // namespace sorvane::decode

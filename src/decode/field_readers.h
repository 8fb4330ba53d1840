// Field readers of the HK frame: the general integer assembler, the fixed-width
// big-endian readers over the frame buffer, and the two thermistor conversions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace sorvane::decode {

inline constexpr int kFrameBufferSize = 513;  ///< positions 0 to 512; a frame uses 1 to FrameLength
using FrameBytes = std::span<const std::uint8_t, kFrameBufferSize>;

/// Receives the message of AssembleInteger's range check; returns once the
/// user has acknowledged it.
using MessageCallback = std::function<void(std::string_view message)>;

inline constexpr std::string_view kAssembleRangeMessage =
    "Start record can not be greater then End record...!";

/// Builds a number from bytes[first..last] of an array whose positions run from
/// lowerBound to lowerBound + bytes.size() - 1. The byte at first is the least
/// significant, the byte at last the most significant; only the last byte
/// carries a sign, and only when isUnsigned is false. A last of 0 or less means
/// the array's upper position. When last < first or first < 0, onMessage gets
/// kAssembleRangeMessage and the result is -1. A position outside the array or
/// beyond the 16-bit loop counter, or an overflow, gives 0.
double AssembleInteger(std::span<const std::uint8_t> bytes, std::int32_t lowerBound,
                       std::int32_t first, std::int32_t last, bool isUnsigned,
                       const MessageCallback& onMessage = {});

// The fixed-width readers give exactly what AssembleInteger gives for the same
// bytes (every value fits a double's mantissa), without its general loop. They
// are inline: the decoder reads a frame's fields one after another.

/// Frame byte at position p (1 to 512).
inline std::uint8_t ReadU8(FrameBytes frame, std::int16_t p) {
    return frame[static_cast<std::size_t>(p)];
}

/// Big-endian unsigned 16-bit field whose most significant byte is at p.
inline double ReadU16BE(FrameBytes frame, std::int16_t p) {
    const auto at = static_cast<std::size_t>(p);
    return static_cast<double>((unsigned{frame[at]} << 8) | frame[at + 1]);
}

/// Big-endian two's-complement 16-bit field whose most significant byte is at p.
inline double ReadS16BE(FrameBytes frame, std::int16_t p) {
    const auto at = static_cast<std::size_t>(p);
    return static_cast<double>(
        static_cast<std::int16_t>((unsigned{frame[at]} << 8) | frame[at + 1]));
}

/// Big-endian unsigned 32-bit field whose most significant byte is at p.
inline double ReadU32BE(FrameBytes frame, std::int16_t p) {
    const auto at = static_cast<std::size_t>(p);
    const std::uint32_t value = (std::uint32_t{frame[at]} << 24) |
                                (std::uint32_t{frame[at + 1]} << 16) |
                                (std::uint32_t{frame[at + 2]} << 8) | frame[at + 3];
    return static_cast<double>(value);
}

/// Temperature in degrees Celsius of an 8-bit thermistor reading (full scale
/// 255). Nothing for x = 0 (logarithm of 0) and x = 255 (division by zero).
std::optional<double> ThermistorTemp8(std::uint8_t x);
/// Temperature in degrees Celsius of a 10-bit thermistor reading (full scale
/// 1024). Nothing unless 1 <= x <= 1023.
std::optional<double> ThermistorTemp10(std::int16_t x);

}  // namespace sorvane::decode

// Per-channel limits of the trend charts, read from a small limits file:
//
//   # comment
//   Battery Volt = 6.0, 6.6, 8.2, 8.4
//   12 = -, -20, 60, 70
//
// The key is a channel's caption (compared ignoring case and outer blanks)
// or its number 0 to 68; the four values are red low, amber low, amber high
// and red high; "-" leaves a limit open. A value within the amber limits is
// green, within the red limits amber, beyond them red.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/channel_catalogue.h"

namespace sorvane::view {

enum class LimitColour { None, Green, Amber, Red };

struct ChannelLimit {
    std::optional<double> redLow, amberLow, amberHigh, redHigh;

    /// The colour of a value; None when no limit is set.
    LimitColour Classify(double value) const;
    bool Any() const { return redLow || amberLow || amberHigh || redHigh; }
};

struct ChannelLimits {
    std::array<ChannelLimit, decode::kChannelCount> channels{};
    /// Lines that were not understood: "line N: why".
    std::vector<std::string> problems;
};

/// Reads a limits file's text (lines end at LF, CR LF or CR).
ChannelLimits ParseChannelLimits(std::string_view content);

}  // namespace sorvane::view

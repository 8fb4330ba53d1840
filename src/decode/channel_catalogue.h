// The fixed catalogue of the 69 housekeeping channels: caption, unit and the
// channel group (frame type and record table) of every channel, and the
// captions of the 15 status lights.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sorvane::decode {

inline constexpr int kChannelCount = 69;  ///< channels 0 to 68
inline constexpr int kStatusLightCount = 15;
inline constexpr int kFrameTypeCount = 4;  ///< HK frame types 1 to 4, one table each

/// One channel of the catalogue. Texts are 8-bit (Latin-1): the unit "m/s\xB2"
/// carries the superscript two as the single byte 0xB2.
struct ChannelInfo {
    std::string_view caption;  ///< exact caption; channel 2 ends in a blank
    std::string_view unit;     ///< "V", "mA", "C", "m/s\xB2", "deg/s" or empty
    int group;                 ///< 1 to 4: the frame type and table that hold the channel
};

/// Catalogue entry of a channel. Precondition: 0 <= channel < kChannelCount.
const ChannelInfo& Channel(int channel);

/// Group (1 to 4) of a channel index; no group for an index outside 0 to 68.
std::optional<int> ChannelGroup(int channel);

/// Caption of status light j (0 to 14) as shown beside its lamp.
std::string_view StatusLightCaption(int light);

/// The order in which the status-light captions are put on the window.
inline constexpr std::array<int, kStatusLightCount> kStatusCaptionOrder = {
    0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 4, 13, 14};

}  // namespace sorvane::decode

// Per-channel limits of the trend charts and the alarms, read from the
// limits file "limits.ini":
//
//   # comment
//   Battery Volt = 6.0, 6.6, 8.2, 8.4
//   12 = -, -20, 60, 70, 3
//   stale after = 30
//
// The key is a channel's caption (compared ignoring case and outer blanks)
// or its number 0 to 68; the four values are red low, amber low, amber high
// and red high, in that order from low to high; "-" leaves a limit open. An
// optional fifth value is the persistence: how many records in a row must
// fall in a new state before the channel's alarm state changes (default 1).
// "stale after" names the seconds without a record of a frame type after
// which a live link's telemetry of that type is stale.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decode/channel_catalogue.h"

namespace sorvane::view {

enum class LimitColour { None, Green, Amber, Red };

/// Where a value lies against a channel's limits. A value equal to a limit is inside.
enum class LimitState { Green, RedLow, RedHigh, AmberLow, AmberHigh };

/// "green", "red low", "red high", "amber low", "amber high".
std::string_view LimitStateText(LimitState state);

/// The colour of a state: Red, Amber or Green.
LimitColour StateColour(LimitState state);

struct ChannelLimit {
    std::optional<double> redLow, amberLow, amberHigh, redHigh;
    int persistence = 1;  ///< records in a row in a new state before the state changes

    /// The state of a value, checked in this order: below red low, above red
    /// high, below amber low, above amber high, else green.
    LimitState State(double value) const;
    /// The colour of a value; None when no limit is set.
    LimitColour Classify(double value) const;
    bool Any() const { return redLow || amberLow || amberHigh || redHigh; }
};

struct ChannelLimits {
    std::array<ChannelLimit, decode::kChannelCount> channels{};
    /// "stale after": seconds without a record of a frame type; none when not given.
    std::optional<double> staleAfterSeconds;
    /// Lines that were not understood or were refused: "line N: why".
    std::vector<std::string> problems;

    /// True when a channel has a limit: its value boxes and alarms are watched.
    bool AnyChannel() const;
};

/// The channel a key names: its caption (ignoring case and outer blanks) or
/// its number 0 to 68; nothing for any other key.
std::optional<int> FindChannel(std::string_view key);

/// The caption of channel i without its outer blanks ("HK Data Time").
std::string_view TrimmedCaption(int channel);

/// Problems told line by line at most; one more problem counts the rest.
inline constexpr std::size_t kMaxToldLimitsProblems = 20;

/// Reads a limits file's text (lines end at LF, CR LF or CR). A line that is
/// not understood or refused is told in `problems` and left out; the rest of
/// the file is used.
ChannelLimits ParseChannelLimits(std::string_view content);

/// The file name of the limits file, beside the settings file.
inline constexpr std::string_view kLimitsFileName = "limits.ini";

/// A problem of the file at `path` as it is told: "limits.ini line 7: why".
std::string LimitsProblemText(const std::filesystem::path& path, std::string_view problem);

/// The largest limits file read: a few hundred lines are some kilobytes.
inline constexpr std::size_t kMaxLimitsFileBytes = std::size_t{1} << 20;

/// Reads and parses the limits file at `path`. Returns the reason when the
/// file cannot be read (a missing file included) or is larger than
/// kMaxLimitsFileBytes.
std::variant<ChannelLimits, std::string> ReadChannelLimitsFile(const std::filesystem::path& path);

/// Reads the limits file a settings folder holds, one the user did not name:
/// none when there is no file at `path`; else as ReadChannelLimitsFile, but
/// what is not a regular file (a pipe or a device put there by mistake) is
/// refused unread, so that it cannot hold up the start.
std::optional<std::variant<ChannelLimits, std::string>> ReadFoundLimitsFile(
    const std::filesystem::path& path);

}  // namespace sorvane::view

// The station that shares its frames: who received them (callsign), where
// (latitude and longitude) and which satellite they came from (its NORAD
// catalogue number), with the checks of each field and the way the Simple
// Downlink Share convention writes a position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "share/share_result.h"

namespace sorvane::share {

/// Longest callsign a station may give.
inline constexpr std::size_t kMaxCallsignLength = 16;

struct Station {
    std::string callsign;
    double latitude = 0;       ///< decimal degrees, north positive, -90 to 90
    double longitude = 0;      ///< decimal degrees, east positive, -180 to 180
    std::int64_t noradId = 0;  ///< the satellite's NORAD catalogue number, above 0

    bool operator==(const Station&) const = default;
};

/// The callsign as given: 1 to 16 visible characters, no blanks.
Result<std::string> ParseCallsign(std::string_view text);

/// "LAT,LON" in decimal degrees (north and east positive); latitude within
/// ±90, longitude within ±180.
Result<std::pair<double, double>> ParseLocation(std::string_view text);

/// A NORAD catalogue number: a whole number above 0.
Result<std::int64_t> ParseNoradId(std::string_view text);

/// The parts of a station that may be missing on a command line or in a
/// dialog; a station is complete when it has all three.
struct StationParts {
    std::optional<std::string> callsign;
    std::optional<std::pair<double, double>> location;
    std::optional<std::int64_t> noradId;
};

/// The complete station, or a message naming each missing part with the
/// option that gives it ("--station CALLSIGN, --norad-id N").
Result<Station> CompleteStation(const StationParts& parts);

/// Latitude as the convention writes it: absolute value, 5 decimals, N or S
/// ("48.13750N").
std::string SidsLatitude(double latitude);
/// Longitude as the convention writes it: absolute value, 5 decimals, E or W
/// ("11.57500W").
std::string SidsLongitude(double longitude);

}  // namespace sorvane::share

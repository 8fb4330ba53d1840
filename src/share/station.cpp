// Checks of the station's fields and the convention's position texts.
#include "share/station.h"

#include <charconv>
#include <cmath>

namespace sorvane::share {
namespace {

/// A decimal number that fills the whole text, or nothing.
std::optional<double> ParseDecimal(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Only spaces are trimmed; a tab makes the parse fail.
    if (text.empty()) return std::nullopt;
    // from_chars takes a leading '-' but not a '+', so the '+' is removed here; "+-5" then still
    // fails.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // The end check rejects trailing text, as in "12.5x".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string Coordinate(double value, char positive, char negative) {
    // "." whatever the locale: the convention's form.
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed, 5);
    std::string coordinate(text, written.ptr);
    // A value that rounds to zero is written without a sign of its own.
    coordinate += value < 0 && coordinate != "0.00000" ? negative : positive;
    return coordinate;
}

}  // namespace

Result<std::string> ParseCallsign(std::string_view text) {
    if (text.empty()) return Failure{"the callsign is empty"};
    for (const char c : text) {
        // Bytes up to space and DEL are refused; bytes at or above 0x80 pass, and the length below
        // counts bytes.
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
            return Failure{"the callsign '" + std::string(text) +
                           "' has a blank or control character"};
        }
    }
    if (text.size() > kMaxCallsignLength) {
        return Failure{"the callsign '" + std::string(text) + "' is longer than " +
                       std::to_string(kMaxCallsignLength) + " characters"};
    }
    return std::string(text);
}

Result<std::pair<double, double>> ParseLocation(std::string_view text) {
    // Splits at the first comma, so in "1,2,3" the longitude text is "2,3", which fails to parse.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return "the location '" + std::string(text) + "' is not LAT,LON in decimal degrees";
    }
    const auto latitude = ParseDecimal(text.substr(0, comma));
    const auto longitude = ParseDecimal(text.substr(comma + 1));
    if (!latitude || !longitude) {
        return "the location '" + std::string(text) + "' is not LAT,LON in decimal degrees";
    }
    // Exactly 90 and exactly 180 are accepted.
    if (std::fabs(*latitude) > 90) {
        return "the latitude in '" + std::string(text) + "' is outside -90 to 90";
    }
    if (std::fabs(*longitude) > 180) {
        return "the longitude in '" + std::string(text) + "' is outside -180 to 180";
    }
    return std::pair(*latitude, *longitude);
}

Result<std::int64_t> ParseNoradId(std::string_view text) {
    std::int64_t id = 0;
    // No sign, spaces or trailing text are accepted, and an overflow sets ec to
    // result_out_of_range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id <= 0) {
        return "the NORAD number '" + std::string(text) + "' is not a whole number above 0";
    }
    return id;
}

Result<Station> CompleteStation(const StationParts& parts) {
    std::string missing;
    // Joins the missing options with ", " in a fixed order: callsign, location, NORAD number.
    auto need = [&](bool present, const char* what) {
        if (present) return;
        missing += missing.empty() ? "" : ", ";
        missing += what;
    };
    need(parts.callsign.has_value(), "--station CALLSIGN");
    need(parts.location.has_value(), "--location LAT,LON");
    need(parts.noradId.has_value(), "--norad-id N");
    if (!missing.empty()) return "sharing needs the station: " + missing + " missing";
    // Reached only when all three parts are present.
    return Station{*parts.callsign, parts.location->first, parts.location->second, *parts.noradId};
}

std::string SidsLatitude(double latitude) { return Coordinate(latitude, 'N', 'S'); }

std::string SidsLongitude(double longitude) { return Coordinate(longitude, 'E', 'W'); }

}  // namespace sorvane::share

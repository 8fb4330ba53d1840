// The alarm log's lines.
#include "export/alarm_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace sorvane::exports {
namespace {

/// A field as it goes into the line: quoted with doubled quotes when it
/// holds the separator, a quote or a line break.
void AppendField(std::string& out, std::string_view text) {
    // A plain loop: find_first_of calls memchr for every character.
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return c == ';' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string_view AlarmLogHeader() { return "Time;Channel;State;Value\r\n"; }

std::string RoundTripNumber(double value) {
    if (std::isnan(value)) return "nan";
    std::array<char, 64> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return "nan";
    return std::string(text.data(), end);
}

void AppendAlarmLogLine(std::string& out, std::string_view time, std::string_view channel,
                        std::string_view state, std::optional<double> value) {
    AppendField(out, time);
    out += ';';
    AppendField(out, channel);
    out += ';';
    AppendField(out, state);
    out += ';';
    if (value) out += RoundTripNumber(*value);
    out += "\r\n";
}

}  // namespace sorvane::exports

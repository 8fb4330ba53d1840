// The alarm log's lines.
#include "export/alarm_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "export/csv_cell.h"

namespace sorvane::exports {

// The header line starts each alarm log once; AppendAlarmLogLine writes only event lines.
std::string_view AlarmLogHeader() { return "Time;Channel;State;Value\r\n"; }

std::string RoundTripNumber(double value) {
    // Any NaN, including a negative one, is written as plain "nan".
    if (std::isnan(value)) return "nan";
    std::array<char, 64> text{};
    // With no format or precision, to_chars gives the shortest text that reads back exactly,
    // always with '.'.
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return "nan";
    return std::string(text.data(), end);
}

void AppendAlarmLogLine(std::string& out, std::string_view time, std::string_view channel,
                        std::string_view state, std::optional<double> value) {
    AppendCsvTextCell(out, time);
    out += ';';
    AppendCsvTextCell(out, channel);
    out += ';';
    AppendCsvTextCell(out, state);
    out += ';';
    // Without a value the field stays empty, so the line still ends ";" then CR LF.
    if (value) out += RoundTripNumber(*value);
    out += "\r\n";
}

}  // namespace sorvane::exports

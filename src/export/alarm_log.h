// The alarm log: one CSV line per alarm event, written by the command line's
// --alarm-log as events happen and by the archive's alarm export. The layout
// is "Time;Channel;State;Value" with CR LF line ends; the value is written
// with '.' and as many digits as it takes to read back the same number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvane::exports {

/// "Time;Channel;State;Value" and CR LF.
std::string_view AlarmLogHeader();

/// Appends the line of one event: its time text, the channel's caption (outer
/// blanks trimmed by the caller), its new state ("red low", "stale" …) and its
/// value, empty where there is none (stale and fresh), then CR LF. The text
/// fields are cells as AppendCsvTextCell writes them, so the line always stays
/// one record.
void AppendAlarmLogLine(std::string& out, std::string_view time, std::string_view channel,
                        std::string_view state, std::optional<double> value);

/// The shortest text with '.' that reads back as exactly `value` ("5.91", "-20", "1e+300").
std::string RoundTripNumber(double value);

}  // namespace sorvane::exports

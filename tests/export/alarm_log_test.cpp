// The alarm log's lines: layout, numbers that read back exactly, and fields
// that would break the line.
#include "export/alarm_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace sorvane::exports {
namespace {

// Fields are separated by ";" and each line ends in CR LF. A missing value leaves the last field
// empty, and a field holding ";" or a quote is quoted with its quotes doubled.
TEST(AlarmLog, LinesOfEventsWithAndWithoutValue) {
    std::string out(AlarmLogHeader());
    AppendAlarmLogLine(out, "2026-12-13 04:21:33", "Battery Volt", "red low", 5.91);
    AppendAlarmLogLine(out, "2026-12-13 04:31:00", "type 1", "stale", std::nullopt);
    AppendAlarmLogLine(out, "x;y", "a\"b", "green", -20.0);
    EXPECT_EQ(out,
              "Time;Channel;State;Value\r\n"
              "2026-12-13 04:21:33;Battery Volt;red low;5.91\r\n"
              "2026-12-13 04:31:00;type 1;stale;\r\n"
              "\"x;y\";\"a\"\"b\";green;-20\r\n");
}

// Each number is written with "." and must read back through strtod as the same double. 6.6 comes
// out as "6.6", not as a longer run of digits.
TEST(AlarmLog, NumbersReadBackExactly) {
    for (const double value : {5.91, 0.1 + 0.2, -1e-300, 1.0 / 3.0, 25.740000000000002,
                               std::numeric_limits<double>::max(), 0.0}) {
        const std::string text = RoundTripNumber(value);
        EXPECT_EQ(text.find(','), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
    EXPECT_EQ(RoundTripNumber(6.6), "6.6");
}

}  // namespace
}  // namespace sorvane::exports

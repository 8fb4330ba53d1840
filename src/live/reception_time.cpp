// Reception times and recording names.
#include "live/reception_time.h"

#include <cstdio>
#include <ctime>

#include "ingest/frame_handler.h"

namespace sorvane::live {

std::string UtcTimestampText(std::chrono::system_clock::time_point time) {
    // Floors to whole milliseconds, so a time point 12.3456 s past the epoch gives 12345 and never
    // rounds up into the next millisecond.
    const auto milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
    return ingest::UtcTimestampText(static_cast<std::int64_t>(milliseconds));
}

std::string RecordingFileName(std::chrono::system_clock::time_point time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm t{};
    ::gmtime_r(&seconds, &t);
    char name[80];
    // tm_year counts years from 1900 and tm_mon months from 0, hence the added 1900 and 1; hyphens
    // stand in for the colons of the time of day.
    std::snprintf(name, sizeof name, "%04d-%02d-%02dT%02d-%02d-%02dZ.kss", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

}  // namespace sorvane::live

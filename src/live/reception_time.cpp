// Reception times and recording names.
#include "live/reception_time.h"

#include <cstdio>
#include <ctime>

namespace sorvane::live {
namespace {

std::tm UtcFields(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    return fields;
}

std::string Format(std::chrono::system_clock::time_point time, const char* pattern) {
    const std::tm t = UtcFields(time);
    char text[40];
    std::snprintf(text, sizeof text, pattern, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

std::string UtcTimestampText(std::chrono::system_clock::time_point time) {
    return Format(time, "%04d-%02d-%02d %02d:%02d:%02d");
}

std::string RecordingFileName(std::chrono::system_clock::time_point time) {
    return Format(time, "%04d-%02d-%02dT%02d-%02d-%02dZ.kss");
}

}  // namespace sorvane::live

// Reception times of live frames and the names of recordings: the machine's
// UTC clock as the text that timestamp frames carry, and the file name that a
// recording started at a given moment gets.
#pragma once

#include <chrono>
#include <string>

namespace sorvane::live {

/// "YYYY-MM-DD HH:MM:SS" in UTC, whole seconds (the fraction is cut off).
std::string UtcTimestampText(std::chrono::system_clock::time_point time);

/// The default name of a recording started at `time`: "YYYY-MM-DDTHH-MM-SSZ.kss" in UTC.
std::string RecordingFileName(std::chrono::system_clock::time_point time);

}  // namespace sorvane::live

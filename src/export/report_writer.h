// The telemetry report: a banner, a line of 62 "=", an empty line and one line
// per channel with caption, the value text on show and the unit.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "decode/channel_catalogue.h"
#include "export/output_file.h"

namespace sorvane::exports {

/// First line of the report, 62 characters.
inline constexpr std::string_view kReportBanner =
    "SorvaneSat-1 HK Telemetry1 Decoder   decoded by ground station";

/// The text followed by blanks up to `width` characters; never cut.
std::string PadRight(std::string_view text, std::int16_t width);

/// The whole report (8-bit, CR LF) for the 69 value texts on show.
std::string ReportText(const std::array<std::string, decode::kChannelCount>& valueTexts);

/// Writes the report beside `inputPath` (ExportPath ".tlm").
ExportResult WriteReportFile(const std::array<std::string, decode::kChannelCount>& valueTexts,
                             const std::filesystem::path& inputPath);

}  // namespace sorvane::exports

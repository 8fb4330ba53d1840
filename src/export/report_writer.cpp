// Telemetry report.
#include "export/report_writer.h"

namespace sorvane::exports {
namespace {
// Captions are padded to 18 characters so the colons line up; a longer caption is kept whole and
// pushes its colon to the right.
constexpr std::int16_t kCaptionWidth = 18;
constexpr std::size_t kRuleLength = 62;
}  // namespace

std::string PadRight(std::string_view text, std::int16_t width) {
    std::string padded(text);
    // A width of zero or less returns the text unchanged; for example, a 7-character caption
    // padded to 18 gets 11 blanks.
    if (width > 0 && padded.size() < static_cast<std::size_t>(width)) {
        padded.append(static_cast<std::size_t>(width) - padded.size(), ' ');
    }
    return padded;
}

std::string ReportText(const std::array<std::string, decode::kChannelCount>& valueTexts) {
    std::string text(kReportBanner);
    text += "\r\n";
    // The rule is 62 "=" long, as long as the banner above it.
    text.append(kRuleLength, '=');
    text += "\r\n\r\n";
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        const auto& info = decode::Channel(channel);
        text += PadRight(info.caption, kCaptionWidth);
        text += ": ";
        text += valueTexts[static_cast<std::size_t>(channel)];
        text += ' ';
        // The unit always follows a blank, so an empty unit leaves a trailing blank before CR LF.
        text += info.unit;
        text += "\r\n";
    }
    return text;
}

ExportResult WriteReportFile(const std::array<std::string, decode::kChannelCount>& valueTexts,
                             const std::filesystem::path& inputPath) {
    // With no input path (standard input) nothing is written: there is no path and no error, and
    // the third field is set.
    if (inputPath.empty()) return ExportResult{{}, std::nullopt, true};
    ExportResult result{ExportPath(inputPath, ".tlm"), std::nullopt, false};
    result.error = WriteFileAtomically(result.path, ReportText(valueTexts));
    return result;
}

}  // namespace sorvane::exports

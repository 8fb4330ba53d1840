// Naming and writing of the export files: named after the capture read last,
// written completely aside and then renamed over an older file, so a failed
// export never destroys an earlier one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::exports {

inline constexpr std::string_view kNoInputFileText = "no input file";
inline constexpr std::string_view kWrittenSuffix = " has been written";

/// The export file of a capture: in the capture's folder, its file name cut at
/// the first "." and followed by `extension` (".csv", ".tlm"). A name without
/// "." gets the extension appended whole.
std::filesystem::path ExportPath(const std::filesystem::path& capture, std::string_view extension);

/// Writes `content` to a new file beside `path` and renames it over `path`.
/// Returns the reason on failure; `path` is then unchanged.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path,
                                               std::string_view content);

/// Outcome of an export.
struct ExportResult {
    std::filesystem::path path;       ///< the file written or attempted; empty without input
    std::optional<std::string> error;  ///< why it was not written
    bool noInput = false;              ///< no capture had been read
};

/// The status-line text of an export: "no input file", "<path> has been
/// written", or "<path> could not be written: <reason>".
std::string StatusText(const ExportResult& result);

}  // namespace sorvane::exports

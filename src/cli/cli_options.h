// Command-line options of sorvane-hk-cli.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/share_options.h"

namespace sorvane::cli {

struct Options {
    std::vector<std::filesystem::path> captures;
    bool writeCsv = false;
    std::optional<std::filesystem::path> csvPath;  ///< default: named after the last capture
    bool writeReport = false;
    std::optional<std::filesystem::path> reportPath;
    std::int64_t position = 1;  ///< record position of the report
    std::optional<std::string> debugListing;  ///< a path, or "-" for standard output
    std::optional<std::string> archive;  ///< archive PATH or URL to write every record to
    bool sideFiles = true;
    bool standardKiss = false;  ///< --format kiss: read the captures as standard KISS streams
    std::optional<std::filesystem::path> sideFile;  ///< side file of standard input ("-")
    bool forceDecimalDot = false;
    std::optional<std::string> listen;  ///< HOST:PORT of a KISS TCP server to listen to
    std::optional<std::string> serial;  ///< DEVICE[:BAUD] of a serial KISS TNC
    std::optional<std::filesystem::path> recordPath;  ///< default: the UTC-named file here
    std::optional<double> durationSeconds;  ///< listening ends after this long
    bool once = false;  ///< listening ends when the TNC closes the connection
    // Alarms: limits with persistence and the stale watch.
    std::optional<std::filesystem::path> limitsPath;  ///< default: limits.ini beside conf.ini
    std::optional<std::filesystem::path> alarmLogPath;  ///< the alarm events as CSV
    ShareOptions share;  ///< --station, --share, --mqtt, --outbox …
    bool help = false;
    bool version = false;
};

/// True when the options ask for a live session rather than captures.
inline bool IsLive(const Options& options) { return options.listen || options.serial; }

struct UsageError {
    std::string message;
};

/// Parses the arguments after the program name.
std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args);

/// The text of --help.
std::string HelpText();

}  // namespace sorvane::cli

// Command-line options of sorvane-hk-cli.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
    bool forceDecimalDot = false;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

/// Parses the arguments after the program name.
std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args);

/// The text of --help.
std::string HelpText();

}  // namespace sorvane::cli

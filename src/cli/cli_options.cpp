// Option parsing of the command-line program.
#include "cli/cli_options.h"

#include <charconv>
#include <string_view>

namespace sorvane::cli {
namespace {

bool ParsePosition(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::string HelpText() {
    return "Usage: sorvane-hk-cli [options] CAPTURE...\n"
           "Decodes SorvaneSat-1 housekeeping frames from KISS captures (*.kss).\n"
           "The captures are read as one batch, sorted by name ignoring case; the\n"
           "payloads of every capture are written to its side file (.bin) beside it.\n"
           "\n"
           "Options:\n"
           "  --csv[=PATH]           write the type-1 records as CSV (default: named\n"
           "                         after the last capture read, extension .csv)\n"
           "  --tlm[=PATH]           write the telemetry report of one record position\n"
           "                         (default: named after the last capture, .tlm)\n"
           "  --position N           record position of the report (default 1)\n"
           "  --debug-listing PATH   write the debug listing of received frames;\n"
           "                         \"-\" writes it to standard output\n"
           "  --archive PATH|URL     also write every decoded record to the archive\n"
           "                         (SQLite file, or postgresql:// URL or service=NAME)\n"
           "  --no-side-files        do not write the side files\n"
           "  --decimal-dot          use \".\" as decimal separator whatever the locale\n"
           "  --help                 show this text\n"
           "  --version              show the version\n"
           "\n"
           "  sorvane-hk-cli archive PATH|URL stats|export ...  reads the archive;\n"
           "  see 'sorvane-hk-cli archive --help'.\n"
           "\n"
           "Exit status: 0 on success, 1 when a capture or an output failed,\n"
           "2 for bad usage.\n";
}

std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.captures.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::optional<std::string> inlineValue =
            equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
        // Options that need a value take it inline or from the next argument.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto flagOnly = [&]() { return !inlineValue.has_value(); };

        if (name == "--csv") {
            options.writeCsv = true;
            if (inlineValue) {
                if (inlineValue->empty()) return UsageError{"--csv= needs a path"};
                options.csvPath = *inlineValue;
            }
        } else if (name == "--tlm") {
            options.writeReport = true;
            if (inlineValue) {
                if (inlineValue->empty()) return UsageError{"--tlm= needs a path"};
                options.reportPath = *inlineValue;
            }
        } else if (name == "--position") {
            const auto value = takeValue();
            if (!value) return UsageError{"--position needs a number"};
            if (!ParsePosition(*value, options.position) || options.position < -32768 ||
                options.position > 32767) {
                return UsageError{"--position takes a whole number from -32768 to 32767, not '" +
                                  *value + "'"};
            }
        } else if (name == "--debug-listing") {
            const auto value = takeValue();
            if (!value || value->empty()) return UsageError{"--debug-listing needs a path or -"};
            options.debugListing = *value;
        } else if (name == "--archive") {
            const auto value = takeValue();
            if (!value || value->empty()) return UsageError{"--archive needs a path or URL"};
            options.archive = *value;
        } else if (name == "--no-side-files" && flagOnly()) {
            options.sideFiles = false;
        } else if (name == "--decimal-dot" && flagOnly()) {
            options.forceDecimalDot = true;
        } else if ((name == "--help" || name == "-h") && flagOnly()) {
            options.help = true;
        } else if (name == "--version" && flagOnly()) {
            options.version = true;
        } else {
            return UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (!options.help && !options.version && options.captures.empty()) {
        return UsageError{"no capture file given"};
    }
    return options;
}

}  // namespace sorvane::cli

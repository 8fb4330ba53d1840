// Option parsing of the command-line program.
#include "cli/cli_options.h"

#include <charconv>
#include <exception>
#include <string>
#include <string_view>

namespace sorvane::cli {
namespace {

// Accepts only a whole decimal number that fills the whole text. std::from_chars takes a leading
// minus but no plus sign or spaces, so "+3", " 3" and "3x" fail, and a value beyond int64 fails
// with an error code. The caller then checks the range.
bool ParsePosition(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

/// Listening ends within some 31 years at the latest.
constexpr double kMaxDurationSeconds = 1e9;

// std::stod skips leading whitespace and also reads forms like "1e3". The count in `used` must
// reach the end of the text, so "90" gives 90 while "90s" stops after 2 of its 3 characters and
// fails.
bool ParseSeconds(const std::string& text, double& out) {
    std::size_t used = 0;
    try {
        // std::stod throws when there is no number or the value overflows a double. Both cases are
        // caught here and turned into false.
        out = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    // The range test also refuses NaN, because every comparison with NaN is false. It refuses
    // infinity too, because infinity is not below kMaxDurationSeconds.
    return used == text.size() && out > 0 && out < kMaxDurationSeconds;
}

/// The checks that concern a live session as a whole.
std::optional<UsageError> CheckLiveOptions(const Options& options) {
    // The first failing check is returned. Giving both endpoints is therefore reported even when
    // capture files were given as well.
    if (options.listen && options.serial) {
        return UsageError{"--listen and --serial cannot be given together"};
    }
    if (IsLive(options)) {
        if (!options.captures.empty()) {
            return UsageError{"capture files and --listen/--serial cannot be given together: "
                              "read captures or listen to a TNC"};
        }
        // --once is refused only together with --serial; with --listen it is accepted.
        if (options.once && options.serial) {
            return UsageError{"--once needs --listen (a serial line is never closed by the TNC)"};
        }
        return std::nullopt;
    }
    // Reached only when neither endpoint is set. A --record path or a --duration counts here
    // whatever its value.
    if (options.recordPath || options.durationSeconds || options.once) {
        return UsageError{"--record, --duration and --once need --listen or --serial"};
    }
    return std::nullopt;
}

}  // namespace

// The adjacent literals join into one, so the + with ShareHelpText's std::string builds a
// std::string. The share options' text lands between the live options and --help.
std::string HelpText() {
    return "Usage: sorvane-hk-cli [options] CAPTURE...\n"
           "       sorvane-hk-cli [options] --listen HOST:PORT | --serial DEVICE[:BAUD]\n"
           "Decodes SorvaneSat-1 housekeeping frames from KISS captures (*.kss).\n"
           "The captures are read as one batch, sorted by name ignoring case; the\n"
           "payloads of every capture are written to its side file (.bin) beside it.\n"
           "A capture \"-\" is standard input, read as a stream (outputs default to\n"
           "stdin.csv and stdin.tlm in the current folder).\n"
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
           "  --side-file PATH       write the side file of standard input (\"-\") to PATH\n"
           "  --format kss|kiss      kss (default): the capture form, one extra byte after\n"
           "                         every frame; kiss: standard KISS streams (Dire Wolf,\n"
           "                         kissutil, TNCs, gr-satellites)\n"
           "  --decimal-dot          use \".\" as decimal separator whatever the locale\n"
           "  --limits PATH          the limits file of the alarms (default: limits.ini\n"
           "                         beside conf.ini, where the window finds it)\n"
           "  --alarm-log PATH       write every alarm event as CSV (Time;Channel;State;\n"
           "                         Value); while listening each event is also told\n"
           "                         on standard error\n"
           "\n"
           "Live reception from a TNC (KISS), recorded as a capture:\n"
           "  --listen HOST:PORT     connect to a KISS TCP server (e.g. 127.0.0.1:8001)\n"
           "  --serial DEVICE[:BAUD] read KISS from a serial device (default 9600 baud)\n"
           "  --record PATH          the recording (default: the UTC start time, like\n"
           "                         2026-12-12T10-00-00Z.kss, in the current folder);\n"
           "                         an existing file is never replaced\n"
           "  --duration SECONDS     stop listening after this long\n"
           "  --once                 stop when the TNC closes the connection\n"
           "  Listening prints one line per HK record and per link event and runs\n"
           "  until interrupted (Ctrl-C); --csv, --tlm and --debug-listing then\n"
           "  work on what was received, named after the recording. --archive\n"
           "  writes each record as it comes; while the archive cannot be reached\n"
           "  the records wait and are written when it is back.\n"
           "\n" +
           ShareHelpText() +
           "\n"
           "  --help                 show this text\n"
           "  --version              show the version\n"
           "\n"
           "  sorvane-hk-cli archive PATH|URL stats|export ...  reads the archive;\n"
           "  see 'sorvane-hk-cli archive --help'.\n"
           "  sorvane-hk-cli outbox [--outbox PATH] [--send]  shows (and sends) what\n"
           "  waits for the SiDS servers and the MQTT broker.\n"
           "\n"
           "Exit status: 0 on success, 1 when a capture or an output failed,\n"
           "2 for bad usage.\n";
}

// Walks the arguments once, left to right, and returns the first error it meets. Only after the
// last argument are the options checked against each other.
std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Any text not starting with '-' is a capture, and so is the empty argument. A lone "-" is
        // standard input, so it is a capture as well.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.captures.emplace_back(arg);
            continue;
        }
        // After "--", every argument is a capture, even one starting with '-'. For example, "--
        // -x.kss" reads the file "-x.kss".
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The name ends at the first '='. "--csv=out.csv" gives the name "--csv" and the value
        // "out.csv". "--csv=" gives an empty inline value, which differs from having no '=' at
        // all.
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::optional<std::string> inlineValue =
            equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
        // Options that need a value take it inline or from the next argument.
        auto takeValue = [&]() -> std::optional<std::string> {
            // An inline value wins, even an empty one. Otherwise the next argument is consumed by
            // advancing i, so "--record -x" takes "-x" as its path and the loop goes on after it.
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        // Flags refuse an inline value. "--once=1" fails its branch and ends as an unknown option.
        auto flagOnly = [&]() { return !inlineValue.has_value(); };

        // --csv and --tlm take their path only inline. "--csv out.csv" turns on the CSV and makes
        // out.csv a capture.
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
            // The number is read straight into options.position and then limited to the int16
            // range. "40000" parses but fails the range test; "1.5" fails to parse.
            if (!ParsePosition(*value, options.position) || options.position < -32768 ||
                options.position > 32767) {
                return UsageError{"--position takes a whole number from -32768 to 32767, not '" +
                                  *value + "'"};
            }
        } else if (name == "--debug-listing") {
            const auto value = takeValue();
            // An empty value is refused whether it was given inline or as the next argument.
            if (!value || value->empty()) return UsageError{"--debug-listing needs a path or -"};
            options.debugListing = *value;
        } else if (name == "--archive") {
            const auto value = takeValue();
            if (!value || value->empty()) return UsageError{"--archive needs a path or URL"};
            options.archive = *value;
        } else if (name == "--listen" || name == "--serial") {
            const auto value = takeValue();
            if (!value || value->empty()) {
                // The message depends on the option name, e.g. "--serial needs DEVICE[:BAUD]".
                return UsageError{name + (name == "--listen" ? " needs HOST:PORT" : " needs DEVICE[:BAUD]")};
            }
            (name == "--listen" ? options.listen : options.serial) = *value;
        } else if (name == "--record") {
            const auto value = takeValue();
            if (!value || value->empty()) return UsageError{"--record needs a path"};
            // A repeated value option replaces the earlier value, so with two --record options the
            // last path is used.
            options.recordPath = *value;
        } else if (name == "--duration") {
            const auto value = takeValue();
            double seconds = 0;
            if (!value || !ParseSeconds(*value, seconds)) {
                // The bound in the message is kMaxDurationSeconds as a whole number, 1000000000.
                // The bad text is quoted only when there was one, so a final "--duration" with
                // nothing after it gives just the range.
                return UsageError{"--duration takes a number of seconds above 0 and below " +
                                  std::to_string(static_cast<long long>(kMaxDurationSeconds)) +
                                  (value ? ", not '" + *value + "'" : std::string())};
            }
            options.durationSeconds = seconds;
        } else if (name == "--limits" || name == "--alarm-log") {
            const auto value = takeValue();
            if (!value || value->empty()) return UsageError{name + " needs a path"};
            (name == "--limits" ? options.limitsPath : options.alarmLogPath) = *value;
        } else if (name == "--once" && flagOnly()) {
            options.once = true;
        } else if (name == "--format") {
            const auto value = takeValue();
            // The value is an optional, so a missing value equals neither word and falls to the
            // error. The match is case-sensitive: "KSS" is refused.
            if (value == "kss") {
                options.standardKiss = false;
            } else if (value == "kiss") {
                options.standardKiss = true;
            } else {
                return UsageError{"--format takes kss or kiss"};
            }
        } else if (name == "--side-file") {
            const auto value = takeValue();
            if (!value || value->empty()) return UsageError{"--side-file needs a path"};
            options.sideFile = *value;
        } else if (name == "--no-side-files" && flagOnly()) {
            options.sideFiles = false;
        } else if (name == "--decimal-dot" && flagOnly()) {
            options.forceDecimalDot = true;
        } else if (std::optional<std::string> shareError;
                   ParseShareOption(name, takeValue, options.share, shareError)) {
            // Tried only after all of this program's own names. takeValue is passed along so that
            // ParseShareOption can consume the next argument. When it claims the name and sets
            // shareError, that message ends the parsing.
            if (shareError) return UsageError{*shareError};
        } else if ((name == "--help" || name == "-h") && flagOnly()) {
            options.help = true;
        } else if (name == "--version" && flagOnly()) {
            options.version = true;
        } else {
            // The message quotes the whole argument, including any "=value".
            return UsageError{"unknown option '" + arg + "'"};
        }
    }
    // These checks run before --help is looked at. "--help --listen A --serial B" is therefore
    // still a usage error.
    if (auto error = CheckLiveOptions(options)) return *error;
    if (auto error = CheckShareOptions(options.share)) return UsageError{*error};
    // --help or --version needs no capture, and neither does a live session.
    if (!options.help && !options.version && options.captures.empty() && !IsLive(options)) {
        return UsageError{"no capture file given"};
    }
    return options;
}

}  // namespace sorvane::cli

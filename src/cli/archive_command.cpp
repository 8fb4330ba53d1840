// The archive command: statistics, CSV export of archived records, and the
// alarm log of archived alarm events.
#include "cli/archive_command.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>

#include "archive/archive.h"
#include "archive/archive_schema.h"
#include "archive/postgres_archive.h"
#include "cli/exit_status.h"
#include "export/alarm_log.h"
#include "export/csv_writer.h"
#include "export/output_file.h"
#include "export/output_guard.h"

namespace sorvane::cli {
namespace {

/// Sources that stats lists one by one; the rest are summed up in one line.
constexpr std::size_t kListedSources = 20;

/// The options of export and alarms.
struct ReadOptions {
    // 0 means no --type was given. Export refuses to run with it after parsing, and alarms ignores
    // it.
    int frameType = 0;
    // Both ends are optional. When set, they are UTC seconds as ParseUtc returns them.
    std::optional<std::int64_t> fromUtc;
    std::optional<std::int64_t> toUtc;
    std::optional<std::string> out;  ///< standard output when none
    // Only export can set this.
    bool decimalDot = false;
};

// Prints the message and the pointer to the help text, then returns the bad-usage status.
int Usage(const std::string& message) {
    std::cerr << "sorvane-hk-cli: " << message << "\n"
              << "Try 'sorvane-hk-cli archive --help' for more information.\n";
    return kExitUsage;
}

int Failed(const std::string& message) {
    std::cerr << "sorvane-hk-cli: " << message << '\n';
    return kExitFailed;
}

/// The options of `command` (export or alarms), or the usage error.
std::variant<ReadOptions, std::string> ParseOptions(const std::vector<std::string>& args,
                                                    const std::string& command) {
    // --type and --decimal-dot are accepted only for export. For alarms they fall through to
    // "unknown option".
    const bool exporting = command == "export";
    ReadOptions options;
    // Options start at index 2, because args[0] is the archive location and args[1] the command.
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option takes its value either after "=" in the same argument or from the next
        // argument. --decimal-dot never takes the next one, so "--decimal-dot --out x" keeps
        // --out. An option at the end with nothing after it gets no value.
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (name != "--decimal-dot" && i + 1 < args.size()) {
            value = args[++i];
        }
        // "--decimal-dot=x" has a value, so it does not match here and is reported as unknown.
        if (exporting && name == "--decimal-dot" && !value) {
            options.decimalDot = true;
        } else if (exporting && name == "--type" && value) {
            int type = 0;
            // from_chars must consume the whole text, so "3x" or " 3" is refused, and so is any
            // number outside 1 to 4.
            const auto r = std::from_chars(value->data(), value->data() + value->size(), type);
            if (r.ec != std::errc() || r.ptr != value->data() + value->size() || type < 1 ||
                type > 4) {
                return "--type takes a frame type from 1 to 4, not '" + *value + "'";
            }
            options.frameType = type;
        } else if ((name == "--from" || name == "--to") && value) {
            const auto seconds = archive::ParseUtc(*value);
            if (!seconds) {
                return name +
                       " takes a UTC time 'yyyy-mm-dd hh:mm:ss' or a date 'yyyy-mm-dd', not '" +
                       *value + "'";
            }
            (name == "--from" ? options.fromUtc : options.toUtc) = seconds;
        } else if (name == "--out" && value && !value->empty()) {
            // An empty "--out=" is treated as a missing value.
            options.out = *value;
        } else if ((exporting && name == "--type") || name == "--from" || name == "--to" ||
                   name == "--out") {
            // A known option that reaches this branch lacked a usable value.
            return name + " needs a value";
        } else {
            return "unknown " + command + " option '" + arg + "'";
        }
    }
    // The type check comes after the loop, so the options can appear in any order.
    if (exporting && options.frameType == 0) return std::string("export needs --type N");
    return options;
}

// If either end is missing, the text reads "no reception times".
std::string TimeRange(const std::optional<std::int64_t>& first,
                      const std::optional<std::int64_t>& last) {
    if (!first || !last) return "no reception times";
    return archive::FormatUtc(*first) + " to " + archive::FormatUtc(*last) + " UTC";
}

int Stats(archive::Archive& archive) {
    auto result = archive.Stats();
    if (const auto* error = std::get_if<archive::ArchiveError>(&result))
        return Failed(error->message);
    const auto& stats = std::get<archive::ArchiveStats>(result);
    std::cout << "archive " << archive.Name() << '\n';
    // The overall range takes the earliest first time and the latest last time across frame types.
    // A type is counted only for the end it actually has.
    std::optional<std::int64_t> first, last;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        // types is indexed from 0 for frame type 1.
        const auto& t = stats.types[static_cast<std::size_t>(type - 1)];
        std::cout << "type " << type << ": " << t.records << " records";
        if (t.records > 0) std::cout << ", " << TimeRange(t.firstUtc, t.lastUtc);
        std::cout << '\n';
        if (t.firstUtc && (!first || *t.firstUtc < *first)) first = t.firstUtc;
        if (t.lastUtc && (!last || *t.lastUtc > *last)) last = t.lastUtc;
    }
    std::cout << "time range: " << TimeRange(first, last) << '\n';
    std::cout << "sources: " << stats.sources.size() << '\n';
    std::int64_t restRecords = 0;
    // Sources past the first 20 are not printed, but their records are summed. For example, 23
    // sources print 20 lines, then "and 3 more: N records".
    for (std::size_t i = 0; i < stats.sources.size(); ++i) {
        const auto& source = stats.sources[i];
        if (i >= kListedSources) {
            restRecords += source.records;
            continue;
        }
        std::cout << "  " << source.kind << ' ' << source.name << ": " << source.records
                  << " records\n";
    }
    if (stats.sources.size() > kListedSources) {
        std::cout << "  and " << stats.sources.size() - kListedSources << " more: " << restRecords
                  << " records\n";
    }
    // The stream state after the flush tells whether any of the writes above failed.
    return std::cout.flush() ? kExitOk : Failed("standard output could not be written");
}

/// Writes `text` to standard output, or to the file of --out (aside, then renamed).
int Output(const std::string& text, const ReadOptions& options) {
    // Standard output is written through stdio and flushed, so a failed write or flush returns the
    // failure status rather than success.
    if (!options.out) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
            return Failed("standard output could not be written");
        }
        return kExitOk;
    }
    // The file is written aside and renamed. The status line goes to standard error whether or not
    // that worked.
    exports::ExportResult result{*options.out, exports::WriteFileAtomically(*options.out, text),
                                 false};
    std::cerr << exports::StatusText(result) << '\n';
    return result.error ? kExitFailed : kExitOk;
}

int Export(archive::Archive& archive, const ReadOptions& options, char localeSeparator) {
    // --decimal-dot overrides the separator of the user's regional settings.
    const char separator = options.decimalDot ? '.' : localeSeparator;
    const auto channels = archive::TypeChannels(options.frameType);
    // The whole CSV is built in memory first, so a read error stops the command before anything is
    // written.
    std::string text = exports::CsvHeader(channels);
    auto error = archive.ForEachRecord(
        {options.frameType, options.fromUtc, options.toUtc},
        [&](const archive::ArchiveRecord& record) {
            // Each record becomes one line, with its values in the order of the type's channels.
            exports::AppendCsvLine(text, record.rxTime, record.values, channels, separator);
        });
    if (error) return Failed(error->message);
    return Output(text, options);
}

int Alarms(archive::Archive& archive, const ReadOptions& options) {
    // Only the time range filters the events.
    auto events = archive.AlarmEvents({options.fromUtc, options.toUtc, {}});
    if (const auto* error = std::get_if<archive::ArchiveError>(&events))
        return Failed(error->message);
    // The header comes first, so a range with no events still gives the header line.
    std::string text(exports::AlarmLogHeader());
    for (const auto& archived : std::get<std::vector<archive::ArchivedAlarmEvent>>(events)) {
        const archive::AlarmEvent& event = archived.event;
        exports::AppendAlarmLogLine(text, event.timeText, event.channel, event.state, event.value);
    }
    return Output(text, options);
}

}  // namespace

std::string ArchiveHelpText() {
    return "Usage: sorvane-hk-cli archive PATH|URL stats\n"
           "       sorvane-hk-cli archive PATH|URL export --type N [--from TIME] [--to TIME]\n"
           "                                              [--out PATH] [--decimal-dot]\n"
           "       sorvane-hk-cli archive PATH|URL alarms [--from TIME] [--to TIME] [--out PATH]\n"
           "Reads the telemetry archive: an SQLite file, or a PostgreSQL database named\n"
           "by a postgresql:// URL or a libpq service=NAME (passwords belong in\n"
           "~/.pgpass or the service file, never in the URL).\n"
           "\n"
           "  stats        records per frame type, time range and sources (the first\n"
           "               20 sources, then the sum of the others)\n"
           "  export       the CSV of every archived record of frame type N in time\n"
           "               order (standard output without --out)\n"
           "  alarms       the archived alarm events in time order, as the alarm log\n"
           "               writes them: Time;Channel;State;Value\n"
           "TIME is UTC, 'yyyy-mm-dd hh:mm:ss' or 'yyyy-mm-dd', both ends included.\n";
}

int RunArchiveCommand(const std::vector<std::string>& args, char localeSeparator) {
    // Help is recognised only as the first argument, where a location would otherwise stand.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << ArchiveHelpText();
        return kExitOk;
    }
    if (args.size() < 2)
        return Usage("archive needs PATH|URL and a command (stats, export or alarms)");
    const std::string& command = args[1];
    std::optional<ReadOptions> options;
    // Only export and alarms have options to parse; stats must stand alone.
    if (command == "export" || command == "alarms") {
        auto parsed = ParseOptions(args, command);
        if (const auto* message = std::get_if<std::string>(&parsed)) return Usage(*message);
        options = std::get<ReadOptions>(parsed);
    } else if (command != "stats") {
        return Usage("unknown archive command '" + command + "'");
    } else if (args.size() > 2) {
        return Usage("stats takes no options");
    }

    // The CSV file never replaces an SQLite archive it is read from.
    if (options && options->out && !archive::IsPostgresLocation(args[0])) {
        const std::filesystem::path archivePath[] = {args[0]};
        const exports::NamedOutput csv[] = {{"the CSV file", *options->out}};
        // CheckOutputs returns a description when the CSV path clashes with the archive's path. In
        // that case the archive is never opened.
        if (auto clash = exports::CheckOutputs(archivePath, csv, "the archive")) {
            return Failed(*clash + "; nothing was written");
        }
    }
    // Opened for reading only.
    auto opened = archive::OpenArchive(args[0], archive::OpenMode::Read);
    if (const auto* error = std::get_if<archive::ArchiveError>(&opened))
        return Failed(error->message);
    // The archive is owned by `opened`, which lives until this function returns.
    auto& archive = *std::get<std::unique_ptr<archive::Archive>>(opened);
    // `options` is always set for export and alarms, because the branch above fills it.
    if (command == "export") return Export(archive, *options, localeSeparator);
    if (command == "alarms") return Alarms(archive, *options);
    return Stats(archive);
}

}  // namespace sorvane::cli

// sorvane-hk-cli: the decoder without a window, for scripts and servers. Loads
// the captures as one batch exactly as the window's open command does, then
// writes the outputs that the options ask for.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/archive_command.h"
#include "cli/archive_import.h"
#include "cli/cli_options.h"
#include "export/csv_writer.h"
#include "export/report_writer.h"
#include "ingest/batch_loader.h"
#include "view/record_view.h"

#ifndef SORVANE_VERSION
#define SORVANE_VERSION "0.2"
#endif

namespace {

using namespace sorvane;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

/// The decimal separator of the user's regional settings.
char LocaleDecimalSeparator() {
    char separator = '.';
    if (std::setlocale(LC_NUMERIC, "") != nullptr) {
        const std::lconv* conv = std::localeconv();
        if (conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0') {
            separator = conv->decimal_point[0];
        }
    }
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

/// The debug listing written to a stream: standard output as it goes, or a
/// file written aside and renamed into place once complete.
class ListingWriter final : public ingest::DebugSink {
public:
    static std::unique_ptr<ListingWriter> Open(const std::string& target, std::string& error) {
        if (target == "-") return std::unique_ptr<ListingWriter>(new ListingWriter(stdout, {}, {}));
        std::filesystem::path finalPath(target);
        std::filesystem::path temporary = finalPath;
        temporary += ".tmp" + std::to_string(::getpid());
        errno = 0;
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        if (file == nullptr) {
            error = target + " could not be written: " + std::generic_category().message(errno);
            return nullptr;
        }
        std::unique_ptr<ListingWriter> writer(new ListingWriter(file, finalPath, temporary));
        // A buffer of our own: given none, the C library keeps its small default
        // and the listing goes out in thousands of 4 KiB writes.
        std::setvbuf(file, writer->m_buffer.get(), _IOFBF, kBufferSize);
        return writer;
    }

    ~ListingWriter() override {
        if (m_file != nullptr && m_file != stdout) {
            std::fclose(m_file);
            std::error_code ignored;
            std::filesystem::remove(m_temporary, ignored);
        }
    }

    void AppendLine(std::string_view line) override {
        if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size()) m_failed = true;
    }

    /// Completes the listing; returns the reason when it could not be written.
    std::optional<std::string> Finish() {
        const bool flushed = std::fflush(m_file) == 0;
        if (m_file == stdout) {
            if (m_failed || !flushed) return std::string("standard output could not be written");
            return std::nullopt;
        }
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        std::error_code ec;
        if (m_failed || !flushed || !closed) {
            std::filesystem::remove(m_temporary, ec);
            return m_final.string() + " could not be written";
        }
        std::filesystem::rename(m_temporary, m_final, ec);
        if (ec) {
            std::filesystem::remove(m_temporary, ec);
            return m_final.string() + " could not be written: " + ec.message();
        }
        return std::nullopt;
    }

private:
    ListingWriter(std::FILE* file, std::filesystem::path finalPath, std::filesystem::path temporary)
        : m_file(file), m_final(std::move(finalPath)), m_temporary(std::move(temporary)) {}

    static constexpr std::size_t kBufferSize = 1 << 20;

    std::unique_ptr<char[]> m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::FILE* m_file;
    std::filesystem::path m_final;
    std::filesystem::path m_temporary;
    bool m_failed = false;
};

/// Reports the outcome of an export on standard error; true when it was written.
bool ReportExport(const exports::ExportResult& result) {
    std::cerr << exports::StatusText(result) << '\n';
    return !result.error && !result.noInput;
}

int Run(const cli::Options& options) {
    const char separator = options.forceDecimalDot ? '.' : LocaleDecimalSeparator();

    std::unique_ptr<ListingWriter> listing;
    if (options.debugListing) {
        std::string error;
        listing = ListingWriter::Open(*options.debugListing, error);
        if (!listing) {
            std::cerr << "sorvane-hk-cli: " << error << '\n';
            return kExitFailed;
        }
    }
    const bool summaryOnStdout = options.debugListing != "-";

    // The window's view after start-up: an open command empties the value
    // boxes; the scroll bar starts at 1 of 1 to 32767.
    ingest::DecoderState state;
    std::unique_ptr<cli::ArchiveImport> archive;
    if (options.archive) {
        auto opened = cli::ArchiveImport::Open(*options.archive, state);
        if (const auto* error = std::get_if<std::string>(&opened)) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            return kExitFailed;
        }
        archive = std::move(std::get<std::unique_ptr<cli::ArchiveImport>>(opened));
    }
    view::RecordView shown;
    std::int64_t scrollValue = 1;
    const std::size_t fileCount = options.captures.size();
    const bool showProgress = fileCount > 1 && ::isatty(STDERR_FILENO) != 0;
    std::size_t fileNumber = 0;

    ingest::BatchHooks hooks;
    hooks.beforeFile = [&](const std::filesystem::path& path) {
        ++fileNumber;
        if (archive) archive->BeforeFile(path);
        if (showProgress) {
            std::cerr << "\r\x1b[K[" << fileNumber << '/' << fileCount << "] " << path.string()
                      << std::flush;
        }
    };
    // After every completed file the window selects channel 5, which sets the
    // scroll bar's maximum to the type-1 count (a count that does not fit 16
    // bits leaves it), keeps the value within the bar's range (a maximum of 0
    // lets the bar stand at 0), and shows the record at the scroll position.
    hooks.afterFile = [&](const std::filesystem::path&) {
        if (archive) archive->AfterFile();
        if (const auto maximum = state.Store.Count(1).AsInt16()) {
            const std::int64_t lowest = std::min<std::int64_t>(1, *maximum);
            scrollValue = std::clamp<std::int64_t>(scrollValue, lowest, *maximum);
        }
        shown.ShowRecord(state.Store, scrollValue, separator);
    };

    ingest::ReadOptions readOptions;
    readOptions.writeSideFile = options.sideFiles;
    const auto batch = ingest::LoadBatch(state, options.captures, listing.get(), readOptions, hooks);
    if (showProgress) std::cerr << "\r\x1b[K" << std::flush;

    int exitCode = kExitOk;
    if (batch.error) {
        std::cerr << "sorvane-hk-cli: " << batch.error->Message() << '\n';
        exitCode = kExitFailed;
    }
    if (archive && !archive->Finish(std::cerr)) exitCode = kExitFailed;
    if (listing) {
        if (auto error = listing->Finish()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            exitCode = kExitFailed;
        }
    }

    if (options.writeCsv) {
        exports::ExportResult result;
        if (options.csvPath) {
            result.path = *options.csvPath;
            result.error = exports::WriteFileAtomically(result.path,
                                                        exports::CsvText(state.Store, separator));
        } else {
            result = exports::WriteCsvFile(state.Store, state.InputPath, separator);
        }
        if (!ReportExport(result)) exitCode = kExitFailed;
    }
    if (options.writeReport) {
        shown.ShowRecord(state.Store, options.position, separator);
        exports::ExportResult result;
        if (options.reportPath) {
            result.path = *options.reportPath;
            result.error =
                exports::WriteFileAtomically(result.path, exports::ReportText(shown.valueTexts));
        } else {
            result = exports::WriteReportFile(shown.valueTexts, state.InputPath);
        }
        if (!ReportExport(result)) exitCode = kExitFailed;
    }

    std::string summary = std::to_string(batch.filesCompleted) + " of " +
                          std::to_string(fileCount) + " files read, " +
                          std::to_string(batch.stats.receivedFrames) + " frames, " +
                          std::to_string(batch.stats.timestampFrames) + " timestamps; records:";
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        summary += " type " + std::to_string(type) + ' ' +
                   std::to_string(state.Store.Count(type).Number());
        if (type < decode::kFrameTypeCount) summary += ',';
    }
    (summaryOnStdout ? std::cout : std::cerr) << summary << std::endl;
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "archive") {
        return cli::RunArchiveCommand({args.begin() + 1, args.end()}, LocaleDecimalSeparator());
    }
    const auto parsed = cli::ParseOptions(args);
    if (const auto* usage = std::get_if<cli::UsageError>(&parsed)) {
        std::cerr << "sorvane-hk-cli: " << usage->message << "\n"
                  << "Try 'sorvane-hk-cli --help' for more information.\n";
        return kExitUsage;
    }
    const auto& options = std::get<cli::Options>(parsed);
    if (options.help) {
        std::cout << cli::HelpText();
        return kExitOk;
    }
    if (options.version) {
        std::cout << "sorvane-hk-cli " SORVANE_VERSION "\n";
        return kExitOk;
    }
    return Run(options);
}

// sorvane-hk-cli: the decoder without a window, for scripts and servers. Loads
// the captures as one batch exactly as the window's open command does, then
// writes the outputs that the options ask for.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/archive_command.h"
#include "cli/archive_import.h"
#include "cli/cli_options.h"
#include "export/csv_writer.h"
#include "export/output_file.h"
#include "export/report_writer.h"
#include "ingest/batch_loader.h"
#include "sorvane_version.h"
#include "view/batch_status.h"
#include "view/navigation.h"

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

/// The debug listing: standard output as it goes, or an output file (written
/// aside and renamed into place once complete).
class ListingWriter final : public ingest::DebugSink {
public:
    /// `target` is a path, or "-" for standard output.
    explicit ListingWriter(const std::string& target) {
        if (target != "-") m_file.emplace(target);
    }

    /// Why the listing cannot be written, known before the reading starts.
    std::optional<std::string> OpenError() const {
        if (m_file && m_file->Error()) return CouldNotWrite(*m_file->Error());
        return std::nullopt;
    }

    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override {
        ingest::FormatDebugLine(frameLength, payload, m_line);
        if (m_file) {
            m_file->Write(m_line);
        } else if (std::fwrite(m_line.data(), 1, m_line.size(), stdout) != m_line.size()) {
            m_failed = true;
        }
    }

    /// Completes the listing; returns the reason when it could not be written.
    std::optional<std::string> Finish() {
        if (m_file) {
            if (auto reason = m_file->Commit()) return CouldNotWrite(*reason);
            return std::nullopt;
        }
        if (std::fflush(stdout) != 0 || m_failed) {
            return std::string("standard output could not be written");
        }
        return std::nullopt;
    }

private:
    std::string CouldNotWrite(const std::string& reason) const {
        return m_file->Path().string() + " could not be written: " + reason;
    }

    std::optional<exports::OutputFile> m_file;
    std::string m_line;  ///< the line being written, reused from frame to frame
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
        listing = std::make_unique<ListingWriter>(*options.debugListing);
        if (auto error = listing->OpenError()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            return kExitFailed;
        }
    }
    const bool summaryOnStdout = options.debugListing != "-";

    // The window's navigation after start-up; each completed file refreshes
    // it as the window's open command does.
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
    view::Navigation navigation(state.Store, separator);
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
    hooks.afterFile = [&](const std::filesystem::path&) {
        if (archive) archive->AfterFile();
        navigation.RefreshAfterFile();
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
        navigation.ShowRecordAt(options.position);
        exports::ExportResult result;
        if (options.reportPath) {
            result.path = *options.reportPath;
            result.error =
                exports::WriteFileAtomically(result.path, exports::ReportText(navigation.Shown().valueTexts));
        } else {
            result = exports::WriteReportFile(navigation.Shown().valueTexts, state.InputPath);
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
    if (const std::string kept = view::KeptRecordsSummary(state.Store); !kept.empty()) {
        std::cerr << "sorvane-hk-cli: " << kept << '\n';
    }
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
        std::cout << "sorvane-hk-cli " << kProgramVersion << '\n';
        return kExitOk;
    }
    return Run(options);
}

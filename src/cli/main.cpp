// sorvane-hk-cli: the decoder without a window, for scripts and servers. Loads
// the captures as one batch exactly as the window's open command does, then
// writes the outputs that the options ask for.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/archive_command.h"
#include "cli/archive_import.h"
#include "cli/cli_options.h"
#include "cli/cli_outputs.h"
#include "cli/exit_status.h"
#include "cli/outbox_command.h"
#include "cli/share_run.h"
#include "engine/pipeline.h"
#ifdef SORVANE_LIVE
#include "cli/live_main.h"
#endif
#include "ingest/batch_loader.h"
#include "ingest/batch_summary.h"
#include "sorvane_version.h"
#include "view/batch_status.h"
#include "view/navigation.h"

namespace {

using namespace sorvane;
using cli::kExitFailed;
using cli::kExitOk;
using cli::kExitUsage;

/// A capture as its records' source: its absolute path; standard input "-".
std::string SourceName(const std::filesystem::path& path) {
    if (path == ingest::kStandardInputPath) return path.string();
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

int Run(const cli::Options& options) {
    const char separator = cli::DecimalSeparator(options);

    std::unique_ptr<cli::ListingWriter> listing;
    if (options.debugListing) {
        listing = std::make_unique<cli::ListingWriter>(*options.debugListing);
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
    // Every record also goes to the sinks the options ask for.
    engine::Pipeline pipeline;
    auto sharing = options.share.Any() ? cli::ShareRun::Start(options.share, std::cerr) : nullptr;
    if (sharing) pipeline.Add(sharing->Sink());
    const std::size_t fileCount = options.captures.size();
    const bool showProgress = fileCount > 1 && ::isatty(STDERR_FILENO) != 0;
    std::size_t fileNumber = 0;

    ingest::BatchHooks hooks;
    hooks.beforeFile = [&](const std::filesystem::path& path) {
        ++fileNumber;
        if (archive) archive->BeforeFile(path);
        pipeline.BeginSource({engine::Source::Kind::File, SourceName(path)});
        if (showProgress) {
            std::cerr << "\r\x1b[K[" << fileNumber << '/' << fileCount << "] " << path.string()
                      << std::flush;
        }
    };
    hooks.afterFile = [&](const std::filesystem::path&) {
        pipeline.EndSource(true);
        if (archive) archive->AfterFile();
        navigation.RefreshAfterFile();
    };

    ingest::ReadOptions readOptions;
    readOptions.writeSideFile = options.sideFiles;
    readOptions.framing = options.standardKiss ? ingest::KissFraming::Standard : ingest::KissFraming::Capture;
    readOptions.dashIsStandardInput = true;
    readOptions.standardInputSideFile = options.sideFile;
    readOptions.records = &pipeline;
    pipeline.BeginRun();
    const auto batch = ingest::LoadBatch(state, options.captures, listing.get(), readOptions, hooks);
    if (batch.error) pipeline.EndSource(false);
    pipeline.EndRun();
    if (showProgress) std::cerr << "\r\x1b[K" << std::flush;

    int exitCode = kExitOk;
    if (batch.error) {
        std::cerr << "sorvane-hk-cli: " << batch.error->Message() << '\n';
        exitCode = kExitFailed;
    }
    if (archive && !archive->Finish(std::cerr)) exitCode = kExitFailed;
    if (options.share.Any() && (!sharing || !sharing->Finish(std::cerr))) exitCode = kExitFailed;
    if (listing) {
        if (auto error = listing->Finish()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            exitCode = kExitFailed;
        }
    }

    // Outputs named after standard input go to the current folder.
    const bool lastReadStdin = state.InputPath == ingest::kStandardInputPath;
    const std::filesystem::path namedAfter = lastReadStdin ? std::filesystem::path("stdin") : state.InputPath;
    if (!cli::WriteExports(options, state.Store, namedAfter, navigation)) exitCode = kExitFailed;

    const std::string summary = std::to_string(batch.filesCompleted) + " of " +
                                std::to_string(fileCount) + " files read, " +
                                ingest::RecordCountsText(batch.stats, state.Store);
    // The summary line keeps its form; the framing counts follow on a line of their own.
    (summaryOnStdout ? std::cout : std::cerr)
        << summary << '\n' << ingest::FramingCountsText(batch.stats) << std::endl;
    if (const std::string kept = view::KeptRecordsSummary(state.Store); !kept.empty()) {
        std::cerr << "sorvane-hk-cli: " << kept << '\n';
    }
    if (const std::string hint =
            ingest::WrongFormHint(batch.stats, state.Store, readOptions.framing, "--format kiss");
        !hint.empty()) {
        std::cerr << "sorvane-hk-cli: " << hint << '\n';
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "archive") {
        return cli::RunArchiveCommand({args.begin() + 1, args.end()}, cli::LocaleDecimalSeparator());
    }
    if (!args.empty() && args[0] == "outbox") return cli::RunOutboxCommand({args.begin() + 1, args.end()});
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
    if (cli::IsLive(options)) {
#ifdef SORVANE_LIVE
        return cli::RunLive(options);
#else
        std::cerr << "sorvane-hk-cli: this build has no live reception (built without Qt)\n";
        return kExitUsage;
#endif
    }
    // An allocation that fails outside the reading of a capture (which ends
    // its batch with "out of memory" itself) ends the program with the same
    // message instead of an abort.
    try {
        return Run(options);
    } catch (const std::bad_alloc&) {
        std::cerr << "sorvane-hk-cli: out of memory\n";
        return kExitFailed;
    }
}

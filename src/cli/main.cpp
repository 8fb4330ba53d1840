// sorvane-hk-cli: the decoder without a window, for scripts and servers. Loads
// the captures as one batch exactly as the window's open command does, then
// writes the outputs that the options ask for.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/alarm_output.h"
#include "cli/archive_command.h"
#include "cli/archive_output.h"
#include "cli/cli_options.h"
#include "cli/cli_outputs.h"
#include "cli/exit_status.h"
#include "cli/outbox_command.h"
#include "cli/output_check.h"
#include "cli/share_run.h"
#include "cli/terminal_text.h"
#include "engine/pipeline.h"
#if defined(SORVANE_LIVE)
#include "cli/live_main.h"
#elif defined(SORVANE_LIVE_PROGRAM)
#include "cli/live_program.h"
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

int Run(const cli::Options& options) {
    // No output may replace a capture or another output: checked before
    // anything is read or written.
    if (auto clash = cli::CheckRunOutputs(options, cli::BatchExportsNamedAfter(options))) {
        std::cerr << "sorvane-hk-cli: " << *clash << "; nothing was read or written\n";
        return kExitFailed;
    }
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
    // Every record also goes to the sinks the options ask for.
    engine::Pipeline pipeline;
    std::unique_ptr<cli::ArchiveOutput> archive;
    if (options.archive) {
        auto opened = cli::ArchiveOutput::ForBatch(*options.archive);
        if (const auto* error = std::get_if<std::string>(&opened)) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            return kExitFailed;
        }
        archive = std::move(std::get<std::unique_ptr<cli::ArchiveOutput>>(opened));
        pipeline.Add(archive->Sink());
    }
    view::Navigation navigation(state.Store, separator);
    auto alarmsOpened = cli::AlarmOutput::Open(options, false, separator, std::cerr);
    if (const auto* error = std::get_if<std::string>(&alarmsOpened)) {
        std::cerr << "sorvane-hk-cli: " << *error << '\n';
        return kExitFailed;
    }
    const auto alarms = std::move(std::get<std::unique_ptr<cli::AlarmOutput>>(alarmsOpened));
    if (alarms) {
        // After the archive's sink: the events follow their records into the archive.
        pipeline.Add(alarms->Sink());
        if (archive) archive->ArchiveAlarms(alarms->Sink());
    }
    auto sharing = options.share.Any() ? cli::ShareRun::Start(options.share, std::cerr) : nullptr;
    if (sharing) pipeline.Add(sharing->Sink());
    const std::size_t fileCount = options.captures.size();
    const bool showProgress = fileCount > 1 && ::isatty(STDERR_FILENO) != 0;
    std::size_t fileNumber = 0;

    ingest::BatchHooks hooks;
    hooks.beforeFile = [&](const std::filesystem::path& path) {
        ++fileNumber;
        pipeline.BeginSource(engine::FileSource(path));
        if (showProgress) {
            // The line's own control sequences bypass the escaping of std::cerr.
            std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", fileNumber, fileCount,
                         cli::TerminalText(path.string()).c_str());
        }
    };
    hooks.afterFile = [&](const std::filesystem::path&) {
        pipeline.EndSource(true);
        navigation.RefreshAfterFile();
    };

    ingest::ReadOptions readOptions;
    readOptions.writeSideFile = options.sideFiles;
    readOptions.framing =
        options.standardKiss ? ingest::KissFraming::Standard : ingest::KissFraming::Capture;
    readOptions.dashIsStandardInput = true;
    readOptions.standardInputSideFile = options.sideFile;
    // Without sinks no record is made beyond what the tables keep.
    readOptions.records = pipeline.Empty() ? nullptr : &pipeline.Receiver();
    pipeline.BeginRun();
    const auto batch =
        ingest::LoadBatch(state, options.captures, listing.get(), readOptions, hooks);
    if (batch.error) pipeline.EndSource(false);
    pipeline.EndRun();
    if (showProgress) std::fputs("\r\x1b[K", stderr);

    int exitCode = kExitOk;
    if (batch.error) {
        std::cerr << "sorvane-hk-cli: " << batch.error->Message() << '\n';
        exitCode = kExitFailed;
    }
    if (archive && !archive->Finish(std::cerr, std::cerr)) exitCode = kExitFailed;
    if (alarms && !alarms->Finish(std::cerr)) exitCode = kExitFailed;
    if (options.share.Any() && (!sharing || !sharing->Finish(std::cerr))) exitCode = kExitFailed;
    if (listing) {
        if (auto error = listing->Finish()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            exitCode = kExitFailed;
        }
    }

    // Outputs named after standard input go to the current folder.
    const std::filesystem::path namedAfter = cli::ExportsNamedAfter(state.InputPath);
    if (!cli::WriteExports(options, state.Store, namedAfter, navigation)) exitCode = kExitFailed;

    const std::string summary = std::to_string(batch.filesCompleted) + " of " +
                                std::to_string(fileCount) + " files read, " +
                                ingest::RecordCountsText(batch.stats, state.Store);
    // The summary line keeps its form; the framing counts follow on a line of their own.
    (summaryOnStdout ? std::cout : std::cerr)
        << summary << '\n'
        << ingest::FramingCountsText(batch.stats) << std::endl;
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
    // A write past the file size limit fails with EFBIG and is told like any
    // other failed write, instead of killing the program mid-way.
    std::signal(SIGXFSZ, SIG_IGN);
    const cli::EscapedStandardStreams escapedStreams;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "archive") {
        return cli::RunArchiveCommand({args.begin() + 1, args.end()},
                                      cli::LocaleDecimalSeparator());
    }
    if (!args.empty() && args[0] == "outbox")
        return cli::RunOutboxCommand({args.begin() + 1, args.end()});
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
#if defined(SORVANE_LIVE)
        return cli::RunLive(options);
#elif defined(SORVANE_LIVE_PROGRAM)
        return cli::HandOverToLiveProgram(argv);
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

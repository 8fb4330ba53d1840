// The command line's live session.
#include "cli/live_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/alarm_output.h"
#include "cli/archive_output.h"
#include "cli/cli_outputs.h"
#include "cli/exit_status.h"
#include "cli/live_lines.h"
#include "cli/live_recording.h"
#include "cli/output_check.h"
#include "cli/share_run.h"
#include "engine/pipeline.h"
#include "live/capture_recorder.h"
#include "live/live_reception.h"
#include "view/record_view.h"

namespace sorvane::cli {
namespace {

// A stop signal ends the session within 2 s whatever its sinks do: each slow
// part is given its share of that and, when it takes longer, left to end on
// its own while what it did not finish is told.
/// The disk's time to take the last frames of the recording.
constexpr std::chrono::milliseconds kDiskDeadline{300};
/// The archive's time to commit its last records.
constexpr std::chrono::milliseconds kArchiveDeadline{1000};

/// The write end of the pipe that SIGINT and SIGTERM are passed through to
/// the event loop.
int g_signalPipe = -1;

extern "C" void OnStopSignal(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe, &byte, 1);
}

}  // namespace

int RunLive(const Options& options) {
    const auto parsed = options.listen ? live::ParseTcpEndpoint(*options.listen)
                                       : live::ParseSerialEndpoint(*options.serial);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "sorvane-hk-cli: " << *error << "\n"
                  << "Try 'sorvane-hk-cli --help' for more information.\n";
        return kExitUsage;
    }
    const auto& endpoint = std::get<live::LinkEndpoint>(parsed);
    const char separator = DecimalSeparator(options);
    const auto start = std::chrono::system_clock::now();
    const std::filesystem::path recording = PlannedRecording(options, start);
    if (auto clash = CheckRunOutputs(options, recording, recording)) {
        std::cerr << "sorvane-hk-cli: " << *clash << "; nothing was written\n";
        return kExitFailed;
    }

    std::unique_ptr<ListingWriter> listing;
    if (options.debugListing) {
        listing = std::make_unique<ListingWriter>(*options.debugListing);
        if (auto error = listing->OpenError()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            return kExitFailed;
        }
    }
    auto alarmsOpened = AlarmOutput::Open(options, true, separator, std::cerr);
    if (const auto* error = std::get_if<std::string>(&alarmsOpened)) {
        std::cerr << "sorvane-hk-cli: " << *error << '\n';
        return kExitFailed;
    }
    const auto alarms = std::move(std::get<std::unique_ptr<AlarmOutput>>(alarmsOpened));
    // Record and event lines go where the listing does not.
    std::ostream& out = options.debugListing == "-" ? std::cerr : std::cout;

    bool recordingFailed = false;
    auto recorder = StartRecording(options, start);
    if (const auto* error = std::get_if<std::string>(&recorder)) {
        std::cerr << "sorvane-hk-cli: " << *error << '\n';
        return kExitFailed;
    }

    int argc = 1;
    char name[] = "sorvane-hk-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Qt has just taken the locale from the environment again: numbers stay
    // in the C form (SiDS forms, files), as before it was made.
    std::setlocale(LC_NUMERIC, "C");

    // Counts reset as at the start of a batch; the navigation follows each record.
    ingest::DecoderState state;
    state.Store.ResetCounts();
    view::Navigation navigation(state.Store, separator);
    navigation.SelectChannel(view::kChannelAfterFile);
    navigation.StartListening();

    // Every record is printed and goes to the sinks the options ask for. With
    // --archive the archive is written on a thread of its own, committed once
    // a second; while it is away the records wait for it, and the link never
    // waits for the archive.
    engine::Pipeline pipeline;
    RecordPrinter printer(state.Store, navigation, out, separator);
    auto sharing = options.share.Any() ? ShareRun::Start(options.share, std::cerr) : nullptr;
    if (sharing) pipeline.Add(sharing->Sink());
    // After the outbox: a block's lines are printed once the outbox holds its
    // records, so that no record is reported that a crash could lose.
    pipeline.Add(printer);
    std::unique_ptr<ArchiveOutput> archive;
    if (options.archive) {
        archive = ArchiveOutput::ForLive(*options.archive);
        pipeline.Add(archive->Sink());
    }
    // After the archive's sink: the events follow their records into the archive.
    if (alarms) {
        pipeline.Add(alarms->Sink());
        if (archive) archive->ArchiveAlarms(alarms->Sink());
    }

    live::LiveReception reception(state, listing.get(), pipeline);
    live::LiveSession& session = reception.Session();
    session.StartRecording(std::move(std::get<std::unique_ptr<live::CaptureRecorder>>(recorder)));
    out << "recording to " << session.RecordingPath().string() << std::endl;

    const auto tell = [&] {
        if (auto failure = session.TakeRecordingFailure()) {
            std::cerr << "sorvane-hk-cli: " << *failure << std::endl;
            recordingFailed = true;
        }
        if (archive) archive->Print(out, std::cerr);
    };
    QObject::connect(&reception, &live::LiveReception::framesHandled, [&] {
        tell();
        out << std::flush;
    });
    QObject::connect(&reception, &live::LiveReception::ticked, [&] {
        tell();
        if (sharing) sharing->Poll(std::cerr);
    });
    QObject::connect(&reception, &live::LiveReception::linkEvent, [&](const QString& text) {
        out << "link: " << text.toStdString() << std::endl;
    });
    live::LinkOptions linkOptions;
    linkOptions.endWhenClosedByPeer = options.once;
    if (options.once) {
        QObject::connect(&reception, &live::LiveReception::closedByPeer, &app,
                         &QCoreApplication::quit);
    }
    if (options.durationSeconds) {
        QTimer::singleShot(
            std::chrono::milliseconds(static_cast<long long>(*options.durationSeconds * 1000.0)),
            &app, &QCoreApplication::quit);
    }

    // SIGINT and SIGTERM end the loop; the recording is then closed cleanly.
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "sorvane-hk-cli: cannot set up the signal handling\n";
        return kExitFailed;
    }
    g_signalPipe = pipeEnds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    QSocketNotifier stopNotifier(pipeEnds[0], QSocketNotifier::Read);
    bool stoppedBySignal = false;
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        stoppedBySignal = true;
        QCoreApplication::quit();
    });

    reception.Start(endpoint, linkOptions);
    app.exec();
    const std::optional<std::string> closeError = reception.Stop(kDiskDeadline);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    g_signalPipe = -1;

    int exitCode = kExitOk;
    tell();
    if (recordingFailed) exitCode = kExitFailed;
    bool gaveUp = false;  // a sink was left to end on its own
    if (archive && !archive->Finish(out, std::cerr, kArchiveDeadline, &gaveUp)) {
        exitCode = kExitFailed;
    }
    // A session ended by the user stops sharing at once (what is left waits
    // in the outbox); one that ended by itself waits for deliveries as a file
    // run does.
    if (options.share.Any() &&
        (!sharing ||
         !sharing->Finish(std::cerr, stoppedBySignal ? kLiveShareStopWait : kShareEndWait))) {
        exitCode = kExitFailed;
    }
    if (alarms && !alarms->Finish(std::cerr)) exitCode = kExitFailed;
    if (closeError) {
        std::cerr << "sorvane-hk-cli: recording " << session.RecordingPath().string()
                  << " could not be closed: " << *closeError << '\n';
        exitCode = kExitFailed;
    }
    if (listing) {
        if (auto error = listing->Finish()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            exitCode = kExitFailed;
        }
    }
    if (!WriteExports(options, state.Store, state.InputPath, navigation)) exitCode = kExitFailed;
    out << LiveSummary(reception, state.Store) << std::endl;
    if (reception.Overflowed() > 0) exitCode = kExitFailed;
    if (gaveUp) {
        // A sink's thread still waits on its server or disk: the program ends
        // without waiting for it (what it did not finish was told above).
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(exitCode);
    }
    return exitCode;
}

}  // namespace sorvane::cli

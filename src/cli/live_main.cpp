// The command line's live session.
#include "cli/live_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

#include "cli/alarm_output.h"
#include "cli/archive_output.h"
#include "cli/cli_outputs.h"
#include "cli/exit_status.h"
#include "cli/live_recording.h"
#include "cli/output_check.h"
#include "cli/share_run.h"
#include "decode/channel_catalogue.h"
#include "engine/pipeline.h"
#include "live/capture_recorder.h"
#include "live/kiss_link.h"
#include "live/live_session.h"
#include "live/reception_time.h"
#include "view/record_view.h"

namespace sorvane::cli {
namespace {


/// The key values printed for a record of each frame type (channel indices):
/// battery volts, current and status; EPS, OBC and battery temperatures;
/// RasPi mode, motor and 12 V volts; the 3.3 V, 5 V and 12 V bus volts.
constexpr std::array<std::array<int, 3>, decode::kFrameTypeCount> kKeyChannels = {{
    {3, 4, 5},
    {20, 21, 27},
    {41, 42, 44},
    {58, 60, 62},
}};

/// How long the archive is given to take its last records when the session
/// ends: a stop signal must end the session within 2 s whatever it does.
constexpr std::chrono::milliseconds kArchiveDeadline{1200};

/// The write end of the pipe that SIGINT and SIGTERM are passed through to
/// the event loop.
int g_signalPipe = -1;

extern "C" void OnStopSignal(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe, &byte, 1);
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

/// "type 1 #12 2026-12-12 10:00:03 Battery Volt 3.99 V; Battery Curr 120.00 mA; Battery Status 3"
std::string RecordLine(const decode::RecordStore& store, int type, char separator) {
    const std::int64_t position = store.Count(type).Number();
    std::string line = "type " + std::to_string(type) + " #" + std::to_string(position);
    const decode::HkRecord* record = store.Table(type).At(position);
    if (record == nullptr) return line + " (not kept: the table holds 1000 records)";
    line += ' ' + record->RxTime;
    const char* between = " ";
    for (const int channel : kKeyChannels[static_cast<std::size_t>(type - 1)]) {
        const decode::ChannelInfo& info = decode::Channel(channel);
        line += between + Trimmed(info.caption) + ' ' +
                view::ChannelValueText(channel, record->Values[static_cast<std::size_t>(channel)],
                                       separator);
        if (!info.unit.empty()) line += ' ' + std::string(info.unit);
        between = "; ";
    }
    return line;
}

std::string Summary(const live::LiveSession& session, const live::KissLink& link,
                    const decode::RecordStore& store) {
    const live::LinkCounts& counts = link.Counts();
    std::string text = "listened to " + link.Endpoint().Name() + ": " +
                       std::to_string(session.Frames()) + " frames, " +
                       std::to_string(session.Stats().timestampFrames) + " timestamps; records:";
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        text += " type " + std::to_string(type) + ' ' + std::to_string(store.Count(type).Number());
        if (type < decode::kFrameTypeCount) text += ',';
    }
    text += "; skipped: " + std::to_string(counts.longSkipped) + " over 512 bytes, " +
            std::to_string(counts.partialDropped) + " cut by a drop, " +
            std::to_string(counts.noiseBytes) + " noise bytes; " +
            std::to_string(counts.anomalies) + " framing anomalies";
    if (session.TncTimestamps() > 0) {
        text += "; " + std::to_string(session.TncTimestamps()) + " TNC timestamps ignored";
    }
    return text;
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

    auto recorder = StartRecording(options, start);
    if (const auto* error = std::get_if<std::string>(&recorder)) {
        std::cerr << "sorvane-hk-cli: " << *error << '\n';
        return kExitFailed;
    }

    int argc = 1;
    char name[] = "sorvane-hk-cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Counts reset as at the start of a batch; the navigation follows each record.
    ingest::DecoderState state;
    state.Store.ResetCounts();
    view::Navigation navigation(state.Store, separator);
    navigation.SelectChannel(view::kChannelAfterFile);
    navigation.StartListening();

    // Every record also goes to the sinks the options ask for.
    engine::Pipeline pipeline;
    auto sharing = options.share.Any() ? ShareRun::Start(options.share, std::cerr) : nullptr;
    if (sharing) pipeline.Add(sharing->Sink());
    live::LiveSession session(state, listing.get(), &pipeline);
    session.StartRecording(std::move(std::get<std::unique_ptr<live::CaptureRecorder>>(recorder)));
    out << "recording to " << session.RecordingPath().string() << std::endl;

    live::KissLink link(endpoint);
    // With --archive every record goes into the archive on a thread of its
    // own, committed once a second; while the archive is away the records
    // wait for it, and the link never waits for the archive.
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
    pipeline.BeginRun();
    pipeline.BeginSource({engine::Source::Kind::Live, link.Endpoint().Name()});
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        pipeline.Tick(std::chrono::system_clock::now());
        if (archive) archive->Print(out, std::cerr);
        if (sharing) sharing->Poll(std::cerr);
    });
    tick.start();

    link.SetFrameHandler(
        [&](std::span<const std::uint8_t> frame, std::chrono::system_clock::time_point arrived) {
            if (const int type = session.HandleFrame(frame, arrived)) {
                navigation.RecordAdded();
                out << RecordLine(state.Store, type, separator) << '\n';
            }
        });
    QObject::connect(&link, &live::KissLink::blockHandled, [&] {
        pipeline.EndBlock();
        session.EndBlock();
        if (auto failure = session.TakeRecordingFailure()) {
            std::cerr << "sorvane-hk-cli: " << *failure << '\n';
        }
        if (archive) archive->Print(out, std::cerr);
        out << std::flush;
    });
    QObject::connect(&link, &live::KissLink::linkEvent, [&](const QString& text) {
        out << "link: " << text.toStdString() << std::endl;
    });
    if (options.once) {
        QObject::connect(&link, &live::KissLink::closedByPeer, &app, &QCoreApplication::quit);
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
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    link.Start();
    app.exec();
    link.Stop();
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    g_signalPipe = -1;

    int exitCode = kExitOk;
    tick.stop();
    pipeline.EndSource(true);
    pipeline.EndRun();
    session.EndBlock();
    if (archive && !archive->Finish(out, std::cerr, kArchiveDeadline)) exitCode = kExitFailed;
    if (options.share.Any() && (!sharing || !sharing->Finish(std::cerr))) exitCode = kExitFailed;
    if (auto failure = session.TakeRecordingFailure()) {
        std::cerr << "sorvane-hk-cli: " << *failure << '\n';
        exitCode = kExitFailed;
    }
    if (alarms && !alarms->Finish(std::cerr)) exitCode = kExitFailed;
    if (auto error = session.Close()) {
        std::cerr << "sorvane-hk-cli: recording " << session.RecordingPath().string()
                  << " could not be closed: " << *error << '\n';
        exitCode = kExitFailed;
    }
    if (listing) {
        if (auto error = listing->Finish()) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            exitCode = kExitFailed;
        }
    }
    if (!WriteExports(options, state.Store, state.InputPath, navigation)) exitCode = kExitFailed;
    out << Summary(session, link, state.Store) << std::endl;
    return exitCode;
}

}  // namespace sorvane::cli

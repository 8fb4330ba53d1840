// The recorder and the live session without a link: what a session records
// reads back through the capture reading with the same records, times, debug
// listing and side file; a recording never replaces a file; a recording that
// cannot be written stops while decoding goes on.
#include "live/live_session.h"

#include <gtest/gtest.h>

#include <thread>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "ingest/kiss_reader.h"
#include "live/link_endpoint.h"
#include "live/link_state.h"
#include "live/reception_time.h"
#include "test_support.h"

namespace sorvane::live {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::HkFrame;
using testing::ReadFile;
using testing::ScratchDir;

/// Keeps the debug lines as the window's listing shows them.
class Listing final : public ingest::DebugSink {
  public:
    // Formats each frame with FormatDebugLine and appends the lines to one string, so a live
    // listing and a read-back listing compare whole.
    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override {
        std::string line;
        ingest::FormatDebugLine(frameLength, payload, line);
        text += line;
    }
    std::string text;
};

/// A moment as the system clock gives it.
std::chrono::system_clock::time_point At(int seconds) {
    // A fixed base in whole seconds plus seconds, so times and their text are deterministic.
    return std::chrono::system_clock::time_point(1765533600s + std::chrono::seconds(seconds));
}

// Create's error text becomes a test failure; std::get then throws, which ends the test.
std::unique_ptr<CaptureRecorder> NewRecorder(const std::filesystem::path& path) {
    auto created = CaptureRecorder::Create(path);
    if (auto* error = std::get_if<std::string>(&created)) ADD_FAILURE() << *error;
    return std::move(std::get<std::unique_ptr<CaptureRecorder>>(created));
}

/// The HK records of type 1 that reading the capture at `path` gives (no side file).
std::int64_t TypeOneRecordsOf(const std::filesystem::path& path) {
    ingest::DecoderState back;
    back.Store.ResetCounts();
    ingest::ReadOptions options;
    options.writeSideFile = false;
    // The reading itself must report no error.
    EXPECT_FALSE(ingest::ReadKissFile(back, path, nullptr, options));
    return back.Store.Count(1).Number();
}

/// A live session recording to "pass.kss" in a scratch folder, counts reset
/// as at the start of a session.
struct RecordingSession {
    // Members are built in declaration order before this body runs: path needs dir, and session
    // needs live.
    explicit RecordingSession(ingest::DebugSink* listing = nullptr) : session(live, listing) {
        live.Store.ResetCounts();
        session.StartRecording(NewRecorder(path));
    }
    ScratchDir dir;
    const std::filesystem::path path = dir.path() / "pass.kss";
    ingest::DecoderState live;
    LiveSession session;
};

/// Frames a TNC may deliver: HK frames, a short one, a one-byte one, one
/// holding FEND and FESC bytes, and a timestamp of the TNC's own (port 1).
std::vector<Bytes> ReceivedFrames() {
    Bytes escaped = HkFrame(2, {{21, 0xC0}, {22, 0xDB}, {23, 0xDB}, {24, 0xDC}});
    Bytes shortFrame(20, 0x41);
    shortFrame[0] = 0x00;
    // In the first test these give the types 1, 0, 0, 2, 0, 1, 4: the short, one-byte and
    // timestamp frames give 0.
    return {
        HkFrame(1, {{21, 7}}), shortFrame, Bytes{0x00}, escaped, Bytes{0x19, '2', '0', '0', '0'},
        HkFrame(1, {{21, 9}}), HkFrame(4)};
}

TEST(LiveSession, RecordingReadsBackWithTheSameRecordsTimesListingAndSideFile) {
    Listing liveListing;
    RecordingSession recording(&liveListing);
    auto& [dir, path, live, session] = recording;
    EXPECT_EQ(live.InputPath, path) << "exports are named after the recording";

    std::vector<int> types;
    int second = 0;
    for (const Bytes& frame : ReceivedFrames()) {
        // second runs from 1 to 7, so each frame arrives one second after the previous one, plus
        // 300 ms; EndBlock follows each frame, as after a link block.
        types.push_back(session.HandleFrame(frame, At(second += 1) + 300ms));
        session.EndBlock();
    }
    EXPECT_EQ(types, (std::vector<int>{1, 0, 0, 2, 0, 1, 4}));
    // Only the port-1 timestamp frame is counted as a TNC timestamp.
    EXPECT_EQ(session.TncTimestamps(), 1u);
    ASSERT_FALSE(session.Close());
    // The side file written while listening, kept to compare with the one the reading writes
    // again.
    const std::string sideWhileListening = ReadFile(dir.path() / "pass.bin");

    ingest::DecoderState back;
    back.Store.ResetCounts();
    Listing backListing;
    ASSERT_FALSE(ingest::ReadKissFile(back, path, &backListing, {}));
    EXPECT_EQ(backListing.text, liveListing.text);
    // Reading back writes pass.bin again; it must match the live one byte for byte.
    EXPECT_EQ(ReadFile(dir.path() / "pass.bin"), sideWhileListening);
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        ASSERT_EQ(back.Store.Count(type).Number(), live.Store.Count(type).Number()) << type;
        for (int p = 1; p <= live.Store.Count(type).Number(); ++p) {
            const auto& a = *live.Store.Table(type).At(p);
            const auto& b = *back.Store.Table(type).At(p);
            EXPECT_EQ(a.RxTime, b.RxTime);
            EXPECT_EQ(a.Values, b.Values);
            EXPECT_EQ(a.HkTime, b.HkTime);
        }
    }
    // The sixth frame (second 6) is the second type-1 record; the extra 300 ms do not show in the
    // text.
    EXPECT_EQ(live.Store.Table(1).At(2)->RxTime, UtcTimestampText(At(6)));
    EXPECT_EQ(live.Store.Table(1).At(2)->RxTime, "2025-12-12 10:00:06");
}

TEST(LiveSession, EveryFrameReachesTheFileAsItArrives) {
    RecordingSession recording;
    auto& [dir, path, live, session] = recording;
    for (int i = 1; i <= 3; ++i) {
        session.HandleFrame(HkFrame(1), At(i));
        session.EndBlock();
        // Read while the recording is open, as after a crash: the recorder's
        // thread has the frame in the file moments later, not at the end.
        int found = 0;
        // Polls up to 500 times, 10 ms apart (about 5 s), until the i-th record can be read.
        for (int tries = 0; tries < 500 && found < i; ++tries) {
            found = TypeOneRecordsOf(path);
            if (found < i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(found, i);
    }
}

TEST(CaptureRecorder, NeverReplacesAFile) {
    ScratchDir dir;
    const auto taken = dir.WriteText("taken.kss", "keep me");
    // Create on an existing file must fail with an "already exists" message and leave the file's
    // content as it was.
    auto created = CaptureRecorder::Create(taken);
    ASSERT_TRUE(std::holds_alternative<std::string>(created));
    EXPECT_NE(std::get<std::string>(created).find("already exists"), std::string::npos);
    EXPECT_EQ(ReadFile(taken), "keep me");

    // A default name that is taken gets a number.
    dir.WriteText("2026-12-12T10-00-00Z.kss", "older");
    // CreateInFolder puts -2 before the extension when the given name is taken.
    auto numbered = CaptureRecorder::CreateInFolder(dir.path(), "2026-12-12T10-00-00Z.kss");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<CaptureRecorder>>(numbered));
    EXPECT_EQ(std::get<std::unique_ptr<CaptureRecorder>>(numbered)->Path().filename(),
              "2026-12-12T10-00-00Z-2.kss");
    EXPECT_EQ(ReadFile(dir.path() / "2026-12-12T10-00-00Z.kss"), "older");
}

TEST(CaptureRecorder, AFolderThatCannotBeWrittenIsSaid) {
    ScratchDir dir;
    const auto notAFolder = dir.WriteText("file", "x");
    // A regular file given as the folder makes creation fail with a "cannot create" message.
    auto created = CaptureRecorder::CreateInFolder(notAFolder, "pass.kss");
    ASSERT_TRUE(std::holds_alternative<std::string>(created));
    EXPECT_NE(std::get<std::string>(created).find("cannot create"), std::string::npos);
}

TEST(ReceptionTime, TextAndFileName) {
    // Fractions of a second are dropped, not rounded: 3 s + 999 ms still shows second 03.
    EXPECT_EQ(UtcTimestampText(At(3) + 999ms), "2025-12-12 10:00:03");
    EXPECT_EQ(RecordingFileName(At(0)), "2025-12-12T10-00-00Z.kss");
}

/// Files beyond `bytes` cannot grow while this lives, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of
        // ending the test process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit changes; the previous limits are kept for the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before restoring the old signal handling, so no write can raise SIGXFSZ
    // under the default action in between.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(LiveSession, AFullDiskStopsTheRecordingAndDecodingGoesOn) {
    RecordingSession recording;
    auto& [dir, path, live, session] = recording;
    {
        // 300 bytes leaves room for only a few recorded frames.
        const FileSizeLimit full(300);
        for (int i = 1; i <= 8; ++i) {
            session.HandleFrame(HkFrame(1), At(i));
            // Each frame's disk write is waited for within 10 s, so the writes happen while the
            // limit is in place.
            EXPECT_TRUE(session.WaitForDisk(std::chrono::seconds(10)));
            session.EndBlock();
        }
    }
    EXPECT_EQ(live.Store.Count(1).Number(), 8) << "decoding goes on";
    EXPECT_FALSE(session.Recording());
    // The failure is handed out once; the second call below returns nothing.
    const auto failure = session.TakeRecordingFailure();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("no longer kept"), std::string::npos) << *failure;
    EXPECT_FALSE(session.TakeRecordingFailure()) << "said once";

    // What was recorded before the disk was full reads back whole.
    const std::int64_t kept = TypeOneRecordsOf(path);
    // At least one record, but not all eight, fits within 300 bytes, and those that fit must read
    // back.
    EXPECT_GE(kept, 1);
    EXPECT_LT(kept, 8);
}

TEST(LiveStatusText, SaysTheLinkItsStateAndTheCounts) {
    // now sits at 100 s on the steady clock; lastFrame and retryAt are set relative to it.
    const auto now = std::chrono::steady_clock::time_point(100s);
    struct Case {
        LinkPhase phase;
        std::optional<std::chrono::steady_clock::time_point> lastFrame;
        std::chrono::steady_clock::time_point retryAt;
        const char* text;
    };
    // 3500 ms since the last frame shows as 3 s (rounded down), and a retry 3200 ms away shows as
    // 4 s (rounded up); the separator bytes join the parts.
    const Case cases[] = {
        {LinkPhase::Connected,
         now - 3500ms,
         {},
         "listening to 127.0.0.1:8001 \xC2\xB7 37 frames \xC2\xB7 12 HK records \xC2\xB7 last "
         "frame 3 s ago"},
        {LinkPhase::Waiting, std::nullopt, now + 3200ms,
         "127.0.0.1:8001: connection refused, retrying in 4 s \xC2\xB7 37 frames \xC2\xB7 12 HK "
         "records"},
    };
    for (const Case& c : cases) {
        LiveStatus status;
        status.linkName = "127.0.0.1:8001";
        status.phase = c.phase;
        status.reason = "connection refused";
        status.now = now;
        status.retryAt = c.retryAt;
        status.frames = 37;
        status.hkRecords = 12;
        status.lastFrame = c.lastFrame;
        EXPECT_EQ(LiveStatusText(status), c.text);
    }
}

TEST(LiveStatusText, PutsAMissingRecordingFirstAndCountsLostFrames) {
    // When not recording, the note comes first and the lost count comes last, with its
    // explanation.
    LiveStatus status;
    status.linkName = "127.0.0.1:8001";
    status.phase = LinkPhase::Connected;
    status.frames = 5;
    status.hkRecords = 5;
    status.lost = 2;
    status.notRecording = true;
    status.recordingNote = "/media/ro cannot be written to";
    EXPECT_EQ(LiveStatusText(status),
              "NOT RECORDING: /media/ro cannot be written to \xC2\xB7 listening to 127.0.0.1:8001 "
              "\xC2\xB7 5 frames \xC2\xB7 5 HK records \xC2\xB7 2 lost: the program fell behind");
}

TEST(RetryDelays, DoubleUpToThirtySecondsAndStartAgain) {
    RetryDelays delays;
    std::vector<int> waits;
    for (int i = 0; i < 7; ++i) waits.push_back(delays.Next());
    // The waits double from 1 s and stop at 30 (16 doubled would be 32); Reset starts again at 1.
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));
    delays.Reset();
    EXPECT_EQ(delays.Next(), 1);
}

TEST(LinkEndpoint, ParsesTcpAndSerialTexts) {
    const auto tcp = std::get<LinkEndpoint>(ParseTcpEndpoint("localhost:8100"));
    EXPECT_EQ(tcp.host, "localhost");
    EXPECT_EQ(tcp.port, 8100);
    // A bracketed IPv6 host keeps its brackets in Name.
    EXPECT_EQ(std::get<LinkEndpoint>(ParseTcpEndpoint("[::1]:8001")).Name(), "[::1]:8001");
    const auto serial = std::get<LinkEndpoint>(ParseSerialEndpoint("/dev/ttyUSB0:19200"));
    EXPECT_EQ(serial.device, "/dev/ttyUSB0");
    EXPECT_EQ(serial.baud, 19200);
    // Serial text without a baud rate gets 9600.
    EXPECT_EQ(std::get<LinkEndpoint>(ParseSerialEndpoint("/dev/ttyS0")).Name(),
              "/dev/ttyS0 at 9600 baud");
    // Rejected: no colon, empty port, port 0, port above 65535, empty host.
    for (const char* bad : {"8001", "host:", "host:0", "host:70000", ":8001"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(ParseTcpEndpoint(bad))) << bad;
    }
    // Rejected: empty text, a baud rate that is not a number, empty device.
    for (const char* bad : {"", "/dev/ttyS0:fast", ":9600"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(ParseSerialEndpoint(bad))) << bad;
    }
}

}  // namespace
}  // namespace sorvane::live

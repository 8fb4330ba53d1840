// Standard KISS streams: the same frame gives the same record, listing line and
// payload in either form; the standard form's own rules (port nibble, binary
// timestamps, long frames from other stations, the wrong-form hint count).
#include <gtest/gtest.h>

#include <algorithm>

#include "ingest/kiss_reader.h"
#include "ingest/kiss_writer.h"
#include "test_support.h"

namespace sorvane::ingest {
namespace {

using sorvane::testing::Bytes;
using sorvane::testing::HkFrame;
using sorvane::testing::SetU16;

using Lines = sorvane::testing::DebugLines;
using Payloads = sorvane::testing::PayloadBytes;

// Runs ProcessStream once in the constructor after clearing the store's counts, and keeps the
// listing lines, payloads, stats and any error for the test to inspect.
struct StreamRun {
    DecoderState state;
    Lines debug;
    Payloads payloads;
    ReadStats stats;
    std::optional<ReadError> error;
    StreamRun(KissFraming framing, const Bytes& stream) {
        state.Store.ResetCounts();
        error = ProcessStream(state, framing, stream, &debug, &payloads, &stats);
    }
};

// Collects all writer output into one buffer using the default extra byte. Write results are
// ignored, because this sink never fails.
Bytes Encode(KissForm form, const std::vector<Bytes>& frames) {
    Bytes out;
    KissWriter writer(
        [&](std::span<const std::uint8_t> b) -> std::optional<std::string> {
            out.insert(out.end(), b.begin(), b.end());
            return std::nullopt;
        },
        form);
    for (const auto& f : frames) writer.WriteFrame(f);
    return out;
}

// Eight frames: two timestamps, one frame of each HK type, a 20-byte frame of 0x0A and a one-byte
// frame. The six non-timestamp frames are the received count. Type 1 carries FEND and FESC values,
// so escaping is exercised in both forms.
TEST(StandardStream, SameFramesGiveTheSameResultsAsTheCaptureForm) {
    Bytes type1 = HkFrame(1, {{30, 0xC0}, {31, 0xDB}});
    SetU16(type1, 22, 0x1234);
    const std::vector<Bytes> frames = {
        TextTimestampFrame("2024-05-01 10:11:12"),
        type1,
        HkFrame(2, {{25, 0x7F}}),
        HkFrame(3),
        Bytes(20, 0x0A),
        Bytes{0x00},
        TextTimestampFrame("2024-05-01 10:12:00"),
        HkFrame(4, {{40, 0xFF}}),
    };
    const StreamRun capture(KissFraming::Capture, Encode(KissForm::Capture, frames));
    const StreamRun standard(KissFraming::Standard, Encode(KissForm::Standard, frames));
    ASSERT_FALSE(capture.error);
    ASSERT_FALSE(standard.error);
    EXPECT_EQ(standard.debug.lines, capture.debug.lines);
    EXPECT_EQ(standard.payloads.bytes, capture.payloads.bytes);
    EXPECT_EQ(standard.stats.receivedFrames, 6u);
    EXPECT_EQ(standard.stats.timestampFrames, 2u);
    EXPECT_EQ(standard.stats.hkFrames, capture.stats.hkFrames);
    // Each HK type gets exactly one record, and the two forms must agree on its receive time,
    // values and HK time.
    for (int type = 1; type <= 4; ++type) {
        ASSERT_EQ(standard.state.Store.Count(type).Number(), 1) << type;
        const auto* a = standard.state.Store.Table(type).At(1);
        const auto* b = capture.state.Store.Table(type).At(1);
        EXPECT_EQ(a->RxTime, b->RxTime);
        EXPECT_EQ(a->Values, b->Values);
        EXPECT_EQ(a->HkTime, b->HkTime);
    }
    // The type 4 frame follows the second timestamp frame, so its record carries that later time.
    EXPECT_EQ(standard.state.Store.Table(4).At(1)->RxTime, "2024-05-01 10:12:00");
}

TEST(StandardStream, Timestamps) {
    auto eightBytes = [](const std::string& text) {
        // The buffer is filled with 9 first, so index 0 is the command byte and the rest is
        // overwritten with the text.
        Bytes f(1 + text.size(), 9);  // the command byte, then the text
        std::copy(text.begin(), text.end(), f.begin() + 1);
        return f;
    };
    Bytes port2 = TextTimestampFrame("2024-01-02 03:04:05");
    // The high nibble holds the port and the low nibble the command, so 0x29 is still a timestamp.
    port2[0] = 0x29;  // port 2, command 9
    Bytes sevenBytes = BinaryTimestampFrame(1'700'000'000'000);
    sevenBytes.pop_back();
    Bytes nineBytes = BinaryTimestampFrame(1'700'000'000'000);
    nineBytes.push_back(0x01);
    const struct {
        const char* name;
        Bytes frame;
        std::string expected;
    } cases[] = {
        {"binary", BinaryTimestampFrame(1'700'000'000'123), "2023-11-14 22:13:20"},
        {"binary zero", BinaryTimestampFrame(0), "1970-01-01 00:00:00"},
        {"binary far future", BinaryTimestampFrame(253'402'300'799'000), "9999-12-31 23:59:59"},
        {"binary beyond year 9999 is cut to 19 characters",
         BinaryTimestampFrame(std::numeric_limits<std::int64_t>::max()), "292278994-08-17 07:"},
        {"port in the high nibble", port2, "2024-01-02 03:04:05"},
        {"eight printable bytes are text", eightBytes("12:34:56"), "12:34:56"},
        {"seven bytes are text", sevenBytes, std::string(sevenBytes.begin() + 1, sevenBytes.end())},
        {"nine bytes are text", nineBytes, std::string(nineBytes.begin() + 1, nineBytes.end())},
    };
    // Each timestamp frame is followed by an HK frame, whose record must carry the decoded time. A
    // binary time loses its milliseconds, as in the 123 ms case.
    for (const auto& c : cases) {
        // Exactly eight data bytes read as binary unless all eight are printable, which reads as
        // text. Seven or nine bytes read as text.
        const StreamRun run(KissFraming::Standard,
                            Encode(KissForm::Standard, {c.frame, HkFrame(2)}));
        EXPECT_EQ(run.state.RxTimestamp, c.expected) << c.name;
        EXPECT_EQ(run.stats.timestampFrames, 1u) << c.name;
        EXPECT_EQ(run.state.Store.Table(2).At(1)->RxTime, c.expected) << c.name;
    }
    // The capture form knows no port nibble and no binary timestamps.
    const StreamRun capture(KissFraming::Capture,
                            Encode(KissForm::Capture, {port2, BinaryTimestampFrame(0)}));
    // In the capture form 0x29 is not a timestamp, so it counts as a received frame. The binary
    // zero frame is read as text instead, which leaves eight NUL characters as the timestamp.
    EXPECT_EQ(capture.stats.receivedFrames, 1u);
    EXPECT_EQ(capture.state.RxTimestamp, std::string(8, '\0'));
}

// Noise before the first FEND, a 2048-byte frame, a run of FENDs, a FESC followed by an ordinary
// byte, and a final frame with no closing FEND must not stop the read or raise an error. Each
// problem is tallied in its own stat instead.
TEST(StandardStream, HostileStreamsGoOn) {
    // The trailing 0xDB is a FESC that comes before any FEND.
    Bytes stream{0x41, 0x42, 0xDB};                   // noise before the first FEND
    AppendKissFrame(stream, Bytes(2048, 0x33));       // another station's long frame
    stream.insert(stream.end(), {0xC0, 0xC0, 0xC0});  // FEND run
    AppendKissFrame(stream, HkFrame(1));
    stream.insert(stream.end(), {0xC0, 0x00, 0xDB, 0x41, 0xC0});  // FESC before another byte
    stream.insert(stream.end(), {0xC0, 0x00, 0x01, 0x02});        // cut mid-frame
    const StreamRun run(KissFraming::Standard, stream);
    EXPECT_FALSE(run.error);
    EXPECT_EQ(run.state.Store.Count(1).Number(), 1);
    EXPECT_EQ(run.stats.receivedFrames, 2u);
    EXPECT_EQ(run.stats.skippedFrames, 1u);
    EXPECT_EQ(run.stats.anomalies, 1u);
    EXPECT_EQ(run.stats.droppedPartial, 1u);
}

// The same standard-form stream read in the wrong framing yields no HK frames, but two of its
// frames are counted as lookalikes. Read in the right framing, it yields three HK frames and no
// lookalikes.
TEST(StandardStream, StandardHkFramesReadInTheCaptureFormAreCountedAsLookalikes) {
    const Bytes stream =
        Encode(KissForm::Standard, {HkFrame(1), HkFrame(3), HkFrame(7), Bytes(50, 0)});
    const StreamRun wrong(KissFraming::Capture, stream);
    EXPECT_EQ(wrong.stats.hkFrames, 0u);
    EXPECT_EQ(wrong.stats.standardLookalikes, 2u);
    const StreamRun right(KissFraming::Standard, stream);
    EXPECT_EQ(right.stats.standardLookalikes, 0u);
    EXPECT_EQ(right.stats.hkFrames, 3u);
}

// The ms values are counted from the epoch, and seconds are floored toward the past, so -1 gives
// the previous day's last second and 999 ms are dropped. The cases cover a leap day in 2000 and
// show that 2100 has none. The smallest int64 gives a negative year.
TEST(UtcTimestampText, CalendarDates) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {951'782'400'000, "2000-02-29 00:00:00"},
        {4'107'542'400'999, "2100-03-01 00:00:00"},
        {std::numeric_limits<std::int64_t>::min(), "-292275055-05-16 16:47:04"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtcTimestampText(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace sorvane::ingest

// KISS capture reader: splitting, unescaping, frame lengths, timestamps, debug
// lines, side files and the failures that end a reading.
#include "ingest/kiss_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_support.h"

namespace sorvane::ingest {
namespace {

using sorvane::testing::Bytes;
using sorvane::testing::Capture;
using sorvane::testing::Chunk;
using sorvane::testing::FileSizeLimit;
using sorvane::testing::HkFrame;
using sorvane::testing::Join;
using sorvane::testing::PermissionsOf;
using sorvane::testing::ReadFile;
using sorvane::testing::ScopedUmask;
using sorvane::testing::ScratchDir;
using sorvane::testing::TimestampFrame;

using Lines = sorvane::testing::DebugLines;
using Payloads = sorvane::testing::PayloadBytes;

// Reads an in-memory capture with ProcessCapture, keeping debug lines, payloads, statistics and
// any error. state lasts across Again calls, so a second capture can be read into the same state.
struct ReadRun {
    DecoderState state;
    Lines debug;
    Payloads payloads;
    ReadStats stats;
    std::optional<ReadError> error;

    explicit ReadRun(const Bytes& capture) { Again(capture); }
    void Again(const Bytes& capture) {
        // error holds only the result of the latest reading.
        error = ProcessCapture(state, capture, &debug, &payloads, &stats);
    }
};

/// A received frame of `length` bytes: command byte 0, header bytes 0, then `payload`.
Bytes Received(const Bytes& payload) {
    // The debug and frame-length tests count these 17 bytes in the frame length. Only the bytes
    // after them reach the payloads and the debug line.
    Bytes frame(17, 0);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// In the "bytes before the first FEND" row, the 0x00 is the chunk's trailing byte and is dropped.
// A run of FENDs alone gives no frame.
TEST(KissReader, SplitsAtFrameEnds) {
    const struct {
        const char* name;
        Bytes capture;
        std::size_t frames;
    } cases[] = {
        {"empty file", {}, 0},
        {"no FEND at all", Bytes(30, 0x11), 0},
        {"frame without closing FEND is not read", Join({{0xC0}, Received({1, 2}), {0x00}}), 0},
        {"bytes before the first FEND form a frame", Join({Received({1}), {0x00, 0xC0}}), 1},
        {"empty chunks are skipped", {0xC0, 0xC0, 0xC0}, 0},
        {"two frames", Capture({Received({1}), Received({2})}), 2},
    };
    for (const auto& c : cases) {
        ReadRun run(c.capture);
        EXPECT_FALSE(run.error) << c.name;
        // One debug line is written per received frame.
        EXPECT_EQ(run.debug.lines.size(), c.frames) << c.name;
        EXPECT_EQ(run.stats.receivedFrames, c.frames) << c.name;
    }
}

// Unescaping is a single pass: DB DD DC gives DB DC, not C0, because the DB produced by the escape
// is not read again.
TEST(KissReader, UnescapesInOnePass) {
    const struct {
        Bytes escaped;
        Bytes payload;
    } cases[] = {
        {{0xDB, 0xDC}, {0xC0}},
        {{0xDB, 0xDD}, {0xDB}},
        {{0xDB, 0xDD, 0xDC}, {0xDB, 0xDC}},
        {{0xDB, 0x41}, {0xDB, 0x41}},
        {{0xDB, 0xDB, 0xDC}, {0xDB, 0xC0}},
    };
    for (const auto& c : cases) {
        // 17 header bytes, the escaped payload, one trailing byte, FEND.
        Bytes capture(17, 0);
        capture.insert(capture.end(), c.escaped.begin(), c.escaped.end());
        capture.push_back(0x55);
        capture.push_back(0xC0);
        ReadRun run(capture);
        EXPECT_EQ(run.payloads.bytes, c.payload);
    }
}

// The 0xDB before the FEND is the chunk's trailing byte. That leaves 17 header bytes plus 0x41, a
// frame length of 18.
TEST(KissReader, EscapeAtChunkEndIsTheTrailingByte) {
    Bytes capture(17, 0);
    capture.insert(capture.end(), {0x41, 0xDB, 0xC0});
    ReadRun run(capture);
    EXPECT_EQ(run.state.FrameLength, 18);
    EXPECT_EQ(run.payloads.bytes, Bytes{0x41});
}

TEST(KissReader, DebugLinesAndPayloads) {
    // Lengths are printed with at least three digits, and each line ends with CR LF. The 17 header
    // bytes count in the length but are not listed.
    ReadRun run(Capture({{}, Received({}), Received({0x0A, 0xFF, 0x00})}));
    ASSERT_EQ(run.debug.lines.size(), 3u);
    EXPECT_EQ(run.debug.lines[0], "000 | \r\n");
    EXPECT_EQ(run.debug.lines[1], "017 | \r\n");
    EXPECT_EQ(run.debug.lines[2], "020 | 0A FF 00 \r\n");
    EXPECT_EQ(run.payloads.bytes, (Bytes{0x0A, 0xFF, 0x00}));
}

// The chunk's only byte is dropped as its trailing byte, leaving an empty frame. That frame gets a
// debug line of length 000 and is not a timestamp.
TEST(KissReader, SingleByteChunkIsNeverATimestamp) {
    ReadRun run(Join({{0xC0, 0x09, 0xC0}}));
    EXPECT_EQ(run.state.FrameLength, 0);
    EXPECT_EQ(run.stats.timestampFrames, 0u);
    EXPECT_EQ(run.debug.lines, std::vector<std::string>{"000 | \r\n"});
}

// The stored timestamp is the first 19 bytes of the string, high bytes included. A timestamp frame
// gives no debug line and no payload.
TEST(KissReader, TimestampFrames) {
    const std::string high = "2019\xE4\xFF-01-22 08:05:09 and more";  // 25 characters, bytes above 127
    ReadRun run(Capture({TimestampFrame(high)}));
    EXPECT_EQ(run.state.RxTimestamp, high.substr(0, 19));
    EXPECT_TRUE(run.debug.lines.empty());
    EXPECT_TRUE(run.payloads.bytes.empty());

    // Each timestamp frame replaces the previous one whole: a shorter string is kept as it is, and
    // an empty one clears it.
    run.Again(Capture({TimestampFrame("0123456789")}));
    EXPECT_EQ(run.state.RxTimestamp, "0123456789");
    run.Again(Capture({TimestampFrame("")}));
    EXPECT_EQ(run.state.RxTimestamp, "");
}

// Frames one byte shorter or longer than HkFrame are still received but produce no housekeeping
// record.
TEST(KissReader, OnlyFiftyOneByteFramesAreDecoded) {
    DecoderState state;
    state.Store.ResetCounts();
    Bytes short50 = HkFrame(1);
    short50.pop_back();
    Bytes long52 = HkFrame(1);
    long52.push_back(0);
    ReadStats stats;
    ProcessCapture(state, Capture({short50, long52, HkFrame(1)}), nullptr, nullptr, &stats);
    EXPECT_EQ(stats.hkFrames, 1u);
    EXPECT_EQ(state.Store.Count(1).Number(), 1);
}

/// A record sink that keeps what it was handed.
struct Receptions : RecordSink {
    // Holds a copy of each reception handed to the sink.
    std::vector<HkReception> got;
    // NeedsValues reports this flag, so one sink can test both the decoded and the undecoded
    // route.
    bool values = true;
    void OnRecord(const HkReception& reception) override { got.push_back(reception); }
    bool NeedsValues() const override { return values; }
};

// HkFrame(9) is of a type that makes no record. The failing frame is the second type-2 frame.
// Every record carries the latest timestamp, and arrivedMs stays empty in this call.
TEST(KissReader, RecordSinkTakesEachHkRecordWithItsFrameAndTime) {
    const Bytes one = HkFrame(1, {{21, 7}, {23, 19}});
    const Bytes two = HkFrame(2, {{32, 100}});
    const Bytes failing = HkFrame(2, {{22, 3}, {32, 0}});  // thermistor reading 0: no value
    const Bytes capture =
        Capture({TimestampFrame("2024-01-02 03:04:05"), one, two, HkFrame(9), failing});
    DecoderState state;
    state.Store.ResetCounts();
    Receptions sink;
    ASSERT_FALSE(
        ProcessStream(state, KissFraming::Capture, capture, nullptr, nullptr, nullptr, 0, &sink));
    ASSERT_EQ(sink.got.size(), 3u) << "a frame of another type makes no record";
    for (std::size_t i = 0; i < sink.got.size(); ++i) {
        EXPECT_EQ(sink.got[i].rxTimestamp, "2024-01-02 03:04:05") << i;
        EXPECT_FALSE(sink.got[i].arrivedMs.has_value()) << i;
    }

    const HkReception& first = sink.got[0];
    EXPECT_EQ(Bytes(first.frame.begin(), first.frame.end()), one);
    EXPECT_EQ(first.record.type, 1);
    EXPECT_EQ(first.record.position, 1);
    EXPECT_EQ(first.record.hkTime.substr(0, 4), "2019");
    EXPECT_EQ(first.record.values[0], 7);
    // values spans the channels of all types, and slots that do not belong to the record's type
    // are NaN.
    EXPECT_TRUE(std::isnan(first.record.values[23])) << "a channel of another type";

    const HkReception& second = sink.got[1];
    EXPECT_EQ(Bytes(second.frame.begin(), second.frame.end()), two);
    EXPECT_EQ(second.record.type, 2);
    EXPECT_EQ(second.record.position, 1);
    EXPECT_TRUE(second.record.hkTime.empty());
    EXPECT_TRUE(std::isnan(second.record.values[0])) << "nothing left of the type-1 record";
    EXPECT_EQ(second.record.values[23], state.Store.Table(2).At(1)->Values[23]);

    const HkReception& third = sink.got[2];
    // Positions count per type, so the failing frame is type 2's second record.
    EXPECT_EQ(third.record.position, 2);
    EXPECT_TRUE(std::isnan(third.record.values[23])) << "a failing conversion gives no value";
    EXPECT_EQ(third.record.values[17], state.Store.Table(2).At(2)->Values[17]);
    EXPECT_GT(third.record.values[17], 0);
}

// With values not needed, records still carry type, position, frame and receive time, but hkTime
// is empty and every value is NaN.
TEST(KissReader, ASinkThatNeedsNoValuesGetsFramesTypesAndPositionsAlone) {
    const Bytes one = HkFrame(1, {{21, 7}, {23, 19}});
    const Bytes capture = Capture({TimestampFrame("2024-01-02 03:04:05"), one, HkFrame(2),
                                   TimestampFrame("2024-01-02 03:04:09"), one});
    DecoderState state;
    state.Store.ResetCounts();
    Receptions sink;
    sink.values = false;
    ASSERT_FALSE(
        ProcessStream(state, KissFraming::Capture, capture, nullptr, nullptr, nullptr, 0, &sink));
    ASSERT_EQ(sink.got.size(), 3u);
    // Type 1 gets positions 1 then 2; type 2 gets position 1.
    const std::vector<std::pair<int, std::int64_t>> expected{{1, 1}, {2, 1}, {1, 2}};
    const std::vector<std::string> times{"2024-01-02 03:04:05", "2024-01-02 03:04:05",
                                         "2024-01-02 03:04:09"};
    for (std::size_t i = 0; i < sink.got.size(); ++i) {
        const HkReception& got = sink.got[i];
        EXPECT_EQ((std::pair<int, std::int64_t>{got.record.type, got.record.position}),
                  expected[i]);
        EXPECT_EQ(got.rxTimestamp, times[i]) << i;
        EXPECT_TRUE(got.record.hkTime.empty()) << i;
        EXPECT_TRUE(std::ranges::all_of(got.record.values, [](double v) { return std::isnan(v); }))
            << i;
    }
    EXPECT_EQ(Bytes(sink.got[2].frame.begin(), sink.got[2].frame.end()), one);
    // The tables are filled all the same.
    EXPECT_EQ(state.Store.Table(1).At(1)->Values[0], 7);
}

// 17 header bytes plus 495 payload bytes give exactly 512 and are read. One more byte fails. 40000
// fails with a different reason mentioning 16-bit.
TEST(KissReader, FrameLengthLimits) {
    ReadRun whole(Capture({Received(Bytes(512 - 17, 0x22))}));
    EXPECT_FALSE(whole.error);
    EXPECT_EQ(whole.state.FrameLength, 512);

    // Records before the long frame stay; the frames after it are not read.
    const Bytes capture = Capture({HkFrame(1), Received(Bytes(513 - 17, 0x22)), HkFrame(1)});
    ReadRun tooLong(capture);
    // Resetting the counts before the second reading makes the count of 1 come from that reading
    // alone.
    tooLong.state.Store.ResetCounts();
    tooLong.Again(capture);
    ASSERT_TRUE(tooLong.error);
    EXPECT_EQ(tooLong.error->reason, "frame longer than 512 bytes");
    // The reported offset is 1 for the opening FEND plus the first chunk's size, which is where
    // the long frame's chunk begins.
    EXPECT_EQ(tooLong.error->offset, 1u + Chunk(HkFrame(1)).size());
    EXPECT_EQ(tooLong.state.FrameLength, 513);
    EXPECT_EQ(tooLong.state.Store.Count(1).Number(), 1);

    ReadRun huge(Capture({Received(Bytes(40000, 0x22))}));
    ASSERT_TRUE(huge.error);
    EXPECT_NE(huge.error->reason.find("16-bit"), std::string::npos);
    EXPECT_EQ(huge.state.FrameLength, 0) << "a length that does not fit is not stored";
}

// Per these rows, each lowercase "kss" in the file name becomes "bin", while folders are left
// alone. A name with none, such as PASS.KSS or pass, gets ".bin" appended.
TEST(SideFilePath, ReplacesKssInTheFileNameOnly) {
    const struct {
        const char* capture;
        const char* side;
    } cases[] = {
        {"/d/cap/pass.kss", "/d/cap/pass.bin"},
        {"/d/kss/pass.kss", "/d/kss/pass.bin"},
        {"/d/cap/PASS.KSS", "/d/cap/PASS.KSS.bin"},
        {"/d/cap/kss.kss", "/d/cap/bin.bin"},
        {"/d/cap/pass", "/d/cap/pass.bin"},
        {"pass.kss", "pass.bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(SideFilePath(c.capture), c.side) << c.capture;
}

// 34 bytes of housekeeping payload plus 3 received. The same size after the second reading shows
// the side file is rewritten, not appended to.
TEST(ReadKissFile, WritesTheSideFileAnewEachTime) {
    ScratchDir dir;
    const auto capture = dir.Write("pass.kss", Capture({HkFrame(2), Received({1, 2, 3})}));
    DecoderState state;
    const ReadOptions options;
    ASSERT_FALSE(ReadKissFile(state, capture, nullptr, options));
    const std::string first = ReadFile(dir.path() / "pass.bin");
    EXPECT_EQ(first.size(), 34u + 3u);
    ASSERT_FALSE(ReadKissFile(state, capture, nullptr, options));
    EXPECT_EQ(ReadFile(dir.path() / "pass.bin"), first);
}

// An empty capture still creates an empty side file.
TEST(ReadKissFile, EmptyCaptureGivesEmptySideFile) {
    ScratchDir dir;
    const auto capture = dir.Write("empty.kss", {});
    DecoderState state;
    EXPECT_FALSE(ReadKissFile(state, capture, nullptr, {}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "empty.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty.bin"), 0u);
}

TEST(ReadKissFile, FailuresNameTheFileAndReason) {
    ScratchDir dir;
    DecoderState state;
    auto missing = ReadKissFile(state, dir.path() / "missing.kss", nullptr, {});
    ASSERT_TRUE(missing);
    // Message joins the path and the reason with ": ".
    EXPECT_EQ(missing->Message(), (dir.path() / "missing.kss").string() + ": file not found");

    EXPECT_TRUE(ReadKissFile(state, dir.path(), nullptr, {}));  // a folder is no capture
}

// After a failing frame the new side file stays, holding only the payloads before the failure: 7
// and 8.
TEST(ReadKissFile, PayloadsBeforeAFailureStayInTheSideFile) {
    ScratchDir dir;
    const auto capture =
        dir.Write("bad.kss", Capture({Received({7, 8}), Received(Bytes(600, 1)), Received({9})}));
    DecoderState state;
    const auto error = ReadKissFile(state, capture, nullptr, {});
    ASSERT_TRUE(error);
    EXPECT_NE(error->Message().find("bad.kss: frame longer than 512 bytes at byte "), std::string::npos);
    EXPECT_EQ(ReadFile(dir.path() / "bad.bin"), std::string("\x07\x08"));
}

// Root can write into a read-only folder, so the test is skipped there.
TEST(ReadKissFile, SideFileThatCannotBeWrittenEndsTheReading) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ScratchDir dir;
    const auto capture = dir.Write("pass.kss", Capture({HkFrame(1)}));
    ::chmod(dir.path().c_str(), 0555);
    DecoderState state;
    state.Store.ResetCounts();
    const auto error = ReadKissFile(state, capture, nullptr, {});
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(error);
    EXPECT_NE(error->reason.find("side file"), std::string::npos);
    // A count of 0 shows that no frame was processed before the side file failed.
    EXPECT_EQ(state.Store.Count(1).Number(), 0) << "no frame is processed";
}

// Payload sizes of 1 to 200 bytes, each filled with i % 251, pass 2 MiB in total, so the side file
// is written in many blocks.
TEST(ReadKissFile, LargeSideFileHoldsEveryPayloadInOrder) {
    // Several blocks of the side file: nothing lost or reordered.
    ScratchDir dir;
    Bytes content = {0xC0};
    std::string expected;
    for (int i = 0; i < 30000; ++i) {
        const auto size = static_cast<std::size_t>(1 + i % 200);
        const Bytes chunk = Chunk(Received(Bytes(size, static_cast<std::uint8_t>(i % 251))));
        content.insert(content.end(), chunk.begin(), chunk.end());
        expected.append(size, static_cast<char>(i % 251));
    }
    const auto capture = dir.Write("pass.kss", content);
    DecoderState state;
    ASSERT_FALSE(ReadKissFile(state, capture, nullptr, {}));
    ASSERT_GT(expected.size(), std::size_t{2} << 20);
    EXPECT_EQ(ReadFile(dir.path() / "pass.bin"), expected);
}

TEST(ReadKissFile, SideFilePastTheFileSizeLimitKeepsTheOldOne) {
    // The side file fails when it is put in place, or while the capture is
    // read (past the first block written, or a later one); either way the
    // old one stays.
    const struct {
        // Worked sizes: 4000 × 34 is 136000 bytes and 40000 × 34 is 1360000, both past 64 KiB;
        // 100000 × 34 is 3400000, past 1572864.
        int frameCount;  // payloads of 34 bytes each
        std::uint64_t limit;
    } cases[] = {{4000, 64 << 10}, {40000, 64 << 10}, {100000, 1536 << 10}};
    for (const auto& [frameCount, limitBytes] : cases) {
        SCOPED_TRACE(frameCount);
        ScratchDir dir;
        Bytes content = {0xC0};
        const Bytes chunk = Chunk(HkFrame(1));
        for (int i = 0; i < frameCount; ++i) {
            content.insert(content.end(), chunk.begin(), chunk.end());
        }
        const auto capture = dir.Write("pass.kss", content);
        dir.WriteText("pass.bin", "the old side file");
        DecoderState state;
        std::optional<ReadError> error;
        {
            // The limit applies only while the capture is read and is restored before the checks.
            const FileSizeLimit limit(limitBytes);
            error = ReadKissFile(state, capture, nullptr, {});
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path, capture);
        EXPECT_NE(error->reason.find("cannot write side file: File too large"), std::string::npos)
            << error->reason;
        EXPECT_EQ(ReadFile(dir.path() / "pass.bin"), "the old side file");
        // The folder must hold only pass.kss and pass.bin afterwards.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
            << "no temporary file is left behind";
    }
}

// With umask 0, a file created with a wider mode would keep it, so 0644 shows the mode is set
// outright.
TEST(ReadKissFile, SideFileIs0644WhateverTheUmask) {
    ScratchDir dir;
    const auto capture = dir.Write("pass.kss", Capture({HkFrame(1)}));
    const ScopedUmask mask(0);
    DecoderState state;
    ASSERT_FALSE(ReadKissFile(state, capture, nullptr, {}));
    EXPECT_EQ(PermissionsOf(dir.path() / "pass.bin"), 0644u);
}

TEST(ReadKissFile, SideFileThatIsAFolderEndsTheReading) {
    // Works as root too: the side-file path names a folder, which cannot be opened for writing.
    ScratchDir dir;
    const auto capture = dir.Write("pass.kss", Capture({HkFrame(1)}));
    std::filesystem::create_directory(dir.path() / "pass.bin");
    DecoderState state;
    state.Store.ResetCounts();
    const auto error = ReadKissFile(state, capture, nullptr, {});
    ASSERT_TRUE(error);
    EXPECT_NE(error->reason.find("cannot write side file"), std::string::npos);
    EXPECT_EQ(state.Store.Count(1).Number(), 0);
}

// For each link target, pass.bin ends up a regular file holding the payloads, the target keeps its
// bytes, and a dangling target is not created.
TEST(ReadKissFile, SideFileLinkIsReplacedNotWrittenThrough) {
    // The link points at another file, at the capture itself, or at nothing;
    // none of them may be written, and the side file becomes a file of its own.
    const struct {
        const char* name;
        const char* target;
    } cases[] = {{"victim", "victim.dat"}, {"capture", "pass.kss"}, {"dangling", "nothing.dat"}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const Bytes captureBytes = Capture({Received({1, 2, 3})});
        const auto capture = dir.Write("pass.kss", captureBytes);
        dir.WriteText("victim.dat", "keep me");
        std::filesystem::create_symlink(c.target, dir.path() / "pass.bin");
        DecoderState state;
        ASSERT_FALSE(ReadKissFile(state, capture, nullptr, {})) << c.name;
        EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "pass.bin")) << c.name;
        EXPECT_EQ(ReadFile(dir.path() / "pass.bin"), "\x01\x02\x03") << c.name;
        EXPECT_EQ(ReadFile(dir.path() / "victim.dat"), "keep me") << c.name;
        EXPECT_EQ(ReadFile(capture), std::string(captureBytes.begin(), captureBytes.end()))
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "nothing.dat")) << c.name;
    }
}

TEST(ReadKissFile, WithoutSideFiles) {
    ScratchDir dir;
    const auto capture = dir.Write("pass.kss", Capture({HkFrame(1)}));
    DecoderState state;
    ReadOptions options;
    // With writeSideFile off, no pass.bin is created.
    options.writeSideFile = false;
    EXPECT_FALSE(ReadKissFile(state, capture, nullptr, options));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pass.bin"));
}

// Per these rows, the length takes at least three digits (1234 takes four) and -7 prints as 0-7.
// Each byte is two uppercase hex digits and a space, and the line ends with CR LF.
TEST(FormatDebugLine, LengthAndTwoUpperCaseDigitsPerByte) {
    const struct {
        std::int16_t frameLength;
        Bytes payload;
        const char* line;
    } cases[] = {
        {0, {}, "000 | \r\n"},
        {21, {0x0A, 0xFF, 0x00, 0x5B}, "021 | 0A FF 00 5B \r\n"},
        {512, {0xC0}, "512 | C0 \r\n"},
        {1234, {0x01}, "1234 | 01 \r\n"},
        {-7, {}, "0-7 | \r\n"},
    };
    // line starts non-empty, so the string form must replace what it holds rather than append.
    std::string line = "left over from an earlier frame";
    for (const auto& c : cases) {
        FormatDebugLine(c.frameLength, c.payload, line);
        EXPECT_EQ(line, c.line);
        // Written in place: its length, and nothing past the room it was given.
        std::string room(DebugLineRoom(c.payload.size()) + 1, '#');
        const std::size_t length = FormatDebugLine(c.frameLength, c.payload, room.data());
        EXPECT_EQ(room.substr(0, length), c.line);
        EXPECT_EQ(room.back(), '#');
    }
}

}  // namespace
}  // namespace sorvane::ingest

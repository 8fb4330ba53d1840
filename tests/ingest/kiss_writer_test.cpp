// KISS writer: encodings of the standard and capture forms, timestamp frames,
// the reader on what the writer made, and the reader on every truncated
// prefix of a capture.
#include "ingest/kiss_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "ingest/kiss_reader.h"
#include "test_support.h"

namespace sorvane::ingest {
namespace {

using sorvane::testing::Bytes;
using sorvane::testing::HkFrame;

/// A frame of `length` bytes, all `fill`.
Bytes Filled(std::size_t length, std::uint8_t fill) { return Bytes(length, fill); }

/// A frame of `length` bytes running through every byte value.
Bytes Counting(std::size_t length) {
    // The multiplier 7 is odd, so it shares no factor with 256 and any 256 consecutive indexes
    // give 256 different bytes; for example index 0 gives 0x01, 36 gives 0xFD and 37 wraps to
    // 0x04.
    Bytes frame(length);
    for (std::size_t i = 0; i < length; ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return frame;
}

// The standard form wraps the escaped frame in a FEND on each side and ignores the extra byte. The
// capture form writes the escaped frame, then the escaped extra byte, then a single closing FEND,
// with no opening FEND. Escaping turns 0xC0 into DB DC and 0xDB into DB DD.
TEST(KissWriter, EncodesBothForms) {
    const struct {
        const char* name;
        Bytes frame;
        std::uint8_t extra;
        Bytes standard;
        Bytes capture;
    } cases[] = {
        {"plain", {0x00, 0x41}, 0x00, {0xC0, 0x00, 0x41, 0xC0}, {0x00, 0x41, 0x00, 0xC0}},
        {"empty", {}, 0x00, {0xC0, 0xC0}, {0x00, 0xC0}},
        {"FEND", {0xC0}, 0x00, {0xC0, 0xDB, 0xDC, 0xC0}, {0xDB, 0xDC, 0x00, 0xC0}},
        {"FESC", {0xDB}, 0x00, {0xC0, 0xDB, 0xDD, 0xC0}, {0xDB, 0xDD, 0x00, 0xC0}},
        {"escape-like pairs stay as data",
         {0xDB, 0xDC},
         0x00,
         {0xC0, 0xDB, 0xDD, 0xDC, 0xC0},
         {0xDB, 0xDD, 0xDC, 0x00, 0xC0}},
        {"extra byte is escaped too", {0x01}, 0xC0, {0xC0, 0x01, 0xC0}, {0x01, 0xDB, 0xDC, 0xC0}},
        {"other extra byte", {0x01}, 0x5A, {0xC0, 0x01, 0xC0}, {0x01, 0x5A, 0xC0}},
    };
    // Each case is checked through both output overloads, so the byte vector and the string forms
    // must encode identically.
    for (const auto& c : cases) {
        Bytes standard;
        AppendKissFrame(standard, c.frame);
        EXPECT_EQ(standard, c.standard) << c.name;
        Bytes capture;
        AppendCaptureChunk(capture, c.frame, c.extra);
        EXPECT_EQ(capture, c.capture) << c.name;
        std::string text;
        AppendCaptureChunk(text, c.frame, c.extra);
        EXPECT_EQ(Bytes(text.begin(), text.end()), c.capture) << c.name << " (string)";
    }
}

// A text timestamp is command byte 9 followed by the text's bytes unchanged. The binary form is
// command 9 followed by eight big-endian two's-complement bytes, which is why -1 becomes eight
// 0xFF bytes.
TEST(KissWriter, TimestampFrames) {
    EXPECT_EQ(TextTimestampFrame("2019-01-22 08:05:10"),
              Bytes({9,   '2', '0', '1', '9', '-', '0', '1', '-', '2',
                     '2', ' ', '0', '8', ':', '0', '5', ':', '1', '0'}));
    EXPECT_EQ(TextTimestampFrame(""), Bytes{9});
    const struct {
        std::int64_t milliseconds;
        Bytes frame;
    } binary[] = {
        {0, {9, 0, 0, 0, 0, 0, 0, 0, 0}},
        // 2026-12-12 10:15:42.123 UTC
        {1797070542123, {9, 0x00, 0x00, 0x01, 0xA2, 0x69, 0xC0, 0x55, 0x2B}},
        {-1, {9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : binary) {
        EXPECT_EQ(BinaryTimestampFrame(c.milliseconds), c.frame) << c.milliseconds;
    }
}

// Each write makes exactly one sink call, since four writes give four calls. In the capture form
// the single opening FEND reaches the sink together with the first frame. The writer's default
// extra byte 0x33 is used unless a call passes its own, as 0x44 does here. A write returns an
// empty optional on success.
TEST(KissWriter, WritesFramesToASink) {
    for (const KissForm form : {KissForm::Standard, KissForm::Capture}) {
        Bytes written;
        int calls = 0;
        KissWriter writer(
            [&](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
                written.insert(written.end(), bytes.begin(), bytes.end());
                ++calls;
                return std::nullopt;
            },
            form, 0x33);
        // The standard form drops both the default and the per-call extra byte, so its expected
        // bytes never mention them.
        EXPECT_FALSE(writer.WriteTextTimestamp("t"));
        EXPECT_FALSE(writer.WriteFrame(Bytes{0xC0}));
        EXPECT_FALSE(writer.WriteFrame(Bytes{0x01}, 0x44));
        EXPECT_FALSE(writer.WriteBinaryTimestamp(0x0102));

        Bytes expected;
        if (form == KissForm::Standard) {
            AppendKissFrame(expected, TextTimestampFrame("t"));
            AppendKissFrame(expected, Bytes{0xC0});
            AppendKissFrame(expected, Bytes{0x01});
            AppendKissFrame(expected, BinaryTimestampFrame(0x0102));
        } else {
            expected.push_back(kFend);  // once, before the first frame
            AppendCaptureChunk(expected, TextTimestampFrame("t"), 0x33);
            AppendCaptureChunk(expected, Bytes{0xC0}, 0x33);
            AppendCaptureChunk(expected, Bytes{0x01}, 0x44);
            AppendCaptureChunk(expected, BinaryTimestampFrame(0x0102), 0x33);
        }
        EXPECT_EQ(written, expected);
        EXPECT_EQ(calls, 4);
        EXPECT_EQ(writer.FrameCount(), 4u);
    }
}

// The sink's error text comes back unchanged from the write, and a frame whose write failed is not
// added to FrameCount.
TEST(KissWriter, SinkFailureIsReturnedAndTheFrameNotCounted) {
    KissWriter writer(
        [](std::span<const std::uint8_t>) { return std::optional<std::string>("disk full"); },
        KissForm::Capture);
    EXPECT_EQ(writer.WriteFrame(Bytes{1}), "disk full");
    EXPECT_EQ(writer.FrameCount(), 0u);
}

// The writer is given an open FILE and the test closes it itself. The bytes on disk must match
// what the Capture helper builds for the same frame.
TEST(KissWriter, WritesToAFile) {
    sorvane::testing::ScratchDir dir;
    const auto path = dir.path() / "out.kss";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    KissWriter writer(file, KissForm::Capture);
    EXPECT_FALSE(writer.WriteFrame(HkFrame(2)));
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(sorvane::testing::ReadFile(path), [] {
        const Bytes bytes = sorvane::testing::Capture({HkFrame(2)});
        return std::string(bytes.begin(), bytes.end());
    }());
}

/// Every frame the reader hands to the listing, with its payload.
struct Frames : DebugSink {
    std::vector<std::pair<std::int16_t, Bytes>> frames;
    // Copies the payload, since the span is only read here and the listing keeps the bytes after
    // the call returns.
    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override {
        frames.emplace_back(frameLength, Bytes(payload.begin(), payload.end()));
    }
};

// Each frame is written as one capture chunk behind the opening FEND, with 0x00, FEND and FESC as
// the extra byte. The reader must then give back the frame's length and bytes and list exactly one
// frame.
TEST(KissWriter, ReaderGetsBackWhatTheWriterMade) {
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"empty frame", {}},
        {"command byte only", {0x00}},
        {"all FEND", Filled(60, 0xC0)},
        {"all FESC", Filled(60, 0xDB)},
        {"escape pairs as data", {0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0, 0xDB, 0xDC, 0xDD}},
        {"FESC last", Counting(40)},
        {"HK frame", HkFrame(1, {{33, 0xC0}, {37, 0xDB}})},
        {"512 bytes of every value", Counting(512)},
        {"512 bytes all FEND", Filled(512, 0xC0)},
    };
    for (const auto& c : cases) {
        for (const std::uint8_t extra :
             {std::uint8_t{0x00}, std::uint8_t{0xC0}, std::uint8_t{0xDB}}) {
            // The opening FEND that a capture-form writer emits once before its first chunk.
            Bytes capture{kFend};
            AppendCaptureChunk(capture, c.frame, extra);
            DecoderState state;
            Frames listing;
            ASSERT_FALSE(ProcessCapture(state, capture, &listing, nullptr)) << c.name;
            ASSERT_EQ(state.FrameLength, static_cast<std::int16_t>(c.frame.size())) << c.name;
            // FrameBuffer keeps the frame from index 1 on, so index 0 is not compared.
            EXPECT_TRUE(std::equal(c.frame.begin(), c.frame.end(), state.FrameBuffer.begin() + 1))
                << c.name;
            ASSERT_EQ(listing.frames.size(), 1u) << c.name;
            // kPayloadStart counts FrameBuffer positions, which run one ahead of frame positions.
            // Frames no longer than this give an empty payload.
            const std::size_t payloadStart = kPayloadStart - 1;
            const Bytes payload(
                c.frame.size() > payloadStart ? c.frame.begin() + payloadStart : c.frame.end(),
                c.frame.end());
            EXPECT_EQ(listing.frames[0].second, payload) << c.name;
        }
    }
}

/// What a reading of `capture` saw: the listed frames, timestamps and records.
struct Seen {
    std::vector<std::pair<std::int16_t, Bytes>> frames;
    std::string rxTimestamp;
    // Record counts for types 1 to 4, kept at index type - 1.
    std::int64_t records[4];
    // The defaulted comparison covers all three members, including every element of records.
    bool operator==(const Seen&) const = default;
};

// Each call reads into a fresh DecoderState, so no two prefixes share decoder state.
Seen Read(std::span<const std::uint8_t> capture) {
    DecoderState state;
    Frames listing;
    EXPECT_FALSE(ProcessCapture(state, capture, &listing, nullptr));
    // The braces zero the record counts before the loop fills them.
    Seen seen{listing.frames, state.RxTimestamp, {}};
    for (int type = 1; type <= 4; ++type) seen.records[type - 1] = state.Store.Count(type).Number();
    return seen;
}

// `expected` starts as what an empty capture reads. Each cut that ends on a FEND must read a
// leading run of the whole capture's frames and becomes the new expectation. Every other cut must
// read exactly what the last such cut read. The final check requires the longest FEND-ending cut
// to read the same as the whole capture.
TEST(KissReader, EveryTruncatedPrefixReadsTheFramesBeforeTheCut) {
    std::ifstream in(std::string(SORVANE_TEST_DATA) + "/sample.kss", std::ios::binary);
    const Bytes sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Pins the sample file, so a changed file fails here rather than in the prefix checks.
    ASSERT_EQ(sample.size(), 237u);

    const Seen whole = Read(sample);
    ASSERT_EQ(whole.frames.size(), 4u);
    ASSERT_EQ(whole.rxTimestamp, "2019-01-22 08:05:10");

    // A prefix that ends at a FEND reads the frames of its complete chunks,
    // each as the whole capture reads it; longer prefixes up to the next FEND
    // read the same, since a frame cut off before its FEND is not read.
    Seen expected = Read(std::span(sample).first(0));
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
        const Seen seen = Read(std::span(sample).first(cut));
        // The cut > 0 test keeps sample[cut - 1] from reading before the first byte.
        if (cut > 0 && sample[cut - 1] == kFend) {
            ASSERT_LE(seen.frames.size(), whole.frames.size()) << cut;
            EXPECT_TRUE(std::equal(seen.frames.begin(), seen.frames.end(), whole.frames.begin()))
                << "cut after " << cut << " bytes";
            expected = seen;
        }
        EXPECT_EQ(seen, expected) << "cut after " << cut << " bytes";
    }
    EXPECT_EQ(expected, whole);
}

}  // namespace
}  // namespace sorvane::ingest

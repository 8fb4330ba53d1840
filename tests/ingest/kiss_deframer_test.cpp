// KISS deframer: both framings, fed whole and split at every byte, with the
// counts of anomalies, skipped and dropped frames.
#include "ingest/kiss_deframer.h"

#include <gtest/gtest.h>

#include "ingest/kiss_writer.h"
#include "test_support.h"

namespace sorvane::ingest {
namespace {

using sorvane::testing::Bytes;

// A frame as the tests record it: a copy of its bytes, the length reported (which can exceed the
// bytes kept), and the offset of its first byte in the stream.
struct Seen {
    Bytes bytes;
    std::uint64_t length;
    std::uint64_t offset;
    bool operator==(const Seen&) const = default;
};

struct Outcome {
    std::vector<Seen> frames;
    DeframerCounts counts;
};

/// Feeds `stream` in blocks of `blockSize` (0: whole), then drops the partial frame.
Outcome Deframe(KissFraming framing, const Bytes& stream, std::size_t blockSize = 0) {
    KissDeframer deframer(framing);
    Outcome out;
    const auto collect = [&](const KissFrame& f) {
        out.frames.push_back({Bytes(f.bytes.begin(), f.bytes.end()), f.length, f.offset});
        return true;
    };
    // A block size of 0 feeds the whole stream as one block.
    const std::size_t step = blockSize == 0 ? std::max<std::size_t>(stream.size(), 1) : blockSize;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const auto block = std::span(stream).subspan(at, std::min(step, stream.size() - at));
        // collect never asks to stop, so every Feed must consume its whole block. A shorter count
        // would mean bytes were left unread.
        EXPECT_EQ(deframer.Feed(block, collect), block.size());
    }
    EXPECT_EQ(deframer.StreamOffset(), stream.size());
    // DropPartial runs before the counts are read, so a frame still open at the end shows in
    // droppedPartial.
    deframer.DropPartial();
    out.counts = deframer.Counts();
    return out;
}

/// The same frames and counts whether fed whole, byte by byte or in two parts split anywhere.
void ExpectSplitsAgree(KissFraming framing, const Bytes& stream) {
    // Feeds in blocks of 1, 2, 3 and 7 bytes, comparing frames and counts. It then cuts the stream
    // in two at every byte and compares frames only, without dropping a partial frame.
    const Outcome whole = Deframe(framing, stream);
    for (std::size_t size : {1, 2, 3, 7}) {
        const Outcome split = Deframe(framing, stream, size);
        EXPECT_EQ(split.frames, whole.frames) << "blocks of " << size;
        EXPECT_EQ(split.counts.anomalies, whole.counts.anomalies);
        EXPECT_EQ(split.counts.droppedPartial, whole.counts.droppedPartial);
    }
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        KissDeframer deframer(framing);
        std::vector<Seen> frames;
        const auto collect = [&](const KissFrame& f) {
            frames.push_back({Bytes(f.bytes.begin(), f.bytes.end()), f.length, f.offset});
            return true;
        };
        // The second Feed starts at the cut, so an escape, a frame or a run of FENDs crossing the
        // cut must carry over inside the deframer.
        deframer.Feed(std::span(stream).first(cut), collect);
        deframer.Feed(std::span(stream).subspan(cut), collect);
        EXPECT_EQ(frames, whole.frames) << "cut at " << cut;
    }
}

// The counts default to 0, so a row lists only the counts it expects to be non-zero.
struct Case {
    const char* name;
    KissFraming framing;
    Bytes stream;
    std::vector<Seen> frames;
    std::uint64_t anomalies = 0;
    std::uint64_t dropped = 0;
    std::uint64_t noise = 0;
};

TEST(KissDeframer, FramesOfBothForms) {
    const auto C = KissFraming::Capture;
    const auto S = KissFraming::Standard;
    // Worked example for the capture escapes row. DB DC gives C0 and DB DD gives DB. In DB DB DC
    // the first DB precedes no TFEND or TFESC, so it is kept and counted, and DB DC gives C0. DB
    // 41 is kept and counted again. The trailing 0 is dropped. The result is 6 bytes at offset 1
    // with 2 anomalies.
    const std::vector<Case> cases = {
        {"capture: trailing byte dropped", C, {0xC0, 1, 2, 3, 0xC0}, {{{1, 2}, 2, 1}}},
        {"capture: run before first FEND is a chunk", C, {5, 6, 0xC0, 7, 8}, {{{5}, 1, 0}}, 0, 1},
        {"capture: one-byte chunk gives an empty frame", C, {0xC0, 4, 0xC0}, {{{}, 0, 1}}},
        {"capture: FEND runs are no frames", C, {0xC0, 0xC0, 0xC0, 1, 2, 0xC0}, {{{1}, 1, 3}}},
        {"capture: escapes",
         C,
         {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDB, 0xDC, 0xDB, 0x41, 0, 0xC0},
         {{{0xC0, 0xDB, 0xDB, 0xC0, 0xDB, 0x41}, 6, 1}},
         2},
        {"capture: FESC ending a chunk is its trailing byte",
         C,
         {0xC0, 1, 0xDB, 0xC0},
         {{{1}, 1, 1}},
         1},
        {"standard: whole chunk, noise dropped",
         S,
         {9, 9, 0xC0, 1, 2, 0xC0},
         {{{1, 2}, 2, 3}},
         0,
         0,
         2},
        {"standard: unfinished frame dropped", S, {0xC0, 1, 0xC0, 2, 3}, {{{1}, 1, 1}}, 0, 1},
        {"standard: FESC before another byte kept and counted",
         S,
         {0xC0, 0xDB, 0x41, 0xDB, 0xDC, 0xC0},
         {{{0xDB, 0x41, 0xC0}, 3, 1}},
         1},
        {"standard: FESC at the end of a frame", S, {0xC0, 7, 0xDB, 0xC0}, {{{7, 0xDB}, 2, 1}}, 1},
        {"standard: no FEND at all is noise", S, {1, 2, 3}, {}, 0, 0, 3},
    };
    // Each row is checked fed whole against its frames and all four counts, then against every
    // split.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Deframe(c.framing, c.stream);
        EXPECT_EQ(out.frames, c.frames);
        // counts.frames counts the frames handed out.
        EXPECT_EQ(out.counts.frames, c.frames.size());
        EXPECT_EQ(out.counts.anomalies, c.anomalies);
        EXPECT_EQ(out.counts.droppedPartial, c.dropped);
        EXPECT_EQ(out.counts.noiseBytes, c.noise);
        ExpectSplitsAgree(c.framing, c.stream);
    }
}

/// Frames met when the stream comes in exactly these blocks, each with
/// whether its bytes were handed out in place (a span into the block fed).
struct BlockCase {
    const char* name;
    KissFraming framing;
    std::vector<Bytes> blocks;
    std::vector<Seen> frames;
    // One entry per frame: true when its bytes point inside the block that was being fed, false
    // when the deframer assembled a copy.
    std::vector<bool> inPlace;
    std::uint64_t anomalies = 0;
    // Standard frames skipped for being over 512 bytes.
    std::uint64_t skipped = 0;
};

TEST(KissDeframer, ChunksWholeInABlockWithoutEscapesAreHandedInPlace) {
    const auto C = KissFraming::Capture;
    const auto S = KissFraming::Standard;
    using sorvane::testing::Join;
    // longRun makes a 601-byte capture chunk; dropping its trailing 0x22 leaves length 600, of
    // which 512 bytes are kept. tooLong is one byte past the standard limit.
    const Bytes longRun(600, 0x11);
    const Bytes tooLong(513, 0x11);
    // Worked offsets for the skipped standard frame: an opening FEND, 513 bytes, then a FEND puts
    // frame {5} at offset 1 + 513 + 1 = 515. When a chunk's bytes end one block but its FEND
    // arrives in the next, the deframer only then knows the chunk is whole, so it hands out a
    // copy.
    const std::vector<BlockCase> cases = {
        {"chunk ending exactly at a block end",
         C,
         {{0xC0, 1, 2, 3, 0xC0}, {4, 5, 6, 0xC0}},
         {{{1, 2}, 2, 1}, {{4, 5}, 2, 5}},
         {true, true}},
        {"chunk's bytes end a block, its FEND starts the next",
         C,
         {{0xC0, 1, 2, 3}, {0xC0, 4, 5, 6, 0xC0}},
         {{{1, 2}, 2, 1}, {{4, 5}, 2, 5}},
         {false, true}},
        {"FEND as the first byte of a block after a whole frame",
         S,
         {{0xC0, 1, 2, 0xC0}, {0xC0, 3, 0xC0}},
         {{{1, 2}, 2, 1}, {{3}, 1, 5}},
         {true, true}},
        {"FEND as the last byte of a block ends a frame begun before",
         S,
         {{0xC0, 1}, {2, 0xC0}, {7, 0xC0}},
         {{{1, 2}, 2, 1}, {{7}, 1, 4}},
         {false, true}},
        {"escape straddling blocks",
         C,
         {{0xC0, 1, 0xDB}, {0xDC, 2, 0xC0}},
         {{{1, 0xC0}, 2, 1}},
         {false}},
        {"FESC ending a block before a plain byte stays",
         C,
         {{0xC0, 1, 0xDB}, {0x41, 2, 0xC0}},
         {{{1, 0xDB, 0x41}, 3, 1}},
         {false},
         1},
        {"FESC ending a block before the FEND stays",
         S,
         {{0xC0, 7, 0xDB}, {0xC0}},
         {{{7, 0xDB}, 2, 1}},
         {false},
         1},
        {"chunk with an escape inside one block is assembled",
         S,
         {{0xC0, 1, 0xDB, 0xDC, 2, 0xC0, 3, 0xC0}},
         {{{1, 0xC0, 2}, 3, 1}, {{3}, 1, 6}},
         {false, true}},
        {"long chunk in place keeps its first 512 bytes",
         C,
         {Join({{0xC0}, longRun, {0x22, 0xC0}})},
         {{Bytes(512, 0x11), 600, 1}},
         {true}},
        {"standard frame over 512 bytes in one block is skipped",
         S,
         {Join({{0xC0}, tooLong, {0xC0, 5, 0xC0}})},
         {{{5}, 1, 515}},
         {true},
         0,
         1},
        {"blocks of one byte",
         C,
         {{0xC0}, {1}, {2}, {3}, {0xC0}, {0xDB}, {0xDC}, {9}, {0xC0}},
         {{{1, 2}, 2, 1}, {{0xC0}, 1, 5}},
         {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KissDeframer deframer(c.framing);
        std::vector<Seen> frames;
        std::vector<bool> inPlace;
        Bytes stream;
        for (const Bytes& block : c.blocks) {
            const auto collect = [&](const KissFrame& f) {
                frames.push_back({Bytes(f.bytes.begin(), f.bytes.end()), f.length, f.offset});
                // A frame is in place when its whole span lies within the current block's storage.
                // Any bytes held over from an earlier block lie elsewhere.
                inPlace.push_back(f.bytes.data() >= block.data() &&
                                  f.bytes.data() + f.bytes.size() <= block.data() + block.size());
                return true;
            };
            EXPECT_EQ(deframer.Feed(block, collect), block.size());
            stream.insert(stream.end(), block.begin(), block.end());
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(inPlace, c.inPlace);
        EXPECT_EQ(deframer.Counts().anomalies, c.anomalies);
        EXPECT_EQ(deframer.Counts().skippedFrames, c.skipped);
        EXPECT_EQ(deframer.StreamOffset(), stream.size());
        // Fed as a single block, the stream must give the same frames, though whether they are in
        // place may differ.
        EXPECT_EQ(Deframe(c.framing, stream).frames, c.frames) << "fed whole";
        ExpectSplitsAgree(c.framing, stream);
    }
}

// The callback returns false after the first frame, since the vector's size is then 1. Feed stops
// right after that frame's closing FEND, and the next Feed goes on from there.
TEST(KissDeframer, StopsAfterAFrameHandedInPlace) {
    KissDeframer deframer(KissFraming::Capture);
    const Bytes block{0xC0, 1, 2, 0xC0, 3, 4, 0xC0};
    std::vector<Seen> frames;
    const auto stopAtFirst = [&](const KissFrame& f) {
        frames.push_back({Bytes(f.bytes.begin(), f.bytes.end()), f.length, f.offset});
        return frames.size() > 1;
    };
    const std::size_t consumed = deframer.Feed(block, stopAtFirst);
    EXPECT_EQ(consumed, 4u);  // up to and including the first frame's FEND
    EXPECT_EQ(deframer.StreamOffset(), 4u);
    EXPECT_FALSE(deframer.HasPartial());
    EXPECT_EQ(deframer.Feed(std::span(block).subspan(consumed), stopAtFirst), 3u);
    // In capture framing each chunk drops its trailing byte, so {1, 2} becomes {1} and {3, 4}
    // becomes {3}.
    EXPECT_EQ(frames, (std::vector<Seen>{{{1}, 1, 1}, {{3}, 1, 4}}));
}

// The first frame is 512 bytes of 0xC0, all escaped on the wire, and it still passes, so the
// 512-byte limit counts unescaped bytes.
TEST(KissDeframer, LongFrames) {
    // Standard: frames over 512 bytes are skipped and counted; the stream goes on.
    Bytes stream;
    AppendKissFrame(stream, Bytes(512, 0xC0));
    AppendKissFrame(stream, Bytes(2048, 0x11));
    AppendKissFrame(stream, Bytes{1, 2});
    const Outcome standard = Deframe(KissFraming::Standard, stream);
    ASSERT_EQ(standard.frames.size(), 2u);
    EXPECT_EQ(standard.frames[0].bytes, Bytes(512, 0xC0));
    EXPECT_EQ(standard.frames[1].bytes, (Bytes{1, 2}));
    EXPECT_EQ(standard.counts.skippedFrames, 1u);
    ExpectSplitsAgree(KissFraming::Standard, stream);

    // Capture: the long frame is handed out with its whole length and its first 512 bytes.
    Bytes capture{kFend};
    // 40000 escaped 0xDB bytes fed in 4096-byte blocks span many blocks. The deframer keeps the
    // first 512 and still reports the full length.
    AppendCaptureChunk(capture, Bytes(40000, 0xDB));
    const Outcome long_ = Deframe(KissFraming::Capture, capture, 4096);
    ASSERT_EQ(long_.frames.size(), 1u);
    EXPECT_EQ(long_.frames[0].length, 40000u);
    EXPECT_EQ(long_.frames[0].bytes, Bytes(512, 0xDB));
}

// The frames hold every byte that needs escaping, alone and in runs. Written by AppendKissFrame
// and AppendCaptureChunk, they must read back unchanged with no anomaly.
TEST(KissDeframer, WriterOutputReadBackAtEveryCut) {
    Bytes standard;
    // The capture stream opens with a FEND before its first chunk.
    Bytes capture{kFend};
    const Bytes frames[] = {Bytes{0x00, 0xC0, 0xDB, 0xDC}, Bytes{0xDB}, Bytes(60, 0xC0),
                            Bytes{9, 1}};
    for (const auto& f : frames) {
        AppendKissFrame(standard, f);
        AppendCaptureChunk(capture, f);
    }
    for (const auto& [framing, stream] :
         {std::pair{KissFraming::Standard, standard}, std::pair{KissFraming::Capture, capture}}) {
        const Outcome out = Deframe(framing, stream);
        ASSERT_EQ(out.frames.size(), std::size(frames));
        for (std::size_t i = 0; i < out.frames.size(); ++i)
            EXPECT_EQ(out.frames[i].bytes, frames[i]);
        EXPECT_EQ(out.counts.anomalies, 0u);
        ExpectSplitsAgree(framing, stream);
    }
}

// seen becomes 1 at the first frame, so the callback returns false and Feed stops after 3 bytes.
// The second Feed hands out {2}, then leaves 3 open as a partial frame.
TEST(KissDeframer, StopsWhereTheCallbackSaysAndDropsAtALinkDrop) {
    KissDeframer deframer(KissFraming::Standard);
    const Bytes stream{0xC0, 1, 0xC0, 2, 0xC0, 3};
    int seen = 0;
    const auto consumed = deframer.Feed(stream, [&](const KissFrame&) { return ++seen < 1; });
    EXPECT_EQ(consumed, 3u);  // up to and including the FEND of the first frame
    EXPECT_EQ(
        deframer.Feed(std::span(stream).subspan(consumed), [&](const KissFrame&) { return true; }),
        3u);
    EXPECT_TRUE(deframer.HasPartial());
    deframer.DropPartial();  // the link dropped mid-frame
    EXPECT_EQ(deframer.Counts().droppedPartial, 1u);
    // After the drop, bytes before the next FEND are noise.
    std::vector<Bytes> after;
    deframer.Feed(Bytes{7, 7, 0xC0, 5, 0xC0}, [&](const KissFrame& f) {
        after.emplace_back(f.bytes.begin(), f.bytes.end());
        return true;
    });
    EXPECT_EQ(after, (std::vector<Bytes>{{5}}));
    EXPECT_EQ(deframer.Counts().noiseBytes, 2u);
    // 6 bytes from the first stream plus 5 after the drop gives 11.
    EXPECT_EQ(deframer.StreamOffset(), 11u);
}

}  // namespace
}  // namespace sorvane::ingest

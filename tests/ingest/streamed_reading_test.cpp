// Reading captures as streams: block borders anywhere give the results of a
// whole reading, files that change while they are read, inputs that are no
// regular files, and memory running out in the middle of a batch.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <new>

#include "ingest/batch_loader.h"
#include "ingest/kiss_reader.h"
#include "ingest/kiss_writer.h"
#include "test_support.h"

namespace sorvane::ingest {
namespace {

using sorvane::testing::Bytes;
using sorvane::testing::Capture;
using sorvane::testing::DebugLines;
using sorvane::testing::HkFrame;
using sorvane::testing::PayloadBytes;
using sorvane::testing::ReadFile;
using sorvane::testing::ScratchDir;
using sorvane::testing::TimestampFrame;

/// Frames full of escapes, a timestamp and frames of many lengths.
std::vector<Bytes> MixedFrames(std::size_t count) {
    // Builds count frames in a fixed pattern, so every run gets the same input; the frame types,
    // the FEND and FESC bytes and the varied lengths make frame and escape borders fall at many
    // offsets.
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < count; ++i) {
        // The type cycles 1, 2, 3, 4, 1, and so on, so all four tables get records; i = 5 gives
        // type 2.
        const auto type = static_cast<std::uint8_t>(1 + i % 4);
        // The three pairs put an FEND value (0xC0), an FESC value (0xDB) and the index i, cut to a
        // byte, into the frame, so every frame needs escaping and records differ from one another.
        Bytes frame = HkFrame(type, {{21, 0xC0}, {22, 0xDB}, {23, static_cast<std::uint8_t>(i)}});
        // For i = 3, 8, 13 and so on, the frame is resized to 18 + i % 40 bytes (i = 3 gives 21),
        // padded with FESC bytes where it grows.
        if (i % 5 == 3) frame.resize(18 + i % 40, 0xDB);
        // Indices 0, 7, 14 and so on become timestamp frames instead, with seconds 10 + i % 50; a
        // resized frame at such an index (i = 28) is dropped.
        frames.push_back(
            i % 7 == 0 ? TimestampFrame("2024-01-02 03:04:" + std::to_string(10 + i % 50)) : frame);
    }
    return frames;
}

Bytes Encode(KissForm form, const std::vector<Bytes>& frames) {
    // The capture form opens with one FEND; the standard form has no leading byte, and its frames
    // follow one another directly.
    Bytes out = form == KissForm::Capture ? Bytes{kFend} : Bytes{};
    for (const auto& f : frames) {
        if (form == KissForm::Capture) {
            AppendCaptureChunk(out, f, 0xDB);  // the extra byte is an FESC: it ends chunks
        } else {
            AppendKissFrame(out, f);
        }
    }
    return out;
}

// Everything one run of ProcessStream yields, so whole and split runs can be compared field by
// field.
struct Outcome {
    std::vector<std::string> lines;
    Bytes payloads;
    // Stored records flattened to RxTime followed by the first value and ';', in the order types 1
    // to 4, then record number.
    std::string records;
    // True when ProcessStream returned an error.
    bool failed;
};

// Decodes stream from a fresh state in blocks of blockSize bytes; the tests pass 0 for the
// whole-stream reference run.
Outcome Process(KissFraming framing, const Bytes& stream, std::size_t blockSize) {
    DecoderState state;
    state.Store.ResetCounts();
    DebugLines lines;
    PayloadBytes payloads;
    const bool failed =
        ProcessStream(state, framing, stream, &lines, &payloads, nullptr, blockSize).has_value();
    std::string records;
    for (int type = 1; type <= 4; ++type) {
        // Records are numbered from 1 up to Stored() for each type.
        for (int p = 1; p <= state.Store.Count(type).Stored(); ++p) {
            records += state.Store.Table(type).At(p)->RxTime +
                       std::to_string(state.Store.Table(type).At(p)->Values[0]) + ";";
        }
    }
    return {lines.lines, payloads.bytes, records, failed};
}

// Each block size from 1 to 130 bytes is compared with the whole run in both framings, so block
// borders fall inside escapes, chunks and frames.
TEST(StreamedReading, BlockBordersAtEveryOffsetChangeNothing) {
    for (const auto& [framing, form] : {std::pair{KissFraming::Capture, KissForm::Capture},
                                        std::pair{KissFraming::Standard, KissForm::Standard}}) {
        const Bytes stream = Encode(form, MixedFrames(12));
        const Outcome whole = Process(framing, stream, 0);
        // Keeps the comparison from passing on two empty results.
        ASSERT_FALSE(whole.records.empty());
        for (std::size_t block = 1; block <= 130; ++block) {
            const Outcome split = Process(framing, stream, block);
            EXPECT_EQ(split.lines, whole.lines) << "blocks of " << block;
            EXPECT_EQ(split.payloads, whole.payloads) << "blocks of " << block;
            EXPECT_EQ(split.records, whole.records) << "blocks of " << block;
        }
    }
}

TEST(StreamedReading, FileLargerThanABlockGivesTheResultsOfTheWholeContent) {
    // Frames of 18 to 57 bytes full of escapes put chunk borders, and FESC bytes, at
    // many offsets of the reader's blocks.
    std::vector<Bytes> frames = MixedFrames(20000);
    Bytes capture = Encode(KissForm::Capture, frames);
    ScratchDir dir;
    // The capture is written into a scratch folder, where reading it also leaves the side file
    // big.bin.
    const auto path = dir.Write("big.kss", capture);
    DecoderState state;
    state.Store.ResetCounts();
    DebugLines lines;
    // Default options ({}) make the reading write the side file that is checked below.
    ASSERT_FALSE(ReadKissFile(state, path, &lines, {}));
    const Outcome whole = Process(KissFraming::Capture, capture, 0);
    // More than 786432 bytes (3 × 256 × 1024), so the reading must span several blocks.
    EXPECT_GT(capture.size(), 3u * 256 * 1024);
    EXPECT_EQ(lines.lines, whole.lines);
    // The side file must hold exactly the payload bytes of the in-memory whole run.
    EXPECT_EQ(ReadFile(dir.path() / "big.bin"),
              std::string(whole.payloads.begin(), whole.payloads.end()));
}

/// A listing that changes the capture file once it sees its first frame.
struct ChangingCapture : DebugSink {
    // Runs once, from inside the first AppendFrame call, while ReadKissFile is still reading the
    // file.
    std::function<void()> change;
    int frames = 0;
    void AppendFrame(std::int16_t, std::span<const std::uint8_t>) override {
        // Because of the post-increment, only the call that sees frames == 0 runs change.
        if (frames++ == 0) change();
    }
};

TEST(StreamedReading, CaptureThatGrowsOrShrinksWhileItIsRead) {
    ScratchDir dir;
    const Bytes first = Capture({HkFrame(1), HkFrame(2)});
    const auto path = dir.Write("live.kss", first);

    // Frames appended before the end is reached are read too.
    ChangingCapture grows;
    grows.change = [&] {
        const Bytes more = Capture({HkFrame(3)});
        std::FILE* f = std::fopen(path.c_str(), "ab");
        // Drops the new capture's leading byte, so only its chunk is appended after the data
        // already in the file.
        std::fwrite(more.data() + 1, 1, more.size() - 1, f);
        std::fclose(f);
    };
    DecoderState state;
    state.Store.ResetCounts();
    ReadStats stats;
    ASSERT_FALSE(ReadKissFile(state, path, &grows, {}, &stats));
    // The type-3 frame, appended after the reading began, is still counted, exactly once.
    EXPECT_EQ(state.Store.Count(3).Number(), 1);

    // A capture cut while it is read ends where it was cut, without a failure.
    ChangingCapture shrinks;
    // Truncates to zero bytes in the middle of the reading; ReadKissFile must still return no
    // error.
    shrinks.change = [&] { ::truncate(path.c_str(), 0); };
    // The same state is reused, so counts are reset for the second reading.
    state.Store.ResetCounts();
    EXPECT_FALSE(ReadKissFile(state, path, &shrinks, {}));
    // Either zero or one, depending on whether the reading got to the type-3 frame before the cut.
    EXPECT_LE(state.Store.Count(3).Number(), 1);
}

TEST(StreamedReading, InputsThatAreNoRegularFilesFailAtOnce) {
    ScratchDir dir;
    const auto fifo = dir.path() / "pipe.kss";
    // Opening a FIFO for reading blocks until a writer appears, so the reader's check must reject
    // it without hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socketPath = dir.path() / "socket.kss";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts the path to the size of sun_path and always ends it with a terminating zero.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket file at socketPath, so a socket entry exists on disk to be
    // rejected.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // /dev/zero never ends and /dev/null is empty; both are character devices and must be refused
    // the same way.
    for (const std::filesystem::path& path : {fifo, socketPath, std::filesystem::path("/dev/zero"),
                                              std::filesystem::path("/dev/null")}) {
        DecoderState state;
        const auto error = ReadKissFile(state, path, nullptr, {});
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->Message(), path.string() + ": not a regular file");
        // A rejected input must leave no side file behind.
        EXPECT_FALSE(std::filesystem::exists(SideFilePath(path))) << path;
    }
    ::close(sock);
}

/// A listing whose memory runs out at its third frame.
struct ExhaustedListing : DebugSink {
    int frames = 0;
    void AppendFrame(std::int16_t, std::span<const std::uint8_t>) override {
        // frames counts over the whole batch, so the third frame is the first frame of b.kss,
        // since a.kss holds two.
        if (++frames == 3) throw std::bad_alloc();
    }
};

TEST(StreamedReading, MemoryRunningOutEndsTheBatch) {
    ScratchDir dir;
    const auto a = dir.Write("a.kss", Capture({HkFrame(1), HkFrame(1)}));
    const auto b = dir.Write("b.kss", Capture({HkFrame(1), HkFrame(1)}));
    const auto c = dir.Write("c.kss", Capture({HkFrame(1)}));
    DecoderState state;
    ExhaustedListing listing;
    int refreshed = 0;
    BatchHooks hooks;
    hooks.afterFile = [&](const std::filesystem::path&) { ++refreshed; };
    // The one listing is shared by all three files; the bad_alloc in b.kss must end the batch as
    // an error, so c.kss is never read.
    const BatchResult result = LoadBatch(state, {a, b, c}, &listing, {}, hooks);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->Message(), b.string() + ": out of memory");
    // Only a.kss was completed, and afterFile ran for it alone.
    EXPECT_EQ(result.filesCompleted, 1u);
    EXPECT_EQ(refreshed, 1);
    // The two type-1 records from a.kss remain, and none from b.kss are counted.
    EXPECT_EQ(state.Store.Count(1).Number(), 2) << "what was read before stays";
}

}  // namespace
}  // namespace sorvane::ingest

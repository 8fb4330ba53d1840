// The reading ahead and the writing behind, alone and in the reading of a
// capture; built alone under ThreadSanitizer too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ingest/kiss_reader.h"
#include "ingest/read_ahead.h"
#include "ingest/write_behind.h"
#include "test_support.h"

namespace {

using sorvane::ingest::DecoderState;
using sorvane::ingest::ProcessCapture;
using sorvane::ingest::ReadAhead;
using sorvane::ingest::ReadKissFile;
using sorvane::ingest::WriteBehind;
using sorvane::testing::Bytes;
using sorvane::testing::Chunk;
using sorvane::testing::HkFrame;
using sorvane::testing::ReadFile;
using sorvane::testing::ScratchDir;
using sorvane::testing::TimestampFrame;

/// Bytes that differ from block to block, so that a block out of order or
/// twice shows.
Bytes Counting(std::size_t size) {
    // The i / 251 term shifts the i * 7 pattern, which alone repeats every 256 bytes. This makes
    // blocks taken from different offsets unlikely to match.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Owns a raw descriptor and closes it at scope end. A negative value from a failed open is left
// alone.
struct Fd {
    int fd;
    explicit Fd(int opened) : fd(opened) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The size, 1 MiB plus 4321, leaves a partial last block. Running with 2, 3 and 5 blocks changes
// how far the reader can run ahead.
TEST(ReadAhead, GivesEveryByteInOrderThenTheEndAgainAndAgain) {
    ScratchDir dir;
    const Bytes content = Counting((1 << 20) + 4321);
    const auto path = dir.Write("file", content);
    for (const std::size_t blocks : {2u, 3u, 5u}) {
        SCOPED_TRACE(blocks);
        const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<std::uint8_t> buffer(blocks * 4096);
        // ReadAhead works inside the caller's buffer, split into the given number of equal blocks.
        // Here each block is 4096 bytes; in the next test, 3 × 1024 gives blocks of 1024.
        ReadAhead ahead(file.fd, buffer, blocks);
        Bytes read;
        while (true) {
            const ReadAhead::Block block = ahead.Next();
            ASSERT_EQ(block.error, 0);
            // An empty block with error 0 marks the end of the file.
            if (block.bytes.empty()) break;
            read.insert(read.end(), block.bytes.begin(), block.bytes.end());
        }
        EXPECT_EQ(read, content);
        // After the end, Next keeps returning an empty block and no error.
        EXPECT_TRUE(ahead.Next().bytes.empty());
        EXPECT_EQ(ahead.Next().error, 0);
    }
}

TEST(ReadAhead, TellsAFailedReadAndStopsMidFile) {
    ScratchDir dir;
    {
        // A folder opens but cannot be read.
        const Fd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::uint8_t> buffer(2 * 4096);
        ReadAhead ahead(folder.fd, buffer, 2);
        // Reading a folder descriptor fails with EISDIR. The second call reports the same error
        // instead of turning it into an end.
        EXPECT_EQ(ahead.Next().error, EISDIR);
        EXPECT_EQ(ahead.Next().error, EISDIR);
    }
    // Dropped after one block of many, or before any: it ends at once.
    const auto path = dir.Write("file", Counting(1 << 20));
    // Nothing is asserted after the loop. Each case passes if destroying the reader returns while
    // the file still has unread blocks.
    for (const bool takeOne : {true, false}) {
        const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<std::uint8_t> buffer(3 * 1024);
        ReadAhead ahead(file.fd, buffer, 3);
        if (takeOne) {
            EXPECT_EQ(ahead.Next().bytes.size(), 1024u);
        }
    }
}

TEST(WriteBehind, WritesEveryBlockInOrder) {
    ScratchDir dir;
    const auto path = dir.path() / "out";
    const Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    Bytes expected;
    {
        // Hand takes the block's bytes and leaves the caller's block empty for reuse. An empty
        // result means no failure so far.
        WriteBehind behind(file.fd);
        sorvane::ingest::WriteBlock block;
        for (std::size_t i = 0; i < 300; ++i) {
            // Block sizes run from 1 to 20000 bytes, and the last byte is set to the index, so
            // each block can be told apart in the file.
            const Bytes part = Counting(1 + (i * 997) % 20000);
            block.assign(part.begin(), part.end());
            block.back() = static_cast<std::uint8_t>(i);
            expected.insert(expected.end(), block.begin(), block.end());
            ASSERT_FALSE(behind.Hand(block));
            EXPECT_TRUE(block.empty());
        }
        // Wait returns once every handed block is written, which is why the file can be read whole
        // straight after.
        EXPECT_FALSE(behind.Wait());
        EXPECT_EQ(ReadFile(path), std::string(expected.begin(), expected.end()));
        // A last block handed over and not waited for is written before the end.
        block.assign({1, 2, 3});
        expected.insert(expected.end(), block.begin(), block.end());
        ASSERT_FALSE(behind.Hand(block));
    }
    EXPECT_EQ(ReadFile(path), std::string(expected.begin(), expected.end()));
}

// A read-only descriptor makes the first write fail with EBADF, but only on the writing thread,
// after Hand has already returned.
TEST(WriteBehind, TellsTheFirstFailureAndWritesNothingAfterIt) {
    ScratchDir dir;
    const auto path = dir.Write("in", Bytes{9});
    const Fd readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    WriteBehind behind(readOnly.fd);
    sorvane::ingest::WriteBlock block(100, 1);
    ASSERT_FALSE(behind.Hand(block));  // taken; its write fails on the thread
    const auto error = behind.Wait();
    ASSERT_TRUE(error);
    // The failure comes back as strerror text.
    EXPECT_EQ(*error, std::strerror(EBADF));
    block.assign(10, 2);
    // After a failure, Hand returns the same error and nothing more is written. Wait keeps
    // returning it too.
    EXPECT_EQ(behind.Hand(block), error);
    EXPECT_EQ(behind.Wait(), error);
}

TEST(ReadKissFile, LongCaptureReadAheadAndWrittenBehindGivesWhatMemoryGives) {
    // Several read blocks and side file buffers: both threads take part.
    Bytes capture = {0xC0};
    Bytes payloads;
    for (int i = 0; i < 100000; ++i) {
        const Bytes frame = i % 3 == 0
                                ? TimestampFrame("2026-12-14 10:00:0" + std::to_string(i % 10))
                                : HkFrame(static_cast<std::uint8_t>(1 + i % 4),
                                          {{30, static_cast<std::uint8_t>(i)}, {31, 0xC0}});
        const Bytes chunk = Chunk(frame);
        capture.insert(capture.end(), chunk.begin(), chunk.end());
    }
    ASSERT_GT(capture.size(), std::size_t{3} << 20);
    ScratchDir dir;
    const auto path = dir.Write("long.kss", capture);
    DecoderState fromFile;
    // Both states reset their counts, so the per-type counts compared below start from the same
    // point.
    fromFile.Store.ResetCounts();
    ASSERT_FALSE(ReadKissFile(fromFile, path, nullptr, {}));

    struct Payloads : sorvane::ingest::PayloadSink {
        std::string bytes;
        // Collects payloads in memory, the route ProcessCapture takes here with no side file.
        // Returning nullopt reports a successful write.
        std::optional<std::string> Write(std::span<const std::uint8_t> more) override {
            bytes.append(more.begin(), more.end());
            return std::nullopt;
        }
    } inMemory;
    DecoderState fromMemory;
    fromMemory.Store.ResetCounts();
    ASSERT_FALSE(ProcessCapture(fromMemory, capture, nullptr, &inMemory, nullptr));
    EXPECT_GT(inMemory.bytes.size(), std::size_t{2} << 20);
    // The side file written through the write-behind thread must equal the in-memory payloads byte
    // for byte.
    EXPECT_EQ(ReadFile(dir.path() / "long.bin"), inMemory.bytes);
    for (int type = 1; type <= 4; ++type) {
        EXPECT_EQ(fromFile.Store.Count(type).Number(), fromMemory.Store.Count(type).Number());
    }
    // Type 1 comes from indices with i % 3 != 0 and i % 4 == 0, which is 2 in every 12. That gives
    // about 16667 of the 100000 frames.
    EXPECT_GT(fromFile.Store.Count(1).Number(), 16000);
}

}  // namespace

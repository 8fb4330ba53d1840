// Batch loading: sorted order, records appended across files, the first
// failure ending the batch.
#include "ingest/batch_loader.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace sorvane::ingest {
namespace {

using sorvane::testing::Bytes;
using sorvane::testing::Capture;
using sorvane::testing::HkFrame;
using sorvane::testing::ScratchDir;
using sorvane::testing::TimestampFrame;

// Records the before and after hook calls that LoadBatch makes around each file, as text, so a
// test can check the file order and where a batch stopped.
struct Recorder {
    std::vector<std::string> events;
    // BatchHooks takes the before callback first and the after callback second. Both capture this,
    // so the Recorder must outlive the load.
    BatchHooks Hooks() {
        return {[this](const std::filesystem::path& p) { events.push_back("before " + p.filename().string()); },
                [this](const std::filesystem::path& p) { events.push_back("after " + p.filename().string()); }};
    }
};

// The files are handed in as c, A, b and read as A, b, c. The sort ignores case; by byte value the
// order would differ.
TEST(BatchLoader, ReadsFilesSortedIgnoringCase) {
    ScratchDir dir;
    std::vector<std::filesystem::path> chosen;
    for (const char* name : {"c.kss", "A.kss", "b.kss"}) chosen.push_back(dir.Write(name, {}));
    DecoderState state;
    Recorder recorder;
    const auto result = LoadBatch(state, chosen, nullptr, {}, recorder.Hooks());
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.filesCompleted, 3u);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"before A.kss", "after A.kss", "before b.kss",
                                                         "after b.kss", "before c.kss", "after c.kss"}));
    // InputPath is left at the last file read.
    EXPECT_EQ(state.InputPath, dir.path() / "c.kss");
}

// The files are passed second first. The sorted order reads 1.kss first, so its timestamp frame
// sets the receive time that the record from 2.kss then carries.
TEST(BatchLoader, RecordsOfAllFilesFollowEachOther) {
    ScratchDir dir;
    const auto first = dir.Write("1.kss", Capture({TimestampFrame("2019-01-22 10:00:01"), HkFrame(1),
                                                   HkFrame(1, {{21, 9}})}));
    const auto second = dir.Write("2.kss", Capture({HkFrame(1, {{21, 42}})}));
    DecoderState state;
    LoadBatch(state, {second, first}, nullptr, {});
    EXPECT_EQ(state.Store.Count(1).Number(), 3);
    // Position 3 is the record from 2.kss, because 1.kss filled positions 1 and 2.
    EXPECT_EQ(state.Store.Table(1).At(3)->Values[0], 42);
    EXPECT_EQ(state.Store.Table(1).At(3)->RxTime, "2019-01-22 10:00:01")
        << "the timestamp carries over into the next file";

    // Loading again restarts the count for the new batch but leaves the rows past it, so At(2)
    // still holds the 9 from 1.kss.
    LoadBatch(state, {second}, nullptr, {});
    EXPECT_EQ(state.Store.Count(1).Number(), 1) << "a new batch starts again at position 1";
    EXPECT_EQ(state.Store.Table(1).At(2)->Values[0], 9) << "older records stay";
}

// b.kss has a run of 600 non-FEND bytes between two frames, over the 512-byte frame limit, so
// reading stops inside b.
TEST(BatchLoader, FirstFailureEndsTheBatch) {
    ScratchDir dir;
    const auto a = dir.Write("a.kss", Capture({HkFrame(2)}));
    const auto b = dir.Write("b.kss", Capture({HkFrame(2), Bytes(600, 0x11), HkFrame(2)}));
    const auto c = dir.Write("c.kss", Capture({HkFrame(2)}));
    DecoderState state;
    Recorder recorder;
    const auto result = LoadBatch(state, {c, b, a}, nullptr, {}, recorder.Hooks());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->path, b);
    // Only a.kss counts as completed. b.kss got a before hook but no after hook.
    EXPECT_EQ(result.filesCompleted, 1u);
    EXPECT_EQ(state.Store.Count(2).Number(), 2) << "a's record and b's record before the long frame";
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"before a.kss", "after a.kss", "before b.kss"}));
    EXPECT_EQ(state.InputPath, b);
    // c.bin would be the side file of c.kss. Its absence shows c.kss was never opened.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "c.bin")) << "c.kss is not read";
}

// A missing file ends the batch like a bad one: a is loaded, the batch stops at b, and c adds
// nothing.
TEST(BatchLoader, MissingFileInTheMiddleFails) {
    ScratchDir dir;
    const auto a = dir.Write("a.kss", Capture({HkFrame(4)}));
    const auto c = dir.Write("c.kss", Capture({HkFrame(4)}));
    DecoderState state;
    const auto result = LoadBatch(state, {a, dir.path() / "b.kss", c}, nullptr, {});
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->reason, "file not found");
    EXPECT_EQ(state.Store.Count(4).Number(), 1);
}

}  // namespace
}  // namespace sorvane::ingest

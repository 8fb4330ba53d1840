// What the outbox keeps its data in: the set of reception keys of the ledger,
// grown far past its first size, and the copier of the write-ahead log.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "share/key_set.h"
#include "share/wal_checkpointer.h"
#include "test_support.h"

namespace sorvane::share {
namespace {

TEST(KeySet, KeepsEveryKeyAcrossGrowthOntoLargeBlocks) {
    // 400,000 keys grow the table past 2 MiB, where it is laid out on huge
    // pages. Keys are spread like hashes; 0 (the empty slot) is one of them.
    KeySet keys;
    std::vector<std::int64_t> added;
    for (std::uint64_t n = 0; n < 400'000; ++n)
        added.push_back(static_cast<std::int64_t>(n * 0xD1B54A32D192ED03ULL));
    for (const std::int64_t key : added) ASSERT_TRUE(keys.Insert(key)) << key;
    for (const std::int64_t key : added) ASSERT_FALSE(keys.Insert(key)) << key;
    EXPECT_TRUE(keys.Insert(12345));  // never added
    // Moved (as in the ledger's table of destinations) and cleared; the set
    // moved from is empty and takes keys again.
    KeySet moved = std::move(keys);
    EXPECT_FALSE(moved.Insert(added.back()));
    EXPECT_TRUE(keys.Insert(added.back()));  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(keys.Insert(added.back()));
    moved.Clear();
    EXPECT_TRUE(moved.Insert(added.back()));
    EXPECT_TRUE(moved.Insert(0));
}

std::uintmax_t FileSize(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

TEST(WalCheckpointer, CopiesTheLogIntoTheFileWhileTheWriterGoesOn) {
    testing::ScratchDir dir;
    const auto path = dir.path() / "log.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE t(b BLOB); INSERT INTO t VALUES(zeroblob(1000000));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto before = FileSize(path);
    ASSERT_LT(before, 100'000U);  // everything is still in the log
    {
        WalCheckpointer checkpointer(path);
        checkpointer.Ask();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (checkpointer.Copies() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(checkpointer.Copies(), 1);
        // The writer's connection still commits while the copier holds its own.
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES(x'01')", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_GT(FileSize(path), before + 900'000U);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 2);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST(WalCheckpointer, EndsAtOnceWhenNeverAskedOrTheFileIsGone) {
    testing::ScratchDir dir;
    { WalCheckpointer idle(dir.path() / "never.sqlite"); }
    WalCheckpointer missing(dir.path() / "missing.sqlite");
    missing.Ask();  // cannot open it: the thread ends, the destructor joins it
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.sqlite"));
}

}  // namespace
}  // namespace sorvane::share

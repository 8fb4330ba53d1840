// The outbox: what is queued and for whom, the ledger that keeps a reception
// from going to a destination twice, the bound, what survives a reopening,
// and files that are no outbox.
#include "share/outbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace sorvane::share {
namespace {

ShareItem Item(int n) {
    ShareItem item;
    item.key = 1000 + n;
    item.type = 1 + n % 4;
    item.frame.fill(static_cast<std::uint8_t>(n));
    item.rxText = "2026-12-13 04:21:" + std::to_string(10 + n % 50);
    item.receivedMs = 1'797'135'670'000 + n;
    item.station = Station{"DL1ABC", 48.1, 11.5, 43017};
    item.version = "0.2";
    item.values = {1.5, static_cast<double>(n)};
    return item;
}

std::unique_ptr<Outbox> Open(const std::filesystem::path& path,
                             std::int64_t bound = kDefaultMaxWaiting) {
    auto opened = Outbox::Open(path, bound);
    if (const auto* error = ErrorOf(opened)) ADD_FAILURE() << *error;
    return ErrorOf(opened) ? nullptr : std::move(std::get<std::unique_ptr<Outbox>>(opened));
}

std::vector<std::int64_t> WaitingKeys(Outbox& outbox, int destination) {
    std::vector<std::int64_t> keys;
    const auto waiting = outbox.Waiting(destination, 1000);
    for (const ShareItem& item : std::get<std::vector<ShareItem>>(waiting)) {
        keys.push_back(item.key);
    }
    return keys;
}

TEST(Outbox, QueuesPerDestinationInOrderAndKeepsEverything) {
    testing::ScratchDir dir;
    const auto path = dir.path() / "sub" / "outbox.sqlite";
    auto outbox = Open(path);
    ASSERT_TRUE(outbox);
    const int a = std::get<int>(outbox->Destination("http://a/"));
    const int b = std::get<int>(outbox->Destination("mqtt://b:1883/x"));
    EXPECT_EQ(std::get<int>(outbox->Destination("http://a/")), a);
    const int both[] = {a, b};
    for (int n = 0; n < 5; ++n) ASSERT_EQ(0U, (outbox->Add(Item(n), both)).index());
    ASSERT_FALSE(outbox->Commit());
    EXPECT_EQ(WaitingKeys(*outbox, a), (std::vector<std::int64_t>{1000, 1001, 1002, 1003, 1004}));

    // Every field comes back as it went in.
    const auto items = std::get<std::vector<ShareItem>>(outbox->Waiting(b, 2));
    ASSERT_EQ(items.size(), 2U);
    const ShareItem expected = Item(1);
    EXPECT_EQ(items[1].type, expected.type);
    EXPECT_EQ(items[1].frame, expected.frame);
    EXPECT_EQ(items[1].rxText, expected.rxText);
    EXPECT_EQ(items[1].receivedMs, expected.receivedMs);
    EXPECT_EQ(items[1].values, expected.values);
    ASSERT_TRUE(items[1].station);
    EXPECT_EQ(items[1].station->callsign, "DL1ABC");
    EXPECT_EQ(items[1].station->noradId, 43017);
    EXPECT_EQ(items[1].version, "0.2");

    // Delivered and rejected items leave the queue of that destination only.
    const std::vector<Outcome> outcomes = {
        {}, {Outcome::Kind::Rejected, "HTTP 400: bad frame"}, {Outcome::Kind::Wait, "HTTP 503"}};
    auto first = std::get<std::vector<ShareItem>>(outbox->Waiting(a, 3));
    ASSERT_FALSE(outbox->Finish(a, first, outcomes));
    EXPECT_EQ(WaitingKeys(*outbox, a), (std::vector<std::int64_t>{1002, 1003, 1004}));
    EXPECT_EQ(outbox->WaitingCount(b), 5);

    // Reopened (as after a kill), everything is still there.
    outbox.reset();
    outbox = Open(path);
    EXPECT_EQ(outbox->WaitingCount(a), 3);
    EXPECT_EQ(WaitingKeys(*outbox, b).size(), 5U);
    const auto counts = std::get<std::vector<DestinationCounts>>(outbox->Counts());
    ASSERT_EQ(counts.size(), 2U);
    EXPECT_EQ(counts[0].name, "http://a/");
    EXPECT_EQ(counts[0].waiting, 3);
    EXPECT_EQ(counts[0].delivered, 1);
    EXPECT_EQ(counts[0].rejected, 1);
    EXPECT_EQ(counts[0].lastRejection, "HTTP 400: bad frame");
    EXPECT_EQ(counts[1].delivered, 0);
}

TEST(Outbox, LedgerSendsNothingTwice) {
    testing::ScratchDir dir;
    auto outbox = Open(dir.path() / "o.sqlite");
    const int a = std::get<int>(outbox->Destination("http://a/"));
    const int b = std::get<int>(outbox->Destination("http://b/"));
    const int justA[] = {a};
    const int both[] = {a, b};
    ASSERT_EQ(0U, outbox->Add(Item(1), justA).index());
    ASSERT_FALSE(outbox->Commit());
    auto waiting = std::get<std::vector<ShareItem>>(outbox->Waiting(a, 10));
    ASSERT_FALSE(outbox->Finish(a, waiting, std::vector<Outcome>(1)));
    // Again: delivered to a, so only b takes it; a waiting one is not queued twice.
    auto added = std::get<Outbox::Added>(outbox->Add(Item(1), both));
    EXPECT_EQ(added.queued, (std::vector<bool>{false, true}));
    added = std::get<Outbox::Added>(outbox->Add(Item(1), both));
    EXPECT_EQ(added.queued, (std::vector<bool>{false, false}));
    // Nothing is visible before it is committed.
    EXPECT_TRUE(std::get<std::vector<ShareItem>>(outbox->Waiting(b, 10)).empty());
    ASSERT_FALSE(outbox->Commit());
    EXPECT_EQ(outbox->WaitingCount(a), 0);
    EXPECT_EQ(outbox->WaitingCount(b), 1);
    // A rejected reception is not queued again either.
    ASSERT_EQ(0U, outbox->Add(Item(2), justA).index());
    ASSERT_FALSE(outbox->Commit());
    waiting = std::get<std::vector<ShareItem>>(outbox->Waiting(a, 10));
    ASSERT_FALSE(outbox->Finish(a, waiting, std::vector<Outcome>{{Outcome::Kind::Rejected, "no"}}));
    EXPECT_FALSE(std::get<Outbox::Added>(outbox->Add(Item(2), justA)).queued[0]);
    // The ledger forgets after 30 days.
    ASSERT_FALSE(outbox->Purge(4'000'000'000'000));
    EXPECT_TRUE(std::get<Outbox::Added>(outbox->Add(Item(2), justA)).queued[0]);
}

TEST(Outbox, ASenderTakesItsItemsBatchByBatchAcrossBlocksOnceEachInOrder) {
    testing::ScratchDir dir;
    auto outbox = Open(dir.path() / "o.sqlite");
    const int a = std::get<int>(outbox->Destination("http://a/"));
    const int b = std::get<int>(outbox->Destination("http://b/"));
    const int both[] = {a, b};
    const int justB[] = {b};
    std::vector<std::int64_t> forA;
    for (int n = 0; n < 60; ++n) {
        const bool toA = n % 5 != 2;
        ASSERT_EQ(
            0U, outbox->Add(Item(n), toA ? std::span<const int>(both) : std::span<const int>(justB))
                    .index());
        if (toA) forA.push_back(1000 + n);
        if (n % 20 == 19) {
            ASSERT_FALSE(outbox->Commit());  // three blocks
        }
    }
    // Batches of 4; every third batch meets a failure after its second item,
    // so the next batch starts again before the place the last one reached.
    std::vector<std::int64_t> delivered;
    for (int batch = 0; batch < 100 && outbox->WaitingCount(a) > 0; ++batch) {
        const auto items = std::get<std::vector<ShareItem>>(outbox->Waiting(a, 4));
        ASSERT_FALSE(items.empty());
        std::vector<Outcome> outcomes(items.size());
        if (batch % 3 == 2 && outcomes.size() > 2) outcomes[2] = {Outcome::Kind::Wait, "HTTP 503"};
        for (std::size_t i = 0; i < items.size() && outcomes[i].kind != Outcome::Kind::Wait; ++i)
            delivered.push_back(items[i].key);
        ASSERT_FALSE(outbox->Finish(a, items, outcomes));
    }
    EXPECT_EQ(delivered, forA);
    EXPECT_EQ(WaitingKeys(*outbox, b).size(), 60U) << "b's items wait untouched";
}

// Two programs adding to one outbox at once (the window and the command line,
// say): each block takes the numbers after those already in the file, so
// neither fails and every item waits once, in the order of the commits.
TEST(Outbox, TwoWritersOnOneFileBothAddEveryItem) {
    testing::ScratchDir dir;
    const auto path = dir.path() / "outbox.sqlite";
    auto first = Open(path);
    auto second = Open(path);
    ASSERT_TRUE(first && second);
    const int a = std::get<int>(first->Destination("http://a/"));
    ASSERT_EQ(std::get<int>(second->Destination("http://a/")), a);
    const int to[] = {a};
    ASSERT_EQ(0U, first->Add(Item(1), to).index());
    ASSERT_EQ(0U, second->Add(Item(2), to).index());
    ASSERT_EQ(0U, second->Add(Item(3), to).index());
    EXPECT_EQ(first->Commit(), std::nullopt);
    EXPECT_EQ(second->Commit(), std::nullopt);
    ASSERT_EQ(0U, first->Add(Item(4), to).index());
    EXPECT_EQ(first->Commit(), std::nullopt);

    auto reader = Open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(WaitingKeys(*reader, a), (std::vector<std::int64_t>{1001, 1002, 1003, 1004}));
    const auto items = std::get<std::vector<ShareItem>>(reader->Waiting(a, 10));
    for (std::size_t i = 1; i < items.size(); ++i) EXPECT_LT(items[i - 1].id, items[i].id);
    EXPECT_EQ(reader->WaitingCount(a), 4);
}

TEST(Outbox, EachItemKeepsTheStationThatReceivedIt) {
    testing::ScratchDir dir;
    auto outbox = Open(dir.path() / "o.sqlite");
    const int a = std::get<int>(outbox->Destination("http://a/"));
    const int justA[] = {a};
    // The station changes and changes back (the window's Station dialog).
    const std::vector<std::string> calls{"DL1ABC", "G4XYZ", "DL1ABC", "DL1ABC", "G4XYZ"};
    for (std::size_t n = 0; n < calls.size(); ++n) {
        ShareItem item = Item(static_cast<int>(n));
        item.station->callsign = calls[n];
        ASSERT_EQ(0U, outbox->Add(item, justA).index());
    }
    ASSERT_FALSE(outbox->Commit());
    const auto items = std::get<std::vector<ShareItem>>(outbox->Waiting(a, 10));
    ASSERT_EQ(items.size(), calls.size());
    for (std::size_t n = 0; n < calls.size(); ++n) {
        ASSERT_TRUE(items[n].station);
        EXPECT_EQ(items[n].station->callsign, calls[n]) << n;
    }
}

TEST(Outbox, OldestAreGivenUpBeyondTheBound) {
    testing::ScratchDir dir;
    auto outbox = Open(dir.path() / "o.sqlite", 3);
    const int a = std::get<int>(outbox->Destination("http://a/"));
    const int b = std::get<int>(outbox->Destination("http://b/"));
    const int both[] = {a, b};
    const int justB[] = {b};
    int gaveUp = 0;
    for (int n = 0; n < 5; ++n) {
        const auto added = std::get<Outbox::Added>(
            outbox->Add(Item(n), n < 2 ? std::span<const int>(justB) : std::span<const int>(both)));
        gaveUp += added.gaveUp.back() ? 1 : 0;
    }
    ASSERT_FALSE(outbox->Commit());
    EXPECT_EQ(gaveUp, 2);
    EXPECT_EQ(WaitingKeys(*outbox, b), (std::vector<std::int64_t>{1002, 1003, 1004}));
    EXPECT_EQ(WaitingKeys(*outbox, a), (std::vector<std::int64_t>{1002, 1003, 1004}));
    const auto counts = std::get<std::vector<DestinationCounts>>(outbox->Counts());
    EXPECT_EQ(counts[1].givenUp, 2);
    EXPECT_EQ(counts[0].givenUp, 0);
    // A reception given up stays in the ledger: it is not queued again.
    EXPECT_FALSE(std::get<Outbox::Added>(outbox->Add(Item(0), justB)).queued[0]);
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Outbox, ForeignAndCorruptFilesAreRefusedAndLeftAlone) {
    testing::ScratchDir dir;
    const auto text = dir.path() / "notes.txt";
    std::ofstream(text)
        << "no database here, just some text that is long enough to be a header........\n";
    // Another program's SQLite file.
    const auto foreign = dir.path() / "other.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE things(x); INSERT INTO things VALUES(1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    {
        auto made = Open(dir.path() / "seed.sqlite");  // a real outbox, damaged below
    }
    const auto damaged = dir.path() / "damaged.sqlite";
    std::string bytes = Contents(dir.path() / "seed.sqlite");
    ASSERT_GT(bytes.size(), 200U);
    for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    std::ofstream(damaged, std::ios::binary) << bytes;

    for (const auto& path : {text, foreign, damaged}) {
        const std::string before = Contents(path);
        auto opened = Outbox::Open(path);
        const auto* error = ErrorOf(opened);
        ASSERT_NE(error, nullptr) << path;
        EXPECT_NE(error->find(path.string()), std::string::npos) << *error;
        EXPECT_NE(error->find("left as it is"), std::string::npos) << *error;
        EXPECT_EQ(Contents(path), before) << path;
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal")) << path;
    }

    // A pipe (whose reading would wait for a writer) and a folder are not opened at all.
    const auto pipe = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& path : {pipe, dir.path()}) {
        const auto opened = Outbox::Open(path);
        const auto* error = ErrorOf(opened);
        ASSERT_NE(error, nullptr) << path;
        EXPECT_EQ(*error, path.string() + ": is not a file; it is left as it is");
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal")) << path;
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal")) << path;
    }
}

}  // namespace
}  // namespace sorvane::share

// Live archiving through an archive that goes away and comes back: on
// SQLite an archive in a folder that is gone for a while (a disk unmounted),
// on PostgreSQL a database that stops taking connections and loses the ones
// it had, as when its server is stopped.
#include "archive/live_archiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "archive_fixture.h"

namespace sorvane::archive {
namespace {

constexpr const char* kLink = "127.0.0.1:8001";

class LiveArchiverTest : public ArchiveTest {
  protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        if (GetParam() != "sqlite") return;
        std::filesystem::create_directories(Disk());
        m_location = (Disk() / "archive.db").string();
    }

    std::filesystem::path Disk() const { return m_scratch.path() / "disk"; }
    std::filesystem::path Unmounted() const { return m_scratch.path() / "unmounted"; }

    LiveArchiver::Opener Opener() const {
        return [location = m_location] { return ArchiveFeed::Open(location); };
    }

    /// The archive cannot be opened; PostgreSQL also drops its connections.
    void GoAway() {
        if (GetParam() == "sqlite") {
            std::filesystem::rename(Disk(), Unmounted());
            return;
        }
        ASSERT_EQ(PgExec(m_serverUrl, "ALTER DATABASE " + m_database + " ALLOW_CONNECTIONS false"),
                  "");
        ASSERT_EQ(
            PgExec(m_serverUrl,
                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                       m_database + "'"),
            "");
    }

    void ComeBack() {
        if (GetParam() == "sqlite") {
            std::filesystem::rename(Unmounted(), Disk());
            return;
        }
        ASSERT_EQ(PgExec(m_serverUrl, "ALTER DATABASE " + m_database + " ALLOW_CONNECTIONS true"),
                  "");
    }

    /// Frame n of the link: a type-1 frame received at 10:00:00 + n seconds.
    static LiveNews AddFrame(LiveArchiver& archiver, int n, std::int64_t nowMs) {
        const auto second = std::to_string(n % 60);
        const std::string rx = "2026-12-12 10:0" + std::to_string(n / 60) + ":" +
                               (second.size() == 1 ? "0" + second : second);
        return archiver.Add(kLink, Record(Type1(static_cast<std::uint8_t>(n)), rx), nowMs);
    }

    /// Type-1 records in the archive.
    std::int64_t Archived() {
        auto archive = Open();
        return archive ? Stats(*archive).types[0].records : -1;
    }
};

TEST_P(LiveArchiverTest, RecordsWaitWhileTheArchiveIsAwayAndGoInWhenItIsBack) {
    LiveArchiver archiver(Opener());
    std::int64_t now = 0;
    for (int n = 0; n < 5; ++n, now += 500) AddFrame(archiver, n, now);
    EXPECT_TRUE(archiver.Flush(now).committed);
    EXPECT_EQ(archiver.Waiting(), 0u);
    ASSERT_NO_FATAL_FAILURE(GoAway());

    // PostgreSQL fails at the next write on the lost connection; SQLite's
    // open file is not touched by its folder going, so its feed is dropped
    // here to make it reopen, as a new session would.
    if (GetParam() == "sqlite") archiver.TakeFeed();
    LiveNews news;
    for (int n = 5; n < 12; ++n, now += 500) {
        LiveNews added = AddFrame(archiver, n, now);
        if (added.text) news = added;
    }
    ASSERT_TRUE(news.text.has_value());
    EXPECT_NE(news.text->find("archiving paused: "), std::string::npos) << *news.text;
    EXPECT_TRUE(archiver.Away());
    EXPECT_EQ(archiver.Waiting(), 7u);
    // Not tried again before ten seconds have passed.
    EXPECT_FALSE(archiver.Flush(now).text.has_value());

    ASSERT_NO_FATAL_FAILURE(ComeBack());
    const LiveNews back = archiver.Flush(now + kLiveRetryMs);
    ASSERT_TRUE(back.text.has_value());
    EXPECT_TRUE(back.committed);
    EXPECT_NE(back.text->find("archiving resumed: 7 records that waited archived in "),
              std::string::npos)
        << *back.text;
    EXPECT_FALSE(archiver.Away());
    EXPECT_EQ(archiver.Waiting(), 0u);

    AddFrame(archiver, 12, now + kLiveRetryMs + 100);
    EXPECT_FALSE(archiver.Finish().text.has_value());
    EXPECT_EQ(Archived(), 13);
}

TEST_P(LiveArchiverTest, ArchiveAwayAtTheStartIsTriedEveryTenSecondsAndTheEndTellsTheLoss) {
    ASSERT_NO_FATAL_FAILURE(GoAway());
    LiveArchiver archiver(Opener());
    const LiveNews first = AddFrame(archiver, 0, 0);
    ASSERT_TRUE(first.text.has_value());
    EXPECT_NE(first.text->find("1 record waiting, the archive is tried again every 10 s"),
              std::string::npos)
        << *first.text;
    EXPECT_FALSE(AddFrame(archiver, 1, 4000).text.has_value());
    const LiveNews again = AddFrame(archiver, 2, kLiveRetryMs);
    ASSERT_TRUE(again.text.has_value());
    EXPECT_NE(again.text->find("3 records waiting"), std::string::npos) << *again.text;

    const LiveNews end = archiver.Finish();
    ASSERT_TRUE(end.text.has_value());
    EXPECT_EQ(end.text->rfind("3 records received are not archived: ", 0), 0u) << *end.text;
    EXPECT_NE(end.text->find("the recording has them"), std::string::npos);
}

TEST_P(LiveArchiverTest, WaitingRecordsBeyondTheRoomAreGivenUpAndCounted) {
    ASSERT_NO_FATAL_FAILURE(GoAway());
    LiveArchiver archiver(Opener());
    const int received = static_cast<int>(kMaxWaitingRecords) + 5;
    for (int n = 0; n < received; ++n) AddFrame(archiver, n % 600, 0);
    EXPECT_EQ(archiver.Waiting(), kMaxWaitingRecords);
    const LiveNews retry = archiver.Flush(kLiveRetryMs);
    ASSERT_TRUE(retry.text.has_value());
    EXPECT_NE(retry.text->find("; 5 records older were given up for room"), std::string::npos)
        << *retry.text;
    const LiveNews end = archiver.Finish();
    EXPECT_EQ(end.unarchived, received);
}

TEST_P(LiveArchiverTest, WaitingRecordsArchivedAlreadyAreNotStoredTwice) {
    {
        // Frames 0 to 3 were committed by an earlier session of the link.
        LiveArchiver earlier(Opener());
        for (int n = 0; n < 4; ++n) AddFrame(earlier, n, 0);
        earlier.Finish();
    }
    ASSERT_NO_FATAL_FAILURE(GoAway());
    LiveArchiver archiver(Opener());
    for (int n = 0; n < 6; ++n) AddFrame(archiver, n, 0);
    ASSERT_NO_FATAL_FAILURE(ComeBack());
    EXPECT_TRUE(archiver.Flush(kLiveRetryMs).committed);
    EXPECT_EQ(Archived(), 6);
}

TEST_P(LiveArchiverTest, AnotherWriterMakesTheRecordsWaitNotTheLink) {
    // An import holds the archive's write lock for its whole file.
    auto importer = Open();
    ASSERT_TRUE(importer);
    ASSERT_EQ(importer->Begin({SourceKind::File, "/cap/long.kss"}), std::nullopt);

    LiveArchiver archiver(Opener());
    const auto started = std::chrono::steady_clock::now();
    for (int n = 0; n < 3; ++n) AddFrame(archiver, n, n * 600);
    EXPECT_TRUE(archiver.Away());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    ASSERT_FALSE(std::holds_alternative<ArchiveError>(importer->Commit()));
    const LiveNews back = archiver.Flush(1200 + kLiveRetryMs);
    ASSERT_TRUE(back.text.has_value());
    EXPECT_NE(back.text->find("archiving resumed: 3 records"), std::string::npos) << *back.text;
    EXPECT_TRUE(archiver.TakeFeed());  // open again, for the files after the link
    EXPECT_EQ(Archived(), 3);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, LiveArchiverTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backEnd) { return backEnd.param; });

}  // namespace
}  // namespace sorvane::archive

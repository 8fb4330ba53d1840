// The archive against both back ends: the same tests on a real SQLite file and
// on a real PostgreSQL server (a temporary cluster that the test command
// starts; its URL is in the file named by SORVANE_TEST_PG_URL_FILE).
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "archive/archive_feed.h"
#include "archive/archive_schema.h"
#include "archive/postgres_location.h"
#include "archive/trend_data.h"
#include "archive_fixture.h"
#include "test_support.h"

namespace sorvane::archive {
namespace {

using testing::Bytes;
using testing::HkFrame;

TEST_P(ArchiveTest, ImportGivesCountsTimeRangeAndSources) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    const auto counts =
        Write(*archive, "/cap/a.kss",
              {Record(Type1(1), "2026-12-12 10:00:00"), Record(Type1(2), "2026-12-12 10:05:00"),
               Record(HkFrame(3), "2026-12-12 10:02:00")});
    EXPECT_EQ(counts.added, 3);
    EXPECT_EQ(counts.duplicates, 0);
    const ArchiveStats stats = Stats(*archive);
    EXPECT_EQ(stats.types[0].records, 2);
    EXPECT_EQ(stats.types[0].firstUtc, ParseUtc("2026-12-12 10:00:00"));
    EXPECT_EQ(stats.types[0].lastUtc, ParseUtc("2026-12-12 10:05:00"));
    EXPECT_EQ(stats.types[1].records, 0);
    EXPECT_EQ(stats.types[2].records, 1);
    ASSERT_EQ(stats.sources.size(), 1u);
    EXPECT_EQ(stats.sources[0].kind, "file");
    EXPECT_EQ(stats.sources[0].name, "/cap/a.kss");
    EXPECT_EQ(stats.sources[0].records, 3);
}

TEST_P(ArchiveTest, ImportingTwiceAddsNothingAndNotesTheOtherSource) {
    const std::vector<ArchiveRecord> records = {Record(Type1(1), "2026-12-12 10:00:00"),
                                                Record(Type1(2), "2026-12-12 10:00:10"),
                                                Record(HkFrame(4), "")};
    {
        auto archive = Open();
        ASSERT_TRUE(archive);
        EXPECT_EQ(Write(*archive, "/cap/a.kss", records).added, 3);
        const auto again = Write(*archive, "/cap/a.kss", records);
        EXPECT_EQ(again.added, 0);
        EXPECT_EQ(again.duplicates, 3);
    }
    auto reopened = Open();  // the archive is kept, not made anew
    ASSERT_TRUE(reopened);
    const auto other = Write(*reopened, "/station2/a.kss", records);
    EXPECT_EQ(other.added, 0);
    const ArchiveStats stats = Stats(*reopened);
    EXPECT_EQ(stats.types[0].records, 2);
    EXPECT_EQ(stats.types[3].records, 1);
    ASSERT_EQ(stats.sources.size(), 2u);
    EXPECT_EQ(stats.sources[0].records, 3);
    EXPECT_EQ(stats.sources[1].records, 3);
}

TEST_P(ArchiveTest, SameReceptionIsEqualPayloadWithinSixtySeconds) {
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    const Case cases[] = {
        {"2026-12-12 10:00:30", "2026-12-12 10:00:30", true},
        {"2026-12-12 10:00:30", "2026-12-12 10:01:30", true},   // 60 s
        {"2026-12-12 10:00:30", "2026-12-12 10:01:31", false},  // 61 s
        {"2026-12-12 10:00:59", "2026-12-12 10:01:01", true},   // next minute, 2 s
        {"2026-12-12 10:01:01", "2026-12-12 10:00:59", true},   // earlier minute
        {"2026-12-12 10:00:00", "2026-12-12 09:59:00", true},   // 60 s before
        {"2026-12-12 10:00:00", "2026-12-12 09:58:59", false},
        {"", "", true},  // no timestamp yet
        {"garbled", "garbled", true},
        {"garbled", "garbles", false},
        {"", "2026-12-12 10:00:00", false},
    };
    auto archive = Open();
    ASSERT_TRUE(archive);
    std::uint8_t tag = 0;
    for (const Case& c : cases) {
        ++tag;  // every case has a payload of its own
        Write(*archive, "/cap/a.kss", {Record(Type1(tag), c.first)});
        const auto counts = Write(*archive, "/cap/b.kss", {Record(Type1(tag), c.second)});
        EXPECT_EQ(counts.duplicates, c.same ? 1 : 0) << c.first << " / " << c.second;
    }
    // An equal time with another payload is another frame.
    const auto counts = Write(*archive, "/cap/b.kss", {Record(Type1(200), "2026-12-12 10:00:30")});
    EXPECT_EQ(counts.added, 1);
}

TEST_P(ArchiveTest, RolledBackTransactionKeepsNothing) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->Begin({SourceKind::Live, "tcp:localhost:8001"}), std::nullopt);
    ASSERT_EQ(archive->Add(Record(Type1(1), "2026-12-12 10:00:00")), std::nullopt);
    archive->Rollback();
    const ArchiveStats stats = Stats(*archive);
    EXPECT_EQ(stats.types[0].records, 0);
    EXPECT_TRUE(stats.sources.empty());
}

TEST_P(ArchiveTest, RecordsComeBackInTimeOrderWithTheirValues) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    // Type 2: EPS Temp from a signed field, 5.8G PA Temp whose reading 0
    // cannot be converted (no value), OBC Temp #1 from the byte 200.
    Bytes type2 = HkFrame(2, {{28, 0xFF}, {29, 0xFE}, {30, 200}, {32, 0}});
    const ArchiveRecord late = Record(Type1(3), "2026-12-12 12:00:00");
    const ArchiveRecord early = Record(Type1(1), "2026-12-12 10:00:00");
    const ArchiveRecord middle = Record(Type1(2), "2026-12-12 11:00:00");
    const ArchiveRecord untimed = Record(Type1(4), "");
    Write(*archive, "/cap/a.kss",
          {late, early, untimed, middle, Record(type2, "2026-12-12 10:00:00")});

    const auto all = Records(*archive, {1, std::nullopt, std::nullopt});
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].rxTime, "");
    EXPECT_EQ(all[1].rxTime, early.rxTime);
    EXPECT_EQ(all[2].rxTime, middle.rxTime);
    EXPECT_EQ(all[3].rxTime, late.rxTime);
    EXPECT_EQ(all[1].frame, early.frame);
    EXPECT_EQ(all[1].hkTime, early.hkTime);
    for (const int channel : TypeChannels(1)) {
        EXPECT_EQ(all[1].values[static_cast<std::size_t>(channel)],
                  early.values[static_cast<std::size_t>(channel)]);
    }

    const auto range =
        Records(*archive, {1, ParseUtc("2026-12-12 11:00:00"), ParseUtc("2026-12-12 12:00:00")});
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[0].rxTime, middle.rxTime);
    const auto upTo = Records(*archive, {1, std::nullopt, ParseUtc("2026-12-12 10:59:59")});
    ASSERT_EQ(upTo.size(), 1u);  // a reception without time has none to compare
    EXPECT_EQ(upTo[0].rxTime, early.rxTime);

    const auto second = Records(*archive, {2, std::nullopt, std::nullopt});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].values[20], -2 * 0.372434 - 273.15);
    EXPECT_EQ(second[0].values[21], (200 * 2493.0 / 1023 - 424) / 6.25);
    EXPECT_TRUE(std::isnan(second[0].values[23]));
    EXPECT_TRUE(std::isnan(second[0].values[16]));  // carried by no frame
    EXPECT_EQ(second[0].hkTime, "");
}

TEST_P(ArchiveTest, ChannelSeriesGivesMinAndMaxPerBucket) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    // Battery Volt (channel 3) readings 100 to 109, one a minute from 10:00.
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < 10; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2026-12-12 10:%02d:00", i);
        records.push_back(
            Record(Type1(static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(100 + i)), time));
    }
    Write(*archive, "/cap/a.kss", records);
    const std::int64_t from = *ParseUtc("2026-12-12 10:00:00");
    auto result = archive->ChannelSeries({3, from, from + 599, 2});
    ASSERT_TRUE(std::holds_alternative<std::vector<SeriesBucket>>(result));
    const auto& buckets = std::get<std::vector<SeriesBucket>>(result);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].bucket, 0);
    EXPECT_EQ(buckets[0].count, 5);
    EXPECT_EQ(buckets[0].min, 100 * 0.009971);
    EXPECT_EQ(buckets[0].max, 104 * 0.009971);
    EXPECT_EQ(buckets[0].firstUtc, from);
    EXPECT_EQ(buckets[0].lastUtc, from + 240);
    EXPECT_EQ(buckets[1].min, 105 * 0.009971);
    EXPECT_EQ(buckets[1].max, 109 * 0.009971);

    auto narrow = archive->ChannelSeries({3, from + 60, from + 120, 1000});
    ASSERT_TRUE(std::holds_alternative<std::vector<SeriesBucket>>(narrow));
    EXPECT_EQ(std::get<std::vector<SeriesBucket>>(narrow).size(), 2u);  // raw points
    EXPECT_TRUE(std::holds_alternative<ArchiveError>(archive->ChannelSeries({69, from, from, 1})));
}

TEST_P(ArchiveTest, ReadingNeverCreatesAnArchive) {
    auto opened = OpenArchive(m_location, OpenMode::Read);
    ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened));
    EXPECT_FALSE(std::filesystem::exists(m_scratch.path() / "archive.db"));
    auto writer = Open();  // an empty PostgreSQL database stays empty too
    ASSERT_TRUE(writer);
}

TEST_P(ArchiveTest, ReaderDoesNotWaitForAWriterInTheMiddleOfAFile) {
    auto writer = Open();
    ASSERT_TRUE(writer);
    Write(*writer, "/cap/a.kss", {Record(Type1(1), "2026-12-12 10:00:00")});
    ASSERT_EQ(writer->Begin({SourceKind::File, "/cap/b.kss"}), std::nullopt);
    for (std::uint8_t tag = 2; tag < 100; ++tag) {
        ASSERT_EQ(writer->Add(Record(Type1(tag), "2026-12-12 11:00:00")), std::nullopt);
    }
    auto opened = OpenArchive(m_location, OpenMode::Read);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Archive>>(opened));
    const ArchiveStats stats = Stats(*std::get<std::unique_ptr<Archive>>(opened));
    EXPECT_EQ(stats.types[0].records, 1);
    EXPECT_EQ(stats.sources.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<WriteCounts>(writer->Commit()));
}

TEST_P(ArchiveTest, DatabaseOfAnotherProgramIsRefusedAndLeftAlone) {
    if (GetParam() == "sqlite") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_location.c_str(), &db), SQLITE_OK);
        const int rc =
            sqlite3_exec(db, "CREATE TABLE sources (a, b); INSERT INTO sources VALUES (1, 2)",
                         nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
        const std::string before = testing::ReadFile(m_location);
        auto opened = OpenArchive(m_location, OpenMode::Write);
        ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened));
        EXPECT_NE(std::get<ArchiveError>(opened).message.find("another program"),
                  std::string::npos);
        EXPECT_EQ(testing::ReadFile(m_location), before);
        return;
    }
    ASSERT_EQ(PgExec(m_location, "CREATE TABLE sources (a INT); INSERT INTO sources VALUES (7)"),
              "");
    auto opened = OpenArchive(m_location, OpenMode::Write);
    ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened));
    EXPECT_NE(std::get<ArchiveError>(opened).message.find("another program"), std::string::npos);
    EXPECT_EQ(PgExec(m_location,
                     "DO $$ BEGIN IF (SELECT count(*) FROM sources) <> 1 OR "
                     "to_regclass('hk_type1') IS NOT NULL THEN RAISE 'changed'; END IF; END $$"),
              "");
}

TEST_P(ArchiveTest, LiveFeedCommitsAtMostOnceASecond) {
    auto opened = ArchiveFeed::Open(m_location);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ArchiveFeed>>(opened));
    ArchiveFeed& feed = *std::get<std::unique_ptr<ArchiveFeed>>(opened);
    auto committed = [this] {
        auto reader = OpenArchive(m_location, OpenMode::Read);
        return std::get_if<std::unique_ptr<Archive>>(&reader)
                   ? Stats(*std::get<std::unique_ptr<Archive>>(reader)).types[0].records
                   : std::int64_t{0};
    };
    const struct {
        std::int64_t atMs;
        std::int64_t committed;  // records a reader sees afterwards
    } steps[] = {{0, 0}, {400, 0}, {999, 0}, {1000, 4}, {1500, 4}, {2600, 6}};
    std::uint8_t tag = 0;
    for (const auto& step : steps) {
        feed.AddLive("tcp:localhost:8001", Record(Type1(++tag), "2026-12-12 10:00:00"), step.atMs);
        EXPECT_EQ(committed(), step.committed) << step.atMs;
    }
    feed.AddLive("tcp:localhost:8001", Record(Type1(++tag), "2026-12-12 10:00:03"), 2700);
    feed.FlushLive();
    EXPECT_EQ(committed(), 7);
    EXPECT_FALSE(feed.Error().has_value());
    auto reader = OpenArchive(m_location, OpenMode::Read);
    const ArchiveStats stats = Stats(*std::get<std::unique_ptr<Archive>>(reader));
    ASSERT_EQ(stats.sources.size(), 1u);
    EXPECT_EQ(stats.sources[0].kind, "live");
}

TEST_P(ArchiveTest, LastPassAndChannelPairs) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    // Two passes a day apart; the second has a pause of five minutes in it.
    std::vector<ArchiveRecord> records;
    const char* const times[] = {"2026-11-02 10:00:00", "2026-11-02 10:05:00",
                                 "2026-11-03 10:00:00", "2026-11-03 10:02:00",
                                 "2026-11-03 10:07:00"};
    std::uint8_t tag = 0;
    for (const char* time : times) {
        ++tag;
        records.push_back(Record(Type1(tag, static_cast<std::uint16_t>(400 + tag)), time));
    }
    Write(*archive, "passes.kss", records);
    auto pass = LastPass(*archive, 3);
    ASSERT_TRUE(
        (std::holds_alternative<std::optional<std::pair<std::int64_t, std::int64_t>>>(pass)));
    const auto span = std::get<std::optional<std::pair<std::int64_t, std::int64_t>>>(pass);
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(span->first, *ParseUtc("2026-11-03 10:00:00"));
    EXPECT_EQ(span->second, *ParseUtc("2026-11-03 10:07:00"));

    auto pairs = ChannelPairs(*archive, 0, 3, *ParseUtc("2026-11-03"), *ParseUtc("2026-11-04"));
    ASSERT_TRUE((std::holds_alternative<std::vector<std::pair<double, double>>>(pairs)));
    const auto& points = std::get<std::vector<std::pair<double, double>>>(pairs);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].first, 3.0);
    EXPECT_DOUBLE_EQ(points[0].second, 403 * 0.009971);
    EXPECT_TRUE(std::holds_alternative<ArchiveError>(ChannelPairs(*archive, 3, 20, 0, 1 << 30)));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ArchiveTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backEnd) { return backEnd.param; });

TEST(SqliteArchive, DamagedFileGivesClearErrorAndStaysAsItIs) {
    testing::ScratchDir scratch;
    const std::string garbage(8192, '\x5A');
    const auto path = scratch.WriteText("damaged.db", "not a database at all\n" + garbage);
    const std::string before = testing::ReadFile(path);
    auto opened = OpenArchive(path.string(), OpenMode::Write);
    ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened));
    const std::string& message = std::get<ArchiveError>(opened).message;
    EXPECT_NE(message.find(path.string()), std::string::npos);
    EXPECT_NE(message.find("not an SQLite database"), std::string::npos) << message;
    EXPECT_EQ(testing::ReadFile(path), before);
}

TEST(ArchiveLocation, PasswordIsRefusedAndNeverShown) {
    // Every spelling in which libpq reads a password, and locations libpq
    // cannot read at all, which might hold one.
    const struct {
        const char* location;
        LocationSecret secret;
    } cases[] = {
        {"service=hk password=SECRETX", LocationSecret::Password},
        {"service=hk password = SECRETX", LocationSecret::Password},
        {"service=hk password= SECRETX", LocationSecret::Password},
        {"service=hk\tpassword=SECRETX", LocationSecret::Password},
        {"service=hk password='SECRETX'", LocationSecret::Password},
        {"service=hk password='SEC RETX'", LocationSecret::Password},
        {"postgresql://u:SECRETX@h/db", LocationSecret::Password},
        {"postgres://ops:SECRETX@db.example:5433/hk?sslmode=verify-full", LocationSecret::Password},
        {"postgresql://u:pa?SECRETX@h/db", LocationSecret::Password},
        {"postgresql://u:pa#SECRETX@h/db", LocationSecret::Password},
        {"postgresql://u@h/db?password=SECRETX", LocationSecret::Password},
        {"postgresql://u@h/db?sslmode=require&password=SECRETX", LocationSecret::Password},
        {"postgresql://u@h/db?p%61ssword=SECRETX", LocationSecret::Password},
        {"service=hk password='SECRETX", LocationSecret::Unreadable},
        {"service=hk Password=SECRETX", LocationSecret::Unreadable},
        {"postgresql://u:SECRETX@h/db?sslmod=require", LocationSecret::Unreadable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PostgresLocationSecret(c.location), c.secret) << c.location;
        EXPECT_TRUE(MayHoldPassword(c.location)) << c.location;
        EXPECT_EQ(ShownPostgresLocation(c.location), "the archive location");
        for (const OpenMode mode : {OpenMode::Write, OpenMode::Read}) {
            auto opened = OpenArchive(c.location, mode);
            ASSERT_TRUE(std::holds_alternative<ArchiveError>(opened)) << c.location;
            const std::string& message = std::get<ArchiveError>(opened).message;
            EXPECT_TRUE(message.starts_with("the archive location ")) << message;
            EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
            if (c.secret == LocationSecret::Password) {
                EXPECT_NE(message.find("~/.pgpass"), std::string::npos) << message;
            }
        }
    }
    // Locations without a password are named as the user wrote them.
    for (const char* location : {"postgresql://ops@db.example/hk?sslmode=verify-full",
                                 "service=mission", "service=hk sslmode=require"}) {
        EXPECT_FALSE(MayHoldPassword(location)) << location;
        EXPECT_EQ(ShownPostgresLocation(location), location);
    }
}

TEST(ArchiveRecordRules, UtcTextsRoundTripAndBadOnesAreRefused) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"1970-01-01 00:00:00", 0},
        {"2019-01-22 08:05:10", 1548144310},
        {"2024-02-29T23:59:59", 1709251199},
        {"2019/01/22 08:05:10", 1548144310},
        {"2019-01-22", 1548115200},
        {"2023-02-29 00:00:00", std::nullopt},
        {"2019-13-01 00:00:00", std::nullopt},
        {"2019-01-22 24:00:00", std::nullopt},
        {"1969-12-31 23:59:59", std::nullopt},
        {"2019-01-22 08:05", std::nullopt},
        {"2019-01/22 08:05:10", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUtc(c.text), c.seconds) << c.text;
        if (c.seconds && std::string_view(c.text).size() == 19 && c.text[4] == '-' &&
            c.text[10] == ' ') {
            EXPECT_EQ(FormatUtc(*c.seconds), c.text);
        }
    }
}

TEST(ArchiveSchema, ColumnsAreCaptionsAsIdentifiersAndUnique) {
    const std::pair<int, const char*> cases[] = {
        {2, "hk_data_time"},       {3, "battery_volt"},  {11, "solar_plus_x_pwr"},
        {12, "solar_minus_x_pwr"}, {21, "obc_temp_1"},   {23, "5_8g_pa_temp"},
        {44, "12v_power_volt"},    {58, "eps_3v3_volt"},
    };
    for (const auto& [channel, column] : cases) EXPECT_EQ(ColumnName(channel), column);
    std::set<std::string> columns;
    for (int channel = 0; channel < decode::kChannelCount; ++channel)
        columns.insert(ColumnName(channel));
    EXPECT_EQ(columns.size(), static_cast<std::size_t>(decode::kChannelCount));
    EXPECT_EQ(Quoted("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace sorvane::archive

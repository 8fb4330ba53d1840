// The minute summary beside the records, against both back ends: kept with
// the records it sums up, filled for an archive made before it, and read for
// series of a minute per bucket or more.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "archive/archive_schema.h"
#include "archive/trend_data.h"
#include "archive_fixture.h"
#include "test_support.h"

namespace sorvane::archive {
namespace {

constexpr int kBatteryVolt = 3;
constexpr int kObcTemp1 = 21;            // type 2, read from frame position 30
constexpr int kPaTemp = 23;              // type 2, no value for a reading of 0 at position 32
const std::int64_t kStart = 1797069600;  // 2026-12-12 10:00:00, a minute boundary

/// A type-2 frame told apart by `tag` with the 5.8G PA Temp reading
/// `paReading` (0: no value).
ArchiveRecord Type2(std::uint8_t tag, std::uint8_t paReading, std::int64_t utc) {
    return Record(testing::HkFrame(2, {{28, tag}, {30, 200}, {32, paReading}}), FormatUtc(utc));
}

class MinuteSummaryTest : public ArchiveTest {
  protected:
    /// Rows of a query as text, one line per row, "|" between columns.
    std::string Query(const std::string& sql) {
        std::string text;
        if (GetParam() == "sqlite") {
            sqlite3* db = nullptr;
            EXPECT_EQ(sqlite3_open(m_location.c_str(), &db), SQLITE_OK);
            char* message = nullptr;
            const auto onRow = [](void* out, int columns, char** values, char**) {
                auto& rows = *static_cast<std::string*>(out);
                for (int i = 0; i < columns; ++i)
                    rows += std::string(i > 0 ? "|" : "") + (values[i] ? values[i] : "NULL");
                rows += '\n';
                return 0;
            };
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), onRow, &text, &message), SQLITE_OK)
                << (message ? message : "");
            sqlite3_free(message);
            sqlite3_close(db);
            return text;
        }
        PGconn* connection = PQconnectdb(m_location.c_str());
        PGresult* r = PQexec(connection, sql.c_str());
        EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
            << PQresultErrorMessage(r);
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int i = 0; i < PQnfields(r); ++i)
                text += std::string(i > 0 ? "|" : "") +
                        (PQgetisnull(r, row, i) ? "NULL" : PQgetvalue(r, row, i));
            text += '\n';
        }
        PQclear(r);
        PQfinish(connection);
        return text;
    }

    std::string SummaryRows(int frameType) {
        return Query("SELECT * FROM " + SummaryTableName(frameType) + " ORDER BY minute");
    }

    static std::vector<SeriesBucket> Series(Archive& archive, const SeriesQuery& query) {
        auto series = archive.ChannelSeries(query);
        if (const auto* error = std::get_if<ArchiveError>(&series)) {
            ADD_FAILURE() << error->message;
            return {};
        }
        return std::get<std::vector<SeriesBucket>>(series);
    }

    /// Records every 7 s from kStart + 3 s, battery readings in a zigzag.
    static std::vector<ArchiveRecord> Pass(int count) {
        std::vector<ArchiveRecord> records;
        for (int i = 0; i < count; ++i) {
            const auto battery = static_cast<std::uint16_t>(300 + (i * 37) % 101);
            records.push_back(Record(Type1(static_cast<std::uint8_t>(i), battery),
                                     FormatUtc(kStart + 3 + 7 * i)));
        }
        return records;
    }
};

void ExpectSameBuckets(const std::vector<SeriesBucket>& actual,
                       const std::vector<SeriesBucket>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].bucket, expected[i].bucket) << i;
        EXPECT_EQ(actual[i].firstUtc, expected[i].firstUtc) << i;
        EXPECT_EQ(actual[i].lastUtc, expected[i].lastUtc) << i;
        EXPECT_EQ(actual[i].min, expected[i].min) << i;
        EXPECT_EQ(actual[i].max, expected[i].max) << i;
        EXPECT_EQ(actual[i].count, expected[i].count) << i;
    }
}

TEST_P(MinuteSummaryTest, WideBucketsAreTheRawMinutesRebucketed) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    // Two files of one pass, their records interleaved, so that minutes of
    // the second merge into rows of the first.
    std::vector<ArchiveRecord> odd, even;
    const auto pass = Pass(180);  // 21 minutes
    for (std::size_t i = 0; i < pass.size(); ++i) (i % 2 ? odd : even).push_back(pass[i]);
    Write(*archive, "/cap/even.kss", even);
    Write(*archive, "/cap/odd.kss", odd);

    const struct {
        std::int64_t from, to, buckets;  // from and to after kStart
    } cases[] = {
        {13, 1234, 7},    // cuts minutes at both ends, buckets of 174 s
        {60, 1199, 19},   // whole minutes, a minute per bucket
        {-100, 2000, 3},  // beyond the records on both sides
        {45, 170, 2},     // one whole minute between two partial ones
        {65, 170, 1},     // no whole minute: the records alone
        {0, 1259, 1},
    };
    for (const auto& c : cases) {
        const std::int64_t from = kStart + c.from;
        const std::int64_t to = kStart + c.to;
        // The raw values of the range (one bucket a second), gathered per UTC
        // minute, then reduced to the buckets asked for.
        const auto seconds = Series(*archive, {kBatteryVolt, from, to, to - from + 1});
        const std::int64_t minuteFrom = from - ((from % 60) + 60) % 60;
        const std::int64_t minuteTo = to - ((to % 60) + 60) % 60 + 59;
        const auto minutes =
            Rebucket(seconds, minuteFrom, minuteTo, (minuteTo - minuteFrom + 1) / 60);
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        ExpectSameBuckets(Series(*archive, {kBatteryVolt, from, to, c.buckets}),
                          Rebucket(minutes, from, to, c.buckets));
    }
}

TEST_P(MinuteSummaryTest, DuplicatesAndRolledBackRecordsLeaveTheSummaryAlone) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    const auto pass = Pass(20);
    Write(*archive, "/cap/a.kss", pass);
    const std::string before = SummaryRows(1);
    EXPECT_NE(before.find("|9|"), std::string::npos) << before;  // a whole minute: 9 records

    EXPECT_EQ(Write(*archive, "/station2/a.kss", pass).duplicates, 20);
    ASSERT_EQ(archive->Begin({SourceKind::File, "/cap/b.kss"}), std::nullopt);
    ASSERT_EQ(archive->Add(Record(Type1(100), FormatUtc(kStart + 5))), std::nullopt);
    ASSERT_EQ(archive->Add(Record(Type1(101), FormatUtc(kStart + 3600))), std::nullopt);
    archive->Rollback();
    Write(*archive, "/cap/c.kss", {});  // nothing of the rolled-back file comes after
    EXPECT_EQ(SummaryRows(1), before);
}

TEST_P(MinuteSummaryTest, ArchiveWithoutSummaryIsReadFromRecordsAndFilledOnWriting) {
    {
        auto archive = Open();
        ASSERT_TRUE(archive);
        Write(*archive, "/cap/a.kss", Pass(60));
        Write(*archive, "/cap/b.kss", {Type2(1, 100, kStart + 10), Type2(2, 0, kStart + 70)});
    }
    const std::string type1 = SummaryRows(1);
    const std::string type2 = SummaryRows(2);
    std::string drop;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type)
        drop += "DROP TABLE " + SummaryTableName(type) + ";";
    Query(drop);

    const SeriesQuery query{kBatteryVolt, kStart, kStart + 419, 7};  // whole minutes
    {
        auto opened = OpenArchive(m_location, OpenMode::Read);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Archive>>(opened));
        auto& reader = *std::get<std::unique_ptr<Archive>>(opened);
        const auto series = Series(reader, query);
        ASSERT_EQ(series.size(), 7u);
        EXPECT_EQ(series[0].firstUtc, kStart + 3);
        EXPECT_EQ(series[0].count, 9);
    }
    const Dialect dialect = GetParam() == "sqlite" ? Dialect::Sqlite : Dialect::Postgres;
    EXPECT_EQ(Query(SummaryTypesSql(dialect)), "");  // reading added none
    auto writer = Open();
    ASSERT_TRUE(writer);
    EXPECT_EQ(SummaryRows(1), type1);
    EXPECT_EQ(SummaryRows(2), type2);
    EXPECT_EQ(SummaryRows(3), "");
}

TEST_P(MinuteSummaryTest, ValuesThatAreNoneAreLeftOutOfMinAndMax) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    const ArchiveRecord valued = Type2(2, 100, kStart + 20);
    // Minute one: no value, then a value, then none again, one file each;
    // minute two: no value at all.
    Write(*archive, "/cap/1.kss", {Type2(1, 0, kStart + 10)});
    Write(*archive, "/cap/2.kss", {valued});
    Write(*archive, "/cap/3.kss", {Type2(3, 0, kStart + 30), Type2(4, 0, kStart + 70)});

    const auto pa = Series(*archive, {kPaTemp, kStart, kStart + 119, 2});
    ASSERT_EQ(pa.size(), 1u);
    EXPECT_EQ(pa[0].bucket, 0);
    EXPECT_EQ(pa[0].min, valued.values[kPaTemp]);
    EXPECT_EQ(pa[0].max, valued.values[kPaTemp]);
    const auto obc = Series(*archive, {kObcTemp1, kStart, kStart + 119, 2});
    ASSERT_EQ(obc.size(), 2u);
    EXPECT_EQ(obc[0].count, 3);
    EXPECT_EQ(obc[1].min, valued.values[kObcTemp1]);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM " + SummaryTableName(2) + " WHERE " +
                    Quoted(MinColumnName(kPaTemp)) + " IS NULL"),
              "1\n");
}

TEST_P(MinuteSummaryTest, WriterThatMayNotCreateTablesWritesWithoutSummaryUntilOneIsAdded) {
    if (GetParam() != "postgres") GTEST_SKIP() << "roles with fewer rights are PostgreSQL's";
    {
        auto owner = Open();
        ASSERT_TRUE(owner);
        Write(*owner, "/cap/a.kss", Pass(20));
    }
    Query("DROP TABLE " + SummaryTableName(1));
    // A role that may write records but not create tables (the test cluster
    // goes with its roles).
    const std::string role = m_database + "_writer";
    Query("CREATE ROLE " + role +
          " LOGIN; GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA "
          "public TO " +
          role +
          "; ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, "
          "INSERT, UPDATE ON TABLES TO " +
          role + ";");
    const std::size_t at = m_location.find('@');
    const std::string writerUrl = "postgresql://" + role + m_location.substr(at);
    auto opened = OpenArchive(writerUrl, OpenMode::Write);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Archive>>(opened))
        << std::get<ArchiveError>(opened).message;
    auto& writer = *std::get<std::unique_ptr<Archive>>(opened);
    const auto more = [&](std::uint8_t tag, std::int64_t after) {
        return Write(writer, "/cap/b.kss", {Record(Type1(tag), FormatUtc(kStart + after))}).added;
    };
    EXPECT_EQ(more(100, 600), 1);
    EXPECT_EQ(Query(SummaryTypesSql(Dialect::Postgres)), "2\n3\n4\n");
    const auto series = Series(writer, {kBatteryVolt, kStart, kStart + 719, 1});
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].count, 21);

    EXPECT_TRUE(Open());  // the owner adds and fills the summary
    EXPECT_EQ(more(101, 610), 1);
    EXPECT_EQ(Query("SELECT SUM(records) FROM " + SummaryTableName(1)), "22\n");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, MinuteSummaryTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backEnd) { return backEnd.param; });

}  // namespace
}  // namespace sorvane::archive

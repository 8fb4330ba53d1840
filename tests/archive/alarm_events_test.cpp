// Alarm events in the archive, against both back ends: added within a
// transaction of records or on their own, listed by time and channel,
// acknowledged, texts of any bytes kept; an archive made before the table
// lists none and gets the table when it is opened for writing.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "archive_fixture.h"

namespace sorvane::archive {
namespace {

AlarmEvent Event(const std::string& time, const std::string& channel, const std::string& state,
                 std::optional<double> value, std::optional<int> frameType = 1) {
    return {time, ParseUtc(time), channel, state, value, frameType};
}

class AlarmEventsTest : public ArchiveTest {
  protected:
    static std::vector<ArchivedAlarmEvent> List(Archive& archive, const AlarmEventQuery& query) {
        auto events = archive.AlarmEvents(query);
        if (const auto* error = std::get_if<ArchiveError>(&events)) {
            ADD_FAILURE() << error->message;
            return {};
        }
        return std::get<std::vector<ArchivedAlarmEvent>>(events);
    }

    /// Drops the alarm table, as in an archive made before it.
    void DropAlarmTable() {
        if (GetParam() == "sqlite") {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(m_location.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "DROP TABLE alarm_events", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            return;
        }
        ASSERT_EQ(PgExec(m_location, "DROP TABLE alarm_events"), "");
    }
};

TEST_P(AlarmEventsTest, EventsComeBackInTimeOrderAndByChannel) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    const std::vector<AlarmEvent> events = {
        Event("2026-12-12 10:00:05", "Battery Volt", "red low", 5.91),
        Event("2026-12-12 10:00:01", "OBC Temp #1", "yellow high", -20.125, 2),
        Event("no time", "Battery Volt", "stale", std::nullopt, std::nullopt),
        Event("2026-12-12 10:07:00", "Battery Volt", "fresh", std::nullopt),
        Event("2026-12-12 10:00:05", "Solar +X Pwr", "green", 0.1 + 0.2, 1),
    };
    // On their own (a transaction of their own) and within one of records.
    ASSERT_EQ(archive->AddAlarmEvents({events[0], events[1]}), std::nullopt);
    ASSERT_EQ(archive->Begin({SourceKind::Live, "tcp:localhost:8001"}), std::nullopt);
    ASSERT_EQ(archive->Add(Record(Type1(1), "2026-12-12 10:00:05")), std::nullopt);
    ASSERT_EQ(archive->AddAlarmEvents({events[2], events[3], events[4]}), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<WriteCounts>(archive->Commit()));

    auto reader = OpenArchive(m_location, OpenMode::Read);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Archive>>(reader));
    Archive& read = *std::get<std::unique_ptr<Archive>>(reader);
    const auto all = List(read, {});
    ASSERT_EQ(all.size(), 5u);
    // Without a time first, then by time, equal times in the order added.
    const std::size_t order[] = {2, 1, 0, 4, 3};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const AlarmEvent& expected = events[order[i]];
        const AlarmEvent& got = all[i].event;
        EXPECT_EQ(got.timeText, expected.timeText) << i;
        EXPECT_EQ(got.timeUtc, expected.timeUtc) << i;
        EXPECT_EQ(got.channel, expected.channel) << i;
        EXPECT_EQ(got.state, expected.state) << i;
        EXPECT_EQ(got.value, expected.value) << i;  // the very same double
        EXPECT_EQ(got.frameType, expected.frameType) << i;
        EXPECT_FALSE(all[i].acknowledgement.has_value());
    }
    const auto range =
        List(read, {ParseUtc("2026-12-12 10:00:02"), ParseUtc("2026-12-12 10:00:05"), ""});
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[0].event.channel, "Battery Volt");
    EXPECT_EQ(range[1].event.channel, "Solar +X Pwr");
    const auto battery = List(read, {std::nullopt, std::nullopt, "battery v"});
    EXPECT_EQ(battery.size(), 3u);
    EXPECT_EQ(List(read, {std::nullopt, std::nullopt, "+x"}).size(), 1u);
    EXPECT_TRUE(List(read, {std::nullopt, std::nullopt, "volts"}).empty());
}

// An event follows the record that raised it: read again, a capture whose
// records the archive has adds none of their events a second time, while
// the events of a new record go in. This holds whether the record is still
// waiting to be written or was just written out (a full batch of records).
// An event of no record handed over (stale) always goes in.
TEST_P(AlarmEventsTest, EventsOfRecordsReadAgainAreNotArchivedTwice) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    const auto raised = [](const ArchiveRecord& record, const std::string& state) {
        AlarmEvent event = Event(record.rxTime, "Battery Volt", state, 5.91);
        event.frame = record.frame;
        return event;
    };
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < 256; ++i)  // the last one fills a batch of records
        records.push_back(Record(Type1(static_cast<std::uint8_t>(i)), "2026-12-12 10:00:05"));
    const AlarmEvent stale =
        Event("2026-12-12 10:09:00", "type 1", "stale", std::nullopt, std::nullopt);
    for (int reading = 0; reading < 2; ++reading) {
        ASSERT_EQ(archive->Begin({SourceKind::File, "/captures/a.kss"}), std::nullopt);
        for (const ArchiveRecord& record : records) {
            ASSERT_EQ(archive->Add(record), std::nullopt);
            if (record.frame == records.front().frame || record.frame == records.back().frame) {
                ASSERT_EQ(archive->AddAlarmEvents({raised(record, "red low")}), std::nullopt);
            }
        }
        if (reading == 1) {
            const ArchiveRecord fresh = Record(Type1(1, 300), "2026-12-12 10:00:06");
            ASSERT_EQ(archive->Add(fresh), std::nullopt);
            ASSERT_EQ(archive->AddAlarmEvents({raised(fresh, "green")}), std::nullopt);
        }
        ASSERT_EQ(archive->AddAlarmEvents({stale}), std::nullopt);
        ASSERT_TRUE(std::holds_alternative<WriteCounts>(archive->Commit()));
    }
    const auto all = List(*archive, {});
    std::vector<std::string> states;
    for (const ArchivedAlarmEvent& archived : all) states.push_back(archived.event.state);
    EXPECT_EQ(states, (std::vector<std::string>{"red low", "red low", "green", "stale", "stale"}));
}

TEST_P(AlarmEventsTest, AcknowledgementsAreKeptWithTheirEvents) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->AddAlarmEvents({Event("2026-12-12 10:00:00", "Battery Volt", "red low", 5.9),
                                       Event("2026-12-12 10:01:00", "Battery Volt", "green", 7.2)}),
              std::nullopt);
    const auto listed = List(*archive, {});
    ASSERT_EQ(listed.size(), 2u);
    const std::int64_t at = *ParseUtc("2026-12-12 10:05:00");
    ASSERT_EQ(archive->AcknowledgeAlarmEvents(
                  {{listed[0].id, "op\xE9rateur", at, "seen; \xFF battery on charge"}}),
              std::nullopt);
    // An unknown event is named; the others are acknowledged all the same.
    auto error = archive->AcknowledgeAlarmEvents(
        {{listed[1].id, "ops", at + 1, ""}, {listed[1].id + 1000, "ops", at, ""}});
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->message.find("no alarm event " + std::to_string(listed[1].id + 1000)),
              std::string::npos)
        << error->message;

    const auto after = List(*archive, {});
    ASSERT_EQ(after.size(), 2u);
    ASSERT_TRUE(after[0].acknowledgement.has_value());
    EXPECT_EQ(after[0].acknowledgement->eventId, listed[0].id);
    EXPECT_EQ(after[0].acknowledgement->who, "op\xE9rateur");
    EXPECT_EQ(after[0].acknowledgement->atUtc, at);
    EXPECT_EQ(after[0].acknowledgement->note, "seen; \xFF battery on charge");
    ASSERT_TRUE(after[1].acknowledgement.has_value());
    EXPECT_EQ(after[1].acknowledgement->who, "ops");
    EXPECT_EQ(after[1].acknowledgement->note, "");
}

TEST_P(AlarmEventsTest, TextsOfAnyBytesComeBack) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    const AlarmEvent event{bytes + "\xFF", std::nullopt, "Temp \xE9t\xE9", "red \xFF", 1.5, 2};
    ASSERT_EQ(archive->AddAlarmEvents({event}), std::nullopt);
    const auto listed = List(*archive, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].event.timeText, event.timeText);
    EXPECT_EQ(listed[0].event.channel, event.channel);
    EXPECT_EQ(listed[0].event.state, event.state);
    EXPECT_EQ(List(*archive, {std::nullopt, std::nullopt, "\xE9t\xE9"}).size(), 1u);
}

TEST_P(AlarmEventsTest, ArchiveWithoutTheTableListsNoneAndGetsItForWriting) {
    {
        auto archive = Open();
        ASSERT_TRUE(archive);
        Write(*archive, "/cap/a.kss", {Record(Type1(1), "2026-12-12 10:00:00")});
    }
    DropAlarmTable();
    {
        auto reader = OpenArchive(m_location, OpenMode::Read);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Archive>>(reader));
        EXPECT_TRUE(List(*std::get<std::unique_ptr<Archive>>(reader), {}).empty());
    }
    auto archive = Open();  // adds the table
    ASSERT_TRUE(archive);
    ASSERT_EQ(
        archive->AddAlarmEvents({Event("2026-12-12 10:00:00", "Battery Volt", "red low", 5.9)}),
        std::nullopt);
    EXPECT_EQ(List(*archive, {}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, AlarmEventsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backEnd) { return backEnd.param; });

}  // namespace
}  // namespace sorvane::archive

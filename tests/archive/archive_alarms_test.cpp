// Alarm events on their way into the archive, on both back ends: through the
// archive's writer thread behind the records that raised them and in the
// transaction of their capture file; acknowledgements behind the events they
// acknowledge; a live link's events waiting with its records while the
// archive is away.
#include <gtest/gtest.h>

#include "alarms/alarm_archiving.h"
#include "archive/archive_sink.h"
#include "archive/live_archiver.h"
#include "archive_fixture.h"
#include "engine/pipeline.h"
#include "engine/sink_thread.h"

namespace sorvane::archive {
namespace {

using namespace std::chrono_literals;

/// Battery Volt counts per volt, near enough to choose values on either side of a limit.
constexpr double kCountsPerVolt = 100.3;

ingest::HkReception Reception(std::uint8_t tag, double volts, const std::string& rxTime) {
    return ReceptionOf(
        Record(Type1(tag, static_cast<std::uint16_t>(volts * kCountsPerVolt)), rxTime));
}

std::vector<ArchivedAlarmEvent> Events(Archive& archive) {
    auto events = archive.AlarmEvents({});
    if (const auto* error = std::get_if<ArchiveError>(&events)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<std::vector<ArchivedAlarmEvent>>(events);
}

/// "time channel state" of each event.
std::vector<std::string> Lines(const std::vector<ArchivedAlarmEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& archived : events) {
        lines.push_back(archived.event.timeText + ' ' + archived.event.channel + ' ' +
                        archived.event.state);
    }
    return lines;
}

/// The problems the archive told.
std::vector<std::string> Problems(engine::NoticeBoard& board) {
    std::vector<std::string> texts;
    for (const auto& notice : board.TakeAll()) {
        if (notice.kind == engine::Notice::Kind::Problem) texts.push_back(notice.text);
    }
    return texts;
}

class ArchiveAlarmsTest : public ArchiveTest {
  protected:
    /// The archive's sink on its thread, and the alarms (Battery Volt watched)
    /// after it in the pipeline, their events handed to it.
    void StartBatch() {
        auto opened = ArchiveFeed::Open(m_location);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ArchiveFeed>>(opened));
        m_sink = std::make_shared<ArchiveSink>(
            [location = m_location] { return ArchiveFeed::Open(location); }, m_board,
            std::move(std::get<std::unique_ptr<ArchiveFeed>>(opened)));
        m_thread = std::make_unique<engine::SinkThread>(m_sink, engine::SinkThread::WhenFull::Wait);
        m_alarms = std::make_unique<alarms::AlarmSink>(
            view::ParseChannelLimits("Battery Volt = 6.0, 6.6, 8.2, 8.4\n"));
        m_archiving = std::make_unique<alarms::AlarmArchiving>(*m_thread, m_sink);
        m_alarms->AddListener(*m_archiving);
        m_pipeline.Add(*m_thread);
        m_pipeline.Add(*m_alarms);
    }

    std::shared_ptr<engine::NoticeBoard> m_board = std::make_shared<engine::NoticeBoard>();
    std::shared_ptr<ArchiveSink> m_sink;
    std::unique_ptr<engine::SinkThread> m_thread;
    std::unique_ptr<alarms::AlarmSink> m_alarms;
    std::unique_ptr<alarms::AlarmArchiving> m_archiving;
    engine::Pipeline m_pipeline;
};

TEST_P(ArchiveAlarmsTest, EventsGoInWithTheRecordsOfTheirFile) {
    ASSERT_NO_FATAL_FAILURE(StartBatch());
    m_pipeline.BeginRun();
    m_pipeline.BeginSource({engine::Source::Kind::File, "/cap/1.kss"});
    m_pipeline.OnRecord(Reception(1, 7.4, "2026-12-12 10:00:00"));
    m_pipeline.OnRecord(Reception(2, 5.5, "2026-12-12 10:00:01"));  // red low
    m_pipeline.OnRecord(Reception(3, 8.3, "2026-12-12 10:00:02"));  // amber high
    ASSERT_TRUE(m_thread->Drain(10s));
    // Neither the records nor their events are committed before the file ends.
    EXPECT_EQ(Stats(*Open()).types[0].records, 0);
    EXPECT_TRUE(Events(*Open()).empty());
    m_pipeline.EndSource(true);
    m_pipeline.BeginSource({engine::Source::Kind::File, "/cap/2.kss"});
    m_pipeline.OnRecord(Reception(4, 7.0, "2026-12-12 09:00:00"));  // green, an earlier time
    m_pipeline.EndSource(true);
    m_pipeline.EndRun();
    ASSERT_TRUE(m_thread->Finish(10s).finished);

    auto archive = Open();
    EXPECT_EQ(Stats(*archive).types[0].records, 4);
    const auto events = Events(*archive);
    EXPECT_EQ(Lines(events),
              (std::vector<std::string>{"2026-12-12 09:00:00 Battery Volt green",
                                        "2026-12-12 10:00:01 Battery Volt red low",
                                        "2026-12-12 10:00:02 Battery Volt amber high"}));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].event.timeUtc, ParseUtc("2026-12-12 10:00:01"));
    EXPECT_EQ(events[1].event.frameType, 1);
    ASSERT_TRUE(events[1].event.value.has_value());
    EXPECT_NEAR(*events[1].event.value, 5.5, 0.02);
    EXPECT_EQ(Problems(*m_board), std::vector<std::string>{});
}

TEST_P(ArchiveAlarmsTest, AcknowledgementsFollowTheEventsTheyAcknowledge) {
    ASSERT_NO_FATAL_FAILURE(StartBatch());
    m_pipeline.BeginRun();
    m_pipeline.BeginSource({engine::Source::Kind::File, "/cap/1.kss"});
    m_pipeline.OnRecord(Reception(1, 5.5, "2026-12-12 10:00:00"));  // red low
    m_pipeline.OnRecord(Reception(2, 7.0, "2026-12-12 10:00:01"));  // green
    m_pipeline.OnRecord(Reception(3, 8.3, "2026-12-12 10:00:02"));  // amber high
    // Queued behind the events, still in the file's transaction.
    m_archiving->Acknowledge(
        {"Battery Volt", "2026-12-12 10:00:01", "ops", 1'765'533'700'500, "checked the panel"});
    m_pipeline.EndSource(true);
    m_pipeline.EndRun();
    ASSERT_TRUE(m_thread->Finish(10s).finished);

    const auto events = Events(*Open());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].acknowledgement.has_value()) << "before the acknowledged alarm";
    for (std::size_t i = 1; i < 3; ++i) {
        ASSERT_TRUE(events[i].acknowledgement.has_value()) << i;
        EXPECT_EQ(events[i].acknowledgement->who, "ops");
        EXPECT_EQ(events[i].acknowledgement->atUtc, 1'765'533'700);
        EXPECT_EQ(events[i].acknowledgement->note, "checked the panel");
    }
    EXPECT_EQ(Problems(*m_board), std::vector<std::string>{});
}

TEST_P(ArchiveAlarmsTest, ALiveLinksEventsWaitWithItsRecordsAndTheEndTellsTheirLoss) {
    // The archive is not there at the start (a database that does not
    // exist, a folder that is not mounted): records and events wait.
    const std::string absent = GetParam() == "sqlite"
                                   ? (m_scratch.path() / "unmounted" / "archive.db").string()
                                   : WithDatabase(m_serverUrl, m_database + "_absent");
    LiveArchiver archiver([absent] { return ArchiveFeed::Open(absent); });
    const AlarmEvent stale{
        "2026-12-12 10:00:05", ParseUtc("2026-12-12 10:00:05"), "type 1", "stale", std::nullopt,
        std::nullopt};
    archiver.Add("link", Record(Type1(1), "2026-12-12 10:00:00"), 0);
    archiver.AddAlarmEvents("link", {stale}, 100);
    EXPECT_TRUE(archiver.Away());
    EXPECT_EQ(archiver.WaitingEvents(), 1u);
    const LiveNews lost = archiver.Finish();
    ASSERT_TRUE(lost.text.has_value());
    EXPECT_EQ(lost.text->rfind("1 record received are not archived: ", 0), 0u) << *lost.text;
    EXPECT_NE(lost.text->find("; 1 alarm event is not archived"), std::string::npos) << *lost.text;

    // An archive that answers takes the waiting events in the records' transaction.
    LiveArchiver live([location = m_location] { return ArchiveFeed::Open(location); });
    live.Add("link", Record(Type1(2), "2026-12-12 10:00:00"), 0);
    live.AddAlarmEvents("link", {stale}, 100);
    EXPECT_EQ(live.WaitingEvents(), 1u) << "not committed before the second is over";
    EXPECT_TRUE(live.Flush(200).committed);
    EXPECT_EQ(live.WaitingEvents(), 0u);
    EXPECT_FALSE(live.Finish().text.has_value());
    EXPECT_EQ(Lines(Events(*Open())), std::vector<std::string>{"2026-12-12 10:00:05 type 1 stale"});
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ArchiveAlarmsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backEnd) { return backEnd.param; });

}  // namespace
}  // namespace sorvane::archive

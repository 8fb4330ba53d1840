// The archive as a sink of the pipeline, on its own thread: a batch's files
// each in a transaction of their own, a file that fails is named and the
// files after it still go in; a live link's records go in as a live source.
#include "archive/archive_sink.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive_fixture.h"
#include "engine/pipeline.h"
#include "engine/sink_thread.h"

namespace sorvane::archive {
namespace {

using namespace std::chrono_literals;

ingest::HkReception Reception(std::uint8_t tag, const std::string& rxTime) {
    return ReceptionOf(Record(Type1(tag), rxTime));
}

std::vector<std::string> Texts(const std::vector<engine::Notice>& notices,
                               engine::Notice::Kind kind) {
    std::vector<std::string> texts;
    for (const auto& notice : notices) {
        if (notice.kind == kind) texts.push_back(notice.text);
    }
    return texts;
}

using ArchiveSinkTest = ArchiveTest;

TEST_P(ArchiveSinkTest, AFileThatFailsIsNamedAndTheFilesAfterItGoIn) {
    auto opened = ArchiveFeed::Open(m_location);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ArchiveFeed>>(opened));
    auto feed = std::move(std::get<std::unique_ptr<ArchiveFeed>>(opened));
    feed->SetWriterWait(200);  // a file gives up soon while another writer holds the archive
    auto board = std::make_shared<engine::NoticeBoard>();
    auto sink = std::make_shared<ArchiveSink>(
        [location = m_location] { return ArchiveFeed::Open(location); }, board, std::move(feed));
    engine::SinkThread thread(sink, engine::SinkThread::WhenFull::Wait);
    engine::Pipeline pipeline;
    pipeline.Add(thread);

    pipeline.BeginRun();
    std::unique_ptr<Archive> other;
    for (int file = 1; file <= 3; ++file) {
        if (file == 2) {
            ASSERT_TRUE(thread.Drain(10s));
            other = Open();
            ASSERT_EQ(other->Begin({SourceKind::File, "/elsewhere/long.kss"}), std::nullopt);
        }
        pipeline.BeginSource({engine::Source::Kind::File, "/cap/" + std::to_string(file) + ".kss"});
        for (int i = 0; i < 4; ++i) {
            pipeline.OnRecord(Reception(static_cast<std::uint8_t>(file * 10 + i),
                                        "2026-12-12 10:0" + std::to_string(file) + ":00"));
        }
        pipeline.EndSource(true);
        if (file == 2) {
            ASSERT_TRUE(thread.Drain(10s));
            other->Rollback();
            other.reset();
        }
    }
    pipeline.EndRun();
    ASSERT_TRUE(thread.Finish(10s).finished);

    const auto notices = board->TakeAll();
    const auto problems = Texts(notices, engine::Notice::Kind::Problem);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("not archived: /cap/2.kss: ", 0), 0u) << problems[0];
    EXPECT_EQ(Texts(notices, engine::Notice::Kind::Info),
              std::vector<std::string>{"archive " + Open()->Name() +
                                       ": 8 records added, 0 already archived"});
    auto archive = Open();
    const ArchiveStats stats = Stats(*archive);
    EXPECT_EQ(stats.types[0].records, 8);
    std::vector<std::string> sources;
    for (const auto& source : stats.sources) sources.push_back(source.name);
    EXPECT_EQ(sources, (std::vector<std::string>{"/cap/1.kss", "/cap/3.kss"}));
}

TEST_P(ArchiveSinkTest, ALiveLinkIsOpenedToldAndArchivedAsALiveSource) {
    auto board = std::make_shared<engine::NoticeBoard>();
    auto sink = std::make_shared<ArchiveSink>(
        [location = m_location] { return ArchiveFeed::Open(location); }, board);
    engine::SinkThread thread(sink, engine::SinkThread::WhenFull::Drop);
    engine::Pipeline pipeline;
    pipeline.Add(thread);
    pipeline.BeginRun();
    pipeline.BeginSource({engine::Source::Kind::Live, "127.0.0.1:8001"});
    for (int i = 0; i < 5; ++i) {
        pipeline.OnRecord(
            Reception(static_cast<std::uint8_t>(i), "2026-12-12 10:00:0" + std::to_string(i)));
    }
    pipeline.EndSource(true);
    pipeline.EndRun();
    ASSERT_TRUE(thread.Finish(10s).finished);

    const auto notices = board->TakeAll();
    EXPECT_EQ(Texts(notices, engine::Notice::Kind::Opened),
              std::vector<std::string>{Open()->Name()});
    EXPECT_TRUE(Texts(notices, engine::Notice::Kind::Problem).empty());
    EXPECT_FALSE(Texts(notices, engine::Notice::Kind::Committed).empty());
    const ArchiveStats stats = Stats(*Open());
    EXPECT_EQ(stats.types[0].records, 5);
    ASSERT_EQ(stats.sources.size(), 1u);
    EXPECT_EQ(stats.sources[0].kind, "live");
    EXPECT_EQ(sink->LiveWaiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ArchiveSinkTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backEnd) { return backEnd.param; });

}  // namespace
}  // namespace sorvane::archive

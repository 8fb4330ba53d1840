// The archive as a sink of the pipeline: the records of each capture file go
// in as one transaction, a live link's once a second, riding out an archive
// that is away (LiveArchiver). It runs on a thread of its own (SinkThread),
// so connecting, committing and reconnecting never hold up reception; what
// the user must hear of it is pinned on a notice board.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_feed.h"
#include "archive/live_archiver.h"
#include "engine/notice_board.h"
#include "engine/sink.h"

namespace sorvane::archive {

/// What a front end tells of records that never reached the archive, or that
/// a stuck archive still held when it was given up: "N records received are
/// not archived: the archive WHY; the recording has them, import it to add
/// them" for a live link, "N records are not archived: the archive WHY" for
/// captures, whose files have them.
std::string UnarchivedText(std::uint64_t count, std::string_view why, bool live);

class ArchiveSink final : public engine::Sink {
  public:
    /// Opens the archive for writing; called when a source needs it and it
    /// is not open (again after a failure).
    using Opener = std::function<Result<std::unique_ptr<ArchiveFeed>>()>;

    /// `feed`, when given, is the archive opened already.
    ArchiveSink(Opener open, std::shared_ptr<engine::NoticeBoard> board,
                std::unique_ptr<ArchiveFeed> feed = nullptr);
    ~ArchiveSink() override;

    void BeginRun() override;
    void BeginSource(const engine::Source& source) override;
    void OnRecord(const ingest::HkReception& reception) override;
    void Tick(std::chrono::system_clock::time_point now) override;
    void EndSource(bool complete) override;
    void EndRun() override;

    /// Adds alarm events that the records handed over so far raised (on the
    /// sink's thread: see SinkThread::Post). They go into the transaction of
    /// the capture file being read, so they are committed with its records,
    /// or into a live link's, waiting with its records while the archive is
    /// away. Events that cannot be archived are counted and told at the end
    /// of the source.
    void AddAlarmEvents(const std::vector<AlarmEvent>& events);
    /// Notes an acknowledgement on the archived events of `channel` from the
    /// time text `since` on that have none yet (on the sink's thread). A
    /// failure is told; so is the change (Notice::Kind::Committed).
    void Acknowledge(const std::string& channel, const std::string& since,
                     const AlarmAcknowledgement& acknowledgement);

    /// Live records handed over and not yet committed (any thread).
    std::int64_t LiveWaiting() const { return m_liveWaiting.load(); }

  private:
    /// Opens the archive for the files of this run, once; false when it is not there.
    bool EnsureFeed();
    void Tell(const LiveNews& news);
    void Pin(engine::Notice::Kind kind, std::string text);
    /// Tells the alarm events that could not be archived, once.
    void TellLostEvents();
    std::int64_t NowMs() const;

    Opener m_open;
    std::shared_ptr<engine::NoticeBoard> m_board;
    std::unique_ptr<ArchiveFeed> m_feed;   ///< for capture files
    std::unique_ptr<LiveArchiver> m_live;  ///< while a live link runs
    std::string m_liveLink;
    bool m_triedOpen = false;  ///< opening failed in this run: not tried for every file
    bool m_inFile = false;
    std::size_t m_failuresTold = 0;  ///< file failures of the feed told already
    WriteCounts m_runStart;          ///< the feed's counts when the run began
    std::atomic<std::int64_t> m_liveWaiting{0};
    std::int64_t m_lostEvents = 0;  ///< alarm events not archived and not told yet
    std::string m_lostReason;       ///< why the last of them was not
};

}  // namespace sorvane::archive

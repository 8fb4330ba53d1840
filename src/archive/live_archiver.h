// Archiving of live links that rides out an archive gone away for a while (a
// database server stopped or restarted, a network cut). Records that could
// not be committed wait in memory, the archive is tried again every ten
// seconds, and once it answers the waiting records go in first. Replaying a
// transaction whose commit may have reached the server is harmless: a
// reception that is archived already is not stored twice. The recording of
// the link keeps every frame whatever happens here.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_feed.h"

namespace sorvane::archive {

/// While the archive cannot be reached it is tried again this often (milliseconds).
inline constexpr std::int64_t kLiveRetryMs = 10000;
/// Records kept waiting at most; older ones are given up (the recording has them).
inline constexpr std::size_t kMaxWaitingRecords = 250000;
/// How long a live commit waits for another writer (milliseconds), such as
/// an import of a long capture: the records wait instead, and the program
/// that shows them is not held up.
inline constexpr int kLiveWriterWaitMs = 500;

/// What one call did, for the status line or standard error.
struct LiveNews {
    bool committed = false;           ///< records were committed: a trend can grow
    std::optional<std::string> text;  ///< something to tell the user
    std::int64_t unarchived = 0;      ///< Finish: records received and not archived
};

class LiveArchiver {
  public:
    /// Opens the archive for writing (called again after each failure).
    using Opener = std::function<Result<std::unique_ptr<ArchiveFeed>>()>;

    /// `feed`, when given, is an archive opened already (it is used first).
    explicit LiveArchiver(Opener open, std::unique_ptr<ArchiveFeed> feed = nullptr);
    LiveArchiver(const LiveArchiver&) = delete;
    LiveArchiver& operator=(const LiveArchiver&) = delete;

    /// Opens the archive at the start of a link, so that an archive that
    /// is away is told before the first record; records then wait for it.
    LiveNews Start(std::int64_t nowMs);
    /// Adds a record from `link`, `nowMs` being a steady clock in
    /// milliseconds: committed once its transaction is a second old, or kept
    /// waiting while the archive cannot be reached.
    LiveNews Add(std::string_view link, const ArchiveRecord& record, std::int64_t nowMs);
    /// Adds the alarm events of `link` to its transaction, as Add adds a
    /// record: they wait with the records while the archive is away.
    LiveNews AddAlarmEvents(std::string_view link, const std::vector<AlarmEvent>& events,
                            std::int64_t nowMs);
    /// Commits what is not committed yet; while the archive is away, tries
    /// it again once kLiveRetryMs have passed since the last try.
    LiveNews Flush(std::int64_t nowMs);
    /// The link ended: one last try whatever the time, and what is left
    /// unarchived is told.
    LiveNews Finish();

    /// The archive could not be reached at the last try; records wait.
    bool Away() const { return m_away; }
    /// The archive's name while it is open; empty otherwise.
    std::string Name() const { return m_feed ? m_feed->Name() : std::string(); }
    /// Records not yet committed.
    std::size_t Waiting() const { return m_pending.size(); }
    /// Alarm events not yet committed.
    std::size_t WaitingEvents() const { return m_pendingEvents.size(); }
    /// The open archive, for work beside the records (acknowledgements); none while away.
    ArchiveFeed* Feed() const { return m_feed.get(); }
    /// The open archive, for other writing after the link (waiting for
    /// other writers as long as the archive's own time-out says again);
    /// none while away.
    std::unique_ptr<ArchiveFeed> TakeFeed();

  private:
    /// A record kept as its frame (a tenth of the record's size): one that
    /// waits out an absent archive is decoded again when it goes in.
    struct PendingFrame {
        std::string link;
        std::array<std::uint8_t, kFrameLength> frame;  ///< frame positions 1 to 51
        std::string rxTimestamp;
    };

    /// Opens the archive and hands it the waiting records; true when they
    /// are committed.
    bool Reconnect(LiveNews& news);
    /// What a write to the open feed came to: its failure taken, or its
    /// records archived when `committed`.
    LiveNews Outcome(bool committed, std::int64_t nowMs);
    /// Takes the failure of the feed (or of opening it): the feed is dropped
    /// and the records wait.
    void Failed(std::string error, std::int64_t nowMs, LiveNews& news);
    /// The records of the feed's last commit are archived.
    void Committed(LiveNews& news);
    std::string WaitingText() const;

    /// An alarm event kept with the link it came from.
    struct PendingEvent {
        std::string link;
        AlarmEvent event;
    };

    Opener m_open;
    std::unique_ptr<ArchiveFeed> m_feed;
    std::deque<PendingFrame> m_pending;        ///< handed over since the last commit, or waiting
    RecordDecoder m_decoder;                   ///< for the records that waited
    std::deque<PendingEvent> m_pendingEvents;  ///< alarm events, as m_pending
    std::int64_t m_givenUp = 0;                ///< waiting records dropped for room
    std::int64_t m_eventsGivenUp = 0;          ///< waiting alarm events dropped for room
    std::string m_lastError;                   ///< why the archive was away at the last try
    std::int64_t m_lastTryMs = 0;
    bool m_away = false;
};

}  // namespace sorvane::archive

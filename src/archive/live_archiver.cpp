// Live archiving that waits out an unreachable archive.
#include "archive/live_archiver.h"

#include <algorithm>
#include <utility>

namespace sorvane::archive {
namespace {

/// "1 record", "2 records".
std::string Records(std::int64_t count) {
    // For example, 1 gives "1 record", and 0 or 2 give "0 records" or "2 records".
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

LiveArchiver::LiveArchiver(Opener open, std::unique_ptr<ArchiveFeed> feed)
    : m_open(std::move(open)), m_feed(std::move(feed)) {
    // A live commit waits only kLiveWriterWaitMs for another writer; Reconnect sets the same on a
    // reopened feed.
    if (m_feed) m_feed->SetWriterWait(kLiveWriterWaitMs);
}

LiveNews LiveArchiver::Start(std::int64_t nowMs) {
    LiveNews news;
    // No new try when a feed is open or the archive is already away; Flush owns retries then.
    if (m_feed || m_away) return news;
    // The try time is kept so that Flush waits a full kLiveRetryMs before the next one.
    m_lastTryMs = nowMs;
    Reconnect(news);
    return news;
}

LiveNews LiveArchiver::Add(std::string_view link, const ArchiveRecord& record, std::int64_t nowMs) {
    // Every record is kept as a frame until a commit clears it, so the records of a failed
    // transaction can be replayed.
    m_pending.push_back(PendingFrame{std::string(link), record.frame, record.rxTime});
    // Past 250000 waiting, the oldest is dropped and counted, keeping the memory in use bounded.
    if (m_pending.size() > kMaxWaitingRecords) {
        m_pending.pop_front();
        ++m_givenUp;
    }
    // Not opened yet: open now. Away: retry only if due. Open: write.
    if (!m_feed && !m_away) return Start(nowMs);  // not opened yet
    if (!m_feed) return Flush(nowMs);             // away: records wait until the next try
    return Outcome(m_feed->AddLive(link, record, nowMs), nowMs);
}

LiveNews LiveArchiver::AddAlarmEvents(std::string_view link, const std::vector<AlarmEvent>& events,
                                      std::int64_t nowMs) {
    if (events.empty()) return {};
    for (const AlarmEvent& event : events) {
        m_pendingEvents.push_back(PendingEvent{std::string(link), event});
        if (m_pendingEvents.size() > kMaxWaitingRecords) {
            m_pendingEvents.pop_front();
            ++m_eventsGivenUp;
        }
    }
    if (!m_feed && !m_away) return Start(nowMs);
    if (!m_feed) return Flush(nowMs);
    return Outcome(m_feed->AddLiveAlarmEvents(link, events, nowMs), nowMs);
}

LiveNews LiveArchiver::Flush(std::int64_t nowMs) {
    LiveNews news;
    if (m_away) {
        // For example, with the last try at 5000, a call at 12000 waits (7000 < 10000), and a call
        // at 15000 tries again.
        if (nowMs - m_lastTryMs < kLiveRetryMs) return news;
        m_lastTryMs = nowMs;
        // A retry that fails again repeats the waiting text, since Failed gives text only on the
        // first failure.
        if (!Reconnect(news) && m_away) news.text = WaitingText();
        return news;
    }
    if (!m_feed) return news;
    return Outcome(m_feed->FlushLive(), nowMs);
}

LiveNews LiveArchiver::Outcome(bool committed, std::int64_t nowMs) {
    LiveNews news;
    // The error is checked first, so a failure drops the feed even when a commit was reported.
    if (const auto& error = m_feed->Error()) {
        Failed(*error, nowMs, news);
    } else if (committed) {
        Committed(news);
    }
    return news;
}

LiveNews LiveArchiver::Finish() {
    LiveNews news;
    if (m_away) {
        // An away archive gets one last try whatever the time.
        Reconnect(news);
    } else if (m_feed) {
        // m_lastTryMs is passed as the time, which matters only if this flush fails.
        news = Flush(m_lastTryMs);
    }
    if (m_pending.empty() && m_givenUp == 0 && m_pendingEvents.empty() && m_eventsGivenUp == 0)
        return news;
    news.unarchived = static_cast<std::int64_t>(m_pending.size()) + m_givenUp;
    const std::int64_t events = static_cast<std::int64_t>(m_pendingEvents.size()) + m_eventsGivenUp;
    // Records lead the text with the error. Events alone carry the error themselves. For example,
    // 3 records and 1 event give "3 records received are not archived: E; the recording has them,
    // import it to add them; 1 alarm event is not archived".
    if (news.unarchived > 0) {
        news.text = Records(news.unarchived) + " received are not archived: " + m_lastError +
                    "; the recording has them, import it to add them";
    }
    if (events > 0) {
        const std::string eventText = std::to_string(events) +
                                      (events == 1 ? " alarm event is" : " alarm events are") +
                                      " not archived";
        news.text = news.text ? *news.text + "; " + eventText : eventText + ": " + m_lastError;
    }
    // The event count stands in when no records were lost, so the sink pins the text as a Problem.
    if (news.unarchived == 0) news.unarchived = events;
    m_pending.clear();
    m_pendingEvents.clear();
    m_givenUp = 0;
    m_eventsGivenUp = 0;
    // The state is reset for a next link; a feed that is open stays.
    m_away = false;
    return news;
}

std::unique_ptr<ArchiveFeed> LiveArchiver::TakeFeed() {
    // The writer wait is handed back to the feed's own time-out; the pointer returned is null
    // while away.
    if (m_feed) m_feed->SetWriterWait(std::nullopt);
    return std::move(m_feed);
}

bool LiveArchiver::Reconnect(LiveNews& news) {
    auto opened = m_open();
    if (const auto* error = std::get_if<ArchiveError>(&opened)) {
        Failed(error->message, m_lastTryMs, news);
        return false;
    }
    m_feed = std::move(std::get<std::unique_ptr<ArchiveFeed>>(opened));
    m_feed->SetWriterWait(kLiveWriterWaitMs);
    const bool wasAway = std::exchange(m_away, false);
    const std::size_t waiting = m_pending.size();
    // The waiting records go in as one transaction per link.
    for (const PendingFrame& pending : m_pending) {
        // The frame goes to positions 1 to 51 of a zeroed buffer. A frame that fails to decode is
        // skipped without being counted.
        std::array<std::uint8_t, decode::kFrameBufferSize> buffer{};
        std::copy(pending.frame.begin(), pending.frame.end(), buffer.begin() + 1);
        if (const auto record = m_decoder.Decode(buffer, pending.rxTimestamp)) {
            m_feed->AddLive(pending.link, *record, m_lastTryMs);
        }
        // The loop stops at the first error; the events loop below checks it before each write for
        // the same reason.
        if (m_feed->Error()) break;
    }
    // Then the alarm events that waited, in the same transactions.
    for (const PendingEvent& pending : m_pendingEvents) {
        if (m_feed->Error()) break;
        m_feed->AddLiveAlarmEvents(pending.link, {pending.event}, m_lastTryMs);
    }
    if (!m_feed->Error()) m_feed->FlushLive();
    if (const auto& error = m_feed->Error()) {
        Failed(*error, m_lastTryMs, news);
        return false;
    }
    // Committed clears the frames and events that were replayed.
    if (waiting > 0 || !m_pendingEvents.empty()) Committed(news);
    // Resumed text is given only after having been away, not on a first open from Start. Only the
    // given-up record count is reset here.
    if (wasAway) {
        news.text = "archiving resumed: " + Records(static_cast<std::int64_t>(waiting)) +
                    " that waited archived in " + m_feed->Name();
        if (m_givenUp > 0) {
            *news.text +=
                "; " + Records(m_givenUp) + " older were given up for room, the recording has them";
        }
        m_givenUp = 0;
    }
    return true;
}

void LiveArchiver::Failed(std::string error, std::int64_t nowMs, LiveNews& news) {
    m_feed.reset();
    m_lastTryMs = nowMs;
    // Only the first failure of a spell gives text. The feed is dropped, so the next write keeps
    // the records waiting.
    const bool first = !std::exchange(m_away, true);
    m_lastError = std::move(error);
    if (first) news.text = WaitingText();
}

void LiveArchiver::Committed(LiveNews& news) {
    news.committed = true;
    m_pending.clear();
    m_pendingEvents.clear();
}

// For example, with error E and 4 pending: "archiving paused: E; 4 records waiting, the archive is
// tried again every 10 s".
std::string LiveArchiver::WaitingText() const {
    const std::string waiting =
        m_pending.empty() ? std::string("records received wait")
                          : Records(static_cast<std::int64_t>(m_pending.size())) + " waiting";
    std::string text = "archiving paused: " + m_lastError + "; " + waiting +
                       ", the archive is tried again every " + std::to_string(kLiveRetryMs / 1000) +
                       " s";
    if (m_givenUp > 0) {
        text += "; " + Records(m_givenUp) + " older were given up for room, the recording has them";
    }
    return text;
}

}  // namespace sorvane::archive

// The archive as a sink of the pipeline.
#include "archive/archive_sink.h"

#include <chrono>

namespace sorvane::archive {

// Builds the notice from its three parts. For example, count 3, why "is away" and live true give
// "3 records received are not archived: the archive is away; the recording has them, import it to
// add them". The word "records" stays plural even for a count of 1.
std::string UnarchivedText(std::uint64_t count, std::string_view why, bool live) {
    std::string text = std::to_string(count) +
                       (live ? " records received are not archived: the archive "
                             : " records are not archived: the archive ") +
                       std::string(why);
    if (live) text += "; the recording has them, import it to add them";
    return text;
}

ArchiveSink::ArchiveSink(Opener open, std::shared_ptr<engine::NoticeBoard> board,
                         std::unique_ptr<ArchiveFeed> feed)
    : m_open(std::move(open)), m_board(std::move(board)), m_feed(std::move(feed)) {}

// A live link still running when the sink goes gets its last try, and what stayed unarchived is
// pinned.
ArchiveSink::~ArchiveSink() {
    if (m_live) Tell(m_live->Finish());
}

// A steady clock, so that LiveArchiver's retry spacing and transaction age are not thrown off if
// the wall clock is set.
std::int64_t ArchiveSink::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ArchiveSink::Pin(engine::Notice::Kind kind, std::string text) {
    if (m_board) m_board->Pin({kind, std::move(text)});
}

// A commit pins an empty Committed notice. Text is pinned as a Problem when records stayed
// unarchived and as Info otherwise. The atomic waiting count is refreshed on every call so that
// LiveWaiting can read it from other threads; it is 0 once m_live is gone.
void ArchiveSink::Tell(const LiveNews& news) {
    if (news.committed) Pin(engine::Notice::Kind::Committed, {});
    if (news.text) {
        Pin(news.unarchived > 0 ? engine::Notice::Kind::Problem : engine::Notice::Kind::Info,
            *news.text);
    }
    m_liveWaiting = m_live ? static_cast<std::int64_t>(m_live->Waiting()) : 0;
}

// m_triedOpen is set before the opener runs, so a failed open is tried and pinned only once until
// BeginRun clears the flag. On success, the failure count and write counts become the baseline, so
// EndRun reports only this run and older file failures are not told again.
bool ArchiveSink::EnsureFeed() {
    if (m_feed) return true;
    if (m_triedOpen) return false;
    m_triedOpen = true;
    auto opened = m_open();
    if (const auto* error = std::get_if<ArchiveError>(&opened)) {
        Pin(engine::Notice::Kind::Problem, "not archived: " + error->message);
        return false;
    }
    m_feed = std::move(std::get<std::unique_ptr<ArchiveFeed>>(opened));
    m_failuresTold = m_feed->FileFailures().size();
    m_runStart = m_feed->Counts();
    return true;
}

// A feed that is already open stays open across runs; only the baselines move.
void ArchiveSink::BeginRun() {
    m_triedOpen = false;
    if (m_feed) {
        m_runStart = m_feed->Counts();
        m_failuresTold = m_feed->FileFailures().size();
    }
}

void ArchiveSink::BeginSource(const engine::Source& source) {
    if (source.kind == engine::Source::Kind::Live) {
        m_liveLink = source.name;
        // An archive open for files goes on with the live records.
        m_live = std::make_unique<LiveArchiver>([this] { return m_open(); }, std::move(m_feed));
        Tell(m_live->Start(NowMs()));
        // Opened is pinned only when the first try reached the archive; an away archive has
        // already been told through Tell.
        if (!m_live->Away()) Pin(engine::Notice::Kind::Opened, m_live->Name());
        return;
    }
    // Without an archive, m_inFile stays false, so OnRecord drops this file's records; EnsureFeed
    // has pinned the reason once.
    if (!EnsureFeed()) return;
    m_feed->BeginFile(source.name);
    m_inFile = true;
}

void ArchiveSink::OnRecord(const ingest::HkReception& reception) {
    if (m_live) {
        // The link name kept at BeginSource tags every live record.
        Tell(m_live->Add(m_liveLink, RecordOf(reception), NowMs()));
    } else if (m_inFile && m_feed) {
        m_feed->Add(RecordOf(reception));
    }
}

// The pipeline's time is not used; flushing goes by the steady clock.
void ArchiveSink::Tick(std::chrono::system_clock::time_point) {
    if (m_live) Tell(m_live->Flush(NowMs()));
}

void ArchiveSink::EndSource(bool complete) {
    if (m_live) {
        // m_live is emptied before Finish is told, so Tell sees no archiver. The feed taken back
        // is null if the archive was away at the last try.
        auto live = std::move(m_live);
        Tell(live->Finish());
        m_feed = live->TakeFeed();
        m_liveWaiting = 0;
        return;
    }
    if (!m_inFile || !m_feed) return;
    m_inFile = false;
    // EndFile is used for a source read to its end, CloseFile otherwise.
    if (complete) {
        m_feed->EndFile();
    } else {
        m_feed->CloseFile();
    }
    const auto& failures = m_feed->FileFailures();
    // Only failures past those already told are pinned. For example, with 2 told and 3 listed,
    // only the third is pinned.
    for (; m_failuresTold < failures.size(); ++m_failuresTold) {
        Pin(engine::Notice::Kind::Problem, "not archived: " + failures[m_failuresTold]);
    }
    TellLostEvents();
}

void ArchiveSink::AddAlarmEvents(const std::vector<AlarmEvent>& events) {
    if (events.empty()) return;
    if (m_live) {
        Tell(m_live->AddAlarmEvents(m_liveLink, events, NowMs()));
        return;
    }
    // Without an archive the records are not archived either, which is told.
    if (!EnsureFeed()) return;
    auto error = m_feed->AddAlarmEvents(events);
    if (!error) return;
    m_lostEvents += static_cast<std::int64_t>(events.size());
    m_lostReason = *error;
}

void ArchiveSink::Acknowledge(const std::string& channel, const std::string& since,
                              const AlarmAcknowledgement& acknowledgement) {
    // A live link uses its archiver's feed, which is null while away and is not reopened here.
    // Otherwise the files' feed is opened on demand.
    ArchiveFeed* feed = m_live ? m_live->Feed() : (EnsureFeed() ? m_feed.get() : nullptr);
    if (feed == nullptr) {
        Pin(engine::Notice::Kind::Problem,
            "the acknowledgement of " + channel + " is not archived: the archive is not open");
        return;
    }
    AlarmEventQuery query;
    query.channelText = channel;
    auto found = feed->AlarmEvents(query);
    std::optional<std::string> error;
    if (const auto* failure = std::get_if<ArchiveError>(&found)) error = failure->message;
    std::vector<AlarmAcknowledgement> acknowledgements;
    if (!error) {
        for (const ArchivedAlarmEvent& archived :
             std::get<std::vector<ArchivedAlarmEvent>>(found)) {
            // The query's results are filtered again by exact channel. Times are compared as text,
            // so `since` must share the archive's time format for the order to hold. Events
            // already acknowledged are skipped.
            if (archived.event.channel != channel || archived.event.timeText < since ||
                archived.acknowledgement)
                continue;
            AlarmAcknowledgement made = acknowledgement;
            made.eventId = archived.id;
            acknowledgements.push_back(std::move(made));
        }
        // This runs even with an empty list of acknowledgements.
        error = feed->AcknowledgeAlarmEvents(acknowledgements);
    }
    if (error) {
        Pin(engine::Notice::Kind::Problem,
            "the acknowledgement of " + channel + " is not archived: " + *error);
        return;
    }
    // Whoever shows the archive reads it again.
    if (!acknowledgements.empty()) Pin(engine::Notice::Kind::Committed, {});
}

void ArchiveSink::TellLostEvents() {
    // For example, 1 lost event with reason R gives "1 alarm event is not archived: R". The count
    // is reset once told, so each loss is told once.
    if (m_lostEvents == 0) return;
    Pin(engine::Notice::Kind::Problem,
        std::to_string(m_lostEvents) +
            (m_lostEvents == 1 ? " alarm event is" : " alarm events are") +
            " not archived: " + m_lostReason);
    m_lostEvents = 0;
}

void ArchiveSink::EndRun() {
    TellLostEvents();
    // No summary while a live link still holds the feed, or when no feed was ever opened.
    if (!m_feed || m_live) return;
    const WriteCounts& counts = m_feed->Counts();
    // Counts are relative to the run's start. For example, 120 added now against 100 at the start
    // reports 20 records added.
    Pin(engine::Notice::Kind::Info,
        "archive " + m_feed->Name() + ": " + std::to_string(counts.added - m_runStart.added) +
            " records added, " + std::to_string(counts.duplicates - m_runStart.duplicates) +
            " already archived");
    if (counts.added > m_runStart.added) Pin(engine::Notice::Kind::Committed, {});
}

}  // namespace sorvane::archive

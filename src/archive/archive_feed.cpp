// Records into the archive, one transaction per file or live second.
#include "archive/archive_feed.h"

namespace sorvane::archive {

Result<std::unique_ptr<ArchiveFeed>> ArchiveFeed::Open(std::string_view location) {
    auto opened = OpenArchive(location, OpenMode::Write);
    // The failure is handed back as it is; on success the feed takes ownership of the opened
    // archive.
    if (auto* error = std::get_if<ArchiveError>(&opened)) return std::move(*error);
    return std::make_unique<ArchiveFeed>(std::move(std::get<std::unique_ptr<Archive>>(opened)));
}

ArchiveFeed::~ArchiveFeed() {
    // An open file ends as CloseFile ends it, leaving no trace when it gave no records. Anything
    // else flushes pending live records.
    if (m_open == Open::File) {
        CloseFile();
    } else {
        FlushLive();
    }
}

bool ArchiveFeed::Begin(const Source& source) {
    // On failure m_open is cleared before Fail. Fail then tells file from live by m_liveLink
    // alone, which callers set or clear before calling Begin.
    if (auto error = m_archive->Begin(source)) {
        m_open = Open::None;
        Fail(error->message);
        return false;
    }
    m_records = 0;
    return true;
}

void ArchiveFeed::Fail(const std::string& reason) {
    m_archive->Rollback();
    // Only the first live failure is kept. Once m_error is set, AddLive and AddLiveAlarmEvents
    // write nothing more.
    if (m_open == Open::Live || !m_liveLink.empty()) {
        if (!m_error) m_error = reason;
    } else {
        m_fileFailures.push_back(m_fileName + ": " + reason);
    }
    m_open = Open::None;
}

void ArchiveFeed::BeginFile(const std::filesystem::path& path) {
    // Pending live records and the previous file are committed before the new file's transaction
    // starts.
    FlushLive();
    if (m_open == Open::File) EndFile();
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If the path cannot be made absolute it is used as given. Normalising means one file spelled
    // two ways gives one source name.
    if (ec) absolute = path;
    m_fileName = absolute.lexically_normal().string();
    // Cleared so that a failing Begin is listed among FileFailures rather than taken as the live
    // error.
    m_liveLink.clear();
    if (Begin(Source{SourceKind::File, m_fileName})) m_open = Open::File;
}

void ArchiveFeed::Add(const ArchiveRecord& record) {
    if (m_open != Open::File) return;
    // Counted even when Add fails, though after a failure m_open is None and later records are
    // ignored.
    ++m_records;
    if (auto error = m_archive->Add(record)) Fail(error->message);
}

void ArchiveFeed::AddFrame(decode::FrameBytes frame, std::string_view rxTimestamp) {
    // A frame that does not decode is dropped without any notice.
    if (const auto record = m_decoder.Decode(frame, rxTimestamp)) Add(*record);
}

void ArchiveFeed::EndFile() {
    if (m_open == Open::File) Commit();
}

void ArchiveFeed::CloseFile() {
    if (m_open != Open::File) return;
    if (m_records == 0) {
        // Rolling back drops the source that Begin registered as well.
        m_archive->Rollback();
        m_open = Open::None;
        return;
    }
    Commit();
}

bool ArchiveFeed::OpenLive(std::string_view linkName, std::int64_t nowMs) {
    if (m_open == Open::File) CloseFile();
    // Each link's records are a transaction of their own, with the link as source.
    if (m_open == Open::Live && linkName != m_liveLink) Commit();
    if (m_open != Open::None) return true;
    m_liveLink = linkName;
    m_open = Open::Live;
    if (!Begin(Source{SourceKind::Live, std::string(linkName)})) return false;
    m_liveStartMs = nowMs;
    return true;
}

bool ArchiveFeed::CommitWhenDue(std::int64_t nowMs) {
    // The age is measured from the transaction's first record, not from the last commit.
    if (nowMs - m_liveStartMs < kLiveCommitIntervalMs) return false;
    return Commit();
}

bool ArchiveFeed::AddLive(std::string_view linkName, const ArchiveRecord& record,
                          std::int64_t nowMs) {
    if (m_error || !OpenLive(linkName, nowMs)) return false;
    ++m_records;
    if (auto error = m_archive->Add(record)) {
        Fail(error->message);
        return false;
    }
    return CommitWhenDue(nowMs);
}

bool ArchiveFeed::AddLiveAlarmEvents(std::string_view linkName,
                                     const std::vector<AlarmEvent>& events, std::int64_t nowMs) {
    if (m_error || !OpenLive(linkName, nowMs)) return false;
    if (auto error = m_archive->AddAlarmEvents(events)) {
        Fail(error->message);
        return false;
    }
    return CommitWhenDue(nowMs);
}

std::optional<std::string> ArchiveFeed::AddAlarmEvents(const std::vector<AlarmEvent>& events) {
    auto error = m_archive->AddAlarmEvents(events);
    if (!error) return std::nullopt;
    // Within a file's transaction the failure has dropped it.
    if (m_open == Open::File) Fail(error->message);
    return error->message;
}

std::optional<std::string> ArchiveFeed::AcknowledgeAlarmEvents(
    const std::vector<AlarmAcknowledgement>& acknowledgements) {
    auto error = m_archive->AcknowledgeAlarmEvents(acknowledgements);
    if (!error) return std::nullopt;
    // Any open transaction, file or live, is taken as dropped.
    if (m_open != Open::None) Fail(error->message);
    return error->message;
}

bool ArchiveFeed::FlushLive() {
    if (m_open != Open::Live) return false;
    return Commit();
}

bool ArchiveFeed::Commit() {
    auto committed = m_archive->Commit();
    if (const auto* error = std::get_if<ArchiveError>(&committed)) {
        Fail(error->message);
        return false;
    }
    m_open = Open::None;
    const auto& counts = std::get<WriteCounts>(committed);
    // Counts grow only on successful commits, so Counts never includes rolled-back records.
    m_counts.added += counts.added;
    m_counts.duplicates += counts.duplicates;
    return true;
}

}  // namespace sorvane::archive

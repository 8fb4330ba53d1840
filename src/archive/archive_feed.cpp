// Decoded frames into the archive, one transaction per file or live second.
#include "archive/archive_feed.h"

namespace sorvane::archive {

Result<std::unique_ptr<ArchiveFeed>> ArchiveFeed::Open(std::string_view location) {
    auto opened = OpenArchive(location, OpenMode::Write);
    if (auto* error = std::get_if<ArchiveError>(&opened)) return std::move(*error);
    return std::make_unique<ArchiveFeed>(std::move(std::get<std::unique_ptr<Archive>>(opened)));
}

ArchiveFeed::~ArchiveFeed() {
    if (m_open == Open::File) {
        CloseFile();
    } else {
        FlushLive();
    }
}

void ArchiveFeed::Attach(ingest::DecoderState& state) {
    state.OnHkFrame = [this](const ingest::DecoderState& s) {
        AddFrame(s.FrameBuffer, s.RxTimestamp);
    };
}

bool ArchiveFeed::Begin(const Source& source) {
    if (m_error) return false;
    if (auto error = m_archive->Begin(source)) {
        m_error = error->message;
        return false;
    }
    m_records = 0;
    return true;
}

void ArchiveFeed::BeginFile(const std::filesystem::path& path) {
    FlushLive();
    if (m_open == Open::File) EndFile();
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    if (Begin(Source{SourceKind::File, absolute.lexically_normal().string()})) m_open = Open::File;
}

void ArchiveFeed::Add(decode::FrameBytes frame, std::string_view rxTimestamp) {
    const auto record = m_decoder.Decode(frame, rxTimestamp);
    if (!record) return;
    ++m_records;
    if (auto error = m_archive->Add(*record)) {
        m_error = error->message;
        m_archive->Rollback();
        m_open = Open::None;
    }
}

void ArchiveFeed::AddFrame(decode::FrameBytes frame, std::string_view rxTimestamp) {
    if (m_open != Open::File || m_error) return;
    Add(frame, rxTimestamp);
}

void ArchiveFeed::EndFile() {
    if (m_open == Open::File) Commit();
}

void ArchiveFeed::CloseFile() {
    if (m_open != Open::File) return;
    if (m_records == 0) {
        m_archive->Rollback();
        m_open = Open::None;
        return;
    }
    Commit();
}

bool ArchiveFeed::AddLive(std::string_view linkName, decode::FrameBytes frame,
                          std::string_view rxTimestamp, std::int64_t nowMs) {
    if (m_error) return false;
    if (m_open == Open::File) CloseFile();
    // Each link's records are a transaction of their own, with the link as source.
    if (m_open == Open::Live && linkName != m_liveLink) Commit();
    if (m_open == Open::None) {
        if (!Begin(Source{SourceKind::Live, std::string(linkName)})) return false;
        m_open = Open::Live;
        m_liveStartMs = nowMs;
        m_liveLink = linkName;
    }
    Add(frame, rxTimestamp);
    if (m_open != Open::Live || nowMs - m_liveStartMs < kLiveCommitIntervalMs) return false;
    Commit();
    return !m_error;
}

bool ArchiveFeed::FlushLive() {
    if (m_open != Open::Live) return false;
    Commit();
    return !m_error;
}

void ArchiveFeed::Commit() {
    m_open = Open::None;
    auto committed = m_archive->Commit();
    if (const auto* error = std::get_if<ArchiveError>(&committed)) {
        if (!m_error) m_error = error->message;
        return;
    }
    const auto& counts = std::get<WriteCounts>(committed);
    m_counts.added += counts.added;
    m_counts.duplicates += counts.duplicates;
}

}  // namespace sorvane::archive

// The part of the archive that both back ends share.
#include "archive/sql_archive.h"

#include <utility>

#include "decode/channel_catalogue.h"

namespace sorvane::archive {

std::string_view SourceKindText(SourceKind kind) {
    return kind == SourceKind::Live ? "live" : "file";
}

std::optional<ArchiveError> SqlArchive::Add(const ArchiveRecord& record) {
    if (!m_inTransaction) return Error("no transaction to add a record to");
    if (record.frameType < 1 || record.frameType > decode::kFrameTypeCount) {
        return Error("frame type " + std::to_string(record.frameType) + " is not 1 to 4");
    }
    const std::int64_t hash = PayloadHash(record);
    const std::int64_t bucket = DedupBucket(record);
    // A timed reception can meet one in its own minute or in the minutes on
    // either side; one without a time only meets receptions of the same text.
    const std::int64_t low = record.rxUtc ? bucket - 1 : bucket;
    const std::int64_t high = record.rxUtc ? bucket + 1 : bucket;
    auto candidates = Candidates(record.frameType, hash, low, high);
    if (const auto* error = std::get_if<ArchiveError>(&candidates)) return *error;
    for (const Candidate& candidate : std::get<std::vector<Candidate>>(candidates)) {
        if (!SameReception({candidate.rxUtc, candidate.rxTime, candidate.frame}, record)) continue;
        ++m_counts.duplicates;
        if (candidate.sourceId == m_sourceId) return std::nullopt;
        return NoteSource(record.frameType, candidate.id);
    }
    if (auto error = Insert(record, hash, bucket)) return error;
    ++m_counts.added;
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::CheckQuery(const RecordQuery& query) const {
    if (query.frameType < 1 || query.frameType > decode::kFrameTypeCount) {
        return Error("frame type " + std::to_string(query.frameType) + " is not 1 to 4");
    }
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::CheckQuery(const SeriesQuery& query) const {
    if (!decode::ChannelGroup(query.channel)) {
        return Error("channel " + std::to_string(query.channel) + " is not 0 to 68");
    }
    if (query.toUtc < query.fromUtc) return Error("the time range ends before it starts");
    if (query.buckets < 1) return Error("a series needs at least one bucket");
    return std::nullopt;
}

Result<WriteCounts> SqlArchive::Commit() {
    if (!m_inTransaction) return Error("no transaction to commit");
    if (auto error = Exec("COMMIT")) {
        Rollback();
        return *error;
    }
    return Ended();
}

void SqlArchive::Rollback() {
    if (!m_inTransaction) return;
    Exec("ROLLBACK");
    Ended();
}

void SqlArchive::Started(std::int64_t sourceId) {
    m_inTransaction = true;
    m_sourceId = sourceId;
    m_counts = {};
}

WriteCounts SqlArchive::Ended() {
    m_inTransaction = false;
    return std::exchange(m_counts, {});
}

}  // namespace sorvane::archive

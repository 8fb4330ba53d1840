// The part of the archive that both back ends share.
#include "archive/sql_archive.h"

#include <unordered_map>
#include <utility>

#include "decode/channel_catalogue.h"

namespace sorvane::archive {
namespace {

/// Records written at once: large enough that a round trip to a server is
/// paid rarely, small enough that the answers of a batch fit the socket
/// buffers while the batch is still being sent.
constexpr std::size_t kBatchSize = 256;

}  // namespace

std::string_view SourceKindText(SourceKind kind) {
    return kind == SourceKind::Live ? "live" : "file";
}

std::optional<ArchiveError> SqlArchive::Add(const ArchiveRecord& record) {
    if (!m_inTransaction) return Error("no transaction to add a record to");
    if (record.frameType < 1 || record.frameType > decode::kFrameTypeCount) {
        return Error("frame type " + std::to_string(record.frameType) + " is not 1 to 4");
    }
    m_pending.push_back({record, PayloadHash(record), DedupBucket(record)});
    if (m_pending.size() < kBatchSize) return std::nullopt;
    return Flush();
}

std::int64_t SqlArchive::LowBucket(const PendingRecord& pending) {
    return pending.record.rxUtc ? pending.dedupBucket - 1 : pending.dedupBucket;
}

std::int64_t SqlArchive::HighBucket(const PendingRecord& pending) {
    return pending.record.rxUtc ? pending.dedupBucket + 1 : pending.dedupBucket;
}

std::optional<ArchiveError> SqlArchive::Flush() {
    if (m_pending.empty()) return std::nullopt;
    auto found = FindCandidates(m_pending);
    if (const auto* error = std::get_if<ArchiveError>(&found)) return *error;
    const auto& candidates = std::get<std::vector<std::vector<Candidate>>>(found);

    // New records of this batch by payload hash: a later record of the batch
    // may be a second reception of one of them.
    std::unordered_map<std::int64_t, std::vector<const PendingRecord*>> fresh;
    std::vector<const PendingRecord*> inserts;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const PendingRecord& pending = m_pending[i];
        const Candidate* archived = nullptr;
        for (const Candidate& candidate : candidates[i]) {
            if (SameReception({candidate.rxUtc, candidate.rxTime, candidate.frame},
                              pending.record)) {
                archived = &candidate;
                break;
            }
        }
        bool seen = archived != nullptr;
        if (!seen) {
            for (const PendingRecord* earlier : fresh[pending.payloadHash]) {
                const ArchiveRecord& r = earlier->record;
                if (SameReception({r.rxUtc, r.rxTime, r.frame}, pending.record)) {
                    seen = true;
                    break;
                }
            }
        }
        if (!seen) {
            fresh[pending.payloadHash].push_back(&pending);
            inserts.push_back(&pending);
            continue;
        }
        ++m_counts.duplicates;
        if (archived != nullptr && archived->sourceId != m_sourceId) {
            if (auto error = NoteSource(pending.record.frameType, archived->id)) return error;
        }
    }
    if (auto error = InsertNew(inserts)) return error;
    m_counts.added += static_cast<std::int64_t>(inserts.size());
    m_pending.clear();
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
    if (auto error = Flush()) {
        Rollback();
        return *error;
    }
    if (auto error = Exec("COMMIT")) {
        Rollback();
        return *error;
    }
    return Ended();
}

void SqlArchive::Rollback() {
    m_pending.clear();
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

// The part of the archive that both back ends share.
#include "archive/sql_archive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "archive/trend_data.h"
#include "decode/channel_catalogue.h"

namespace sorvane::archive {
namespace {

/// Records written at once: large enough that a round trip to a server is
/// paid rarely, small enough that the answers of a batch fit the socket
/// buffers while the batch is still being sent.
constexpr std::size_t kBatchSize = 256;

constexpr std::int64_t kMinute = 60;  ///< seconds of a summary row

/// a / b rounded down, for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

/// Appends the buckets of a result, or gives its error.
std::optional<ArchiveError> Append(Result<std::vector<SeriesBucket>> result,
                                   std::vector<SeriesBucket>& to) {
    if (auto* error = std::get_if<ArchiveError>(&result)) return std::move(*error);
    const auto& buckets = std::get<std::vector<SeriesBucket>>(result);
    to.insert(to.end(), buckets.begin(), buckets.end());
    return std::nullopt;
}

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
    for (const PendingRecord* pending : inserts) Summarise(pending->record);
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

void SqlArchive::Summarise(const ArchiveRecord& record) {
    if (!record.rxUtc) return;
    const std::int64_t time = *record.rxUtc;
    const auto [entry, added] = m_minutes.try_emplace({record.frameType, FloorDiv(time, kMinute)});
    MinuteSummary& minute = entry->second;
    const auto channels = TypeChannels(record.frameType);
    if (added) {
        minute.frameType = record.frameType;
        minute.minute = entry->first.second;
        minute.firstUtc = time;
        minute.lastUtc = time;
        minute.min.assign(channels.size(), std::numeric_limits<double>::quiet_NaN());
        minute.max = minute.min;
    }
    ++minute.records;
    minute.firstUtc = std::min(minute.firstUtc, time);
    minute.lastUtc = std::max(minute.lastUtc, time);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // What the archive stores as NULL is no value here either.
        const double value = record.values[static_cast<std::size_t>(channels[i])];
        if (!std::isfinite(value)) continue;
        if (!(value >= minute.min[i])) minute.min[i] = value;
        if (!(value <= minute.max[i])) minute.max[i] = value;
    }
}

std::optional<ArchiveError> SqlArchive::WriteMinutes() {
    if (m_minutes.empty()) return std::nullopt;
    // A summary that was missing may have been added by another writer
    // meanwhile; filled from the records committed before, it now needs this
    // transaction's too.
    if (!AllSummaries()) {
        if (auto error = FindSummaries()) return error;
    }
    std::vector<const MinuteSummary*> minutes;
    minutes.reserve(m_minutes.size());
    for (const auto& [key, minute] : m_minutes) {
        if (m_summaries[static_cast<std::size_t>(key.first - 1)]) minutes.push_back(&minute);
    }
    if (minutes.empty()) return std::nullopt;
    return UpsertMinutes(minutes);
}

std::optional<ArchiveError> SqlArchive::FindSummaries() {
    auto types = RunNumbers(SummaryTypesSql(m_dialect));
    if (auto* error = std::get_if<ArchiveError>(&types)) return std::move(*error);
    m_summaries.fill(false);
    for (const std::int64_t type : std::get<std::vector<std::int64_t>>(types)) {
        if (type >= 1 && type <= decode::kFrameTypeCount)
            m_summaries[static_cast<std::size_t>(type - 1)] = true;
    }
    return std::nullopt;
}

bool SqlArchive::AllSummaries() const {
    return std::ranges::all_of(m_summaries, [](bool has) { return has; });
}

std::optional<ArchiveError> SqlArchive::PrepareSummaries(OpenMode mode) {
    if (auto error = FindSummaries()) return error;
    if (mode == OpenMode::Read || AllSummaries()) return std::nullopt;

    if (auto error = BeginExclusive()) return error;
    // Another writer may have added them while this one waited.
    auto error = FindSummaries();
    for (int type = 1; type <= decode::kFrameTypeCount && !error; ++type) {
        if (m_summaries[static_cast<std::size_t>(type - 1)]) continue;
        error = Exec(SummaryCreateSql(m_dialect, type));
        if (!error) error = Exec(SummaryFillSql(m_dialect, type));
    }
    if (!error) error = Exec("COMMIT");
    if (!error) return FindSummaries();
    // Without the right to create tables (a writing role on a shared
    // server), records are still written; series are read from them alone
    // until a writer that may create the summary adds it.
    Exec("ROLLBACK");
    return FindSummaries();
}

Result<std::vector<SeriesBucket>> SqlArchive::RawSeries(const SeriesQuery& query) {
    return RunSeries(SeriesSql(m_dialect, query.channel),
                     {query.fromUtc, query.toUtc, query.buckets});
}

Result<std::vector<SeriesBucket>> SqlArchive::ChannelSeries(const SeriesQuery& query) {
    if (auto error = CheckQuery(query)) return *error;
    const int type = decode::ChannelGroup(query.channel).value_or(1);
    // The minutes wholly inside the range.
    const std::int64_t firstMinute = FloorDiv(query.fromUtc + kMinute - 1, kMinute);
    const std::int64_t lastMinute = FloorDiv(query.toUtc + 1, kMinute) - 1;
    if ((query.toUtc - query.fromUtc + 1) / query.buckets < kMinute ||
        !m_summaries[static_cast<std::size_t>(type - 1)] || firstMinute > lastMinute) {
        return RawSeries(query);
    }
    // Fine buckets in time order: the partial minute before, the summary's
    // minutes, the partial minute after.
    std::vector<SeriesBucket> fine;
    const std::int64_t start = firstMinute * kMinute;
    const std::int64_t end = (lastMinute + 1) * kMinute;
    if (query.fromUtc < start) {
        if (auto error = Append(RawSeries({query.channel, query.fromUtc, start - 1, 1}), fine))
            return *error;
    }
    if (auto error =
            Append(RunSeries(SummarySeriesSql(m_dialect, query.channel), {firstMinute, lastMinute}),
                   fine)) {
        return *error;
    }
    if (end <= query.toUtc) {
        if (auto error = Append(RawSeries({query.channel, end, query.toUtc, 1}), fine))
            return *error;
    }
    return Rebucket(fine, query.fromUtc, query.toUtc, query.buckets);
}

Result<WriteCounts> SqlArchive::Commit() {
    if (!m_inTransaction) return Error("no transaction to commit");
    if (auto error = Flush()) {
        Rollback();
        return *error;
    }
    if (auto error = WriteMinutes()) {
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
    m_minutes.clear();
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
    m_minutes.clear();
    return std::exchange(m_counts, {});
}

}  // namespace sorvane::archive

// The archive over any SQL database: opening checks, table creation,
// transactions and the writing of records and their minute summaries.
#include "archive/sql_archive.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "decode/channel_catalogue.h"

namespace sorvane::archive {
namespace {

/// Records written at once: large enough that a round trip to a server is
/// paid rarely, small enough that the answers of a batch fit the socket
/// buffers while the batch is still being sent.
constexpr std::size_t kBatchSize = 256;

/// Appends the parameters of InsertSql for a record.
void AppendInsertParams(SqlParams& params, const PendingRecord& pending, std::int64_t sourceId) {
    const ArchiveRecord& record = pending.record;
    params.Text(record.rxTime)
        .OptionalInt(record.rxUtc)
        .Int(sourceId)
        .Int(pending.payloadHash)
        .Int(pending.dedupBucket)
        .Bytes(record.frame);
    if (record.frameType == 1) params.Text(record.hkTime);
    for (const int channel : TypeChannels(record.frameType))
        params.Double(record.values[static_cast<std::size_t>(channel)]);
}

/// Appends the parameters of SummaryUpsertSql for a minute.
void AppendUpsertParams(SqlParams& params, const MinuteSummary& minute) {
    params.Int(minute.minute).Int(minute.records).Int(minute.firstUtc).Int(minute.lastUtc);
    for (std::size_t c = 0; c < minute.min.size(); ++c)
        params.Double(minute.min[c]).Double(minute.max[c]);
}

}  // namespace

std::string_view SourceKindText(SourceKind kind) {
    return kind == SourceKind::Live ? "live" : "file";
}

SqlArchive::SqlArchive(std::string name, Dialect dialect, std::unique_ptr<SqlDriver> driver)
    : m_name(std::move(name)), m_dialect(dialect), m_driver(std::move(driver)) {}

SqlArchive::~SqlArchive() { Rollback(); }

std::optional<ArchiveError> SqlArchive::Exec(const std::string& sql) {
    if (auto failure = m_driver->Exec(sql)) return Error(*failure);
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::Run(const std::string& sql, const SqlParams& params,
                                            const SqlDriver::OnRow& onRow) {
    if (auto failure = m_driver->Run(sql, params, onRow)) return Error(*failure);
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::BeginExclusive() {
    for (const std::string& sql : BeginExclusiveSql(m_dialect)) {
        if (auto error = Exec(sql)) {
            m_driver->Exec("ROLLBACK");
            return error;
        }
    }
    return std::nullopt;
}

SqlStatement* SqlArchive::Kept(Statements& statements, int frameType,
                               std::string (*makeSql)(Dialect, int)) {
    auto& slot = statements[static_cast<std::size_t>(frameType - 1)];
    if (!slot) slot = m_driver->Statement(makeSql(m_dialect, frameType));
    return slot.get();
}

void SqlArchive::SetWriterWait(std::optional<int> milliseconds) {
    m_driver->SetWriterWait(milliseconds);
}

std::optional<ArchiveError> SqlArchive::Prepare(OpenMode mode) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto state = Identify();
        if (const auto* error = std::get_if<ArchiveError>(&state)) return *error;
        if (std::get<bool>(state)) {
            if (auto error = PrepareSummaries(mode)) return error;
            return PrepareAlarmTable(mode);
        }
        if (mode == OpenMode::Read) return Error("holds no archive yet");
        if (auto error = CreateTables()) return error;
    }
    return Error("the tables could not be created");
}

Result<bool> SqlArchive::Identify() {
    std::vector<std::string> tables;
    if (auto failure = m_driver->Run(TablesSql(m_dialect), {},
                                     [&](const SqlRow& row) { tables.push_back(row.Text(0)); })) {
        if (failure->fault == SqlFault::NotADatabase)
            return Error("is not an archive (not an SQLite database); it was left unchanged");
        if (failure->fault == SqlFault::Damaged)
            return Error("the database is damaged; it was left unchanged");
        return Error(*failure);
    }
    if (!ClaimedByArchive(m_dialect, tables)) return false;
    std::string format, version;
    std::optional<ArchiveError> error;
    if (std::ranges::find(tables, "archive_info") != tables.end()) {
        error = Run("SELECT key, value FROM archive_info", {}, [&](const SqlRow& row) {
            const std::string key = row.Text(0);
            if (key == "format") format = row.Text(1);
            if (key == "version") version = row.Text(1);
        });
    }
    if (error || format != kFormatName) {
        return Error("holds tables of another program, not an archive; it was left unchanged");
    }
    if (version != kFormatVersion) {
        return Error("archive version " + version + " is not supported (this program knows " +
                     std::string(kFormatVersion) + ")");
    }
    return true;
}

std::optional<ArchiveError> SqlArchive::CreateTables() {
    if (auto error = BeginExclusive()) return error;
    // Another writer may have made them while this one waited.
    auto state = Identify();
    std::optional<ArchiveError> error;
    if (const auto* failed = std::get_if<ArchiveError>(&state)) error = *failed;
    if (!error && !std::get<bool>(state)) {
        for (const std::string& statement : SchemaStatements(m_dialect)) {
            if ((error = Exec(statement))) break;
        }
    }
    if (!error) error = Exec("COMMIT");
    if (error) m_driver->Exec("ROLLBACK");
    return error;
}

std::optional<ArchiveError> SqlArchive::Begin(const Source& source) {
    if (m_inTransaction) return Error("a transaction is already open");
    // One writer at a time: a transaction takes the archive's write lock and
    // holds it until it ends, so that its check for an earlier reception
    // sees every record that another writer committed.
    if (auto error = BeginExclusive()) return error;
    m_fromFile = source.kind == SourceKind::File;
    SqlParams params;
    params.Text(SourceKindText(source.kind)).Text(source.name);
    std::optional<std::int64_t> sourceId;
    auto error = Run(SourceInsertSql(m_dialect), params);
    if (!error) {
        error =
            Run(SourceIdSql(m_dialect), params, [&](const SqlRow& row) { sourceId = row.Int(0); });
    }
    if (!error && !sourceId) error = Error("the source could not be noted");
    if (error) {
        m_driver->Exec("ROLLBACK");
        return error;
    }
    m_inTransaction = true;
    m_sourceId = *sourceId;
    m_counts = {};
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::Add(const ArchiveRecord& record) {
    if (!m_inTransaction) return Error("no transaction to add a record to");
    if (record.frameType < 1 || record.frameType > decode::kFrameTypeCount) {
        return Error("frame type " + std::to_string(record.frameType) + " is not 1 to 4");
    }
    m_pending.push_back({record, PayloadHash(record), DedupBucket(record), {}});
    if (m_pending.size() < kBatchSize) return std::nullopt;
    return Flush();
}

std::int64_t SqlArchive::LowBucket(const PendingRecord& pending) {
    return pending.record.rxUtc ? pending.dedupBucket - 1 : pending.dedupBucket;
}

std::int64_t SqlArchive::HighBucket(const PendingRecord& pending) {
    return pending.record.rxUtc ? pending.dedupBucket + 1 : pending.dedupBucket;
}

Result<std::vector<std::vector<Candidate>>> SqlArchive::FindCandidates() {
    m_lookups.Clear();
    for (const PendingRecord& pending : m_pending) {
        m_lookups.Add(Kept(m_candidates, pending.record.frameType, CandidatesSql))
            .Int(pending.payloadHash)
            .Int(LowBucket(pending))
            .Int(HighBucket(pending));
    }
    std::vector<std::vector<Candidate>> found(m_pending.size());
    if (auto failure = m_driver->RunBatch(m_lookups.Calls(), [&](std::size_t i, const SqlRow& row) {
            const auto frame = row.Bytes(4);
            found[i].push_back({row.Int(0), row.Int(1), row.OptionalInt(2), row.Text(3),
                                std::vector<std::uint8_t>(frame.begin(), frame.end())});
        })) {
        return Error("cannot look for earlier receptions: " + failure->message);
    }
    return found;
}

std::optional<ArchiveError> SqlArchive::Flush() {
    if (m_pending.empty()) return std::nullopt;
    auto found = FindCandidates();
    if (const auto* error = std::get_if<ArchiveError>(&found)) return *error;
    const auto& candidates = std::get<std::vector<std::vector<Candidate>>>(found);

    // New records of this batch by payload hash: a later record of the batch
    // may be a second reception of one of them.
    std::unordered_map<std::int64_t, std::vector<const PendingRecord*>> fresh;
    std::vector<const PendingRecord*> inserts;
    m_writes.Clear();
    bool eventsKnown = false;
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
        // A capture read again raised the record's events before. A record
        // that only repeats one of the same reading (the same frame in the
        // same second) may still have changed a state; so may every record
        // of a link, which is new by nature.
        eventsKnown = archived != nullptr && m_fromFile;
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
            AppendInsertParams(m_writes.Add(Kept(m_inserts, pending.record.frameType, InsertSql)),
                               pending, m_sourceId);
        } else {
            ++m_counts.duplicates;
            if (archived != nullptr && archived->sourceId != m_sourceId) {
                // Notes the transaction's source as a further source of the record.
                if (!m_extraSource) m_extraSource = m_driver->Statement(ExtraSourceSql(m_dialect));
                m_writes.Add(m_extraSource.get())
                    .Int(pending.record.frameType)
                    .Int(archived->id)
                    .Int(m_sourceId);
            }
        }
        if (!eventsKnown) {
            for (const AlarmEvent& event : pending.events) AppendAlarmInsert(m_writes, event);
        }
    }
    if (auto failure = m_driver->RunBatch(m_writes.Calls())) return Error(*failure);
    m_lastWritten = Written{m_pending.back().record.frame, eventsKnown};
    for (const PendingRecord* pending : inserts) Summarise(pending->record);
    m_counts.added += static_cast<std::int64_t>(inserts.size());
    m_pending.clear();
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
    SqlBatch batch;
    for (const auto& [key, minute] : m_minutes) {
        if (!m_summaries[static_cast<std::size_t>(key.first - 1)]) continue;
        AppendUpsertParams(batch.Add(Kept(m_upserts, key.first, SummaryUpsertSql)), minute);
    }
    if (auto failure = m_driver->RunBatch(batch.Calls()))
        return Error("cannot add to the minute summary: " + failure->message);
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::FindSummaries() {
    std::array<bool, decode::kFrameTypeCount> found{};
    auto error = Run(SummaryTypesSql(m_dialect), {}, [&](const SqlRow& row) {
        const std::int64_t type = row.Int(0);
        if (type >= 1 && type <= decode::kFrameTypeCount)
            found[static_cast<std::size_t>(type - 1)] = true;
    });
    if (error) return error;
    m_summaries = found;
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
    m_driver->Exec("ROLLBACK");
    return FindSummaries();
}

Result<WriteCounts> SqlArchive::Commit() {
    if (!m_inTransaction) return Error("no transaction to commit");
    auto error = Flush();
    if (!error) error = WriteMinutes();
    if (!error) error = Exec("COMMIT");
    if (error) {
        Rollback();
        return *error;
    }
    const WriteCounts counts = m_counts;
    Ended();
    return counts;
}

void SqlArchive::Rollback() {
    m_pending.clear();
    m_minutes.clear();
    if (!m_inTransaction) return;
    m_driver->Exec("ROLLBACK");
    Ended();
}

void SqlArchive::Ended() {
    m_inTransaction = false;
    m_minutes.clear();
    m_counts = {};
}

}  // namespace sorvane::archive

// What the two back ends share: the rule that decides between a new record
// and a second reception, the counts of a transaction and the checks of a query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace sorvane::archive {

/// An archived record that may be the same reception as a new one.
struct Candidate {
    std::int64_t id = 0;
    std::int64_t sourceId = 0;
    std::optional<std::int64_t> rxUtc;
    std::string rxTime;
    std::vector<std::uint8_t> frame;
};

/// A record of the current transaction not yet written, with its key.
struct PendingRecord {
    ArchiveRecord record;
    std::int64_t payloadHash = 0;
    std::int64_t dedupBucket = 0;
};

/// Writes records in batches: the earlier receptions of a whole batch are
/// looked up at once, then its new records are inserted at once, so that a
/// server back end needs two round trips per batch instead of per record.
class SqlArchive : public Archive {
  public:
    explicit SqlArchive(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const override { return m_name; }
    std::optional<ArchiveError> Add(const ArchiveRecord& record) final;
    Result<WriteCounts> Commit() final;
    void Rollback() final;

  protected:
    /// Runs one statement that returns no rows.
    virtual std::optional<ArchiveError> Exec(const std::string& sql) = 0;
    /// For each pending record, the archived records of its frame type with
    /// the same payload hash in the buckets from LowBucket to HighBucket.
    virtual Result<std::vector<std::vector<Candidate>>> FindCandidates(
        const std::vector<PendingRecord>& batch) = 0;
    /// Inserts new records.
    virtual std::optional<ArchiveError> InsertNew(
        const std::vector<const PendingRecord*>& records) = 0;
    /// Notes the transaction's source as a further source of a record.
    virtual std::optional<ArchiveError> NoteSource(int frameType, std::int64_t recordId) = 0;

    /// "<name>: <what>".
    ArchiveError Error(const std::string& what) const { return ArchiveError{m_name + ": " + what}; }
    /// A reason why the query cannot run, or nothing.
    std::optional<ArchiveError> CheckQuery(const RecordQuery& query) const;
    std::optional<ArchiveError> CheckQuery(const SeriesQuery& query) const;

    /// The buckets an earlier reception of a record can lie in: its own minute
    /// and the ones on either side; without a time, its own bucket only.
    static std::int64_t LowBucket(const PendingRecord& pending);
    static std::int64_t HighBucket(const PendingRecord& pending);

    /// Called by Begin once the transaction runs, with the id of its source.
    void Started(std::int64_t sourceId);
    WriteCounts Ended();
    bool InTransaction() const { return m_inTransaction; }
    std::int64_t SourceId() const { return m_sourceId; }

  private:
    /// Writes the pending records: notes the sources of second receptions,
    /// inserts the others.
    std::optional<ArchiveError> Flush();

    std::string m_name;
    std::vector<PendingRecord> m_pending;
    bool m_inTransaction = false;
    std::int64_t m_sourceId = 0;
    WriteCounts m_counts;
};

}  // namespace sorvane::archive

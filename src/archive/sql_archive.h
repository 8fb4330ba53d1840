// What the two back ends share: the rule that decides between a new record
// and a second reception, the counts of a transaction, the checks of a query,
// the minute summary kept beside the records and the series read from it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_schema.h"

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

/// The records of one frame type added within one UTC minute.
struct MinuteSummary {
    int frameType = 1;
    std::int64_t minute = 0;  ///< rx_utc / 60
    std::int64_t records = 0;
    std::int64_t firstUtc = 0;  ///< seconds
    std::int64_t lastUtc = 0;   ///< seconds
    std::vector<double> min;    ///< per channel of the type in channel order; NaN for no value
    std::vector<double> max;
};

/// Writes records in batches: the earlier receptions of a whole batch are
/// looked up at once, then its new records are inserted at once, so that a
/// server back end needs two round trips per batch instead of per record.
class SqlArchive : public Archive {
  public:
    SqlArchive(std::string name, Dialect dialect) : m_name(std::move(name)), m_dialect(dialect) {}

    const std::string& Name() const override { return m_name; }
    std::optional<ArchiveError> Add(const ArchiveRecord& record) final;
    Result<WriteCounts> Commit() final;
    void Rollback() final;
    /// Buckets of a minute or more are reduced from the minute summary (and
    /// the records of the partial minutes at the ends of the range), as
    /// Rebucket reduces fine buckets; narrower ones from the records.
    Result<std::vector<SeriesBucket>> ChannelSeries(const SeriesQuery& query) final;

    /// Checks that the database holds an archive of this program; for
    /// writing, creates the tables of a new archive and the minute summaries
    /// of one made before them.
    std::optional<ArchiveError> Prepare(OpenMode mode) {
        if (auto error = PrepareTables(mode)) return error;
        return PrepareSummaries(mode);
    }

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
    /// Merges minutes into the summaries of their frame types.
    virtual std::optional<ArchiveError> UpsertMinutes(
        const std::vector<const MinuteSummary*>& minutes) = 0;
    /// Runs a query with the columns of SeriesSql and whole-number parameters.
    virtual Result<std::vector<SeriesBucket>> RunSeries(
        const std::string& sql, const std::vector<std::int64_t>& params) = 0;
    /// Runs a query whose rows are one whole number each.
    virtual Result<std::vector<std::int64_t>> RunNumbers(const std::string& sql) = 0;
    /// Starts a transaction that no other writer runs beside.
    virtual std::optional<ArchiveError> BeginExclusive() = 0;

    /// Checks the record tables; for writing, creates them in a database
    /// that has none.
    virtual std::optional<ArchiveError> PrepareTables(OpenMode mode) = 0;

    /// Notes which frame types have their minute summary. For writing, first
    /// creates the missing ones (an archive made before they existed) and
    /// fills them from the records, in one transaction; where that is not
    /// allowed, the archive is used without them.
    std::optional<ArchiveError> PrepareSummaries(OpenMode mode);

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
    /// Counts an inserted record in the summary of its minute.
    void Summarise(const ArchiveRecord& record);
    /// Merges the transaction's minutes into the summaries that exist.
    std::optional<ArchiveError> WriteMinutes();
    /// Notes which frame types have their minute summary.
    std::optional<ArchiveError> FindSummaries();
    bool AllSummaries() const;
    /// The series from the records alone.
    Result<std::vector<SeriesBucket>> RawSeries(const SeriesQuery& query);

    std::string m_name;
    Dialect m_dialect;
    std::array<bool, decode::kFrameTypeCount> m_summaries{};  ///< by frame type 1 to 4
    /// The transaction's inserted records by frame type and minute.
    std::map<std::pair<int, std::int64_t>, MinuteSummary> m_minutes;
    std::vector<PendingRecord> m_pending;
    bool m_inTransaction = false;
    std::int64_t m_sourceId = 0;
    WriteCounts m_counts;
};

}  // namespace sorvane::archive

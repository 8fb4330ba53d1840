// The archive over any SQL database: everything the archive does, written
// once above the statement driver of a back end (sql_driver.h) and the SQL of
// its dialect (archive_schema.h): the check of what a database holds, the
// creation of the tables, transactions, the rule that decides between a new
// record and a second reception, the minute summaries, statistics, records
// and series.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_schema.h"
#include "archive/sql_driver.h"

namespace sorvane::archive {

inline constexpr std::int64_t kMinute = 60;  ///< seconds of a summary row

/// a / b rounded down, for b > 0.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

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
    std::vector<AlarmEvent> events;  ///< raised by the record: archived only if it is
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
/// server back end needs a few round trips per batch instead of per record.
class SqlArchive final : public Archive {
  public:
    SqlArchive(std::string name, Dialect dialect, std::unique_ptr<SqlDriver> driver);
    ~SqlArchive() override;

    const std::string& Name() const override { return m_name; }
    std::optional<ArchiveError> Begin(const Source& source) override;
    void SetWriterWait(std::optional<int> milliseconds) override;
    std::optional<ArchiveError> Add(const ArchiveRecord& record) override;
    Result<WriteCounts> Commit() override;
    void Rollback() override;
    Result<ArchiveStats> Stats() override;
    std::optional<ArchiveError> ForEachRecord(
        const RecordQuery& query,
        const std::function<void(const ArchiveRecord&)>& onRecord) override;
    /// Buckets of a minute or more are reduced from the minute summary (and
    /// the records of the partial minutes at the ends of the range), as
    /// Rebucket reduces fine buckets; narrower ones from the records.
    Result<std::vector<SeriesBucket>> ChannelSeries(const SeriesQuery& query) override;
    std::optional<ArchiveError> AddAlarmEvents(const std::vector<AlarmEvent>& events) override;
    Result<std::vector<ArchivedAlarmEvent>> AlarmEvents(const AlarmEventQuery& query) override;
    std::optional<ArchiveError> AcknowledgeAlarmEvents(
        const std::vector<AlarmAcknowledgement>& acknowledgements) override;

    /// Checks that the database holds an archive of this program; for
    /// writing, creates the tables of a new archive and the minute summaries
    /// of one made before them.
    std::optional<ArchiveError> Prepare(OpenMode mode);

    /// True for an archive of this program, false for a database that no
    /// archive claims yet (see ClaimedByArchive), an error for anything else.
    Result<bool> Identify();

    /// The back end's connection, for the settings of its own kind.
    SqlDriver& Driver() { return *m_driver; }

    /// "<name>: <what>".
    ArchiveError Error(const std::string& what) const { return ArchiveError{m_name + ": " + what}; }
    ArchiveError Error(const SqlFailure& failure) const { return Error(failure.message); }

  private:
    /// Runs statements without parameters; the failure named.
    std::optional<ArchiveError> Exec(const std::string& sql);
    /// Runs one statement, calling onRow for each row; the failure named.
    std::optional<ArchiveError> Run(const std::string& sql, const SqlParams& params,
                                    const SqlDriver::OnRow& onRow = {});
    /// Starts a transaction that no other writer runs beside.
    std::optional<ArchiveError> BeginExclusive();

    /// Under the write lock: creates the tables unless another writer made them meanwhile.
    std::optional<ArchiveError> CreateTables();

    /// The statement of a frame type, made at its first use from makeSql.
    using Statements = std::array<std::unique_ptr<SqlStatement>, decode::kFrameTypeCount>;
    SqlStatement* Kept(Statements& statements, int frameType, std::string (*makeSql)(Dialect, int));

    /// The buckets an earlier reception of a record can lie in: its own minute
    /// and the ones on either side; without a time, its own bucket only.
    static std::int64_t LowBucket(const PendingRecord& pending);
    static std::int64_t HighBucket(const PendingRecord& pending);

    /// Writes the pending records: notes the sources of second receptions,
    /// inserts the others.
    std::optional<ArchiveError> Flush();
    /// The archived records that may be the same receptions as the batch's,
    /// by batch position.
    Result<std::vector<std::vector<Candidate>>> FindCandidates();
    /// Counts an inserted record in the summary of its minute.
    void Summarise(const ArchiveRecord& record);
    /// Merges the transaction's minutes into the summaries that exist.
    std::optional<ArchiveError> WriteMinutes();
    /// Notes which frame types have their minute summary.
    std::optional<ArchiveError> FindSummaries();
    bool AllSummaries() const;
    /// Notes which frame types have their minute summary. For writing, first
    /// creates the missing ones (an archive made before they existed) and
    /// fills them from the records, in one transaction; where that is not
    /// allowed, the archive is used without them.
    std::optional<ArchiveError> PrepareSummaries(OpenMode mode);
    void Ended();

    /// Notes whether the table of alarm events is there.
    std::optional<ArchiveError> FindAlarmTable();
    /// Notes whether the table of alarm events is there; for writing, adds
    /// it to an archive made before it, where that is allowed.
    std::optional<ArchiveError> PrepareAlarmTable(OpenMode mode);
    /// Adds the insert of `event` to `batch`.
    void AppendAlarmInsert(SqlBatch& batch, const AlarmEvent& event);
    /// Runs statements on the alarm events within the open transaction, or
    /// in one of their own; a failure within the open transaction drops it.
    std::optional<ArchiveError> RunAlarmCalls(std::span<const SqlCall> calls,
                                              const SqlDriver::OnBatchRow& onRow = {});

    /// A reason why the query cannot run, or nothing.
    std::optional<ArchiveError> CheckQuery(const RecordQuery& query) const;
    std::optional<ArchiveError> CheckQuery(const SeriesQuery& query) const;
    /// Runs a query with the columns of SeriesSql and whole-number parameters.
    Result<std::vector<SeriesBucket>> RunSeries(const std::string& sql,
                                                const std::vector<std::int64_t>& params);
    /// The series from the records alone.
    Result<std::vector<SeriesBucket>> RawSeries(const SeriesQuery& query);

    std::string m_name;
    Dialect m_dialect;
    std::unique_ptr<SqlDriver> m_driver;  ///< declared before the statements it outlives
    Statements m_inserts;
    Statements m_candidates;
    Statements m_upserts;
    std::unique_ptr<SqlStatement> m_extraSource;
    SqlBatch m_lookups;  ///< the candidate lookups of a batch of records
    SqlBatch m_writes;   ///< the inserts and noted sources of a batch of records
    std::unique_ptr<SqlStatement> m_alarmInsert;
    std::unique_ptr<SqlStatement> m_alarmAcknowledge;
    bool m_alarmTable = false;  ///< the table of alarm events is there
    std::array<bool, decode::kFrameTypeCount> m_summaries{};  ///< by frame type 1 to 4
    /// The transaction's inserted records by frame type and minute.
    std::map<std::pair<int, std::int64_t>, MinuteSummary> m_minutes;
    std::vector<PendingRecord> m_pending;
    bool m_fromFile = false;  ///< the open transaction reads a capture
    /// The frame of the last record written out, and whether its alarm
    /// events (which may still follow) are known already: it was in the
    /// archive before, from a capture read again.
    struct Written {
        std::array<std::uint8_t, kFrameLength> frame{};
        bool known = false;
    };
    std::optional<Written> m_lastWritten;
    bool m_inTransaction = false;
    std::int64_t m_sourceId = 0;
    WriteCounts m_counts;
};

}  // namespace sorvane::archive

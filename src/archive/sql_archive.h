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
    /// The records that share the payload hash, in buckets lowBucket to highBucket.
    virtual Result<std::vector<Candidate>> Candidates(int frameType, std::int64_t payloadHash,
                                                      std::int64_t lowBucket,
                                                      std::int64_t highBucket) = 0;
    virtual std::optional<ArchiveError> Insert(const ArchiveRecord& record,
                                               std::int64_t payloadHash,
                                               std::int64_t dedupBucket) = 0;
    /// Notes the transaction's source as a further source of a record.
    virtual std::optional<ArchiveError> NoteSource(int frameType, std::int64_t recordId) = 0;

    /// "<name>: <what>".
    ArchiveError Error(const std::string& what) const { return ArchiveError{m_name + ": " + what}; }
    /// A reason why the query cannot run, or nothing.
    std::optional<ArchiveError> CheckQuery(const RecordQuery& query) const;
    std::optional<ArchiveError> CheckQuery(const SeriesQuery& query) const;

    /// Called by Begin once the transaction runs, with the id of its source.
    void Started(std::int64_t sourceId);
    WriteCounts Ended();
    bool InTransaction() const { return m_inTransaction; }
    std::int64_t SourceId() const { return m_sourceId; }

private:
    std::string m_name;
    bool m_inTransaction = false;
    std::int64_t m_sourceId = 0;
    WriteCounts m_counts;
};

}  // namespace sorvane::archive

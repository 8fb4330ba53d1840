// The telemetry archive: every decoded HK record with its raw frame, kept in
// SQLite or PostgreSQL behind one interface. Writing goes in transactions (one
// per capture file, or per second of a live link); a reception that is already
// archived is not stored again, only its extra source is noted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/alarm_events.h"
#include "archive/archive_record.h"

namespace sorvane::archive {

/// Why an archive operation failed, naming the archive (never with a password).
struct ArchiveError {
    std::string message;
};

/// A value, or why there is none.
template <class T>
using Result = std::variant<T, ArchiveError>;

/// Where records come from.
enum class SourceKind { File, Live };

struct Source {
    SourceKind kind = SourceKind::File;
    std::string name;  ///< the capture's absolute path, or the live link's name
};

/// "file" or "live", as stored in the sources table.
std::string_view SourceKindText(SourceKind kind);

/// What one transaction did.
struct WriteCounts {
    std::int64_t added = 0;       ///< new records
    std::int64_t duplicates = 0;  ///< receptions that were archived already
};

struct TypeStats {
    std::int64_t records = 0;
    std::optional<std::int64_t> firstUtc;  ///< seconds since 1970; none without timed records
    std::optional<std::int64_t> lastUtc;
};

struct SourceStats {
    std::string kind;  ///< "file" or "live"
    std::string name;
    std::int64_t records = 0;  ///< records it delivered, first or as a duplicate
};

struct ArchiveStats {
    std::array<TypeStats, decode::kFrameTypeCount> types;  ///< by frame type 1 to 4
    std::vector<SourceStats> sources;                      ///< in the order they were first seen
};

/// The records of one frame type, optionally limited to a time range.
struct RecordQuery {
    int frameType = 1;
    std::optional<std::int64_t> fromUtc;  ///< seconds, included
    std::optional<std::int64_t> toUtc;    ///< seconds, included
};

/// One channel over a time range, reduced to at most `buckets` buckets of
/// equal length: a trend chart asks for one bucket per pixel column.
struct SeriesQuery {
    int channel = 0;
    std::int64_t fromUtc = 0;  ///< seconds, included
    std::int64_t toUtc = 0;    ///< seconds, included; not before fromUtc
    std::int64_t buckets = 1;  ///< 1 or more
};

/// The values of one channel within one bucket.
struct SeriesBucket {
    std::int64_t bucket = 0;    ///< 0 to buckets - 1
    std::int64_t firstUtc = 0;  ///< time of the first value in the bucket
    std::int64_t lastUtc = 0;   ///< time of the last value
    double min = 0;
    double max = 0;
    std::int64_t count = 0;  ///< values in the bucket
};

class Archive {
  public:
    virtual ~Archive() = default;

    /// The archive as the user named it: a path, or a URL or service without password.
    virtual const std::string& Name() const = 0;

    /// Starts a transaction of records from `source`. Waits while another
    /// writer holds the archive (up to a time-out, see SetWriterWait).
    virtual std::optional<ArchiveError> Begin(const Source& source) = 0;
    /// How long Begin waits for another writer at most (milliseconds), or
    /// nothing for the archive's own time-out: 10 minutes for SQLite, none
    /// for PostgreSQL.
    virtual void SetWriterWait(std::optional<int> milliseconds) = 0;
    /// Adds one record within the transaction; a second reception of an
    /// archived frame only notes the source. Records are written in batches,
    /// so a failure may show at a later Add or at Commit.
    virtual std::optional<ArchiveError> Add(const ArchiveRecord& record) = 0;
    /// Makes the transaction's records permanent.
    virtual Result<WriteCounts> Commit() = 0;
    /// Drops the transaction's records. Harmless without a transaction.
    virtual void Rollback() = 0;

    virtual Result<ArchiveStats> Stats() = 0;

    /// Calls `onRecord` for every record of the query in time order: by
    /// reception time, receptions without a parsed time first, then in the
    /// order they were archived. Stops at the first failure.
    virtual std::optional<ArchiveError> ForEachRecord(
        const RecordQuery& query, const std::function<void(const ArchiveRecord&)>& onRecord) = 0;

    /// Min and max per bucket of one channel (see SeriesQuery); buckets
    /// without values are left out. Buckets of 60 s or more are made of UTC
    /// minutes (cut at the ends of the range) as Rebucket in trend_data.h
    /// makes them: a minute goes to the bucket of its first time, and its
    /// count is of records, with or without a value.
    virtual Result<std::vector<SeriesBucket>> ChannelSeries(const SeriesQuery& query) = 0;

    /// Adds alarm events: within the transaction of records when one is
    /// open (a failure then drops that transaction), otherwise in one of
    /// their own, which waits for other writers as Begin does.
    virtual std::optional<ArchiveError> AddAlarmEvents(const std::vector<AlarmEvent>& events) = 0;
    /// The events of the query in time order: those without a parsed time
    /// first (only without --from and --to), then by time, equal times in
    /// the order they were added. An archive made before alarm events lists none.
    virtual Result<std::vector<ArchivedAlarmEvent>> AlarmEvents(const AlarmEventQuery& query) = 0;
    /// Notes who acknowledged events, when, and why: an event acknowledged
    /// again keeps the latest. Within the open transaction, or in one of
    /// their own. The error names an event that does not exist (the others
    /// are acknowledged all the same).
    virtual std::optional<ArchiveError> AcknowledgeAlarmEvents(
        const std::vector<AlarmAcknowledgement>& acknowledgements) = 0;
};

/// What an archive is opened for.
enum class OpenMode {
    Write,  ///< reading and writing; a missing archive is created
    Read,   ///< reading only; a missing or empty archive is an error
};

/// Opens the archive named by `location`: a "postgresql://" or "postgres://"
/// URL or a libpq "service=NAME" string for PostgreSQL, otherwise the path of
/// an SQLite file. Refuses a location that carries a password, and a file or
/// database that is no archive of this program (it is left as it is). For
/// writing, creates the file and the tables of a new archive.
Result<std::unique_ptr<Archive>> OpenArchive(std::string_view location, OpenMode mode);

}  // namespace sorvane::archive

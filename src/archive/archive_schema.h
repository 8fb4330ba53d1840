// The archive's tables and the SQL that both back ends run on them. One table
// per frame type ("hk_type1" to "hk_type4") with a column per channel, named
// after its caption, so that the values can be queried by name in plain SQL;
// beside each, a minute summary ("hk_type1_minutes" …) that long trends read.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::archive {

/// The SQL flavour of a back end: parameter markers and time columns differ.
enum class Dialect { Sqlite, Postgres };

inline constexpr std::string_view kFormatName = "sorvane-hk-archive";  ///< archive_info "format"
inline constexpr std::string_view kFormatVersion = "1";                ///< archive_info "version"

/// "hk_type1" to "hk_type4".
std::string TableName(int frameType);

/// The channel indexes of a frame type (1 to 4), in rising order.
std::span<const int> TypeChannels(int frameType);

/// The column of a channel: its caption in lower case, "+" as "plus", "-" as
/// "minus", every other run of characters that are no letter or digit as one
/// "_" ("Solar +X Pwr" gives "solar_plus_x_pwr", "5.8G PA Temp" "5_8g_pa_temp").
const std::string& ColumnName(int channel);

/// An identifier in double quotes, inner quotes doubled.
std::string Quoted(std::string_view identifier);

/// "hk_type1_minutes" to "hk_type4_minutes": one row per UTC minute of the
/// type's timed records.
std::string SummaryTableName(int frameType);

/// The summary columns of a channel: "min_" and "max_" before its column name.
std::string MinColumnName(int channel);
std::string MaxColumnName(int channel);

/// Statements that create the tables and indexes of an empty archive, in order.
std::vector<std::string> SchemaStatements(Dialect dialect);

/// The names of the tables (for SQLite: of every object) in the database, or
/// in PostgreSQL its current schema. Column: name.
std::string TablesSql(Dialect dialect);

/// True when a database with these tables (see TablesSql) is claimed by an
/// archive: an SQLite file with any table at all, a PostgreSQL schema with
/// one of the archive's own table names. Only an unclaimed database may
/// become a new archive.
bool ClaimedByArchive(Dialect dialect, const std::vector<std::string>& tables);

/// The statements that start a transaction no other writer runs beside:
/// SQLite's BEGIN IMMEDIATE, or PostgreSQL's BEGIN and the archive's
/// transaction-level advisory lock.
std::vector<std::string> BeginExclusiveSql(Dialect dialect);

/// Parameter i (1-based) of a statement.
std::string Param(Dialect dialect, int i);

/// Inserts one record. Parameters: 1 rx_time, 2 rx_utc (seconds or NULL),
/// 3 source_id, 4 payload_hash, 5 dedup_bucket, 6 frame, 7 hk_time (type 1
/// only), then the values of the type's channels in channel order.
std::string InsertSql(Dialect dialect, int frameType);

/// The archived candidates of a new reception. Parameters: 1 payload_hash,
/// 2 lowest and 3 highest dedup_bucket. Columns: id, source_id, rx_utc
/// (seconds or NULL), rx_time, frame.
std::string CandidatesSql(Dialect dialect, int frameType);

/// The records of a type in time order (receptions without a parsed time
/// first), optionally from and to a time. Parameters in this order, only those
/// asked for: from, to (seconds, both included). Columns: rx_time, rx_utc
/// (seconds or NULL), hk_time (empty for types 2 to 4), frame, then the
/// values of the type's channels.
std::string RecordsSql(Dialect dialect, int frameType, bool from, bool to);

/// Count and first and last reception time (seconds) of a type's records.
std::string TypeStatsSql(Dialect dialect, int frameType);

/// Every source with the number of records it delivered, first or again.
/// Columns: kind, name, records.
std::string SourceStatsSql();

/// Adds a source unless it is known. Parameters: 1 kind, 2 name.
std::string SourceInsertSql(Dialect dialect);
/// The id of a source. Parameters: 1 kind, 2 name.
std::string SourceIdSql(Dialect dialect);
/// Notes a further source of a record. Parameters: 1 frame type, 2 record id, 3 source id.
std::string ExtraSourceSql(Dialect dialect);

/// Creates the minute summary of a frame type: minute (rx_utc / 60), records,
/// first_rx_utc and last_rx_utc (of the type of rx_utc), then min_ and max_
/// of each channel in channel order (NULL where the minute has no value).
std::string SummaryCreateSql(Dialect dialect, int frameType);

/// Fills an empty minute summary from the records of its type.
std::string SummaryFillSql(Dialect dialect, int frameType);

/// The frame types (1 to 4) whose minute summary exists. Column: frame type.
std::string SummaryTypesSql(Dialect dialect);

/// Adds one minute to the summary, merging it into the row of that minute if
/// there is one. Parameters: 1 minute, 2 records, 3 first and 4 last
/// reception time (seconds), then min and max of each channel of the type in
/// channel order (NULL for none).
std::string SummaryUpsertSql(Dialect dialect, int frameType);

/// One channel per summary minute, with the columns of SeriesSql (the bucket
/// is the minute). Parameters: 1 first, 2 last minute (both included).
/// Minutes without a value of the channel are left out.
std::string SummarySeriesSql(Dialect dialect, int channel);

/// The table of alarm events, with the acknowledgement of each, and its
/// index on the time: for new archives and added to older ones.
std::vector<std::string> AlarmTableStatements(Dialect dialect);

/// Adds an alarm event. Parameters: 1 time text, 2 time (seconds or NULL),
/// 3 channel, 4 state, 5 value (or NULL), 6 frame type (or NULL).
std::string AlarmInsertSql(Dialect dialect);

/// The alarm events in time order (those without a parsed time first, then
/// in the order archived), optionally from and to a time. Parameters in this
/// order, only those asked for: from, to (seconds, both included). Columns:
/// id, time text, time (seconds or NULL), channel, state, value, frame type,
/// ack_by, ack_utc (seconds), ack_note; the last three NULL without an
/// acknowledgement.
std::string AlarmEventsSql(Dialect dialect, bool from, bool to);

/// Acknowledges one event. Parameters: 1 who, 2 when (seconds), 3 note,
/// 4 event id. Column: the id, for an event that exists.
std::string AlarmAcknowledgeSql(Dialect dialect);

/// Min and max of one channel per time bucket. Parameters: 1 from, 2 to
/// (seconds, both included), 3 bucket count. Columns: bucket, first and last
/// time (seconds), min, max, count; buckets without values are left out.
std::string SeriesSql(Dialect dialect, int channel);

}  // namespace sorvane::archive

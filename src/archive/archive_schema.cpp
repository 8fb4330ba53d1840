// SQL of the archive for both back ends.
#include "archive/archive_schema.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "decode/channel_catalogue.h"

namespace sorvane::archive {
namespace {

// Builds every SQL statement the archive runs, as text for either SQLite or PostgreSQL, from the
// channel catalogue. Column names come from channel captions through a table built once on first
// use, and every per-type statement walks the same rising channel list, so the column order of a
// CREATE, an INSERT and a SELECT always agrees. Times are integer seconds in SQLite and
// TIMESTAMPTZ in PostgreSQL; UtcSeconds and UtcValue convert in each direction so callers only
// ever bind and read seconds. Parameter numbers in each statement fix the order in which callers
// must bind values.
constexpr int kApplicationId = 0x536F7256;  // "SorV" in an SQLite database's header
/// Key of the transaction lock that every PostgreSQL writer of an archive
/// takes (an advisory lock: "SorvArch" in ASCII).
constexpr std::int64_t kWriteLock = 0x536F727641726368LL;

// channelsOfType is indexed by a channel's group minus one; channels are pushed in index order, so
// each list is rising. columns is indexed by channel.
struct ChannelTables {
    std::array<std::vector<int>, decode::kFrameTypeCount> channelsOfType;
    std::array<std::string, decode::kChannelCount> columns;
};

// Example "Solar +X Pwr": letters give "solar", the blank sets separator, '+' appends "_plus", "X"
// gives "_x", then "_pwr". Because append joins with '_' only after a part already exists, leading
// and trailing separators leave no underscore, and a run of them gives one.
std::string SanitisedCaption(std::string_view caption) {
    std::string name;
    bool separator = false;
    const auto append = [&](std::string_view part) {
        if (separator && !name.empty()) name += '_';
        separator = false;
        name += part;
    };
    for (const char c : caption) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above are never kept, even where the locale calls them alphanumeric;
        // they act as separators.
        if (std::isalnum(u) != 0 && u < 0x80) {
            append(std::string(1, static_cast<char>(std::tolower(u))));
        } else if (c == '+') {
            separator = true;
            append("plus");
            // Setting separator again after "plus" makes the next letter or digit start a new
            // '_'-joined part instead of running on.
            separator = true;
        } else if (c == '-') {
            separator = true;
            append("minus");
            separator = true;
        } else {
            separator = true;
        }
    }
    return name;
}

const ChannelTables& Tables() {
    // A function-local static, built once on first call and thread-safe to initialise under C++11;
    // all later calls share it for the rest of the program.
    static const ChannelTables tables = [] {
        ChannelTables t;
        for (int channel = 0; channel < decode::kChannelCount; ++channel) {
            const auto& info = decode::Channel(channel);
            t.channelsOfType[static_cast<std::size_t>(info.group - 1)].push_back(channel);
            t.columns[static_cast<std::size_t>(channel)] = SanitisedCaption(info.caption);
        }
        return t;
    }();
    return tables;
}

/// The reception time column as seconds since 1970.
std::string UtcSeconds(Dialect dialect, std::string_view expression = "rx_utc") {
    // SQLite keeps rx_utc as integer seconds already; PostgreSQL's TIMESTAMPTZ is turned into
    // whole seconds through EXTRACT(EPOCH) and a BIGINT cast.
    if (dialect == Dialect::Sqlite) return std::string(expression);
    return "CAST(EXTRACT(EPOCH FROM " + std::string(expression) + ") AS BIGINT)";
}

/// A parameter of seconds since 1970 as a value of the reception time column.
std::string UtcValue(Dialect dialect, int param) {
    if (dialect == Dialect::Sqlite) return Param(dialect, param);
    // to_timestamp takes double precision, hence the cast of the bound integer; a NULL parameter
    // gives a NULL column value.
    return "to_timestamp(CAST(" + Param(dialect, param) + " AS DOUBLE PRECISION))";
}

/// The smaller of two values where NULL counts as no value (SQLite's scalar
/// min is NULL as soon as one argument is; PostgreSQL's LEAST ignores NULL).
std::string Least(Dialect dialect, const std::string& a, const std::string& b) {
    if (dialect == Dialect::Postgres) return "LEAST(" + a + ", " + b + ")";
    // Example a NULL, b 5: both COALESCEs give 5, so min is 5. With both NULL the result stays
    // NULL; with both set it is plain min(a, b).
    return "min(COALESCE(" + a + ", " + b + "), COALESCE(" + b + ", " + a + "))";
}

// Mirror of Least, with the same NULL handling, for the larger value.
std::string Greatest(Dialect dialect, const std::string& a, const std::string& b) {
    if (dialect == Dialect::Postgres) return "GREATEST(" + a + ", " + b + ")";
    return "max(COALESCE(" + a + ", " + b + "), COALESCE(" + b + ", " + a + "))";
}

/// " WHERE … ORDER BY …": the rows from and to a time (parameters 1 and 2,
/// only those asked for) in time order, rows without a time first, then in
/// the order they were added.
std::string InTimeOrder(Dialect dialect, const std::string& column, bool from, bool to) {
    std::string sql;
    // next numbers only the bounds asked for, so with just "to" the bound is parameter 1. Rows
    // with a NULL time fail any bound comparison, so they appear only when neither bound is given;
    // id breaks ties.
    int next = 1;
    if (from) sql += " WHERE " + column + " >= " + UtcValue(dialect, next++);
    if (to)
        sql +=
            std::string(from ? " AND " : " WHERE ") + column + " <= " + UtcValue(dialect, next++);
    return sql + " ORDER BY " + column + " NULLS FIRST, id";
}

}  // namespace

std::string TableName(int frameType) { return "hk_type" + std::to_string(frameType); }

std::string SummaryTableName(int frameType) { return TableName(frameType) + "_minutes"; }

// Built on ColumnName, so summary columns follow the same caption rules as the record columns.
std::string MinColumnName(int channel) { return "min_" + ColumnName(channel); }

std::string MaxColumnName(int channel) { return "max_" + ColumnName(channel); }

std::span<const int> TypeChannels(int frameType) {
    // at() throws std::out_of_range for a type outside 1 to kFrameTypeCount; 0 wraps to a huge
    // size_t and throws too.
    return Tables().channelsOfType.at(static_cast<std::size_t>(frameType - 1));
}

const std::string& ColumnName(int channel) {
    // The reference points into the static table and stays valid for the program's life.
    return Tables().columns.at(static_cast<std::size_t>(channel));
}

std::string Quoted(std::string_view identifier) {
    // Example: a"b becomes "a""b". Captions are quoted everywhere, since their names are not
    // checked against SQL keywords.
    std::string quoted = "\"";
    for (const char c : identifier) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Param(Dialect dialect, int i) {
    // SQLite's "?N" and PostgreSQL's "$N" are both numbered markers, so a statement may use the
    // same parameter twice, as SeriesSql does.
    return (dialect == Dialect::Sqlite ? "?" : "$") + std::to_string(i);
}

// Order matters: sources must exist before the hk tables and extra_sources that reference it. The
// unique index on (payload_hash, dedup_bucket) allows one row per payload per bucket. A repeat
// received within 60 s may fall in the next minute bucket, which is why CandidatesSql searches a
// bucket range.
std::vector<std::string> SchemaStatements(Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite;
    const std::string id =
        sqlite ? "id INTEGER PRIMARY KEY" : "id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    const std::string integer = sqlite ? "INTEGER" : "BIGINT";
    const std::string real = sqlite ? "REAL" : "DOUBLE PRECISION";
    const std::string blob = sqlite ? "BLOB" : "BYTEA";
    const std::string time = sqlite ? "INTEGER" : "TIMESTAMPTZ";

    std::vector<std::string> statements;
    // application_id is an SQLite header field and has no PostgreSQL counterpart.
    if (sqlite) statements.push_back("PRAGMA application_id=" + std::to_string(kApplicationId));
    statements.push_back("CREATE TABLE archive_info (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    statements.push_back("INSERT INTO archive_info (key, value) VALUES ('format', '" +
                         std::string(kFormatName) + "'), ('version', '" +
                         std::string(kFormatVersion) + "')");
    statements.push_back("CREATE TABLE sources (" + id +
                         ", kind TEXT NOT NULL, name TEXT NOT NULL, UNIQUE (kind, name))");
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        const std::string table = TableName(type);
        std::string create =
            "CREATE TABLE " + table + " (" + id + ", rx_time TEXT NOT NULL, rx_utc " + time;
        // Only type 1 has hk_time, matching parameter 7 of InsertSql and the hk_time column of
        // RecordsSql.
        if (type == 1) create += ", hk_time TEXT NOT NULL";
        for (const int channel : TypeChannels(type)) {
            create += ", " + Quoted(ColumnName(channel)) + ' ' + real;
        }
        create += ", frame " + blob + " NOT NULL, source_id " + integer +
                  " NOT NULL REFERENCES sources (id), payload_hash " + integer +
                  " NOT NULL, dedup_bucket " + integer + " NOT NULL)";
        statements.push_back(create);
        statements.push_back("CREATE UNIQUE INDEX " + table + "_reception ON " + table +
                             " (payload_hash, dedup_bucket)");
        statements.push_back("CREATE INDEX " + table + "_rx_utc ON " + table + " (rx_utc)");
        // Each type's minute summary is created with its record table, so a new archive has all
        // four.
        statements.push_back(SummaryCreateSql(dialect, type));
    }
    // The same statements are used when alarm tables are added to older archives.
    for (std::string& statement : AlarmTableStatements(dialect))
        statements.push_back(std::move(statement));
    statements.push_back("CREATE TABLE extra_sources (frame_type " + integer +
                         " NOT NULL, record_id " + integer + " NOT NULL, source_id " + integer +
                         " NOT NULL REFERENCES sources (id), PRIMARY KEY (frame_type, record_id, "
                         "source_id))" +
                         (sqlite ? std::string(" WITHOUT ROWID") : std::string()));
    return statements;
}

std::string TablesSql(Dialect dialect) {
    // sqlite_master also lists indexes and other objects, so any object at all counts toward
    // ClaimedByArchive.
    if (dialect == Dialect::Sqlite) return "SELECT name FROM sqlite_master";
    // The catalogue is read with a query of its own, not by name lookups:
    // those may answer from this connection's cache of a moment ago.
    return "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()";
}

bool ClaimedByArchive(Dialect dialect, const std::vector<std::string>& tables) {
    // In SQLite any object claims the file. In PostgreSQL only the archive's own names claim the
    // schema, so a schema holding unrelated tables may still become an archive.
    if (dialect == Dialect::Sqlite) return !tables.empty();
    return std::ranges::any_of(tables, [](const std::string& name) {
        return name == "archive_info" || name == "sources" || name == "hk_type1" ||
               name == "extra_sources";
    });
}

std::vector<std::string> BeginExclusiveSql(Dialect dialect) {
    if (dialect == Dialect::Sqlite) return {"BEGIN IMMEDIATE"};
    // The advisory lock is released at commit or rollback. Writers exclude one another only
    // because each takes this same key after BEGIN.
    return {"BEGIN", "SELECT pg_advisory_xact_lock(" + std::to_string(kWriteLock) + ")"};
}

std::string InsertSql(Dialect dialect, int frameType) {
    std::string columns = "rx_time, rx_utc, source_id, payload_hash, dedup_bucket, frame";
    // Parameters follow the documented order, but the column list puts frame last among the fixed
    // six, matching values 1 to 6 as listed. Example: type 1 binds hk_time as 7 and channels from
    // 8; other types start channels at 7.
    std::string values = Param(dialect, 1) + ", " + UtcValue(dialect, 2);
    for (int i = 3; i <= 6; ++i) values += ", " + Param(dialect, i);
    int next = 7;
    if (frameType == 1) {
        columns += ", hk_time";
        values += ", " + Param(dialect, next++);
    }
    for (const int channel : TypeChannels(frameType)) {
        columns += ", " + Quoted(ColumnName(channel));
        values += ", " + Param(dialect, next++);
    }
    return "INSERT INTO " + TableName(frameType) + " (" + columns + ") VALUES (" + values + ")";
}

std::string CandidatesSql(Dialect dialect, int frameType) {
    // rx_utc comes back as seconds so it can fill ReceptionKey::rxUtc. ORDER BY id returns the
    // oldest archived reception first.
    return "SELECT id, source_id, " + UtcSeconds(dialect) + ", rx_time, frame FROM " +
           TableName(frameType) + " WHERE payload_hash = " + Param(dialect, 1) +
           " AND dedup_bucket BETWEEN " + Param(dialect, 2) + " AND " + Param(dialect, 3) +
           " ORDER BY id";
}

std::string RecordsSql(Dialect dialect, int frameType, bool from, bool to) {
    std::string sql = "SELECT rx_time, " + UtcSeconds(dialect) + ", " +
                      (frameType == 1 ? "hk_time" : "''") + ", frame";
    for (const int channel : TypeChannels(frameType)) sql += ", " + Quoted(ColumnName(channel));
    return sql + " FROM " + TableName(frameType) + InTimeOrder(dialect, "rx_utc", from, to);
}

std::string TypeStatsSql(Dialect dialect, int frameType) {
    // On an empty table COUNT gives 0 and both times are NULL.
    return "SELECT COUNT(*), " + UtcSeconds(dialect, "MIN(rx_utc)") + ", " +
           UtcSeconds(dialect, "MAX(rx_utc)") + " FROM " + TableName(frameType);
}

std::string SourceStatsSql() {
    std::string uses;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        // UNION ALL keeps every use, so a source counts once per record it delivered, first or
        // again. The LEFT JOIN with COALESCE reports 0 for sources that delivered none.
        uses += "SELECT source_id FROM " + TableName(type) + " UNION ALL ";
    }
    uses += "SELECT source_id FROM extra_sources";
    return "SELECT s.kind, s.name, COALESCE(u.records, 0) FROM sources s LEFT JOIN "
           "(SELECT source_id, COUNT(*) AS records FROM (" +
           uses + ") AS all_uses GROUP BY source_id) AS u ON u.source_id = s.id ORDER BY s.id";
}

std::string SourceInsertSql(Dialect dialect) {
    return "INSERT INTO sources (kind, name) VALUES (" + Param(dialect, 1) + ", " +
           Param(dialect, 2) + ") ON CONFLICT (kind, name) DO NOTHING";
}

std::string SourceIdSql(Dialect dialect) {
    return "SELECT id FROM sources WHERE kind = " + Param(dialect, 1) +
           " AND name = " + Param(dialect, 2);
}

std::string ExtraSourceSql(Dialect dialect) {
    return "INSERT INTO extra_sources (frame_type, record_id, source_id) VALUES (" +
           Param(dialect, 1) + ", " + Param(dialect, 2) + ", " + Param(dialect, 3) +
           ") ON CONFLICT DO NOTHING";
}

std::string SummaryCreateSql(Dialect dialect, int frameType) {
    const bool sqlite = dialect == Dialect::Sqlite;
    const std::string integer = sqlite ? "INTEGER" : "BIGINT";
    const std::string real = sqlite ? "REAL" : "DOUBLE PRECISION";
    const std::string time = sqlite ? "INTEGER" : "TIMESTAMPTZ";
    // minute is the primary key that SummaryUpsertSql's ON CONFLICT (minute) relies on.
    std::string sql = "CREATE TABLE " + SummaryTableName(frameType) + " (minute " + integer +
                      " PRIMARY KEY, records " + integer + " NOT NULL, first_rx_utc " + time +
                      " NOT NULL, last_rx_utc " + time + " NOT NULL";
    for (const int channel : TypeChannels(frameType)) {
        sql += ", " + Quoted(MinColumnName(channel)) + ' ' + real + ", " +
               Quoted(MaxColumnName(channel)) + ' ' + real;
    }
    return sql + ")";
}

std::string SummaryFillSql(Dialect dialect, int frameType) {
    std::string columns = "minute, records, first_rx_utc, last_rx_utc";
    // Integer division in both dialects: 3661 s is minute 61. MIN and MAX skip NULLs, so a minute
    // where a channel has no value keeps NULL there.
    std::string values = UtcSeconds(dialect) + " / 60, COUNT(*), MIN(rx_utc), MAX(rx_utc)";
    for (const int channel : TypeChannels(frameType)) {
        const std::string column = Quoted(ColumnName(channel));
        columns += ", " + Quoted(MinColumnName(channel)) + ", " + Quoted(MaxColumnName(channel));
        values += ", MIN(" + column + "), MAX(" + column + ")";
    }
    return "INSERT INTO " + SummaryTableName(frameType) + " (" + columns + ") SELECT " + values +
           " FROM " + TableName(frameType) + " WHERE rx_utc IS NOT NULL GROUP BY " +
           UtcSeconds(dialect) + " / 60";
}

std::string SummaryTypesSql(Dialect dialect) {
    std::string sql;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        if (!sql.empty()) sql += " UNION ALL ";
        const std::string name = "'" + SummaryTableName(type) + "'";
        // Each arm yields one row only when that type's summary table exists, so archives with
        // just some summaries report just those. The BIGINT cast gives both dialects the same
        // column type.
        sql += "SELECT CAST(" + std::to_string(type) + " AS BIGINT) WHERE EXISTS (SELECT 1 FROM " +
               (dialect == Dialect::Sqlite
                    ? "sqlite_master WHERE type = 'table' AND name = " + name
                    : "pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = " +
                          name) +
               ")";
    }
    return sql;
}

std::string SummaryUpsertSql(Dialect dialect, int frameType) {
    const std::string table = SummaryTableName(frameType);
    std::string columns = "minute, records, first_rx_utc, last_rx_utc";
    std::string values = Param(dialect, 1) + ", " + Param(dialect, 2) + ", " +
                         UtcValue(dialect, 3) + ", " + UtcValue(dialect, 4);
    std::string merge =
        "records = " + table + ".records + excluded.records, first_rx_utc = " +
        Least(dialect, table + ".first_rx_utc", "excluded.first_rx_utc") +
        ", last_rx_utc = " + Greatest(dialect, table + ".last_rx_utc", "excluded.last_rx_utc");
    int next = 5;
    for (const int channel : TypeChannels(frameType)) {
        const std::string min = Quoted(MinColumnName(channel));
        const std::string max = Quoted(MaxColumnName(channel));
        columns += ", " + min + ", " + max;
        // Channel k of the type (0-based) binds min at 5 + 2k and max at 6 + 2k; a type with three
        // channels uses parameters 5 to 10.
        values += ", " + Param(dialect, next) + ", " + Param(dialect, next + 1);
        next += 2;
        merge += ", " + min + " = " + Least(dialect, table + '.' + min, "excluded." + min) + ", " +
                 max + " = " + Greatest(dialect, table + '.' + max, "excluded." + max);
    }
    return "INSERT INTO " + table + " (" + columns + ") VALUES (" + values +
           ") ON CONFLICT (minute) DO UPDATE SET " + merge;
}

std::string SummarySeriesSql(Dialect dialect, int channel) {
    const std::string min = Quoted(MinColumnName(channel));
    return "SELECT minute, " + UtcSeconds(dialect, "first_rx_utc") + ", " +
           UtcSeconds(dialect, "last_rx_utc") + ", " + min + ", " + Quoted(MaxColumnName(channel)) +
           ", records FROM " + SummaryTableName(decode::ChannelGroup(channel).value_or(1)) +
           " WHERE minute BETWEEN " + Param(dialect, 1) + " AND " + Param(dialect, 2) + " AND " +
           min + " IS NOT NULL ORDER BY minute";
}

std::string SeriesSql(Dialect dialect, int channel) {
    const auto group = decode::ChannelGroup(channel);
    const std::string column = Quoted(ColumnName(channel));
    const std::string seconds = UtcSeconds(dialect);
    // Integer arithmetic maps the range onto buckets 0 to count − 1. Example from 0, to 599, count
    // 10: t 59 gives 590 / 600 = 0, t 60 gives 1, and t 599 gives 9.
    const std::string bucket = "(" + seconds + " - " + Param(dialect, 1) + ") * " +
                               Param(dialect, 3) + " / (" + Param(dialect, 2) + " - " +
                               Param(dialect, 1) + " + 1)";
    return "SELECT " + bucket + " AS bucket, MIN(" + seconds + "), MAX(" + seconds + "), MIN(" +
           column + "), MAX(" + column + "), COUNT(" + column + ") FROM " +
           TableName(group.value_or(1)) + " WHERE rx_utc BETWEEN " + UtcValue(dialect, 1) +
           " AND " + UtcValue(dialect, 2) + " AND " + column +
           " IS NOT NULL GROUP BY bucket ORDER BY bucket";
}

std::vector<std::string> AlarmTableStatements(Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite;
    const std::string id =
        sqlite ? "id INTEGER PRIMARY KEY" : "id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    const std::string time = sqlite ? "INTEGER" : "TIMESTAMPTZ";
    // ack_by, ack_utc and ack_note stay NULL until AlarmAcknowledgeSql fills them; value and
    // frame_type may be NULL too.
    return {"CREATE TABLE alarm_events (" + id + ", time_text TEXT NOT NULL, time_utc " + time +
                ", channel TEXT NOT NULL, state TEXT NOT NULL, value " +
                (sqlite ? "REAL" : "DOUBLE PRECISION") + ", frame_type " +
                (sqlite ? "INTEGER" : "BIGINT") + ", ack_by TEXT, ack_utc " + time +
                ", ack_note TEXT)",
            "CREATE INDEX alarm_events_time_utc ON alarm_events (time_utc)"};
}

std::string AlarmInsertSql(Dialect dialect) {
    return "INSERT INTO alarm_events (time_text, time_utc, channel, state, value, frame_type) "
           "VALUES (" +
           Param(dialect, 1) + ", " + UtcValue(dialect, 2) + ", " + Param(dialect, 3) + ", " +
           Param(dialect, 4) + ", " + Param(dialect, 5) + ", " + Param(dialect, 6) + ")";
}

std::string AlarmEventsSql(Dialect dialect, bool from, bool to) {
    std::string sql = "SELECT id, time_text, " + UtcSeconds(dialect, "time_utc") +
                      ", channel, state, value, frame_type, ack_by, " +
                      UtcSeconds(dialect, "ack_utc") + ", ack_note FROM alarm_events";
    // The same ordering as records: untimed events appear only without bounds, and id keeps
    // arrival order.
    return sql + InTimeOrder(dialect, "time_utc", from, to);
}

std::string AlarmAcknowledgeSql(Dialect dialect) {
    // RETURNING yields a row only when the id matched, which is how a caller tells a missing event
    // from an acknowledged one.
    return "UPDATE alarm_events SET ack_by = " + Param(dialect, 1) +
           ", ack_utc = " + UtcValue(dialect, 2) + ", ack_note = " + Param(dialect, 3) +
           " WHERE id = " + Param(dialect, 4) + " RETURNING id";
}

}  // namespace sorvane::archive

// PostgreSQL back end of the archive.
#include "archive/postgres_archive.h"

#include <libpq-fe.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>

#include "archive/archive_schema.h"
#include "archive/sql_archive.h"

namespace sorvane::archive {
namespace {

constexpr Dialect kDialect = Dialect::Postgres;
/// Key of the transaction lock that every writer of an archive takes (an
/// advisory lock: "SorvArch" in ASCII).
constexpr std::int64_t kWriteLock = 0x536F727641726368LL;
/// Seconds a connection attempt may take unless the user says otherwise.
constexpr const char* kConnectTimeoutSeconds = "10";

// Type OIDs of the binary parameters (PostgreSQL's pg_type).
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kBytea = 17;
constexpr Oid kFloat8 = 701;

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using ConnectionPtr = std::unique_ptr<PGconn, ConnectionCloser>;

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

struct OptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

/// Parameters of one statement, all in binary form.
class Params {
  public:
    void Int(std::int64_t value) { Add(kInt8, BigEndian(static_cast<std::uint64_t>(value))); }
    void Double(double value) {
        if (!std::isfinite(value)) return Null(kFloat8);
        Add(kFloat8, BigEndian(std::bit_cast<std::uint64_t>(value)));
    }
    void Text(std::string_view text) { Add(kText, std::string(text)); }
    void Bytes(std::span<const std::uint8_t> bytes) {
        Add(kBytea, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    void Null(Oid type) {
        m_types.push_back(type);
        m_values.push_back(nullptr);
        m_lengths.push_back(0);
        m_formats.push_back(1);
    }

    int Count() const { return static_cast<int>(m_types.size()); }
    const Oid* Types() const { return m_types.data(); }
    const char* const* Values() const { return m_values.data(); }
    const int* Lengths() const { return m_lengths.data(); }
    const int* Formats() const { return m_formats.data(); }

  private:
    static std::string BigEndian(std::uint64_t value) {
        std::string bytes(8, '\0');
        for (int i = 7; i >= 0; --i, value >>= 8)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
        return bytes;
    }
    void Add(Oid type, std::string bytes) {
        m_storage.push_back(std::move(bytes));  // a deque keeps earlier strings in place
        m_types.push_back(type);
        m_values.push_back(m_storage.back().data());
        m_lengths.push_back(static_cast<int>(m_storage.back().size()));
        m_formats.push_back(1);
    }

    std::deque<std::string> m_storage;
    std::vector<Oid> m_types;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

std::uint64_t ReadBigEndian(const char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

/// Cells of a binary result.
std::int64_t Int(const PGresult* r, int row, int column) {
    return static_cast<std::int64_t>(ReadBigEndian(PQgetvalue(r, row, column)));
}
std::optional<std::int64_t> OptionalInt(const PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column) != 0) return std::nullopt;
    return Int(r, row, column);
}
double Double(const PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column) != 0) return std::numeric_limits<double>::quiet_NaN();
    return std::bit_cast<double>(ReadBigEndian(PQgetvalue(r, row, column)));
}
std::string Text(const PGresult* r, int row, int column) {
    return std::string(PQgetvalue(r, row, column),
                       static_cast<std::size_t>(PQgetlength(r, row, column)));
}

/// libpq's message without its line end.
std::string Trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresArchive final : public SqlArchive {
  public:
    PostgresArchive(std::string name, ConnectionPtr connection)
        : SqlArchive(std::move(name), kDialect), m_connection(std::move(connection)) {
        // The core never prints: server notices are not passed on.
        PQsetNoticeProcessor(
            m_connection.get(), [](void*, const char*) {}, nullptr);
    }
    ~PostgresArchive() override { Rollback(); }

    // Only the creation takes the write lock: a reader never waits for a writer.
    std::optional<ArchiveError> PrepareTables(OpenMode mode) override {
        bool present = false;
        if (auto error = CheckTables(present)) return error;
        if (present) return std::nullopt;
        if (mode == OpenMode::Read) return Error("the database holds no archive yet");
        if (auto error = BeginExclusive()) return error;
        auto error = CreateTablesIfNone();
        if (!error) error = Exec("COMMIT");
        if (error) Exec("ROLLBACK");
        return error;
    }

    void SetWriterWait(std::optional<int> milliseconds) override {
        // The lock time-out covers the write lock; 0 is PostgreSQL's "none".
        Exec("SET lock_timeout = " + std::to_string(milliseconds.value_or(0)));
    }

    std::optional<ArchiveError> Begin(const Source& source) override {
        if (InTransaction()) return Error("a transaction is already open");
        // One writer at a time: a transaction takes the archive's write lock
        // and holds it until it ends, so that its check for an earlier
        // reception sees every record that another writer committed.
        auto error = BeginExclusive();
        if (error) return error;
        Params params;
        params.Text(SourceKindText(source.kind));
        params.Text(source.name);
        error = Query(SourceInsertSql(kDialect), params).second;
        ResultPtr id;
        if (!error) std::tie(id, error) = Query(SourceIdSql(kDialect), params);
        if (!error && PQntuples(id.get()) != 1) error = Error("the source could not be noted");
        if (error) {
            Exec("ROLLBACK");
            return error;
        }
        Started(Int(id.get(), 0, 0));
        return std::nullopt;
    }

    Result<ArchiveStats> Stats() override {
        ArchiveStats stats;
        for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
            auto [r, error] = Query(TypeStatsSql(kDialect, type), {});
            if (error) return *error;
            TypeStats& t = stats.types[static_cast<std::size_t>(type - 1)];
            t.records = Int(r.get(), 0, 0);
            t.firstUtc = OptionalInt(r.get(), 0, 1);
            t.lastUtc = OptionalInt(r.get(), 0, 2);
        }
        auto [r, error] = Query(SourceStatsSql(), {});
        if (error) return *error;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            stats.sources.push_back(
                {Text(r.get(), row, 0), Text(r.get(), row, 1), Int(r.get(), row, 2)});
        }
        return stats;
    }

    std::optional<ArchiveError> ForEachRecord(
        const RecordQuery& query,
        const std::function<void(const ArchiveRecord&)>& onRecord) override {
        if (auto error = CheckQuery(query)) return error;
        Params params;
        if (query.fromUtc) params.Int(*query.fromUtc);
        if (query.toUtc) params.Int(*query.toUtc);
        const std::string sql = RecordsSql(kDialect, query.frameType, query.fromUtc.has_value(),
                                           query.toUtc.has_value());
        // Row by row: an archive can hold more records than fit in memory at once.
        if (PQsendQueryParams(m_connection.get(), sql.c_str(), params.Count(), params.Types(),
                              params.Values(), params.Lengths(), params.Formats(), 1) != 1 ||
            PQsetSingleRowMode(m_connection.get()) != 1) {
            return LastError("cannot read records");
        }
        const auto channels = TypeChannels(query.frameType);
        ArchiveRecord record;
        record.frameType = query.frameType;
        record.values.fill(std::numeric_limits<double>::quiet_NaN());
        std::optional<ArchiveError> error;
        while (ResultPtr r{PQgetResult(m_connection.get())}) {
            const auto status = PQresultStatus(r.get());
            if (status == PGRES_TUPLES_OK) continue;  // the end of the rows
            if (status != PGRES_SINGLE_TUPLE) {
                if (!error)
                    error = Error("cannot read records: " + Trimmed(PQresultErrorMessage(r.get())));
                continue;
            }
            if (error) continue;
            record.rxTime = Text(r.get(), 0, 0);
            record.rxUtc = OptionalInt(r.get(), 0, 1);
            record.hkTime = Text(r.get(), 0, 2);
            record.frame.fill(0);
            std::memcpy(record.frame.data(), PQgetvalue(r.get(), 0, 3),
                        std::min<std::size_t>(static_cast<std::size_t>(PQgetlength(r.get(), 0, 3)),
                                              record.frame.size()));
            for (std::size_t i = 0; i < channels.size(); ++i) {
                record.values[static_cast<std::size_t>(channels[i])] =
                    Double(r.get(), 0, static_cast<int>(4 + i));
            }
            onRecord(record);
        }
        return error;
    }

  protected:
    Result<std::vector<std::vector<Candidate>>> FindCandidates(
        const std::vector<PendingRecord>& batch) override {
        std::vector<std::vector<Candidate>> found(batch.size());
        auto error = Pipeline(
            "candidates", CandidatesSql, batch.size(),
            [&](std::size_t i, Params& params) {
                params.Int(batch[i].payloadHash);
                params.Int(LowBucket(batch[i]));
                params.Int(HighBucket(batch[i]));
                return batch[i].record.frameType;
            },
            [&](std::size_t i, const PGresult* r) {
                for (int row = 0; row < PQntuples(r); ++row) {
                    const auto* bytes =
                        reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, row, 4));
                    found[i].push_back({Int(r, row, 0),
                                        Int(r, row, 1),
                                        OptionalInt(r, row, 2),
                                        Text(r, row, 3),
                                        {bytes, bytes + PQgetlength(r, row, 4)}});
                }
            });
        if (error) return *error;
        return found;
    }

    std::optional<ArchiveError> InsertNew(
        const std::vector<const PendingRecord*>& records) override {
        return Pipeline("insert", InsertSql, records.size(),
                        [&](std::size_t i, Params& params) {
                            const ArchiveRecord& record = records[i]->record;
                            params.Text(record.rxTime);
                            if (record.rxUtc) {
                                params.Int(*record.rxUtc);
                            } else {
                                params.Null(kInt8);
                            }
                            params.Int(SourceId());
                            params.Int(records[i]->payloadHash);
                            params.Int(records[i]->dedupBucket);
                            params.Bytes(record.frame);
                            if (record.frameType == 1) params.Text(record.hkTime);
                            for (const int channel : TypeChannels(record.frameType)) {
                                params.Double(record.values[static_cast<std::size_t>(channel)]);
                            }
                            return record.frameType;
                        },
                        {});
    }

    std::optional<ArchiveError> NoteSource(int frameType, std::int64_t recordId) override {
        Params params;
        params.Int(frameType);
        params.Int(recordId);
        params.Int(SourceId());
        return Query(ExtraSourceSql(kDialect), params).second;
    }

    std::optional<ArchiveError> UpsertMinutes(
        const std::vector<const MinuteSummary*>& minutes) override {
        return Pipeline("minutes", SummaryUpsertSql, minutes.size(),
                        [&](std::size_t i, Params& params) {
                            const MinuteSummary& minute = *minutes[i];
                            params.Int(minute.minute);
                            params.Int(minute.records);
                            params.Int(minute.firstUtc);
                            params.Int(minute.lastUtc);
                            for (std::size_t c = 0; c < minute.min.size(); ++c) {
                                params.Double(minute.min[c]);
                                params.Double(minute.max[c]);
                            }
                            return minute.frameType;
                        },
                        {});
    }

    Result<std::vector<SeriesBucket>> RunSeries(const std::string& sql,
                                                const std::vector<std::int64_t>& values) override {
        Params params;
        for (const std::int64_t value : values) params.Int(value);
        auto [r, error] = Query(sql, params);
        if (error) return *error;
        std::vector<SeriesBucket> buckets;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            buckets.push_back({Int(r.get(), row, 0), Int(r.get(), row, 1), Int(r.get(), row, 2),
                               Double(r.get(), row, 3), Double(r.get(), row, 4),
                               Int(r.get(), row, 5)});
        }
        return buckets;
    }

    Result<std::vector<std::int64_t>> RunNumbers(const std::string& sql) override {
        auto [r, error] = Query(sql, {});
        if (error) return *error;
        std::vector<std::int64_t> numbers;
        for (int row = 0; row < PQntuples(r.get()); ++row) numbers.push_back(Int(r.get(), row, 0));
        return numbers;
    }

    /// One writer at a time: the transaction takes the archive's write lock
    /// and holds it until it ends.
    std::optional<ArchiveError> BeginExclusive() override {
        if (auto error = Exec("BEGIN")) return error;
        auto error = Exec("SELECT pg_advisory_xact_lock(" + std::to_string(kWriteLock) + ")");
        if (error) Exec("ROLLBACK");
        return error;
    }

  private:
    using Outcome = std::pair<ResultPtr, std::optional<ArchiveError>>;

    /// Checks the tables; `present` tells whether the archive's tables are
    /// there. An error for tables of another program.
    std::optional<ArchiveError> CheckTables(bool& present) {
        // The catalogue is read with a query of its own, not by name lookups:
        // those may answer from this connection's cache of a moment ago.
        auto [r, error] = Query(
            "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
            "AND tablename = 'archive_info'), EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE "
            "schemaname = current_schema() AND tablename IN ('sources', 'hk_type1', "
            "'extra_sources'))",
            {}, 0);
        if (error) return error;
        const bool hasInfo = Text(r.get(), 0, 0) == "t";
        present = hasInfo || Text(r.get(), 0, 1) == "t";
        if (!present) return std::nullopt;
        std::string format, version;
        if (hasInfo) {
            auto [info, infoError] = Query("SELECT key, value FROM archive_info", {}, 0);
            if (infoError) return infoError;
            for (int row = 0; row < PQntuples(info.get()); ++row) {
                if (Text(info.get(), row, 0) == "format") format = Text(info.get(), row, 1);
                if (Text(info.get(), row, 0) == "version") version = Text(info.get(), row, 1);
            }
        }
        if (format != kFormatName) {
            return Error(
                "the database holds tables of another program, not an archive; it was left "
                "unchanged");
        }
        if (version != kFormatVersion) {
            return Error("archive version " + version + " is not supported (this program knows " +
                         std::string(kFormatVersion) + ")");
        }
        return std::nullopt;
    }

    /// Under the write lock: creates the tables unless another writer made them meanwhile.
    std::optional<ArchiveError> CreateTablesIfNone() {
        bool present = false;
        if (auto error = CheckTables(present)) return error;
        if (present) return std::nullopt;
        for (const std::string& statement : SchemaStatements(kDialect)) {
            if (auto error = Exec(statement)) return error;
        }
        return std::nullopt;
    }

    std::optional<ArchiveError> Exec(const std::string& sql) override {
        ResultPtr r(PQexec(m_connection.get(), sql.c_str()));
        const auto status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return std::nullopt;
        return ResultError(r.get());
    }

    Outcome Query(const std::string& sql, const Params& params, int resultFormat = 1) {
        ResultPtr r(PQexecParams(m_connection.get(), sql.c_str(), params.Count(), params.Types(),
                                 params.Values(), params.Lengths(), params.Formats(),
                                 resultFormat));
        return Checked(std::move(r));
    }

    /// Runs `count` statements in one round trip (libpq's pipeline mode).
    /// Statement i is the one of frame type fill(i, params) prepared from
    /// makeSql under "<kind><type>"; onResult gets its rows. Stops at the
    /// first failure.
    std::optional<ArchiveError> Pipeline(
        const std::string& kind, std::string (*makeSql)(Dialect, int), std::size_t count,
        const std::function<int(std::size_t, Params&)>& fill,
        const std::function<void(std::size_t, const PGresult*)>& onResult) {
        if (count == 0) return std::nullopt;
        PGconn* connection = m_connection.get();
        std::vector<Params> params(count);
        std::vector<int> types(count);
        for (std::size_t i = 0; i < count; ++i) {
            types[i] = fill(i, params[i]);
            if (auto error = PrepareOnce(kind, types[i], makeSql, params[i])) return error;
        }
        if (PQenterPipelineMode(connection) != 1) return LastError("cannot send a batch");
        std::optional<ArchiveError> error;
        std::size_t sent = 0;
        while (sent < count) {
            const std::string name = kind + std::to_string(types[sent]);
            const Params& p = params[sent];
            if (PQsendQueryPrepared(connection, name.c_str(), p.Count(), p.Values(), p.Lengths(),
                                    p.Formats(), 1) != 1) {
                error = LastError("cannot send a batch");
                break;
            }
            ++sent;
        }
        if (PQpipelineSync(connection) != 1 && !error) error = LastError("cannot send a batch");
        // Every statement sent gives its result and a null; the sync gives one more.
        for (std::size_t i = 0; i < sent; ++i) {
            ResultPtr r(PQgetResult(connection));
            const auto status = PQresultStatus(r.get());
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                if (!error && onResult) onResult(i, r.get());
            } else if (!error) {
                error = ResultError(r.get());
            }
            if (r) ResultPtr end(PQgetResult(connection));
        }
        ResultPtr sync(PQgetResult(connection));
        if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC && !error)
            error = ResultError(sync.get());
        if (PQexitPipelineMode(connection) != 1 && !error) error = LastError("cannot end a batch");
        return error;
    }

    /// Prepares the statement "<kind><type>" once per connection.
    std::optional<ArchiveError> PrepareOnce(const std::string& kind, int frameType,
                                            std::string (*makeSql)(Dialect, int),
                                            const Params& params) {
        bool& done = m_prepared[kind][static_cast<std::size_t>(frameType - 1)];
        if (done) return std::nullopt;
        const std::string name = kind + std::to_string(frameType);
        const std::string sql = makeSql(kDialect, frameType);
        ResultPtr r(PQprepare(m_connection.get(), name.c_str(), sql.c_str(), params.Count(),
                              params.Types()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return ResultError(r.get());
        done = true;
        return std::nullopt;
    }

    Outcome Checked(ResultPtr r) {
        const auto status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return {std::move(r), std::nullopt};
        auto error = ResultError(r.get());
        return {nullptr, error};
    }

    ArchiveError ResultError(const PGresult* r) const {
        const char* message = r != nullptr ? PQresultErrorMessage(r) : nullptr;
        if (message == nullptr || *message == '\0') message = PQerrorMessage(m_connection.get());
        return Error(Trimmed(message));
    }

    ArchiveError LastError(const std::string& what) const {
        return Error(what + ": " + Trimmed(PQerrorMessage(m_connection.get())));
    }

    ConnectionPtr m_connection;
    /// Statements prepared on this connection, by kind and frame type.
    std::map<std::string, std::array<bool, decode::kFrameTypeCount>> m_prepared;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsUrl(std::string_view location) {
    return StartsWith(location, "postgresql://") || StartsWith(location, "postgres://");
}

/// True when libpq reads a password out of the location.
bool CarriesPassword(std::string_view location) {
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFreer> options(
        PQconninfoParse(std::string(location).c_str(), &message));
    PQfreemem(message);
    if (!options) return false;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) return true;
    }
    return false;
}

}  // namespace

bool IsPostgresLocation(std::string_view location) {
    return IsUrl(location) || StartsWith(location, "service=");
}

std::string LocationWithoutPassword(std::string_view location) {
    std::string text(location);
    if (IsUrl(text)) {
        const std::size_t start = text.find("://") + 3;
        const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
        const std::size_t at = text.rfind('@', end);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = text.find(':', start);
            if (colon < at) text.erase(colon, at - colon);
        }
        const std::size_t query = text.find('?');
        if (query == std::string::npos) return text;
        std::string kept;
        std::size_t pos = query + 1;
        while (pos <= text.size()) {
            const std::size_t next = std::min(text.find('&', pos), text.size());
            const std::string_view item = std::string_view(text).substr(pos, next - pos);
            if (!StartsWith(item, "password=") && !item.empty()) {
                kept += kept.empty() ? "" : "&";
                kept += item;
            }
            pos = next + 1;
        }
        return text.substr(0, query) + (kept.empty() ? "" : "?" + kept);
    }
    // A connection string: keyword=value pairs, values possibly in quotes.
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size()) break;
        std::size_t end = pos;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != ' ')) {
            if (text[end] == '\\' && end + 1 < text.size()) {
                end += 2;
                continue;
            }
            if (text[end] == '\'') quoted = !quoted;
            ++end;
        }
        const std::string_view item = std::string_view(text).substr(pos, end - pos);
        const std::size_t equals = item.find('=');
        std::string_view keyword = item.substr(0, equals);
        while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
        if (keyword != "password") {
            kept += kept.empty() ? "" : " ";
            kept += item;
        }
        pos = end;
    }
    return kept;
}

Result<std::unique_ptr<Archive>> OpenPostgresArchive(std::string_view location, OpenMode mode) {
    const std::string name = LocationWithoutPassword(location);
    if (CarriesPassword(location) || name != location) {
        return ArchiveError{name +
                            ": a password in the archive's location is refused; keep it "
                            "in ~/.pgpass or the libpq service file"};
    }
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFreer> options(
        PQconninfoParse(std::string(location).c_str(), &message));
    PQfreemem(message);
    if (!options) return ArchiveError{name + ": is not a valid PostgreSQL URL or service"};

    // A server that does not answer must not hold the program for minutes:
    // without a time-out of the user's own (PGCONNECT_TIMEOUT, or the
    // location's connect_timeout, which comes later and wins), ten seconds.
    const std::string conninfo(location);
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {
        std::getenv("PGCONNECT_TIMEOUT") != nullptr ? nullptr : kConnectTimeoutSeconds,
        conninfo.c_str(), nullptr};
    ConnectionPtr connection(PQconnectdbParams(keywords, values, 1));
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
        return ArchiveError{
            name + ": cannot connect: " +
            Trimmed(connection ? PQerrorMessage(connection.get()) : "out of memory")};
    }
    auto archive = std::make_unique<PostgresArchive>(name, std::move(connection));
    if (auto error = archive->Prepare(mode)) return *error;
    return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace sorvane::archive

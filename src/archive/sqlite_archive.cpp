// SQLite back end of the archive.
#include "archive/sqlite_archive.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "archive/archive_schema.h"
#include "archive/sql_archive.h"

namespace sorvane::archive {
namespace {

constexpr int kBusyTimeoutMs = 10 * 60 * 1000;  // a writer waits up to 10 minutes for another
/// Page cache of a connection, in KiB (a negative cache_size): the indexes on
/// the payload hash take new records at random places, and a large import is
/// several times faster when their pages stay in memory.
constexpr int kCacheKib = 64 * 1024;
constexpr int kApplicationId = 0x536F7256;  // "SorV" in the database header
constexpr Dialect kDialect = Dialect::Sqlite;

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class SqliteArchive final : public SqlArchive {
  public:
    SqliteArchive(std::string name, DatabasePtr db)
        : SqlArchive(std::move(name), kDialect), m_db(std::move(db)) {}
    ~SqliteArchive() override { Rollback(); }

    std::optional<ArchiveError> PrepareTables(OpenMode mode) override {
        sqlite3_busy_timeout(m_db.get(), kBusyTimeoutMs);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto state = Identify();
            if (const auto* error = std::get_if<ArchiveError>(&state)) return *error;
            if (std::get<bool>(state)) {
                if (auto error = Exec("PRAGMA cache_size=-" + std::to_string(kCacheKib)))
                    return error;
                if (mode == OpenMode::Read) return std::nullopt;
                // Readers never wait for the writer in WAL mode. The mode is
                // kept in the file: asking again changes nothing.
                std::string journal;
                auto error = Run("PRAGMA journal_mode", {},
                                 [&](sqlite3_stmt* s) { journal = ColumnText(s, 0); });
                if (!error && journal != "wal") error = Exec("PRAGMA journal_mode=WAL");
                return error;
            }
            if (mode == OpenMode::Read) return Error("holds no archive yet");
            if (auto error = CreateTables()) return error;
        }
        return Error("the tables could not be created");
    }

    void SetWriterWait(std::optional<int> milliseconds) override {
        sqlite3_busy_timeout(m_db.get(), milliseconds.value_or(kBusyTimeoutMs));
    }

    std::optional<ArchiveError> Begin(const Source& source) override {
        if (InTransaction()) return Error("a transaction is already open");
        if (auto error = Exec("BEGIN IMMEDIATE")) return error;
        const std::string kind(SourceKindText(source.kind));
        std::int64_t sourceId = 0;
        auto error = Run(SourceInsertSql(kDialect), [&](sqlite3_stmt* s) {
            BindText(s, 1, kind);
            BindText(s, 2, source.name);
        });
        if (!error) {
            error = Run(
                SourceIdSql(kDialect),
                [&](sqlite3_stmt* s) {
                    BindText(s, 1, kind);
                    BindText(s, 2, source.name);
                },
                [&](sqlite3_stmt* s) { sourceId = sqlite3_column_int64(s, 0); });
        }
        if (error) {
            Exec("ROLLBACK");
            return error;
        }
        Started(sourceId);
        return std::nullopt;
    }

    Result<ArchiveStats> Stats() override {
        ArchiveStats stats;
        for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
            TypeStats& t = stats.types[static_cast<std::size_t>(type - 1)];
            auto error = Run(TypeStatsSql(kDialect, type), {}, [&](sqlite3_stmt* s) {
                t.records = sqlite3_column_int64(s, 0);
                t.firstUtc = OptionalInt(s, 1);
                t.lastUtc = OptionalInt(s, 2);
            });
            if (error) return *error;
        }
        auto error = Run(SourceStatsSql(), {}, [&](sqlite3_stmt* s) {
            stats.sources.push_back(
                {ColumnText(s, 0), ColumnText(s, 1), sqlite3_column_int64(s, 2)});
        });
        if (error) return *error;
        return stats;
    }

    std::optional<ArchiveError> ForEachRecord(
        const RecordQuery& query,
        const std::function<void(const ArchiveRecord&)>& onRecord) override {
        if (auto error = CheckQuery(query)) return error;
        const auto channels = TypeChannels(query.frameType);
        ArchiveRecord record;
        record.frameType = query.frameType;
        record.values.fill(std::numeric_limits<double>::quiet_NaN());
        return Run(
            RecordsSql(kDialect, query.frameType, query.fromUtc.has_value(),
                       query.toUtc.has_value()),
            [&](sqlite3_stmt* s) {
                int next = 1;
                if (query.fromUtc) sqlite3_bind_int64(s, next++, *query.fromUtc);
                if (query.toUtc) sqlite3_bind_int64(s, next++, *query.toUtc);
            },
            [&](sqlite3_stmt* s) {
                record.rxTime = ColumnText(s, 0);
                record.rxUtc = OptionalInt(s, 1);
                record.hkTime = ColumnText(s, 2);
                CopyFrame(s, 3, record.frame);
                for (std::size_t i = 0; i < channels.size(); ++i) {
                    record.values[static_cast<std::size_t>(channels[i])] =
                        ColumnDouble(s, static_cast<int>(4 + i));
                }
                onRecord(record);
            });
    }

  protected:
    Result<std::vector<std::vector<Candidate>>> FindCandidates(
        const std::vector<PendingRecord>& batch) override {
        std::vector<std::vector<Candidate>> found;
        found.reserve(batch.size());
        for (const PendingRecord& pending : batch) {
            auto candidates = CandidatesOf(pending.record.frameType, pending.payloadHash,
                                           LowBucket(pending), HighBucket(pending));
            if (const auto* error = std::get_if<ArchiveError>(&candidates)) return *error;
            found.push_back(std::move(std::get<std::vector<Candidate>>(candidates)));
        }
        return found;
    }

    std::optional<ArchiveError> InsertNew(
        const std::vector<const PendingRecord*>& records) override {
        for (const PendingRecord* pending : records) {
            if (auto error = Insert(pending->record, pending->payloadHash, pending->dedupBucket)) {
                return error;
            }
        }
        return std::nullopt;
    }

    std::optional<ArchiveError> NoteSource(int frameType, std::int64_t recordId) override {
        return Run(ExtraSourceSql(kDialect), [&](sqlite3_stmt* s) {
            sqlite3_bind_int(s, 1, frameType);
            sqlite3_bind_int64(s, 2, recordId);
            sqlite3_bind_int64(s, 3, SourceId());
        });
    }

    std::optional<ArchiveError> UpsertMinutes(
        const std::vector<const MinuteSummary*>& minutes) override {
        for (const MinuteSummary* minute : minutes) {
            sqlite3_stmt* s = Cached(m_upserts, minute->frameType, SummaryUpsertSql);
            if (s == nullptr) return LastError("cannot add to the minute summary");
            sqlite3_bind_int64(s, 1, minute->minute);
            sqlite3_bind_int64(s, 2, minute->records);
            sqlite3_bind_int64(s, 3, minute->firstUtc);
            sqlite3_bind_int64(s, 4, minute->lastUtc);
            int next = 5;
            for (std::size_t i = 0; i < minute->min.size(); ++i) {
                BindDouble(s, next++, minute->min[i]);
                BindDouble(s, next++, minute->max[i]);
            }
            const int rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE) return LastError("cannot add to the minute summary");
        }
        return std::nullopt;
    }

    Result<std::vector<SeriesBucket>> RunSeries(const std::string& sql,
                                                const std::vector<std::int64_t>& params) override {
        std::vector<SeriesBucket> buckets;
        auto error = Run(
            sql,
            [&](sqlite3_stmt* s) {
                for (std::size_t i = 0; i < params.size(); ++i)
                    sqlite3_bind_int64(s, static_cast<int>(i + 1), params[i]);
            },
            [&](sqlite3_stmt* s) {
                buckets.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                                   sqlite3_column_int64(s, 2), sqlite3_column_double(s, 3),
                                   sqlite3_column_double(s, 4), sqlite3_column_int64(s, 5)});
            });
        if (error) return *error;
        return buckets;
    }

    Result<std::vector<std::int64_t>> RunNumbers(const std::string& sql) override {
        std::vector<std::int64_t> numbers;
        auto error =
            Run(sql, {}, [&](sqlite3_stmt* s) { numbers.push_back(sqlite3_column_int64(s, 0)); });
        if (error) return *error;
        return numbers;
    }

    std::optional<ArchiveError> BeginExclusive() override { return Exec("BEGIN IMMEDIATE"); }

  private:
    Result<std::vector<Candidate>> CandidatesOf(int frameType, std::int64_t payloadHash,
                                                std::int64_t lowBucket, std::int64_t highBucket) {
        std::vector<Candidate> candidates;
        sqlite3_stmt* s = Cached(m_candidates, frameType, CandidatesSql);
        if (s == nullptr) return LastError("cannot look for earlier receptions");
        sqlite3_bind_int64(s, 1, payloadHash);
        sqlite3_bind_int64(s, 2, lowBucket);
        sqlite3_bind_int64(s, 3, highBucket);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            Candidate c{sqlite3_column_int64(s, 0),
                        sqlite3_column_int64(s, 1),
                        OptionalInt(s, 2),
                        ColumnText(s, 3),
                        {}};
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 4));
            c.frame.assign(bytes, bytes + sqlite3_column_bytes(s, 4));
            candidates.push_back(std::move(c));
        }
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return LastError("cannot look for earlier receptions");
        return candidates;
    }

    std::optional<ArchiveError> Insert(const ArchiveRecord& record, std::int64_t payloadHash,
                                       std::int64_t dedupBucket) {
        sqlite3_stmt* s = Cached(m_inserts, record.frameType, InsertSql);
        if (s == nullptr) return LastError("cannot add a record");
        BindText(s, 1, record.rxTime);
        if (record.rxUtc) {
            sqlite3_bind_int64(s, 2, *record.rxUtc);
        } else {
            sqlite3_bind_null(s, 2);
        }
        sqlite3_bind_int64(s, 3, SourceId());
        sqlite3_bind_int64(s, 4, payloadHash);
        sqlite3_bind_int64(s, 5, dedupBucket);
        sqlite3_bind_blob(s, 6, record.frame.data(), static_cast<int>(record.frame.size()),
                          SQLITE_STATIC);
        int next = 7;
        if (record.frameType == 1) BindText(s, next++, record.hkTime);
        for (const int channel : TypeChannels(record.frameType)) {
            BindDouble(s, next++, record.values[static_cast<std::size_t>(channel)]);
        }
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return LastError("cannot add a record");
        return std::nullopt;
    }

    using Statements = std::array<StatementPtr, decode::kFrameTypeCount>;

    /// True for an archive of this program, false for a database without any
    /// table, an error for everything else.
    Result<bool> Identify() {
        std::int64_t tables = 0;
        auto error = Run("SELECT COUNT(*) FROM sqlite_master", {},
                         [&](sqlite3_stmt* s) { tables = sqlite3_column_int64(s, 0); });
        if (error) {
            const int code = sqlite3_errcode(m_db.get());
            if (code == SQLITE_NOTADB)
                return Error("is not an archive (not an SQLite database); it was left unchanged");
            if (code == SQLITE_CORRUPT)
                return Error("the database is damaged; it was left unchanged");
            return *error;
        }
        if (tables == 0) return false;
        std::string format, version;
        error = Run("SELECT key, value FROM archive_info", {}, [&](sqlite3_stmt* s) {
            const std::string key = ColumnText(s, 0);
            if (key == "format") format = ColumnText(s, 1);
            if (key == "version") version = ColumnText(s, 1);
        });
        if (error || format != kFormatName) {
            return Error("is a database of another program, not an archive; it was left unchanged");
        }
        if (version != kFormatVersion) {
            return Error("archive version " + version + " is not supported (this program knows " +
                         std::string(kFormatVersion) + ")");
        }
        return true;
    }

    std::optional<ArchiveError> CreateTables() {
        if (auto error = Exec("BEGIN IMMEDIATE")) return error;
        // Another process may have created them while this one waited.
        std::int64_t tables = 0;
        auto error = Run("SELECT COUNT(*) FROM sqlite_master", {},
                         [&](sqlite3_stmt* s) { tables = sqlite3_column_int64(s, 0); });
        if (!error && tables == 0) {
            error = Exec("PRAGMA application_id=" + std::to_string(kApplicationId));
            for (const std::string& statement : SchemaStatements(kDialect)) {
                if (error) break;
                error = Exec(statement);
            }
        }
        if (!error) error = Exec("COMMIT");
        if (error) Exec("ROLLBACK");
        return error;
    }

    std::optional<ArchiveError> Exec(const std::string& sql) override {
        char* message = nullptr;
        if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
            return std::nullopt;
        }
        std::string text = message != nullptr ? message : sqlite3_errmsg(m_db.get());
        sqlite3_free(message);
        return Error(text);
    }

    /// Prepares and runs one statement, calling onRow for every row.
    std::optional<ArchiveError> Run(const std::string& sql,
                                    const std::function<void(sqlite3_stmt*)>& bind,
                                    const std::function<void(sqlite3_stmt*)>& onRow = {}) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            return LastError("cannot run a query");
        }
        StatementPtr statement(raw);
        if (bind) bind(raw);
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            if (onRow) onRow(raw);
        }
        if (rc != SQLITE_DONE) return LastError("cannot run a query");
        return std::nullopt;
    }

    /// The statement of a frame type, prepared at its first use from makeSql.
    sqlite3_stmt* Cached(Statements& statements, int frameType,
                         std::string (*makeSql)(Dialect, int)) {
        StatementPtr& slot = statements[static_cast<std::size_t>(frameType - 1)];
        if (!slot) {
            const std::string sql = makeSql(kDialect, frameType);
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v3(m_db.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw,
                                   nullptr) != SQLITE_OK) {
                return nullptr;
            }
            slot.reset(raw);
        }
        return slot.get();
    }

    ArchiveError LastError(const std::string& what) const {
        return Error(what + ": " + sqlite3_errmsg(m_db.get()));
    }

    static void BindText(sqlite3_stmt* s, int i, const std::string& text) {
        sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    /// A value, or NULL for NaN and infinities.
    static void BindDouble(sqlite3_stmt* s, int i, double value) {
        if (std::isfinite(value)) {
            sqlite3_bind_double(s, i, value);
        } else {
            sqlite3_bind_null(s, i);
        }
    }
    static std::string ColumnText(sqlite3_stmt* s, int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return text != nullptr
                   ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
                   : std::string();
    }
    static std::optional<std::int64_t> OptionalInt(sqlite3_stmt* s, int i) {
        if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(s, i);
    }
    static double ColumnDouble(sqlite3_stmt* s, int i) {
        if (sqlite3_column_type(s, i) == SQLITE_NULL)
            return std::numeric_limits<double>::quiet_NaN();
        return sqlite3_column_double(s, i);
    }
    static void CopyFrame(sqlite3_stmt* s, int i, std::array<std::uint8_t, kFrameLength>& frame) {
        frame.fill(0);
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
        const auto size = std::min<std::size_t>(
            static_cast<std::size_t>(sqlite3_column_bytes(s, i)), frame.size());
        if (bytes != nullptr) std::memcpy(frame.data(), bytes, size);
    }

    // Statements are finalized before the database is closed (members go in reverse order).
    DatabasePtr m_db;
    Statements m_inserts;
    Statements m_candidates;
    Statements m_upserts;
};

}  // namespace

Result<std::unique_ptr<Archive>> OpenSqliteArchive(const std::filesystem::path& path,
                                                   OpenMode mode) {
    const std::string name = path.string();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool exists = std::filesystem::exists(status);
    if (exists && !std::filesystem::is_regular_file(status)) {
        return ArchiveError{name + ": is not a file"};
    }
    if (!exists && mode == OpenMode::Read) return ArchiveError{name + ": no such archive"};
    // An existing file is opened without the right to create, so a path that
    // vanishes meanwhile is not silently made anew.
    const int flags = (mode == OpenMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    DatabasePtr db(raw);
    if (rc != SQLITE_OK) {
        return ArchiveError{
            name + ": cannot open: " + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))};
    }
    auto archive = std::make_unique<SqliteArchive>(name, std::move(db));
    if (auto error = archive->Prepare(mode)) return *error;
    return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace sorvane::archive

// The SQLite statement driver.
#include "archive/sqlite_connection.h"

#include <sqlite3.h>

#include <limits>

namespace sorvane::archive {
namespace {

constexpr int kBusyTimeoutMs = 10 * 60 * 1000;  // a writer waits up to 10 minutes for another

// Lets a unique_ptr finalize a prepared statement on every way out of a scope; unique_ptr calls it
// only for a non-null pointer.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

/// A kept statement: prepared at its first run.
class SqliteStatement final : public SqlStatement {
  public:
    using SqlStatement::SqlStatement;
    // Null until RunBatch first prepares the statement, then reused by every later call and
    // finalized when this object goes.
    StatementPtr prepared;
};

// Reads cells of the statement's current row without owning it; one instance serves a whole Step
// loop, since each call reads whatever row sqlite3_step last reached.
class SqliteRow final : public SqlRow {
  public:
    explicit SqliteRow(sqlite3_stmt* statement) : m_s(statement) {}

    bool IsNull(int column) const override {
        return sqlite3_column_type(m_s, column) == SQLITE_NULL;
    }
    // SQLite reads a NULL cell as 0 here, so callers that must tell NULL from 0 ask IsNull first.
    std::int64_t Int(int column) const override { return sqlite3_column_int64(m_s, column); }
    double Double(int column) const override {
        // A NULL cell reads as NaN rather than SQLite's 0.0, so a missing value stays apart from a
        // measured zero.
        if (IsNull(column)) return std::numeric_limits<double>::quiet_NaN();
        return sqlite3_column_double(m_s, column);
    }
    std::string Text(int column) const override {
        // The pointer is fetched before the byte count, the order SQLite needs for the count to
        // describe that text; the count keeps embedded NUL bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_s, column));
        if (text == nullptr) return {};
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_s, column)));
    }
    std::span<const std::uint8_t> Bytes(int column) const override {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_s, column));
        // SQLite gives a null pointer for a zero-length blob as for NULL, so both read as an empty
        // span.
        if (bytes == nullptr) return {};
        return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_s, column))};
    }

  private:
    sqlite3_stmt* m_s;
};

/// Binds the parameters; texts and bytes stay with `params` while the statement runs.
void Bind(sqlite3_stmt* s, const SqlParams& params) {
    // SQLite numbers parameters from 1, so the index is raised before each bind: the first value
    // binds to ?1.
    int i = 0;
    for (const SqlValue& value : params.Values()) {
        ++i;
        // An empty view may have no memory at all, which SQLite takes for NULL.
        const char* bytes = value.bytes.data() != nullptr ? value.bytes.data() : "";
        if (value.null) {
            sqlite3_bind_null(s, i);
            continue;
        }
        switch (value.type) {
            case SqlType::Int:
                sqlite3_bind_int64(s, i, value.integer);
                break;
            case SqlType::Double:
                sqlite3_bind_double(s, i, value.real);
                break;
            case SqlType::Text:
                // SQLITE_STATIC keeps the pointer without copying, which is why the bytes must
                // stay alive until the statement is reset or finalized.
                sqlite3_bind_text(s, i, bytes, static_cast<int>(value.bytes.size()), SQLITE_STATIC);
                break;
            case SqlType::Bytes:
                sqlite3_bind_blob(s, i, bytes, static_cast<int>(value.bytes.size()), SQLITE_STATIC);
                break;
        }
    }
}

/// Steps through the rows; SQLITE_DONE when all went well.
int Step(sqlite3_stmt* s, const std::function<void(const SqlRow&)>& onRow) {
    const SqliteRow row(s);
    int rc;
    // Any code other than SQLITE_ROW ends the loop; anything but SQLITE_DONE is an error that
    // callers turn into LastFailure.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (onRow) onRow(row);
    }
    return rc;
}

}  // namespace

std::variant<std::unique_ptr<SqliteConnection>, std::string> SqliteConnection::Open(
    const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    // A failed open usually still yields a handle carrying the error text; only without one does
    // the code's generic text serve, and closing a null handle does nothing.
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        return message;
    }
    // With extended codes off, sqlite3_errcode gives primary codes, so LastFailure's comparisons
    // also match extended variants of SQLITE_NOTADB and SQLITE_CORRUPT.
    sqlite3_extended_result_codes(raw, 0);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(raw));
}

SqliteConnection::SqliteConnection(sqlite3* db) : m_db(db) {
    // A writer blocked by another retries up to the wait instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

// Kept statements may outlive the connection object by a moment: the
// database closes once the last of them is finalized.
SqliteConnection::~SqliteConnection() { sqlite3_close_v2(m_db); }

SqlFailure SqliteConnection::LastFailure() const {
    // Any code but the two recognised ones is reported as Other with SQLite's text.
    SqlFailure failure{sqlite3_errmsg(m_db), SqlFault::Other};
    const int code = sqlite3_errcode(m_db);
    if (code == SQLITE_NOTADB) failure.fault = SqlFault::NotADatabase;
    if (code == SQLITE_CORRUPT) failure.fault = SqlFault::Damaged;
    return failure;
}

SqlOutcome SqliteConnection::Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
        return std::nullopt;
    }
    SqlFailure failure = LastFailure();
    // The text sqlite3_exec allocated is preferred and must be released with sqlite3_free, which
    // accepts null.
    if (message != nullptr) failure.message = message;
    sqlite3_free(message);
    return failure;
}

SqlOutcome SqliteConnection::Run(const std::string& sql, const SqlParams& params,
                                 const OnRow& onRow) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement of `sql` is prepared and run; any tail is ignored.
    if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        return LastFailure();
    }
    // Owning the statement from here finalizes it on both the failure and the success return.
    const StatementPtr statement(raw);
    Bind(raw, params);
    if (Step(raw, onRow) != SQLITE_DONE) return LastFailure();
    return std::nullopt;
}

std::unique_ptr<SqlStatement> SqliteConnection::Statement(std::string sql) {
    return std::make_unique<SqliteStatement>(std::move(sql));
}

SqlOutcome SqliteConnection::RunBatch(std::span<const SqlCall> calls, const OnBatchRow& onRow) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Assumes the statement came from this connection type's Statement(), since only
        // SqliteStatement carries the prepared handle.
        auto& statement = static_cast<SqliteStatement&>(*calls[i].statement);
        if (!statement.prepared) {
            sqlite3_stmt* raw = nullptr;
            const std::string& sql = statement.Sql();
            // Prepared only on its first call, with the persistent hint because it is kept for
            // many runs.
            if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()),
                                   SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
                return LastFailure();
            }
            statement.prepared.reset(raw);
        }
        sqlite3_stmt* s = statement.prepared.get();
        Bind(s, calls[i].params);
        // The callback learns which call produced the row: a row of the third call arrives as
        // onRow(2, row).
        const int rc = Step(s, onRow ? OnRow([&](const SqlRow& row) { onRow(i, row); }) : OnRow());
        std::optional<SqlFailure> failure;
        if (rc != SQLITE_DONE) failure = LastFailure();
        // Resetting on failure too lets the statement run again and ends its hold on the database;
        // the failure is read first so its text is the step's.
        sqlite3_reset(s);
        // A failed call stops the batch; calls before it have run and are not undone here.
        if (failure) return failure;
    }
    return std::nullopt;
}

void SqliteConnection::SetWriterWait(std::optional<int> milliseconds) {
    // Without a value the default returns: SetWriterWait(0) gives up at once, SetWriterWait({})
    // waits ten minutes again.
    sqlite3_busy_timeout(m_db, milliseconds.value_or(kBusyTimeoutMs));
}

}  // namespace sorvane::archive

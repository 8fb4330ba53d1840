// The SQLite statement driver: one open database file, its statements, and
// the cells of their rows. What an SQLite archive does with it is SqlArchive's.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "archive/sql_driver.h"

struct sqlite3;

namespace sorvane::archive {

class SqliteConnection final : public SqlDriver {
  public:
    /// Opens the database `name` (a path, or a "file:" URI where `flags`
    /// hold SQLITE_OPEN_URI) with sqlite3_open_v2's `flags`; the error text.
    static std::variant<std::unique_ptr<SqliteConnection>, std::string> Open(
        const std::string& name, int flags);
    ~SqliteConnection() override;

    SqlOutcome Exec(const std::string& sql) override;
    SqlOutcome Run(const std::string& sql, const SqlParams& params,
                   const OnRow& onRow = {}) override;
    std::unique_ptr<SqlStatement> Statement(std::string sql) override;
    SqlOutcome RunBatch(std::span<const SqlCall> calls, const OnBatchRow& onRow = {}) override;
    /// The busy time-out: 10 minutes without a wait of the caller's.
    void SetWriterWait(std::optional<int> milliseconds) override;

  private:
    explicit SqliteConnection(sqlite3* db);
    SqlFailure LastFailure() const;

    sqlite3* m_db;
};

}  // namespace sorvane::archive

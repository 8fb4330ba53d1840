// The PostgreSQL statement driver: one libpq connection, statements sent with
// binary parameters and results, and batches of prepared statements sent in
// one round trip (libpq's pipeline mode). Texts of any bytes are kept in
// their stored form (stored_text.h), since PostgreSQL's texts are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "archive/sql_driver.h"

struct pg_conn;

namespace sorvane::archive {

class PostgresConnection final : public SqlDriver {
  public:
    /// Connects with a libpq connection string or URL; the error text. Waits
    /// 10 seconds at most for a server that does not answer, unless the
    /// location or PGCONNECT_TIMEOUT say otherwise.
    static std::variant<std::unique_ptr<PostgresConnection>, std::string> Connect(
        const std::string& conninfo);
    ~PostgresConnection() override;

    SqlOutcome Exec(const std::string& sql) override;
    SqlOutcome Run(const std::string& sql, const SqlParams& params,
                   const OnRow& onRow = {}) override;
    std::unique_ptr<SqlStatement> Statement(std::string sql) override;
    SqlOutcome RunBatch(std::span<const SqlCall> calls, const OnBatchRow& onRow = {}) override;
    /// The lock time-out: none without a wait of the caller's.
    void SetWriterWait(std::optional<int> milliseconds) override;

  private:
    explicit PostgresConnection(pg_conn* connection);
    SqlFailure LastFailure(const std::string& what) const;

    pg_conn* m_connection;
    int m_statements = 0;  ///< statements made so far, for their names
};

}  // namespace sorvane::archive

// The statement layer under the archive: what a database back end supplies
// (run a statement with parameters, read the cells of its rows, run many
// prepared statements in one round trip) so that everything the archive does
// with it is written once, in SqlArchive, for every back end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::archive {

/// The type of a statement parameter.
enum class SqlType : std::uint8_t { Int, Double, Text, Bytes };

/// One parameter: a value of its type, or NULL of its type.
struct SqlValue {
    SqlType type = SqlType::Int;
    bool null = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;  ///< of a text (any bytes) or a byte string, in the caller's memory
};

/// The parameters of one statement, in the order of their markers. Texts and
/// byte strings are not copied: their memory must stay until the statement ran.
class SqlParams {
  public:
    SqlParams& Int(std::int64_t value);
    /// NULL when there is no value.
    SqlParams& OptionalInt(const std::optional<std::int64_t>& value);
    /// NULL for NaN and the infinities: the archive's "no value".
    SqlParams& Double(double value);
    /// A text of any bytes; the back end keeps them as they are.
    SqlParams& Text(std::string_view text);
    SqlParams& Bytes(std::span<const std::uint8_t> bytes);
    SqlParams& Null(SqlType type);
    /// Drops the parameters, keeping the room they took.
    void Clear() { m_values.clear(); }

    const std::vector<SqlValue>& Values() const { return m_values; }

  private:
    std::vector<SqlValue> m_values;
};

/// The cells of one result row, by column from 0.
class SqlRow {
  public:
    virtual ~SqlRow() = default;
    virtual bool IsNull(int column) const = 0;
    /// A whole number (0 for NULL).
    virtual std::int64_t Int(int column) const = 0;
    /// A number (NaN for NULL).
    virtual double Double(int column) const = 0;
    /// A text as it was stored, byte for byte (empty for NULL).
    virtual std::string Text(int column) const = 0;
    /// A byte string (empty for NULL).
    virtual std::span<const std::uint8_t> Bytes(int column) const = 0;

    std::optional<std::int64_t> OptionalInt(int column) const {
        if (IsNull(column)) return std::nullopt;
        return Int(column);
    }
};

/// What kind of failure a statement met, where the archive answers it with
/// a message of its own.
enum class SqlFault {
    Other,
    NotADatabase,  ///< the file is no database at all
    Damaged,       ///< the database's own structures are broken
};

struct SqlFailure {
    std::string message;  ///< the database's words; without the archive's name
    SqlFault fault = SqlFault::Other;
};

using SqlOutcome = std::optional<SqlFailure>;

/// A statement that a driver prepares at its first run and keeps for the
/// runs after it. Made by SqlDriver::Statement; used with that driver only.
class SqlStatement {
  public:
    explicit SqlStatement(std::string sql) : m_sql(std::move(sql)) {}
    virtual ~SqlStatement() = default;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    const std::string& Sql() const { return m_sql; }

  private:
    std::string m_sql;
};

/// One run of a kept statement within a batch.
struct SqlCall {
    SqlStatement* statement = nullptr;
    SqlParams params;
};

/// The calls of one batch. Kept from batch to batch, its calls reuse the
/// memory of their parameters, so a large import does not ask for memory
/// per record.
class SqlBatch {
  public:
    /// A new call of `statement`, without parameters yet.
    SqlParams& Add(SqlStatement* statement) {
        if (m_used == m_calls.size()) m_calls.emplace_back();
        SqlCall& call = m_calls[m_used++];
        call.statement = statement;
        call.params.Clear();
        return call.params;
    }
    std::span<const SqlCall> Calls() const { return {m_calls.data(), m_used}; }
    /// Drops the calls, keeping their memory.
    void Clear() { m_used = 0; }

  private:
    std::vector<SqlCall> m_calls;
    std::size_t m_used = 0;
};

/// A connection to one database: the only part of the archive that differs
/// between back ends, besides the dialect of its SQL.
class SqlDriver {
  public:
    using OnRow = std::function<void(const SqlRow&)>;
    using OnBatchRow = std::function<void(std::size_t call, const SqlRow&)>;

    virtual ~SqlDriver() = default;

    /// Runs statements that take no parameters (BEGIN, COMMIT, CREATE …);
    /// rows they give are dropped.
    virtual SqlOutcome Exec(const std::string& sql) = 0;

    /// Runs one statement, handing each row to `onRow` as it arrives, so a
    /// result larger than memory can be read.
    virtual SqlOutcome Run(const std::string& sql, const SqlParams& params,
                           const OnRow& onRow = {}) = 0;

    /// A statement to run many times with RunBatch.
    virtual std::unique_ptr<SqlStatement> Statement(std::string sql) = 0;

    /// Runs the calls in order, in as few round trips as the database allows,
    /// handing the rows of call i to onRow(i, row). Stops at the first failure;
    /// a statement's parameter types are those of its first call.
    virtual SqlOutcome RunBatch(std::span<const SqlCall> calls, const OnBatchRow& onRow = {}) = 0;

    /// How long taking the write lock may wait (milliseconds), or nothing for
    /// the back end's own limit.
    virtual void SetWriterWait(std::optional<int> milliseconds) = 0;
};

}  // namespace sorvane::archive

// The PostgreSQL statement driver.
#include "archive/postgres_connection.h"

#include <libpq-fe.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <limits>

#include "archive/libpq_on_demand.h"
#include "archive/stored_text.h"

namespace sorvane::archive {
namespace {

/// Seconds a connection attempt may take unless the user says otherwise.
constexpr const char* kConnectTimeoutSeconds = "10";

// Type OIDs (PostgreSQL's pg_type) of parameters and result columns.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr int kBinary = 1;  ///< libpq's format code of binary values

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultClearer>;

/// libpq's message without its line end.
std::string Trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::uint64_t ReadBigEndian(const char* bytes, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

/// A kept statement: prepared under its name at its first run.
class PostgresStatement final : public SqlStatement {
  public:
    PostgresStatement(std::string sql, std::string statementName)
        : SqlStatement(std::move(sql)), name(std::move(statementName)) {}
    const std::string name;
    bool prepared = false;
};

/// The parameters of one statement in libpq's binary form.
class BinaryParams {
  public:
    explicit BinaryParams(const SqlParams& params) {
        const auto& values = params.Values();
        m_numbers.resize(values.size());
        m_texts.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const SqlValue& value = values[i];
            m_types.push_back(TypeOf(value.type));
            m_formats.push_back(kBinary);
            if (value.null) {
                m_values.push_back(nullptr);
                m_lengths.push_back(0);
            } else if (value.type == SqlType::Int || value.type == SqlType::Double) {
                auto bits = value.type == SqlType::Int ? static_cast<std::uint64_t>(value.integer)
                                                       : std::bit_cast<std::uint64_t>(value.real);
                for (int b = 7; b >= 0; --b, bits >>= 8)
                    m_numbers[i][static_cast<std::size_t>(b)] = static_cast<char>(bits & 0xFF);
                m_values.push_back(m_numbers[i].data());
                m_lengths.push_back(8);
            } else if (value.type == SqlType::Text) {
                m_texts[i] = ToStoredText(value.bytes);
                m_values.push_back(m_texts[i].data());
                m_lengths.push_back(static_cast<int>(m_texts[i].size()));
            } else {
                m_values.push_back(value.bytes.data());
                m_lengths.push_back(static_cast<int>(value.bytes.size()));
            }
        }
    }

    int Count() const { return static_cast<int>(m_types.size()); }
    const Oid* Types() const { return m_types.data(); }
    const char* const* Values() const { return m_values.data(); }
    const int* Lengths() const { return m_lengths.data(); }
    const int* Formats() const { return m_formats.data(); }

  private:
    static Oid TypeOf(SqlType type) {
        switch (type) {
            case SqlType::Int:
                return kInt8;
            case SqlType::Double:
                return kFloat8;
            case SqlType::Text:
                return kText;
            case SqlType::Bytes:
                return kBytea;
        }
        return kText;
    }

    std::vector<std::array<char, 8>> m_numbers;  ///< big-endian numbers
    std::vector<std::string> m_texts;            ///< texts in their stored form
    std::vector<Oid> m_types;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

/// One row of a binary result.
class PostgresRow final : public SqlRow {
  public:
    PostgresRow(const PGresult* result, int row) : m_r(result), m_row(row) {}

    bool IsNull(int column) const override { return PQgetisnull(m_r, m_row, column) != 0; }
    std::int64_t Int(int column) const override {
        if (IsNull(column)) return 0;
        const Oid type = PQftype(m_r, column);
        const int length = PQgetlength(m_r, m_row, column);
        const std::uint64_t bits = ReadBigEndian(PQgetvalue(m_r, m_row, column), length);
        if (type == kInt2) return static_cast<std::int16_t>(bits);
        if (type == kInt4) return static_cast<std::int32_t>(bits);
        if (type == kBool) return bits != 0 ? 1 : 0;
        return static_cast<std::int64_t>(bits);
    }
    double Double(int column) const override {
        if (IsNull(column)) return std::numeric_limits<double>::quiet_NaN();
        const char* value = PQgetvalue(m_r, m_row, column);
        if (PQftype(m_r, column) == kFloat4)
            return std::bit_cast<float>(static_cast<std::uint32_t>(ReadBigEndian(value, 4)));
        if (PQftype(m_r, column) != kFloat8) return static_cast<double>(Int(column));
        return std::bit_cast<double>(ReadBigEndian(value, 8));
    }
    std::string Text(int column) const override {
        return FromStoredText(
            std::string_view(PQgetvalue(m_r, m_row, column),
                             static_cast<std::size_t>(PQgetlength(m_r, m_row, column))));
    }
    std::span<const std::uint8_t> Bytes(int column) const override {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(PQgetvalue(m_r, m_row, column));
        return {bytes, static_cast<std::size_t>(PQgetlength(m_r, m_row, column))};
    }

  private:
    const PGresult* m_r;
    int m_row;
};

bool Succeeded(ExecStatusType status) {
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace

std::variant<std::unique_ptr<PostgresConnection>, std::string> PostgresConnection::Connect(
    const std::string& conninfo) {
    // A server that does not answer must not hold the program for minutes:
    // without a time-out of the user's own (PGCONNECT_TIMEOUT, or the
    // location's connect_timeout, which comes later and wins), ten seconds.
    // Texts go in and out as UTF-8 whatever the location or PGCLIENTENCODING
    // say: their stored form (stored_text.h) is made for it.
    const char* const keywords[] = {"connect_timeout", "dbname", "client_encoding", nullptr};
    const char* const values[] = {
        std::getenv("PGCONNECT_TIMEOUT") != nullptr ? nullptr : kConnectTimeoutSeconds,
        conninfo.c_str(), "UTF8", nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection == nullptr) {
        const std::string missing = Libpq().Error();
        return missing.empty() ? std::string("out of memory") : missing;
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string message = Trimmed(PQerrorMessage(connection));
        PQfinish(connection);
        return message;
    }
    // The core never prints: server notices are not passed on.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    return std::unique_ptr<PostgresConnection>(new PostgresConnection(connection));
}

PostgresConnection::PostgresConnection(pg_conn* connection) : m_connection(connection) {}

PostgresConnection::~PostgresConnection() { PQfinish(m_connection); }

SqlFailure PostgresConnection::LastFailure(const std::string& what) const {
    return {what + Trimmed(PQerrorMessage(m_connection)), SqlFault::Other};
}

namespace {

SqlFailure ResultFailure(const PGresult* r, PGconn* connection) {
    const char* message = r != nullptr ? PQresultErrorMessage(r) : nullptr;
    if (message == nullptr || *message == '\0') message = PQerrorMessage(connection);
    return {Trimmed(message), SqlFault::Other};
}

/// Reads the results of one query up to the null that ends them, handing
/// its rows to onRow (none after a failure); the first failure.
SqlOutcome ReadResults(PGconn* connection, const SqlDriver::OnRow& onRow) {
    SqlOutcome failure;
    while (const ResultPtr r{PQgetResult(connection)}) {
        const auto status = PQresultStatus(r.get());
        if (status != PGRES_SINGLE_TUPLE && !Succeeded(status)) {
            if (!failure) failure = ResultFailure(r.get(), connection);
            continue;
        }
        if (failure || !onRow) continue;
        for (int row = 0; row < PQntuples(r.get()); ++row) onRow(PostgresRow(r.get(), row));
    }
    return failure;
}

}  // namespace

SqlOutcome PostgresConnection::Exec(const std::string& sql) {
    const ResultPtr r(PQexec(m_connection, sql.c_str()));
    if (Succeeded(PQresultStatus(r.get()))) return std::nullopt;
    return ResultFailure(r.get(), m_connection);
}

SqlOutcome PostgresConnection::Run(const std::string& sql, const SqlParams& params,
                                   const OnRow& onRow) {
    const BinaryParams p(params);
    // Row by row: a result can be larger than memory.
    if (PQsendQueryParams(m_connection, sql.c_str(), p.Count(), p.Types(), p.Values(), p.Lengths(),
                          p.Formats(), kBinary) != 1) {
        return LastFailure("");
    }
    PQsetSingleRowMode(m_connection);  // without it, the rows come in one result
    return ReadResults(m_connection, onRow);
}

std::unique_ptr<SqlStatement> PostgresConnection::Statement(std::string sql) {
    return std::make_unique<PostgresStatement>(std::move(sql),
                                               "archive_" + std::to_string(++m_statements));
}

SqlOutcome PostgresConnection::RunBatch(std::span<const SqlCall> calls, const OnBatchRow& onRow) {
    if (calls.empty()) return std::nullopt;
    std::vector<BinaryParams> params;
    params.reserve(calls.size());
    for (const SqlCall& call : calls) {
        params.emplace_back(call.params);
        auto& statement = static_cast<PostgresStatement&>(*call.statement);
        if (statement.prepared) continue;
        const BinaryParams& p = params.back();
        const ResultPtr r(PQprepare(m_connection, statement.name.c_str(), statement.Sql().c_str(),
                                    p.Count(), p.Types()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return ResultFailure(r.get(), m_connection);
        statement.prepared = true;
    }
    if (PQenterPipelineMode(m_connection) != 1) return LastFailure("cannot send a batch: ");
    SqlOutcome failure;
    std::size_t sent = 0;
    while (sent < calls.size()) {
        const auto& statement = static_cast<const PostgresStatement&>(*calls[sent].statement);
        const BinaryParams& p = params[sent];
        if (PQsendQueryPrepared(m_connection, statement.name.c_str(), p.Count(), p.Values(),
                                p.Lengths(), p.Formats(), kBinary) != 1) {
            failure = LastFailure("cannot send a batch: ");
            break;
        }
        ++sent;
    }
    if (PQpipelineSync(m_connection) != 1 && !failure)
        failure = LastFailure("cannot send a batch: ");
    // Every statement sent gives its results and a null; the sync gives one
    // more. The first statement after a single-row query of Run still gets
    // its rows one by one: libpq keeps that mode until a query outside a
    // pipeline starts.
    for (std::size_t i = 0; i < sent; ++i) {
        auto queryFailure = ReadResults(
            m_connection,
            failure || !onRow ? OnRow() : OnRow([&](const SqlRow& row) { onRow(i, row); }));
        if (!failure) failure = std::move(queryFailure);
    }
    const ResultPtr sync(PQgetResult(m_connection));
    if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC && !failure)
        failure = ResultFailure(sync.get(), m_connection);
    if (PQexitPipelineMode(m_connection) != 1 && !failure)
        failure = LastFailure("cannot end a batch: ");
    return failure;
}

void PostgresConnection::SetWriterWait(std::optional<int> milliseconds) {
    // The lock time-out covers the write lock; 0 is PostgreSQL's "none".
    Exec("SET lock_timeout = " + std::to_string(milliseconds.value_or(0)));
}

}  // namespace sorvane::archive

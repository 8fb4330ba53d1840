// The SQLite reader that never writes.
#include "archive/sqlite_reader.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "archive/sqlite_connection.h"

namespace sorvane::archive {
namespace {

std::optional<struct stat> Stat(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

constexpr int kReadFlags =
    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;

class SqliteReader final : public SqlDriver {
  public:
    SqliteReader(SqliteFiles files, SqliteReadOpening how)
        : m_files(std::move(files)), m_how(how) {}

    /// Opens the connection as the files stand now; the error text.
    std::optional<std::string> Open() {
        m_connection.reset();
        // Beside a log, SQLite reads through it and its index, without
        // noting itself in the index. Without a log the file holds every
        // committed record, and reading it as it stands makes no file. A log
        // without its index is read by a reader that makes the index; a check
        // reads the file alone then.
        std::string options = "immutable=1";
        if (m_files.HasLog() && m_files.HasIndex()) {
            options = "mode=ro&readonly_shm=1";
        } else if (m_files.HasLog() && m_how == SqliteReadOpening::Read) {
            options = "mode=ro";
        }
        m_immutable = options == "immutable=1";
        m_stamp = m_files.Stamp();
        auto opened = SqliteConnection::Open(m_files.Uri(options), kReadFlags);
        if (const auto* message = std::get_if<std::string>(&opened)) return *message;
        m_connection = std::move(std::get<std::unique_ptr<SqliteConnection>>(opened));
        return std::nullopt;
    }

    SqlOutcome Exec(const std::string& sql) override {
        return Guarded([&] { return m_connection->Exec(sql); });
    }
    SqlOutcome Run(const std::string& sql, const SqlParams& params, const OnRow& onRow) override {
        return Guarded([&] { return m_connection->Run(sql, params, onRow); });
    }
    std::unique_ptr<SqlStatement> Statement(std::string sql) override {
        return m_connection->Statement(std::move(sql));
    }
    SqlOutcome RunBatch(std::span<const SqlCall> calls, const OnBatchRow& onRow) override {
        return m_connection->RunBatch(calls, onRow);
    }
    void SetWriterWait(std::optional<int> milliseconds) override {
        m_connection->SetWriterWait(milliseconds);
    }

  private:
    /// Runs a statement; reading the file as it stands, first opens anew
    /// when a writer has come since, and fails when one rewrote the file
    /// while the statement read it.
    template <class Statement>
    SqlOutcome Guarded(const Statement& run) {
        if (m_how == SqliteReadOpening::Read && m_immutable &&
            (m_files.HasLog() || m_files.Stamp() != m_stamp)) {
            if (auto error = Open()) return SqlFailure{*error, SqlFault::Other};
        }
        SqlOutcome outcome = run();
        if (m_immutable && m_files.Stamp() != m_stamp) {
            return SqlFailure{"the archive was written while it was read; read it again",
                              SqlFault::Other};
        }
        return outcome;
    }

    SqliteFiles m_files;
    SqliteReadOpening m_how;
    std::unique_ptr<SqliteConnection> m_connection;
    bool m_immutable = false;
    std::optional<FileStamp> m_stamp;
};

}  // namespace

bool SqliteFiles::HasLog() const { return Stat(m_path + "-wal").has_value(); }

bool SqliteFiles::HasFilledLog() const {
    const auto info = Stat(m_path + "-wal");
    return info && info->st_size > 0;
}

bool SqliteFiles::HasIndex() const { return Stat(m_path + "-shm").has_value(); }

std::optional<FileStamp> SqliteFiles::Stamp() const {
    const auto info = Stat(m_path);
    if (!info) return std::nullopt;
    return FileStamp{
        info->st_dev, info->st_ino, static_cast<std::int64_t>(info->st_size),
        static_cast<std::int64_t>(info->st_mtim.tv_sec) * 1'000'000'000 + info->st_mtim.tv_nsec};
}

std::string SqliteFiles::Uri(std::string_view options) const {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(m_path, ec);
    const std::string path = ec ? m_path : absolute.string();
    // "file://" and an empty authority, then the path with every byte that is
    // not a plain letter, digit or one of "/-._~" percent-encoded.
    std::string uri = "file://";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[u >> 4];
            uri += kHex[u & 0xF];
        }
    }
    if (!options.empty()) uri += "?" + std::string(options);
    return uri;
}

std::variant<std::unique_ptr<SqlDriver>, std::string> OpenSqliteReader(const SqliteFiles& files,
                                                                       SqliteReadOpening how) {
    auto reader = std::make_unique<SqliteReader>(files, how);
    if (auto error = reader->Open()) return *error;
    return std::unique_ptr<SqlDriver>(std::move(reader));
}

}  // namespace sorvane::archive

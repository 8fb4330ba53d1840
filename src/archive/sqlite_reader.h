// Reading an SQLite archive without writing to it, not even the -wal and -shm
// files a reader of a WAL database normally makes. Beside a writer at work
// (its write-ahead log is there) the reader shares the log like any reader;
// without one it reads the file as it stands (SQLite's immutable mode), and
// opens anew once a writer starts, so what it reads is never stale or torn.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "archive/sql_driver.h"

namespace sorvane::archive {

/// What identifies the content of a file as it stands.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

/// An SQLite database file and the files beside it.
class SqliteFiles {
  public:
    explicit SqliteFiles(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    /// The write-ahead log ("-wal") is there: a writer is at work, or one
    /// stopped without cleaning up.
    bool HasLog() const;
    /// The log is there and holds frames.
    bool HasFilledLog() const;
    /// The shared-memory index of the log ("-shm") is there.
    bool HasIndex() const;
    /// The file's stamp; nothing when it cannot be read.
    std::optional<FileStamp> Stamp() const;
    /// A "file:" URI of the absolute path (percent-encoded) with the query
    /// `options` ("mode=ro&…", or empty for none).
    std::string Uri(std::string_view options) const;

  private:
    std::string m_path;
};

enum class SqliteReadOpening {
    /// A look at a file before writing: nothing may change, the -shm of a
    /// writer at work included.
    Check,
    /// Reading for stats, export and charts.
    Read,
};

/// A driver that only reads the database. Its statements fail when the file
/// was rewritten under a read of the file as it stood (a writer that started
/// meanwhile and moved its log into the file); reading again then sees it.
std::variant<std::unique_ptr<SqlDriver>, std::string> OpenSqliteReader(const SqliteFiles& files,
                                                                       SqliteReadOpening how);

}  // namespace sorvane::archive

// Opening an SQLite archive: one file in WAL mode.
#include "archive/sqlite_archive.h"

#include <sqlite3.h>

#include "archive/sql_archive.h"
#include "archive/sqlite_connection.h"

namespace sorvane::archive {
namespace {

/// Page cache of a connection, in KiB (a negative cache_size): the indexes on
/// the payload hash take new records at random places, and a large import is
/// several times faster when their pages stay in memory.
constexpr int kCacheKib = 64 * 1024;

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
    auto opened = SqliteConnection::Open(name, flags);
    if (const auto* message = std::get_if<std::string>(&opened))
        return ArchiveError{name + ": cannot open: " + *message};
    auto archive = std::make_unique<SqlArchive>(
        name, Dialect::Sqlite, std::move(std::get<std::unique_ptr<SqliteConnection>>(opened)));
    if (auto error = archive->Prepare(mode)) return *error;
    SqlDriver& db = archive->Driver();
    if (auto failure = db.Exec("PRAGMA cache_size=-" + std::to_string(kCacheKib)))
        return archive->Error(*failure);
    if (mode == OpenMode::Write) {
        // Readers never wait for the writer in WAL mode. The mode is kept in
        // the file: asking again changes nothing.
        std::string journal;
        auto failure =
            db.Run("PRAGMA journal_mode", {}, [&](const SqlRow& row) { journal = row.Text(0); });
        if (!failure && journal != "wal") failure = db.Exec("PRAGMA journal_mode=WAL");
        if (failure) return archive->Error(*failure);
    }
    return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace sorvane::archive

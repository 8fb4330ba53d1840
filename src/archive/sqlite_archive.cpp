// Opening an SQLite archive: one file in WAL mode, named by its path. A file
// is written only after a read-only look found it to be a sound archive of
// this program (or an empty database); a file that is refused is left as it
// was, its -wal, -shm and journal too. Reading never writes: it shares the
// write-ahead log of a writer at work, and reads the file as it stands when
// there is none, so a user who may only read can read.
#include "archive/sqlite_archive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "archive/sql_archive.h"
#include "archive/sqlite_connection.h"
#include "archive/sqlite_reader.h"

namespace sorvane::archive {
namespace {

/// Page cache of a connection, in KiB (a negative cache_size): the indexes on
/// the payload hash take new records at random places, and a large import is
/// several times faster when their pages stay in memory.
constexpr int kCacheKib = 64 * 1024;
/// Permissions of a new archive before the umask: others may read, never write.
constexpr mode_t kNewArchiveMode = 0644;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

/// Why `name` cannot be an archive's path, or nothing.
std::optional<ArchiveError> CheckName(const std::string& name) {
    if (name.empty()) return ArchiveError{"no archive named"};
    if (name == ":memory:" || StartsWithNoCase(name, "file:")) {
        // SQLite would read these as a database in memory or as a URI, whose
        // options may keep it in memory: an import would keep nothing.
        return ArchiveError{name +
                            ": is no file name (SQLite reads it as a database in memory or a "
                            "URI); name the archive by the path of its file"};
    }
    return std::nullopt;
}

/// Makes a new, empty archive file: 0644 less the umask, whatever SQLite's
/// own default. False when it exists already (made by another writer).
std::optional<ArchiveError> CreateFile(const std::string& name, bool& created) {
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewArchiveMode);
    created = fd >= 0;
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    if (errno == EEXIST) return std::nullopt;
    return ArchiveError{name + ": cannot create: " + std::strerror(errno)};
}

/// The first problem PRAGMA quick_check finds, or nothing for a sound file.
std::optional<ArchiveError> QuickCheck(SqlArchive& archive) {
    std::string first;
    auto failure = archive.Driver().Run("PRAGMA quick_check(1)", {}, [&](const SqlRow& row) {
        if (first.empty()) first = row.Text(0);
    });
    if (failure) {
        return archive.Error("the database is damaged (" + failure->message +
                             "); it was left unchanged");
    }
    if (first != "ok") {
        // "*** in database main ***" and the problem on the lines after it.
        std::string problem;
        std::size_t start = 0;
        while (start <= first.size()) {
            const std::size_t end = std::min(first.find('\n', start), first.size());
            const std::string line = first.substr(start, end - start);
            if (!line.empty() && !line.starts_with("***"))
                problem += (problem.empty() ? "" : "; ") + line;
            start = end + 1;
        }
        return archive.Error("the database is damaged (" + problem + "); it was left unchanged");
    }
    return std::nullopt;
}

/// What one look at an existing file found.
struct Look {
    std::optional<ArchiveError> error;
    /// No tables yet beside a log: an archive another writer is making, or a
    /// log left behind.
    bool tablesToCome = false;
};

/// One look at the file as it stands; see CheckBeforeWriting.
Look LookAt(const std::string& name, const SqliteFiles& files) {
    auto opened = OpenSqliteReader(files, SqliteReadOpening::Check);
    if (const auto* error = std::get_if<std::string>(&opened))
        return {ArchiveError{name + ": cannot read: " + *error + "; it was left unchanged"}};
    SqlArchive archive(name, Dialect::Sqlite,
                       std::move(std::get<std::unique_ptr<SqlDriver>>(opened)));
    auto state = archive.Identify();
    if (const auto* error = std::get_if<ArchiveError>(&state)) return {*error};
    if (!std::get<bool>(state) && files.HasFilledLog()) {
        // What the log holds could not be read without changing it.
        return {archive.Error("holds no archive, but a write-ahead log that no program is using; "
                              "it was left unchanged"),
                true};
    }
    return {QuickCheck(archive)};
}

/// The file, its log and its rollback journal as they stand.
std::array<std::optional<FileStamp>, 3> Stamps(const std::string& name) {
    return {SqliteFiles(name).Stamp(), SqliteFiles(name + "-wal").Stamp(),
            SqliteFiles(name + "-journal").Stamp()};
}

/// Looks at an existing file without changing it: an archive of this
/// program or an empty database, and sound. The error says why not. Another
/// writer may have made the file a moment ago and still be laying out its
/// tables, which a look in the middle can take for damage: a look that fails
/// while the file, its log or its journal changed, or that finds no tables
/// yet beside a log, is taken again for up to 2 s.
std::optional<ArchiveError> CheckBeforeWriting(const std::string& name) {
    constexpr int kLooks = 40;
    constexpr auto kPause = std::chrono::milliseconds(50);
    const SqliteFiles files(name);
    for (int look = 1;; ++look) {
        const auto before = Stamps(name);
        Look found = LookAt(name, files);
        if (!found.error || look == kLooks) return found.error;
        if (!found.tablesToCome && Stamps(name) == before) return found.error;
        std::this_thread::sleep_for(kPause);
    }
}

}  // namespace

Result<std::unique_ptr<Archive>> OpenSqliteArchive(const std::filesystem::path& path,
                                                   OpenMode mode) {
    const std::string name = path.string();
    if (auto error = CheckName(name)) return *error;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        return ArchiveError{name + ": is a symbolic link; name the archive file itself"};
    }
    const auto status = std::filesystem::status(path, ec);
    const bool exists = std::filesystem::exists(status);
    if (exists && !std::filesystem::is_regular_file(status)) {
        return ArchiveError{name + ": is not a file"};
    }
    if (!exists && mode == OpenMode::Read) return ArchiveError{name + ": no such archive"};

    if (mode == OpenMode::Read) {
        auto opened = OpenSqliteReader(SqliteFiles(name), SqliteReadOpening::Read);
        if (const auto* error = std::get_if<std::string>(&opened))
            return ArchiveError{name + ": cannot open: " + *error};
        auto archive = std::make_unique<SqlArchive>(
            name, Dialect::Sqlite, std::move(std::get<std::unique_ptr<SqlDriver>>(opened)));
        if (auto error = archive->Prepare(mode)) return *error;
        archive->Driver().Exec("PRAGMA cache_size=-" + std::to_string(kCacheKib));
        return std::unique_ptr<Archive>(std::move(archive));
    }

    bool created = false;
    if (!exists) {
        if (auto error = CreateFile(name, created)) return *error;
    }
    if (!created) {
        if (auto error = CheckBeforeWriting(name)) return *error;
    }
    // The file was made above, or checked: it is opened without the right to
    // create, and never through a link.
    auto opened = SqliteConnection::Open(
        SqliteFiles(name).Uri(""),
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX);
    if (const auto* message = std::get_if<std::string>(&opened))
        return ArchiveError{name + ": cannot open: " + *message};
    auto archive = std::make_unique<SqlArchive>(
        name, Dialect::Sqlite, std::move(std::get<std::unique_ptr<SqliteConnection>>(opened)));
    SqlDriver& db = archive->Driver();
    if (auto failure = db.Exec("PRAGMA cache_size=-" + std::to_string(kCacheKib)))
        return archive->Error(*failure);
    // Readers never wait for the writer in WAL mode, and a reader at work
    // beside it reads whole transactions only, also while a new archive's
    // tables are made. The mode is kept in the file: asking again changes
    // nothing.
    std::string journal;
    auto failure =
        db.Run("PRAGMA journal_mode", {}, [&](const SqlRow& row) { journal = row.Text(0); });
    if (!failure && journal != "wal") failure = db.Exec("PRAGMA journal_mode=WAL");
    if (failure) return archive->Error(*failure);
    if (auto error = archive->Prepare(mode)) return *error;
    return std::unique_ptr<Archive>(std::move(archive));
}

}  // namespace sorvane::archive

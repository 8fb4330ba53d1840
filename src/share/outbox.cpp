// The outbox in SQLite: items, what waits for whom, and the ledger.
#include "share/outbox.h"

#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

#include "share/item_packing.h"

namespace sorvane::share {
namespace {

// Identify refuses a file whose outbox_info.format differs.
constexpr const char* kFormat = "sorvane-hk-outbox";
// A file with another version is refused with a message giving both numbers.
constexpr int kVersion = 1;
// Written into new files only; Identify does not check it.
constexpr int kApplicationId = 0x536F724F;  // "SorO" in the database header
/// How long a call waits for another program (a second run, `outbox --send`)
/// that holds the outbox.
constexpr int kBusyTimeoutMs = 10'000;
// 86,400,000 ms. Load uses it to age ledger and rejection rows.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

/// Page cache of the connection, in KiB (a negative cache_size). A block
/// larger than this goes to the log as it is written; a larger cache only
/// takes fresh memory.
constexpr int kCacheKib = 4 * 1024;
/// The page size of a new outbox: items are written in blocks of megabytes.
constexpr int kPageBytes = 65536;
/// Bytes the write-ahead log grows to before it is copied into the file (on
/// the copier's thread): fewer, larger copies (each one syncs the disk) for
/// long captures.
constexpr std::int64_t kCheckpointBytes = 64LL << 20;

// A destination's cursor is the lowest item number it has not dealt with. `waiting` is its count
// of committed items still due. A block row holds the items numbered first_item to last_item as
// one blob, and first_item is its rowid. A ledger row holds the 8-byte keys one destination took
// in one commit.
constexpr const char* kSchema =
    "CREATE TABLE outbox_info(format TEXT NOT NULL, version INTEGER NOT NULL,"
    " next_item INTEGER NOT NULL);"
    "CREATE TABLE destinations(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
    " cursor INTEGER NOT NULL DEFAULT 0, waiting INTEGER NOT NULL DEFAULT 0,"
    " delivered INTEGER NOT NULL DEFAULT 0, rejected INTEGER NOT NULL DEFAULT 0,"
    " given_up INTEGER NOT NULL DEFAULT 0, last_rejection TEXT);"
    "CREATE TABLE stations(id INTEGER PRIMARY KEY, callsign TEXT, latitude REAL, longitude REAL,"
    " norad_id INTEGER, version TEXT NOT NULL);"
    "CREATE TABLE blocks(first_item INTEGER PRIMARY KEY, last_item INTEGER NOT NULL,"
    " items BLOB NOT NULL);"
    "CREATE TABLE ledger(destination INTEGER NOT NULL, at_ms INTEGER NOT NULL, keys BLOB NOT NULL);"
    "CREATE TABLE rejections(destination INTEGER NOT NULL, at_ms INTEGER NOT NULL,"
    " item_key INTEGER NOT NULL, reason TEXT NOT NULL);";

// Wall-clock milliseconds, used for the rows' at_ms and for ageing.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A NULL column reads as an empty string.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

/// One prepared statement, reset before each use.
class Statement {
  public:
    // A failed prepare leaves the handle null. SQLITE_PREPARE_PERSISTENT tells SQLite the
    // statement may be kept a long time.
    Statement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return m_stmt != nullptr; }
    /// Resets the statement and binds the arguments in order.
    template <typename... Args>
    sqlite3_stmt* Bind(const Args&... args) {
        // Reset and cleared bindings let the same Statement be bound and stepped again, as
        // Waiting's and GiveUp's loops rely on.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        int index = 0;
        (BindOne(++index, args), ...);
        return m_stmt;
    }

  private:
    void BindOne(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void BindOne(int index, int value) { sqlite3_bind_int64(m_stmt, index, value); }
    void BindOne(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }
    // SQLITE_STATIC means SQLite keeps pointing at the caller's bytes. The string or span must
    // outlive every step of the bound statement, as the locals and members bound in this file do.
    void BindOne(int index, const std::string& value) {
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    // Lets a call bind SQL NULL by passing nullptr.
    void BindOne(int index, std::nullptr_t) { sqlite3_bind_null(m_stmt, index); }
    void BindOne(int index, std::span<const std::uint8_t> bytes) {
        sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_STATIC);
    }
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace

// XDG_DATA_HOME counts only when it starts with '/'; a relative value falls back to
// HOME/.local/share. Without HOME the outbox goes into the current directory's sorvane-hk folder.
std::filesystem::path DefaultOutboxPath() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = ".";
    }
    return base / "sorvane-hk" / "outbox.sqlite";
}

namespace {

/// Runs SQL without results; the SQLite message on failure.
std::optional<std::string> Exec(sqlite3* db, const char* sql) {
    // Prefers the message sqlite3_exec hands back and frees it.
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return text;
}

/// What the file holds: nothing yet, our outbox, or something else (a message).
Result<bool> Identify(sqlite3* db) {
    // Result: false for a file with no tables (a new outbox), true for a matching outbox, or a
    // message for anything else.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1,
                           &statement, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        return "is no outbox: " + message;
    }
    std::set<std::string> tables;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) tables.insert(ColumnText(statement, 0));
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return "is no outbox: " + std::string(sqlite3_errmsg(db));
    // An empty or just-created file has no tables.
    if (tables.empty()) return false;
    if (!tables.contains("outbox_info"))
        return std::string("holds tables of another program; it is no outbox");
    std::string format;
    std::int64_t version = 0;
    // When outbox_info cannot be read, `format` stays empty and the file counts as another
    // program's.
    if (sqlite3_prepare_v2(db, "SELECT format, version FROM outbox_info", -1, &statement,
                           nullptr) == SQLITE_OK) {
        if (sqlite3_step(statement) == SQLITE_ROW) {
            format = ColumnText(statement, 0);
            version = sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
    }
    if (format != kFormat) return std::string("holds tables of another program; it is no outbox");
    if (version != kVersion) {
        return "is an outbox of version " + std::to_string(version) +
               "; this program reads version " + std::to_string(kVersion);
    }
    return true;
}

/// Runs `statement` to its end, calling `row` for each row; false on failure.
template <typename Row>
bool Each(sqlite3_stmt* statement, Row row) {
    // Stops at the first step that is neither a row nor done, and reports that as failure.
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    return rc == SQLITE_DONE;
}

// For statements that give no rows: true only when the single step finished.
bool Done(sqlite3_stmt* statement) { return sqlite3_step(statement) == SQLITE_DONE; }

/// The items of one row of `blocks` (named by its first item), open for
/// reading or for writing in place; null when they cannot be opened.
sqlite3_blob* OpenItems(sqlite3* db, std::int64_t block, bool writable) {
    // Opens the row whose rowid is `block`, for incremental access to its items without copying
    // them into a record first.
    sqlite3_blob* items = nullptr;
    if (sqlite3_blob_open(db, "main", "blocks", "items", block, writable ? 1 : 0, &items) ==
        SQLITE_OK) {
        return items;
    }
    sqlite3_blob_close(items);
    return nullptr;
}

/// Reads the items of a block into `bytes`, straight from the file's pages.
bool ReadItems(sqlite3* db, std::int64_t block, std::vector<std::uint8_t>& bytes) {
    sqlite3_blob* items = OpenItems(db, block, false);
    if (!items) return false;
    // The buffer takes the blob's size, so a cached block is replaced whole.
    bytes.resize(static_cast<std::size_t>(sqlite3_blob_bytes(items)));
    const bool read =
        sqlite3_blob_read(items, bytes.data(), static_cast<int>(bytes.size()), 0) == SQLITE_OK;
    // A failed close also counts as a failed read.
    return sqlite3_blob_close(items) == SQLITE_OK && read;
}

/// Writes `bytes` over the items of a block, made as a zeroblob of their size.
bool WriteItems(sqlite3* db, std::int64_t block, std::span<const std::uint8_t> bytes) {
    // Incremental writes cannot change a blob's length, so the row must already have been made
    // with exactly `bytes.size()` bytes.
    sqlite3_blob* items = OpenItems(db, block, true);
    if (!items) return false;
    const bool written =
        sqlite3_blob_write(items, bytes.data(), static_cast<int>(bytes.size()), 0) == SQLITE_OK;
    return sqlite3_blob_close(items) == SQLITE_OK && written;
}

/// The page size of an open database.
std::int64_t PageSize(sqlite3* db) {
    // Starts at 4096 and never goes below 512. LogGrew multiplies the log's frame count by this
    // value.
    std::int64_t size = 4096;
    Statement pageSize(db, "PRAGMA page_size");
    Each(pageSize.Bind(),
         [&](sqlite3_stmt* s) { size = std::max<std::int64_t>(sqlite3_column_int64(s, 0), 512); });
    return size;
}

// Valid only until the statement is stepped again or reset.
std::span<const std::uint8_t> ColumnBlob(sqlite3_stmt* statement, int column) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

/// A transaction that rolls back unless committed.
class Transaction {
  public:
    // BEGIN IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so a
    // second writer fails here rather than halfway through.
    explicit Transaction(sqlite3* db) : m_db(db) { m_error = Exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        // No rollback when BEGIN failed or after Commit was called.
        if (!m_error && !m_done) Exec(m_db, "ROLLBACK");
    }
    const std::optional<std::string>& Error() const { return m_error; }
    std::optional<std::string> Commit() {
        m_done = true;
        return Exec(m_db, "COMMIT");
    }

  private:
    sqlite3* m_db;
    std::optional<std::string> m_error;
    bool m_done = false;
};

}  // namespace

Result<std::unique_ptr<Outbox>> Outbox::Open(const std::filesystem::path& path,
                                             std::int64_t maxWaiting) {
    const std::string shown = path.string();
    std::error_code ec;
    // Status errors, a missing file among them, leave `exists` false.
    const auto status = std::filesystem::status(path, ec);
    const bool exists = std::filesystem::exists(status);
    // A device or a pipe named by mistake is not opened: reading one may
    // never end, and SQLite would make its journal beside it.
    if (exists && !std::filesystem::is_regular_file(status))
        return shown + ": is not a file; it is left as it is";
    if (!exists && path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return shown + ": the outbox's folder cannot be made: " + ec.message();
    }
    sqlite3* db = nullptr;
    // Only a missing file may be created. NOMUTEX drops SQLite's own connection lock: the methods
    // here take m_mutex around their SQL.
    const int flags =
        SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return shown + ": the outbox cannot be opened: " + message;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The file is identified before anything is written, so a foreign database is left unchanged.
    auto identified = Identify(db);
    if (const auto* error = ErrorOf(identified)) {
        sqlite3_close_v2(db);
        return shown + ": " + *error + "; it is left as it is";
    }
    // From here the outbox owns `db`: an early return below frees the outbox, and its destructor
    // closes the connection.
    std::unique_ptr<Outbox> outbox(new Outbox(path, db, maxWaiting));
    // The page size counts only for a new file, before its first write. The
    // log is left for the next user rather than copied in when the outbox is
    // closed: the end of a run does not wait for it.
    const std::string setup = "PRAGMA page_size=" + std::to_string(kPageBytes) +
                              "; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                              " PRAGMA cache_size=-" +
                              std::to_string(kCacheKib) + ";";
    // The page size takes effect only on a file that has no pages yet. WAL with NORMAL syncing
    // lets commits skip a disk sync until the log is copied in.
    if (auto error = Exec(db, setup.c_str())) return shown + ": " + *error;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A new file gets the schema, its info row with next_item 1, and the application id, all in
    // one transaction.
    if (!std::get<bool>(identified)) {
        const std::string create =
            "BEGIN IMMEDIATE;" + std::string(kSchema) + "INSERT INTO outbox_info VALUES('" +
            kFormat + "', " + std::to_string(kVersion) +
            ", 1);PRAGMA application_id=" + std::to_string(kApplicationId) + ";COMMIT;";
        if (auto error = Exec(db, create.c_str())) {
            Exec(db, "ROLLBACK");
            return shown + ": the outbox cannot be made: " + *error;
        }
    }
    // Load both reads the file and, through its DELETEs, purges rows past the ledger's age.
    if (auto error = outbox->Load(NowMs())) return *error;
    // Read after creation, so a new file reports kPageBytes and an existing one its own size.
    outbox->m_pageBytes = PageSize(db);
    // Registered last, so the hook never sees a half-built outbox.
    sqlite3_wal_hook(db, &Outbox::LogGrew, outbox.get());
    return outbox;
}

// Called by SQLite after each commit with the log's length in frames. With 65536-byte pages,
// kCheckpointBytes is 1024 frames: from 1024 frames on, the copier is asked, and from 4096 frames
// on, this connection copies the log itself.
int Outbox::LogGrew(void* self, sqlite3* db, const char* /*name*/, int frames) {
    auto* outbox = static_cast<Outbox*>(self);
    const std::int64_t bytes = std::int64_t{frames} * outbox->m_pageBytes;
    // A passive checkpoint copies what it can without waiting for readers.
    if (bytes >= kCheckpointBytes * 4) {
        // The copier does not keep up (or cannot open the file): bound the
        // log here.
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (bytes >= kCheckpointBytes) {
        outbox->m_checkpointer.Ask();
    }
    // Any result other than SQLITE_OK would be reported as an error of the commit.
    return SQLITE_OK;
}

Outbox::Outbox(std::filesystem::path path, sqlite3* db, std::int64_t maxWaiting)
    : m_path(std::move(path)), m_db(db), m_maxWaiting(maxWaiting), m_checkpointer(m_path) {}

// Whatever was added but not committed is written here. An error in doing so is not reported.
Outbox::~Outbox() {
    {
        std::lock_guard lock(m_mutex);
        WriteBlock();
    }
    sqlite3_close_v2(m_db);
}

// Reads sqlite3_errmsg, so call it straight after the failing SQLite call, before another call
// changes the message.
std::string Outbox::Error(const std::string& what) const {
    return m_path.string() + ": " + what + ": " + sqlite3_errmsg(m_db);
}

std::optional<std::string> Outbox::Load(std::int64_t nowMs) {
    Statement next(m_db, "SELECT next_item FROM outbox_info");
    if (!Each(next.Bind(), [&](sqlite3_stmt* s) { m_nextItem = sqlite3_column_int64(s, 0); })) {
        return Error("cannot read the outbox");
    }
    // Rows older than kLedgerDays days are deleted. Keys that leave the ledger this way may be
    // accepted again.
    const std::int64_t since = nowMs - kLedgerDays * kDayMs;
    Statement purge(m_db, "DELETE FROM ledger WHERE at_ms < ?");
    Statement forget(m_db, "DELETE FROM rejections WHERE at_ms < ?");
    if (!Done(purge.Bind(since)) || !Done(forget.Bind(since)))
        return Error("cannot forget old receptions");
    m_ledger.clear();
    // Indexed by destination number, so slot 0 is never used.
    m_ledger.resize(kMaxDestinations + 1);
    Statement ledger(m_db, "SELECT destination, keys FROM ledger");
    const bool read = Each(ledger.Bind(), [&](sqlite3_stmt* s) {
        const int destination = sqlite3_column_int(s, 0);
        // Rows whose destination is outside 1 to kMaxDestinations are skipped.
        if (destination < 1 || destination > kMaxDestinations) return;
        KeySet& keys = m_ledger[static_cast<std::size_t>(destination)];
        const auto blob = ColumnBlob(s, 1);
        // Trailing bytes fewer than 8 are ignored.
        for (std::size_t at = 0; at + sizeof(std::int64_t) <= blob.size();
             at += sizeof(std::int64_t)) {
            std::int64_t key = 0;
            std::memcpy(&key, blob.data() + at, sizeof key);
            keys.Insert(key);
        }
    });
    if (!read) return Error("cannot read the ledger");
    return ReadCounts();
}

// Waiting per destination is the committed count plus the keys in the uncommitted block. For
// example, 10 in the table and 3 pending gives 13. A destination without a row is dropped from
// m_waiting.
std::optional<std::string> Outbox::ReadCounts() {
    Statement counts(m_db, "SELECT id, waiting FROM destinations");
    std::map<int, std::int64_t> committed;
    if (!Each(counts.Bind(), [&](sqlite3_stmt* s) {
            committed[sqlite3_column_int(s, 0)] = sqlite3_column_int64(s, 1);
        })) {
        return Error("cannot read the destinations");
    }
    for (auto& [destination, waiting] : committed) {
        const auto pending = m_blockKeys.find(destination);
        waiting +=
            pending == m_blockKeys.end() ? 0 : static_cast<std::int64_t>(pending->second.size());
    }
    m_waiting = std::move(committed);
    return std::nullopt;
}

// Two rounds: look the name up, add it if absent, then look again to get the new id. The new
// cursor is m_nextItem, so a new destination is never given items stored before it.
Result<int> Outbox::Destination(const std::string& name) {
    std::lock_guard lock(m_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Statement find(m_db, "SELECT id FROM destinations WHERE name = ?");
        int id = 0;
        if (!Each(find.Bind(name), [&](sqlite3_stmt* s) { id = sqlite3_column_int(s, 0); })) break;
        // Destinations are bits of a 64-bit mask, so ids beyond kMaxDestinations cannot be
        // represented.
        if (id > kMaxDestinations) {
            return m_path.string() + ": the outbox holds " + std::to_string(kMaxDestinations) +
                   " destinations at most";
        }
        if (id > 0) {
            // Gives WaitingCount an entry even before anything waits.
            m_waiting.try_emplace(id, 0);
            return id;
        }
        Statement add(m_db, "INSERT INTO destinations(name, cursor) VALUES(?, ?)");
        if (!Done(add.Bind(name, m_nextItem))) break;
    }
    return Error("cannot note " + name);
}

Result<std::vector<std::pair<int, std::string>>> Outbox::Destinations() {
    std::lock_guard lock(m_mutex);
    Statement all(m_db, "SELECT id, name FROM destinations ORDER BY id");
    std::vector<std::pair<int, std::string>> result;
    if (!Each(all.Bind(), [&](sqlite3_stmt* s) {
            result.emplace_back(sqlite3_column_int(s, 0), ColumnText(s, 1));
        })) {
        return Error("cannot read the destinations");
    }
    return result;
}

// Called with m_mutex held, from AddPacked. It first compares with the last station, then looks
// the key up in memory, and only then inserts a row.
Result<std::int64_t> Outbox::StationId(const std::optional<Station>& station,
                                       const std::string& version) {
    // The station of a run is the same for all its items: compared, not looked up.
    if (m_lastStation && m_lastStation->first == station && m_lastStation->second == version) {
        return m_lastStationId;
    }
    m_lastStation = {station, version};
    // std::to_string keeps six decimals, so latitudes 51.1234567 and 51.1234568 both give
    // "51.123457" and share one key and one row.
    std::string key = version;
    if (station) {
        key += '\n' + station->callsign + '\n' + std::to_string(station->latitude) + '\n' +
               std::to_string(station->longitude) + '\n' + std::to_string(station->noradId);
    }
    if (const auto found = m_stationIds.find(key); found != m_stationIds.end()) {
        m_lastStationId = found->second;
        return found->second;
    }
    Statement add(m_db,
                  "INSERT INTO stations(callsign, latitude, longitude, norad_id, version) "
                  "VALUES(?, ?, ?, ?, ?)");
    // Without a station, the four station columns are NULL and only the version is stored.
    sqlite3_stmt* s = station ? add.Bind(station->callsign, station->latitude, station->longitude,
                                         station->noradId, version)
                              : add.Bind(nullptr, nullptr, nullptr, nullptr, version);
    if (!Done(s)) {
        // Forgets the last station so the next call tries again rather than returning a stale id.
        m_lastStation.reset();
        return Error("cannot note the station");
    }
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    m_stationIds.emplace(key, id);
    // Also cached for StationOf, so reading the items back needs no query.
    m_stations[id] = {station, version};
    m_lastStationId = id;
    return id;
}

// Takes items packed by PackItem with their wanted destinations, and appends the ones some
// destination still lacks to the block in memory. Nothing reaches the file until Commit. `counts`
// is added to per destination.
std::optional<std::string> Outbox::AddPacked(std::span<const std::uint8_t> staged,
                                             const std::optional<Station>& station,
                                             const std::string& version, AddCountsTable& counts) {
    std::lock_guard lock(m_mutex);
    std::optional<std::int64_t> stationId;
    // Items are taken a group at a time: the ledger's slots of a group are
    // fetched from memory together, as they are scattered over a large table.
    constexpr std::size_t kGroup = 16;
    // In the first pass each item's ledger slots are prefetched for every destination bit. The
    // second pass then inserts, by which time those slots are likely in cache.
    std::array<ItemHeader, kGroup> group;
    std::array<std::size_t, kGroup> starts{};
    for (std::size_t at = 0; at < staged.size();) {
        std::size_t size = 0;
        for (; size < kGroup && at < staged.size(); ++size) {
            const auto header = PeekItem(staged, at);
            if (!header) return m_path.string() + ": an item to add is damaged";
            for (std::uint64_t bits = header->destinations; bits != 0; bits &= bits - 1)
                m_ledger[static_cast<std::size_t>(std::countr_zero(bits))].Prefetch(header->key);
            group[size] = *header;
            starts[size] = at;
            at = header->next;
        }
        for (std::size_t i = 0; i < size; ++i) {
            const ItemHeader& header = group[i];
            std::uint64_t bits = 0;
            for (std::uint64_t wanted = header.destinations; wanted != 0; wanted &= wanted - 1) {
                const int destination = std::countr_zero(wanted);
                // Bits outside 1 to kMaxDestinations are ignored for storage and counts.
                if (destination < 1 || destination > kMaxDestinations) continue;
                AddCounts& count = counts[static_cast<std::size_t>(destination)];
                // A key the ledger already holds for this destination is counted as already sent
                // and the item is not stored for it.
                if (!m_ledger[static_cast<std::size_t>(destination)].Insert(header.key)) {
                    ++count.already;
                    continue;
                }
                ++count.queued;
                bits |= std::uint64_t{1} << destination;
                m_blockKeys[destination].push_back(header.key);
                // Over the limit, the item is still stored and the count stays at the limit, and
                // the commit gives up that many of the oldest. For example, with a limit of 100
                // and 100 waiting, a new item makes 101, back to 100, and one old item is skipped.
                if (++m_waiting[destination] > m_maxWaiting) {
                    --m_waiting[destination];
                    ++m_giveUp[destination];
                    ++count.givenUp;
                }
            }
            // An item that no destination takes is not stored and uses no number.
            if (bits == 0) continue;
            // The station is looked up at most once per call, and only when something is stored.
            if (!stationId) {
                auto id = StationId(station, version);
                if (const auto* error = ErrorOf(id)) return *error;
                stationId = std::get<std::int64_t>(id);
            }
            if (m_block.empty()) {
                m_blockFirst = m_nextItem;
                // Room for a whole block at once: growing by doubling would
                // touch twice the memory, fresh each time.
                if (m_block.capacity() < kBlockBytes) m_block.reserve(kBlockBytes + (1u << 20));
            }
            const std::size_t start = m_block.size();
            m_block.insert(m_block.end(), staged.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                           staged.begin() + static_cast<std::ptrdiff_t>(header.next));
            // The copied item gets its new number, only the destinations that took it, and the
            // station's row id. Its key is kept.
            SetItemHeader(std::span(m_block).subspan(start), m_nextItem++, bits, *stationId);
        }
    }
    return std::nullopt;
}

Result<Outbox::Added> Outbox::Add(const ShareItem& item, std::span<const int> destinations) {
    std::uint64_t bits = 0;
    // Destination d becomes bit d.
    for (const int destination : destinations) bits |= std::uint64_t{1} << destination;
    std::vector<std::uint8_t> staged;
    // AddPacked sets the number and station when it stores the item.
    PackItem(item, 0, bits, 0, staged);
    AddCountsTable counts{};
    if (auto error = AddPacked(staged, item.station, item.version, counts)) return *error;
    Added added;
    for (const int destination : destinations) {
        const AddCounts& count = counts[static_cast<std::size_t>(destination)];
        // One entry per destination given, in the same order, duplicates included.
        added.queued.push_back(count.queued > 0);
        added.gaveUp.push_back(count.givenUp > 0);
    }
    return added;
}

std::optional<std::string> Outbox::Commit() {
    std::lock_guard lock(m_mutex);
    return WriteBlock();
}

// Bytes added but not yet committed.
std::size_t Outbox::PendingBytes() {
    std::lock_guard lock(m_mutex);
    return m_block.size();
}

// Runs inside WriteBlock's transaction. If next_item in the file has passed the block's first
// number, every item is renumbered by the difference. For example, a block numbered 100 to 149
// meeting 130 in the file becomes 130 to 179, and m_nextItem becomes 180.
std::optional<std::string> Outbox::TakeNextItem() {
    // Another program (or another outbox of this one) on the same file may
    // have written blocks since: the block takes the numbers after theirs.
    std::int64_t next = m_blockFirst;
    Statement read(m_db, "SELECT next_item FROM outbox_info");
    if (!Each(read.Bind(), [&](sqlite3_stmt* s) { next = sqlite3_column_int64(s, 0); }))
        return Error("cannot read the outbox");
    // The file's number is not ahead of the block, so the numbers stand.
    if (next <= m_blockFirst) return std::nullopt;
    const std::int64_t shift = next - m_blockFirst;
    for (std::size_t at = 0; at < m_block.size();) {
        const auto header = PeekItem(m_block, at);
        if (!header) return m_path.string() + ": an item to add is damaged";
        // Only numbers change. The keys kept for the ledger do not depend on numbers.
        SetItemId(std::span(m_block).subspan(at), header->id + shift);
        at = header->next;
    }
    m_blockFirst = next;
    m_nextItem += shift;
    return std::nullopt;
}

// All in one transaction, in this order: renumber, block row, items, ledger rows, waiting counts,
// next_item, give-ups, commit. On any failure the transaction rolls back and the block stays in
// memory, so the next Commit tries it again.
std::optional<std::string> Outbox::WriteBlock() {
    if (m_block.empty()) return std::nullopt;
    // Taking the write lock before TakeNextItem reads next_item means no other writer can take the
    // same numbers.
    Transaction transaction(m_db);
    if (transaction.Error()) return m_path.string() + ": " + *transaction.Error();
    if (auto error = TakeNextItem()) return error;
    const std::int64_t now = NowMs();
    // The row is made with room for the items, which are then written into
    // its pages: binding them would first copy megabytes into a record.
    Statement block(m_db,
                    "INSERT INTO blocks(first_item, last_item, items) VALUES(?, ?, zeroblob(?))");
    if (!Done(
            block.Bind(m_blockFirst, m_nextItem - 1, static_cast<std::int64_t>(m_block.size()))) ||
        !WriteItems(m_db, m_blockFirst, m_block)) {
        return Error("cannot write to the outbox");
    }
    // One ledger row per destination per commit. The keys are stored as raw 8-byte values in this
    // machine's order, which is how Load reads them back.
    Statement ledger(m_db, "INSERT INTO ledger(destination, at_ms, keys) VALUES(?, ?, ?)");
    Statement waiting(m_db, "UPDATE destinations SET waiting = waiting + ? WHERE id = ?");
    for (const auto& [destination, keys] : m_blockKeys) {
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size() * sizeof(std::int64_t));
        if (!Done(ledger.Bind(destination, now, bytes)) ||
            !Done(waiting.Bind(static_cast<std::int64_t>(keys.size()), destination))) {
            return Error("cannot write to the outbox");
        }
    }
    Statement next(m_db, "UPDATE outbox_info SET next_item = ?");
    if (!Done(next.Bind(m_nextItem))) return Error("cannot write to the outbox");
    // Give-ups run after the block row exists, so they may skip items of this very block.
    for (const auto& [destination, count] : m_giveUp) {
        if (auto error = GiveUp(destination, count)) return error;
    }
    if (auto error = transaction.Commit()) return m_path.string() + ": " + *error;
    // Memory is cleared only once the commit has succeeded.
    m_block.clear();
    m_blockKeys.clear();
    m_giveUp.clear();
    return ReadCounts();
}

// A destination with no row reads as cursor 0.
Result<std::int64_t> Outbox::Cursor(int destination) {
    Statement cursor(m_db, "SELECT cursor FROM destinations WHERE id = ?");
    std::int64_t value = 0;
    if (!Each(cursor.Bind(destination),
              [&](sqlite3_stmt* s) { value = sqlite3_column_int64(s, 0); })) {
        return Error("cannot read the destinations");
    }
    return value;
}

// Skips up to `count` of the oldest items due to `destination`, from its cursor on. For example,
// with cursor 40, count 2 and items 40 (not for it), 41 and 43 (for it), the cursor moves to 44.
// When fewer items exist, fewer are skipped and counted.
std::optional<std::string> Outbox::GiveUp(int destination, std::int64_t count) {
    auto cursor = Cursor(destination);
    if (const auto* error = ErrorOf(cursor)) return *error;
    std::int64_t next = std::get<std::int64_t>(cursor);
    std::int64_t skipped = 0;
    Statement blocks(m_db, "SELECT items FROM blocks WHERE last_item >= ? ORDER BY first_item");
    auto* s = blocks.Bind(next);
    while (skipped < count && sqlite3_step(s) == SQLITE_ROW) {
        const auto blob = ColumnBlob(s, 0);
        for (std::size_t at = 0; at < blob.size() && skipped < count;) {
            const auto header = PeekItem(blob, at);
            if (!header) return m_path.string() + ": a block of the outbox is damaged";
            at = header->next;
            // Items behind the cursor, and items meant for other destinations, neither count nor
            // move the cursor.
            if (header->id < next || !(header->destinations >> destination & 1)) continue;
            next = header->id + 1;
            ++skipped;
        }
    }
    Statement update(
        m_db,
        "UPDATE destinations SET cursor = ?, waiting = waiting - ?, given_up = given_up + ?"
        " WHERE id = ?");
    if (!Done(update.Bind(next, skipped, skipped, destination)))
        return Error("cannot give up items");
    return std::nullopt;
}

// Cached per row id. A missing row gives no station and an empty version, and a NULL callsign
// means there was no station.
std::optional<Station> Outbox::StationOf(std::int64_t id, std::string& version) {
    auto found = m_stations.find(id);
    if (found == m_stations.end()) {
        Statement station(
            m_db,
            "SELECT callsign, latitude, longitude, norad_id, version FROM stations WHERE id = ?");
        std::pair<std::optional<Station>, std::string> entry;
        Each(station.Bind(id), [&](sqlite3_stmt* s) {
            if (sqlite3_column_type(s, 0) != SQLITE_NULL) {
                entry.first = Station{ColumnText(s, 0), sqlite3_column_double(s, 1),
                                      sqlite3_column_double(s, 2), sqlite3_column_int64(s, 3)};
            }
            entry.second = ColumnText(s, 4);
        });
        found = m_stations.emplace(id, std::move(entry)).first;
    }
    version = found->second.second;
    return found->second.first;
}

Result<std::vector<ShareItem>> Outbox::Waiting(int destination, std::size_t limit,
                                               std::int64_t afterId) {
    // Returns up to `limit` items for the destination, oldest first, numbered from max(cursor,
    // afterId + 1).
    std::lock_guard lock(m_mutex);
    auto cursor = Cursor(destination);
    if (const auto* error = ErrorOf(cursor)) return *error;
    const std::int64_t from = std::max(std::get<std::int64_t>(cursor), afterId + 1);
    std::vector<ShareItem> result;
    Statement blocks(m_db,
                     "SELECT first_item FROM blocks WHERE last_item >= ? ORDER BY first_item");
    auto* s = blocks.Bind(from);
    int rc = SQLITE_OK;
    // A sender takes a block's items a batch at a time: the block it read
    // last is kept (blocks never change once written), with the place of the
    // item it stopped at, so that a batch reads only its own items.
    ReadBlock& cached = m_read[destination];
    // The loop may end with rc still SQLITE_ROW once the limit is reached, so that is not an
    // error.
    while (result.size() < limit && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::int64_t first = sqlite3_column_int64(s, 0);
        if (first != cached.first) {
            if (!ReadItems(m_db, first, cached.items)) {
                // 0 marks the cache empty, so a read that failed is never taken as cached.
                cached.first = 0;
                return Error("cannot read what waits");
            }
            cached.first = first;
            cached.at = 0;
            cached.atId = first;
        }
        // A request for items earlier in the cached block starts the scan over. For example, with
        // the place kept at 120, a request from 110 in the same block rescans from its start.
        if (cached.atId > from) {  // asked again for items before the place kept
            cached.at = 0;
            cached.atId = first;
        }
        const std::span<const std::uint8_t> blob(cached.items);
        while (result.size() < limit && cached.at < blob.size()) {
            const auto header = PeekItem(blob, cached.at);
            if (!header) return m_path.string() + ": a block of the outbox is damaged";
            if (header->id >= from && (header->destinations >> destination & 1)) {
                auto packed = UnpackItem(blob, cached.at);
                if (!packed) return m_path.string() + ": a block of the outbox is damaged";
                ShareItem& item = result.emplace_back(std::move(packed->item));
                item.station = StationOf(packed->stationId, item.version);
            }
            // The place kept moves past skipped items too, so the next batch resumes right after
            // the last item looked at.
            cached.at = header->next;
            cached.atId = header->id + 1;
        }
    }
    // Only a real step failure is an error here.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error("cannot read what waits");
    return result;
}

// Walks the outcomes in order. Each Delivered or Rejected item moves the cursor past itself, and
// the first Wait stops the walk. For example, with items 10 to 13 and outcomes Delivered,
// Rejected, Wait, Delivered, the cursor ends at 12 with one item of each counted, and item 13
// stays due.
std::optional<std::string> Outbox::Finish(int destination, std::span<const ShareItem> items,
                                          std::span<const Outcome> outcomes) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    if (transaction.Error()) return m_path.string() + ": " + *transaction.Error();
    auto cursor = Cursor(destination);
    if (const auto* error = ErrorOf(cursor)) return *error;
    std::int64_t next = std::get<std::int64_t>(cursor);
    std::int64_t delivered = 0;
    std::int64_t rejected = 0;
    std::optional<std::string> lastRejection;
    const std::int64_t now = NowMs();
    Statement rejection(
        m_db, "INSERT INTO rejections(destination, at_ms, item_key, reason) VALUES(?, ?, ?, ?)");
    for (std::size_t i = 0; i < items.size() && i < outcomes.size(); ++i) {
        if (outcomes[i].kind == Outcome::Kind::Wait) break;
        // An item the cursor has already passed is not counted again.
        if (items[i].id < next) continue;  // done by another program meanwhile
        next = items[i].id + 1;
        if (outcomes[i].kind == Outcome::Kind::Delivered) {
            ++delivered;
            continue;
        }
        ++rejected;
        lastRejection = outcomes[i].reason;
        if (!Done(rejection.Bind(destination, now, items[i].key, outcomes[i].reason))) {
            return Error("cannot note a rejection");
        }
    }
    Statement update(
        m_db,
        "UPDATE destinations SET cursor = ?, waiting = waiting - ?, delivered = delivered + ?,"
        " rejected = rejected + ?, last_rejection = coalesce(?, last_rejection) WHERE id = ?");
    // coalesce keeps the stored last_rejection when nothing was rejected this time.
    auto* u = lastRejection ? update.Bind(next, delivered + rejected, delivered, rejected,
                                          *lastRejection, destination)
                            : update.Bind(next, delivered + rejected, delivered, rejected, nullptr,
                                          destination);
    // Blocks that every destination is past are of no more use.
    Statement drop(
        m_db,
        "DELETE FROM blocks WHERE last_item < (SELECT min(CASE WHEN waiting > 0 THEN cursor"
        " ELSE ? END) FROM destinations)");
    if (!Done(u) || !Done(drop.Bind(m_nextItem))) return Error("cannot note a delivery");
    if (auto error = transaction.Commit()) return m_path.string() + ": " + *error;
    // The counts are reread after commit, so WaitingCount reflects this delivery.
    return ReadCounts();
}

// Answers from memory without SQL. An unknown destination gives 0.
std::int64_t Outbox::WaitingCount(int destination) {
    std::lock_guard lock(m_mutex);
    const auto found = m_waiting.find(destination);
    return found == m_waiting.end() ? 0 : found->second;
}

Result<std::vector<DestinationCounts>> Outbox::Counts() {
    std::lock_guard lock(m_mutex);
    if (auto error = ReadCounts()) return *error;
    Statement query(m_db,
                    "SELECT id, name, delivered, rejected, given_up, last_rejection FROM "
                    "destinations ORDER BY id");
    std::vector<DestinationCounts> result;
    if (!Each(query.Bind(), [&](sqlite3_stmt* s) {
            DestinationCounts& counts = result.emplace_back();
            // Indexing m_waiting adds 0 for a destination it lacks.
            counts.waiting = m_waiting[sqlite3_column_int(s, 0)];
            counts.name = ColumnText(s, 1);
            counts.delivered = sqlite3_column_int64(s, 2);
            counts.rejected = sqlite3_column_int64(s, 3);
            counts.givenUp = sqlite3_column_int64(s, 4);
            counts.lastRejection = ColumnText(s, 5);
        })) {
        return Error("cannot count");
    }
    return result;
}

// Rebuilds the ledger and counts from the file and deletes rows past their age, under the lock.
std::optional<std::string> Outbox::Purge(std::int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    return Load(nowMs);
}

}  // namespace sorvane::share

// The outbox in SQLite: items, what waits for whom, and the ledger.
#include "share/outbox.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

namespace sorvane::share {
namespace {

constexpr const char* kFormat = "sorvane-hk-outbox";
constexpr int kVersion = 1;
constexpr int kApplicationId = 0x536F724F;  // "SorO" in the database header
/// How long a call waits for another program (a second run, `outbox --send`)
/// that holds the outbox.
constexpr int kBusyTimeoutMs = 10'000;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

enum LedgerState { kWaiting = 0, kDelivered = 1, kRejected = 2 };

constexpr const char* kSchema =
    "CREATE TABLE outbox_info(format TEXT NOT NULL, version INTEGER NOT NULL);"
    "CREATE TABLE destinations(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
    " given_up INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE stations(id INTEGER PRIMARY KEY, callsign TEXT, latitude REAL, longitude REAL,"
    " norad_id INTEGER, version TEXT NOT NULL);"
    "CREATE TABLE items(id INTEGER PRIMARY KEY, item_key INTEGER NOT NULL, station INTEGER NOT "
    "NULL,"
    " type INTEGER NOT NULL, frame BLOB NOT NULL, rx_text TEXT NOT NULL, received_ms INTEGER,"
    " hk_time TEXT, vals BLOB, pending INTEGER NOT NULL);"
    "CREATE TABLE waiting(destination INTEGER NOT NULL, item INTEGER NOT NULL,"
    " PRIMARY KEY(destination, item)) WITHOUT ROWID;"
    "CREATE TABLE ledger(destination INTEGER NOT NULL, item_key INTEGER NOT NULL,"
    " state INTEGER NOT NULL, at_ms INTEGER NOT NULL, reason TEXT,"
    " PRIMARY KEY(destination, item_key)) WITHOUT ROWID;";

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

/// One prepared statement, reset before each use.
class Statement {
  public:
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
    void BindOne(int index, const std::string& value) {
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    void BindOne(int index, std::nullptr_t) { sqlite3_bind_null(m_stmt, index); }
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace

class Outbox::Statements {
  public:
    explicit Statements(sqlite3* db)
        : ledgerAdd(db,
                    "INSERT OR IGNORE INTO ledger(destination, item_key, state, at_ms) VALUES(?, "
                    "?, 0, ?)"),
          itemAdd(db,
                  "INSERT INTO items(item_key, station, type, frame, rx_text, received_ms, "
                  "hk_time, vals,"
                  " pending) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          waitingAdd(db, "INSERT INTO waiting(destination, item) VALUES(?, ?)"),
          waitingDelete(db, "DELETE FROM waiting WHERE destination = ? AND item = ?"),
          ledgerSet(db,
                    "UPDATE ledger SET state = ?, at_ms = ?, reason = ? WHERE destination = ? AND "
                    "item_key = ?"),
          ledgerDelete(db, "DELETE FROM ledger WHERE destination = ? AND item_key = ?"),
          itemRelease(db, "UPDATE items SET pending = pending - 1 WHERE id = ?"),
          itemDrop(db, "DELETE FROM items WHERE id = ? AND pending <= 0"),
          oldest(db,
                 "SELECT w.item, i.item_key FROM waiting w JOIN items i ON i.id = w.item"
                 " WHERE w.destination = ? ORDER BY w.item LIMIT 1"),
          givenUp(db, "UPDATE destinations SET given_up = given_up + 1 WHERE id = ?"),
          waiting(
              db,
              "SELECT i.id, i.item_key, i.type, i.frame, i.rx_text, i.received_ms, i.hk_time, "
              "i.vals,"
              " s.callsign, s.latitude, s.longitude, s.norad_id, s.version"
              " FROM waiting w JOIN items i ON i.id = w.item JOIN stations s ON s.id = i.station"
              " WHERE w.destination = ? AND w.item > ? ORDER BY w.item LIMIT ?"),
          itemKey(db, "SELECT item_key FROM items WHERE id = ?") {}

    bool Ok() const {
        for (const Statement* s :
             {&ledgerAdd, &itemAdd, &waitingAdd, &waitingDelete, &ledgerSet, &ledgerDelete,
              &itemRelease, &itemDrop, &oldest, &givenUp, &waiting, &itemKey}) {
            if (!s->Ok()) return false;
        }
        return true;
    }

    Statement ledgerAdd, itemAdd, waitingAdd, waitingDelete, ledgerSet, ledgerDelete, itemRelease,
        itemDrop, oldest, givenUp, waiting, itemKey;
};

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
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return text;
}

/// What the file holds: nothing yet, our outbox, or something else (a message).
Result<bool> Identify(sqlite3* db) {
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
    if (tables.empty()) return false;
    if (!tables.contains("outbox_info"))
        return std::string("holds tables of another program; it is no outbox");
    std::string format;
    std::int64_t version = 0;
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

}  // namespace

Result<std::unique_ptr<Outbox>> Outbox::Open(const std::filesystem::path& path,
                                             std::int64_t maxWaiting) {
    const std::string shown = path.string();
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (!exists && path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return shown + ": the outbox's folder cannot be made: " + ec.message();
    }
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return shown + ": the outbox cannot be opened: " + message;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    auto identified = Identify(db);
    if (const auto* error = ErrorOf(identified)) {
        sqlite3_close_v2(db);
        return shown + ": " + *error + "; it is left as it is";
    }
    std::unique_ptr<Outbox> outbox(new Outbox(path, db, maxWaiting));
    const std::string setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
    if (auto error = Exec(db, setup.c_str())) return shown + ": " + *error;
    if (!std::get<bool>(identified)) {
        const std::string create =
            "BEGIN IMMEDIATE;" + std::string(kSchema) + "INSERT INTO outbox_info VALUES('" +
            kFormat + "', " + std::to_string(kVersion) +
            ");PRAGMA application_id=" + std::to_string(kApplicationId) + ";COMMIT;";
        if (auto error = Exec(db, create.c_str())) {
            Exec(db, "ROLLBACK");
            return shown + ": the outbox cannot be made: " + *error;
        }
    }
    outbox->m_statements = std::make_unique<Statements>(db);
    if (!outbox->m_statements->Ok()) return shown + ": " + sqlite3_errmsg(db);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT destination, count(*) FROM waiting GROUP BY destination", -1,
                           &statement, nullptr) != SQLITE_OK) {
        return shown + ": " + sqlite3_errmsg(db);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        outbox->m_waiting[sqlite3_column_int(statement, 0)] = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    if (auto error = outbox->Purge(NowMs())) return *error;
    return outbox;
}

Outbox::Outbox(std::filesystem::path path, sqlite3* db, std::int64_t maxWaiting)
    : m_path(std::move(path)), m_db(db), m_maxWaiting(maxWaiting) {}

Outbox::~Outbox() {
    if (m_inTransaction) Exec(m_db, "COMMIT");
    m_statements.reset();
    sqlite3_close_v2(m_db);
}

std::string Outbox::Error(const std::string& what) const {
    return m_path.string() + ": " + what + ": " + sqlite3_errmsg(m_db);
}

std::optional<std::string> Outbox::Begin() {
    if (m_inTransaction) return std::nullopt;
    if (auto error = Exec(m_db, "BEGIN IMMEDIATE")) return m_path.string() + ": " + *error;
    m_inTransaction = true;
    return std::nullopt;
}

std::optional<std::string> Outbox::Commit() {
    std::lock_guard lock(m_mutex);
    if (!m_inTransaction) return std::nullopt;
    if (auto error = Exec(m_db, "COMMIT")) return m_path.string() + ": " + *error;
    m_inTransaction = false;
    return std::nullopt;
}

Result<int> Outbox::Destination(const std::string& name) {
    std::lock_guard lock(m_mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Statement find(m_db, "SELECT id FROM destinations WHERE name = ?");
        auto* s = find.Bind(name);
        if (sqlite3_step(s) == SQLITE_ROW) return sqlite3_column_int(s, 0);
        Statement add(m_db, "INSERT INTO destinations(name) VALUES(?)");
        if (sqlite3_step(add.Bind(name)) != SQLITE_DONE) return Error("cannot note " + name);
    }
    return Error("cannot note " + name);
}

Result<std::vector<std::pair<int, std::string>>> Outbox::Destinations() {
    std::lock_guard lock(m_mutex);
    Statement all(m_db, "SELECT id, name FROM destinations ORDER BY id");
    auto* s = all.Bind();
    std::vector<std::pair<int, std::string>> result;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        result.emplace_back(sqlite3_column_int(s, 0), ColumnText(s, 1));
    if (rc != SQLITE_DONE) return Error("cannot read the destinations");
    return result;
}

Result<std::int64_t> Outbox::StationId(const ShareItem& item) {
    std::string key = item.version;
    if (item.station) {
        key += '\n' + item.station->callsign + '\n' + std::to_string(item.station->latitude) +
               '\n' + std::to_string(item.station->longitude) + '\n' +
               std::to_string(item.station->noradId);
    }
    if (const auto found = m_stationIds.find(key); found != m_stationIds.end())
        return found->second;
    Statement add(m_db,
                  "INSERT INTO stations(callsign, latitude, longitude, norad_id, version) "
                  "VALUES(?, ?, ?, ?, ?)");
    sqlite3_stmt* s = item.station
                          ? add.Bind(item.station->callsign, item.station->latitude,
                                     item.station->longitude, item.station->noradId, item.version)
                          : add.Bind(nullptr, nullptr, nullptr, nullptr, item.version);
    if (sqlite3_step(s) != SQLITE_DONE) return Error("cannot note the station");
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    m_stationIds.emplace(key, id);
    return id;
}

std::optional<std::string> Outbox::GiveUpOldest(int destination) {
    Statements& st = *m_statements;
    auto* s = st.oldest.Bind(destination);
    if (sqlite3_step(s) != SQLITE_ROW) return std::nullopt;
    const std::int64_t item = sqlite3_column_int64(s, 0);
    const std::int64_t key = sqlite3_column_int64(s, 1);
    sqlite3_reset(s);
    const bool ok = sqlite3_step(st.waitingDelete.Bind(destination, item)) == SQLITE_DONE &&
                    sqlite3_step(st.ledgerDelete.Bind(destination, key)) == SQLITE_DONE &&
                    sqlite3_step(st.itemRelease.Bind(item)) == SQLITE_DONE &&
                    sqlite3_step(st.itemDrop.Bind(item)) == SQLITE_DONE &&
                    sqlite3_step(st.givenUp.Bind(destination)) == SQLITE_DONE;
    if (!ok) return Error("cannot give up the oldest item");
    --m_waiting[destination];
    return std::nullopt;
}

Result<Outbox::Added> Outbox::Add(const ShareItem& item, std::span<const int> destinations) {
    std::lock_guard lock(m_mutex);
    if (auto error = Begin()) return *error;
    Statements& st = *m_statements;
    Added added;
    added.queued.assign(destinations.size(), false);
    added.gaveUp.assign(destinations.size(), false);
    const std::int64_t now = NowMs();
    int queued = 0;
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (sqlite3_step(st.ledgerAdd.Bind(destinations[i], item.key, now)) != SQLITE_DONE) {
            return Error("cannot add to the ledger");
        }
        added.queued[i] = sqlite3_changes(m_db) == 1;
        queued += added.queued[i] ? 1 : 0;
    }
    if (queued == 0) return added;
    auto station = StationId(item);
    if (const auto* error = ErrorOf(station)) return *error;
    auto* s = st.itemAdd.Bind(item.key, std::get<std::int64_t>(station), item.type);
    sqlite3_bind_blob(s, 4, item.frame.data(), static_cast<int>(item.frame.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 5, item.rxText.data(), static_cast<int>(item.rxText.size()),
                      SQLITE_STATIC);
    if (item.receivedMs) sqlite3_bind_int64(s, 6, *item.receivedMs);
    if (!item.hkTime.empty()) {
        sqlite3_bind_text(s, 7, item.hkTime.data(), static_cast<int>(item.hkTime.size()),
                          SQLITE_STATIC);
    }
    if (!item.values.empty()) {
        sqlite3_bind_blob(s, 8, item.values.data(),
                          static_cast<int>(item.values.size() * sizeof(double)), SQLITE_STATIC);
    }
    sqlite3_bind_int(s, 9, queued);
    if (sqlite3_step(s) != SQLITE_DONE) return Error("cannot add a frame");
    const std::int64_t id = sqlite3_last_insert_rowid(m_db);
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (!added.queued[i]) continue;
        if (m_waiting[destinations[i]] >= m_maxWaiting) {
            if (auto error = GiveUpOldest(destinations[i])) return *error;
            added.gaveUp[i] = true;
        }
        if (sqlite3_step(st.waitingAdd.Bind(destinations[i], id)) != SQLITE_DONE) {
            return Error("cannot queue a frame");
        }
        ++m_waiting[destinations[i]];
    }
    return added;
}

Result<std::vector<ShareItem>> Outbox::Waiting(int destination, std::size_t limit,
                                               std::int64_t afterId) {
    std::lock_guard lock(m_mutex);
    auto* s = m_statements->waiting.Bind(destination, afterId, static_cast<std::int64_t>(limit));
    std::vector<ShareItem> items;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ShareItem& item = items.emplace_back();
        item.id = sqlite3_column_int64(s, 0);
        item.key = sqlite3_column_int64(s, 1);
        item.type = sqlite3_column_int(s, 2);
        const auto frameBytes = static_cast<std::size_t>(sqlite3_column_bytes(s, 3));
        if (frameBytes == item.frame.size())
            std::memcpy(item.frame.data(), sqlite3_column_blob(s, 3), frameBytes);
        item.rxText = ColumnText(s, 4);
        if (sqlite3_column_type(s, 5) != SQLITE_NULL) item.receivedMs = sqlite3_column_int64(s, 5);
        item.hkTime = ColumnText(s, 6);
        const auto valueBytes = static_cast<std::size_t>(sqlite3_column_bytes(s, 7));
        item.values.resize(valueBytes / sizeof(double));
        if (!item.values.empty())
            std::memcpy(item.values.data(), sqlite3_column_blob(s, 7),
                        item.values.size() * sizeof(double));
        if (sqlite3_column_type(s, 8) != SQLITE_NULL) {
            item.station = Station{ColumnText(s, 8), sqlite3_column_double(s, 9),
                                   sqlite3_column_double(s, 10), sqlite3_column_int64(s, 11)};
        }
        item.version = ColumnText(s, 12);
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return Error("cannot read what waits");
    return items;
}

std::optional<std::string> Outbox::Finish(int destination, std::span<const ShareItem> items,
                                          std::span<const Outcome> outcomes) {
    std::lock_guard lock(m_mutex);
    if (auto error = Begin()) return error;
    Statements& st = *m_statements;
    const std::int64_t now = NowMs();
    for (std::size_t i = 0; i < items.size() && i < outcomes.size(); ++i) {
        if (outcomes[i].kind == Outcome::Kind::Wait) continue;
        if (sqlite3_step(st.waitingDelete.Bind(destination, items[i].id)) != SQLITE_DONE) {
            return Error("cannot note a delivery");
        }
        if (sqlite3_changes(m_db) == 0) continue;  // given up meanwhile
        --m_waiting[destination];
        const int state = outcomes[i].kind == Outcome::Kind::Delivered ? kDelivered : kRejected;
        auto* set =
            state == kDelivered
                ? st.ledgerSet.Bind(state, now, nullptr, destination, items[i].key)
                : st.ledgerSet.Bind(state, now, outcomes[i].reason, destination, items[i].key);
        if (sqlite3_step(set) != SQLITE_DONE ||
            sqlite3_step(st.itemRelease.Bind(items[i].id)) != SQLITE_DONE ||
            sqlite3_step(st.itemDrop.Bind(items[i].id)) != SQLITE_DONE) {
            return Error("cannot note a delivery");
        }
    }
    if (auto error = Exec(m_db, "COMMIT")) return m_path.string() + ": " + *error;
    m_inTransaction = false;
    return std::nullopt;
}

std::int64_t Outbox::WaitingCount(int destination) {
    std::lock_guard lock(m_mutex);
    const auto found = m_waiting.find(destination);
    return found == m_waiting.end() ? 0 : found->second;
}

Result<std::vector<DestinationCounts>> Outbox::Counts() {
    std::lock_guard lock(m_mutex);
    Statement query(m_db,
                    "SELECT d.id, d.name, d.given_up,"
                    " (SELECT count(*) FROM ledger l WHERE l.destination = d.id AND l.state = 1),"
                    " (SELECT count(*) FROM ledger l WHERE l.destination = d.id AND l.state = 2),"
                    " (SELECT reason FROM ledger l WHERE l.destination = d.id AND l.state = 2"
                    "  ORDER BY at_ms DESC LIMIT 1)"
                    " FROM destinations d ORDER BY d.id");
    auto* s = query.Bind();
    std::vector<DestinationCounts> result;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        DestinationCounts& counts = result.emplace_back();
        const auto waiting = m_waiting.find(sqlite3_column_int(s, 0));
        counts.waiting = waiting == m_waiting.end() ? 0 : waiting->second;
        counts.name = ColumnText(s, 1);
        counts.givenUp = sqlite3_column_int64(s, 2);
        counts.delivered = sqlite3_column_int64(s, 3);
        counts.rejected = sqlite3_column_int64(s, 4);
        counts.lastRejection = ColumnText(s, 5);
    }
    if (rc != SQLITE_DONE) return Error("cannot count");
    return result;
}

std::optional<std::string> Outbox::Purge(std::int64_t nowMs) {
    std::lock_guard lock(m_mutex);
    Statement purge(m_db, "DELETE FROM ledger WHERE state <> 0 AND at_ms < ?");
    if (sqlite3_step(purge.Bind(nowMs - kLedgerDays * kDayMs)) != SQLITE_DONE) {
        return Error("cannot forget old deliveries");
    }
    return std::nullopt;
}

}  // namespace sorvane::share

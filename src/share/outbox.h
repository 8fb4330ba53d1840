// The outbox: one persistent queue (an SQLite file) of the frames and records
// that wait for their destinations, and the ledger of what went where.
//
// An item is written once and waits for each destination it is meant for; a
// destination takes its items oldest first. The ledger keeps, per destination
// and reception (frame bytes and time text), whether it waits, was delivered
// or was rejected, for 30 days: a reception that a destination has had or
// waits for is never queued for it again. At most a given number of items
// wait per destination; beyond that the oldest are given up and counted.
//
// All calls may come from any thread; they take turns on one connection.
// Adding opens a transaction that Commit() closes: what was added is durable
// once Commit() returned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "share/share_item.h"
#include "share/share_result.h"

struct sqlite3;

namespace sorvane::share {

/// Items that may wait for one destination before the oldest are given up.
inline constexpr std::int64_t kDefaultMaxWaiting = 1'000'000;
/// How long the ledger remembers a delivered or rejected reception.
inline constexpr std::int64_t kLedgerDays = 30;

/// The outbox's default file: `$XDG_DATA_HOME/sorvane-hk/outbox.sqlite`, or
/// `~/.local/share/sorvane-hk/outbox.sqlite`.
std::filesystem::path DefaultOutboxPath();

/// What became of one item at a destination.
struct Outcome {
    enum class Kind { Delivered, Rejected, Wait };
    Kind kind = Kind::Delivered;
    std::string reason;  ///< the server's or the link's words (Rejected, Wait)
};

/// What the outbox holds for one destination.
struct DestinationCounts {
    std::string name;
    std::int64_t waiting = 0;
    std::int64_t delivered = 0;  ///< within the ledger's 30 days
    std::int64_t rejected = 0;   ///< within the ledger's 30 days
    std::int64_t givenUp = 0;    ///< dropped as the oldest beyond the bound, ever
    std::string lastRejection;   ///< the reason of the last rejection, or empty
};

class Outbox {
  public:
    /// Opens the outbox at `path`, creating it (and its folder) when missing.
    /// A file that is no SQLite database, is damaged or holds tables of
    /// another program is refused and left as it is.
    static Result<std::unique_ptr<Outbox>> Open(const std::filesystem::path& path,
                                                std::int64_t maxWaiting = kDefaultMaxWaiting);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    /// The number of a destination (its name is its URL without secrets),
    /// created when new.
    Result<int> Destination(const std::string& name);
    /// Every destination the outbox knows, with its number.
    Result<std::vector<std::pair<int, std::string>>> Destinations();

    /// How adding one reception went for each destination it was meant for.
    struct Added {
        std::vector<bool> queued;  ///< per destination given: queued, or already in the ledger
        std::vector<bool> gaveUp;  ///< per destination given: its oldest item was given up for room
    };
    /// Queues `item` (its id is ignored) for each of `destinations`, except
    /// where the ledger already has the reception. The station and version
    /// are those of the item. Opens a transaction when none is open.
    Result<Added> Add(const ShareItem& item, std::span<const int> destinations);
    /// Makes everything added and marked so far durable.
    std::optional<std::string> Commit();

    /// Up to `limit` items waiting for `destination`, oldest first, starting
    /// after item `afterId`.
    Result<std::vector<ShareItem>> Waiting(int destination, std::size_t limit,
                                           std::int64_t afterId = 0);
    /// Records what became of items (Delivered or Rejected; Wait changes
    /// nothing) and commits.
    std::optional<std::string> Finish(int destination, std::span<const ShareItem> items,
                                      std::span<const Outcome> outcomes);
    /// Items waiting for `destination` (kept in memory, exact).
    std::int64_t WaitingCount(int destination);

    /// The counts of every destination, in the order they were first named.
    Result<std::vector<DestinationCounts>> Counts();
    /// Forgets delivered and rejected receptions older than 30 days.
    std::optional<std::string> Purge(std::int64_t nowMs);

  private:
    class Statements;
    Outbox(std::filesystem::path path, sqlite3* db, std::int64_t maxWaiting);
    std::optional<std::string> Begin();
    std::string Error(const std::string& what) const;
    Result<std::int64_t> StationId(const ShareItem& item);
    std::optional<std::string> GiveUpOldest(int destination);

    std::mutex m_mutex;
    std::filesystem::path m_path;
    sqlite3* m_db = nullptr;
    std::unique_ptr<Statements> m_statements;
    std::int64_t m_maxWaiting;
    bool m_inTransaction = false;
    std::map<int, std::int64_t> m_waiting;             ///< waiting items per destination
    std::map<std::string, std::int64_t> m_stationIds;  ///< station key text -> stations.id
};

}  // namespace sorvane::share

// The outbox: one persistent queue (an SQLite file) of the frames and records
// that wait for their destinations, and the ledger of what went where.
//
// Items are added in memory and written by Commit() as one block (a packed
// blob), so adding is cheap; an item is durable once Commit() returned. Each
// item names the destinations it waits for; each destination takes its items
// in order, and its cursor (the first item not yet delivered or rejected)
// moves on as they go. The ledger keeps, per destination, the key (frame
// bytes and reception time text) of every reception queued for it in the
// last 30 days: a reception is never queued for a destination twice. At most
// a given number of items wait per destination; beyond that the oldest are
// given up and counted.
//
// All calls may come from any thread; they take turns on one connection.
// Several programs may use one outbox (a run and `outbox --send`): cursors
// and counts live in the file and are read there.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "share/item_packing.h"
#include "share/key_set.h"
#include "share/share_item.h"
#include "share/share_result.h"
#include "share/wal_checkpointer.h"

struct sqlite3;

namespace sorvane::share {

/// Destination numbers are bits of an item's destination set: 1 to 63.
inline constexpr int kMaxDestinations = 63;
/// Items that may wait for one destination before the oldest are given up.
inline constexpr std::int64_t kDefaultMaxWaiting = 1'000'000;
/// The size a block of items added in one go (a file run) grows to before
/// it is committed.
inline constexpr std::size_t kBlockBytes = 8u << 20;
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
    std::int64_t delivered = 0;  ///< ever
    std::int64_t rejected = 0;   ///< ever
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
    /// created when new; 1 to 63.
    Result<int> Destination(const std::string& name);
    /// Every destination the outbox knows, with its number.
    Result<std::vector<std::pair<int, std::string>>> Destinations();

    /// What adding did for one destination. "Already" counts receptions the
    /// ledger has: delivered, rejected or waiting.
    struct AddCounts {
        std::int64_t queued = 0;   ///< put in the outbox
        std::int64_t already = 0;  ///< not put in: the ledger has them
        std::int64_t givenUp = 0;  ///< older items given up to make room

        AddCounts& operator+=(const AddCounts& more) {
            queued += more.queued;
            already += more.already;
            givenUp += more.givenUp;
            return *this;
        }
    };
    /// AddCounts by destination number.
    using AddCountsTable = std::array<AddCounts, kMaxDestinations + 1>;

    /// Queues the items of `staged`, packed by PackItem, each for the
    /// destinations its set names, except where the ledger already has the
    /// reception; in memory until Commit(). Their numbers and station are set
    /// here: all are of `station` and `version`. Raises `counts`.
    std::optional<std::string> AddPacked(std::span<const std::uint8_t> staged,
                                         const std::optional<Station>& station,
                                         const std::string& version, AddCountsTable& counts);

    /// How adding one reception went for each destination it was meant for.
    struct Added {
        std::vector<bool> queued;  ///< per destination given: queued, or already in the ledger
        std::vector<bool> gaveUp;  ///< per destination given: its oldest item was given up for room
    };
    /// Queues `item` (its id is ignored) for each of `destinations`, except
    /// where the ledger already has the reception, in memory until Commit().
    /// The station and version are those of the item.
    Result<Added> Add(const ShareItem& item, std::span<const int> destinations);
    /// Writes what was added since the last commit as one block.
    std::optional<std::string> Commit();
    /// The size of what was added since the last commit, in bytes.
    std::size_t PendingBytes();

    /// Up to `limit` items waiting for `destination`, oldest first, starting
    /// after item `afterId`.
    Result<std::vector<ShareItem>> Waiting(int destination, std::size_t limit,
                                           std::int64_t afterId = 0);
    /// Records what became of items: the Delivered and Rejected ones from
    /// the first (in order) are done; a Wait ends the run. Commits.
    std::optional<std::string> Finish(int destination, std::span<const ShareItem> items,
                                      std::span<const Outcome> outcomes);
    /// Items waiting for `destination`, committed or not.
    std::int64_t WaitingCount(int destination);

    /// The counts of every destination, in the order they were first named.
    Result<std::vector<DestinationCounts>> Counts();
    /// Forgets the receptions queued more than 30 days before `nowMs`.
    std::optional<std::string> Purge(std::int64_t nowMs);

  private:
    Outbox(std::filesystem::path path, sqlite3* db, std::int64_t maxWaiting);
    /// SQLite's call after each commit of this connection, with the pages
    /// in the write-ahead log: asks the copier when it is due.
    static int LogGrew(void* self, sqlite3* db, const char* name, int frames);
    std::string Error(const std::string& what) const;
    std::optional<std::string> Load(std::int64_t nowMs);
    Result<std::int64_t> StationId(const std::optional<Station>& station,
                                   const std::string& version);
    /// In WriteBlock's transaction: numbers the block's items after those
    /// already in the file.
    std::optional<std::string> TakeNextItem();
    std::optional<std::string> WriteBlock();
    std::optional<std::string> GiveUp(int destination, std::int64_t count);
    std::optional<std::string> ReadCounts();
    Result<std::int64_t> Cursor(int destination);
    std::optional<Station> StationOf(std::int64_t id, std::string& version);

    std::mutex m_mutex;
    std::filesystem::path m_path;
    sqlite3* m_db = nullptr;
    std::int64_t m_maxWaiting;
    std::int64_t m_nextItem = 1;        ///< the id of the next item added
    std::vector<std::uint8_t> m_block;  ///< items added since the last commit, packed
    std::int64_t m_blockFirst = 0;      ///< id of the first of them
    std::map<int, std::vector<std::int64_t>> m_blockKeys;  ///< their keys per destination
    std::map<int, std::int64_t> m_giveUp;                  ///< items to give up at the commit
    std::map<int, std::int64_t> m_waiting;                 ///< per destination, committed or not
    std::vector<KeySet> m_ledger;                          ///< keys by destination number
    std::map<std::string, std::int64_t> m_stationIds;      ///< station text -> stations.id
    std::optional<std::pair<std::optional<Station>, std::string>>
        m_lastStation;  ///< of the last item
    std::int64_t m_lastStationId = 0;
    std::map<std::int64_t, std::pair<std::optional<Station>, std::string>> m_stations;  ///< by id
    /// The block Waiting read last for a destination, and where it stopped.
    struct ReadBlock {
        std::int64_t first = 0;           ///< the block's first item; 0 for none
        std::vector<std::uint8_t> items;  ///< its packed items
        std::size_t at = 0;               ///< the byte where the next item starts
        std::int64_t atId = 0;            ///< no item before `at` has this number or a higher one
    };
    std::map<int, ReadBlock> m_read;  ///< by destination
    std::int64_t m_pageBytes = 4096;
    WalCheckpointer m_checkpointer;
};

}  // namespace sorvane::share

// The sharing sink and its writer thread.
#include "share/share_sink.h"

#include "share/item_packing.h"
#include "share/share_time.h"

namespace sorvane::share {
namespace {

/// Bytes of packed records handed to the writer at a time.
constexpr std::size_t kChunkBytes = 256u << 10;
/// Chunks that may wait for the writer before the decoding thread waits.
constexpr std::size_t kMaxQueuedChunks = 16;
/// Room a chunk is given at once: a chunk is handed on once it is past
/// kChunkBytes, and the last record may take it a little beyond.
constexpr std::size_t kChunkRoom = kChunkBytes + (16u << 10);

}  // namespace

// m_item keeps the station and version set here for good; OnRecord overwrites only the fields that
// differ per reception. The thread starts last, after every member it reads has its value.
ShareSink::ShareSink(Outbox& outbox, std::optional<Station> station, std::string version,
                     std::vector<ShareTarget> targets, std::function<void()> committed)
    : m_outbox(outbox),
      m_station(std::move(station)),
      m_version(std::move(version)),
      m_targets(std::move(targets)),
      m_committed(std::move(committed)) {
    m_item.station = m_station;
    m_item.version = m_version;
    m_staged.reserve(kChunkRoom);
    m_thread = std::thread([this] { Write(); });
}

// Commit() runs first, so everything staged is added and committed before the writer is told to
// stop. Write() checks for stop only after the queue and the commit requests, so nothing handed on
// is lost.
ShareSink::~ShareSink() {
    Commit();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// The previous run's records are committed, and their counts merged, before the counts are
// cleared. m_untimed belongs to the decoding thread and is reset without the lock.
void ShareSink::BeginRun() {
    Commit();
    m_untimed = 0;
    std::lock_guard lock(m_mutex);
    m_added = {};
    m_error.reset();
}

void ShareSink::BeginSource(const engine::Source& source) {
    m_fromFile = source.kind == engine::Source::Kind::File;
}

// Builds the destination bit set: destination 3 sets bit 1 << 3 = 8. A SiDS target is skipped for
// a file source unless fromFiles is set, and also when the reception time or the station is
// missing. MQTT targets are always included. A record is counted as untimed once, however many
// SiDS targets skip it, and only for a missing time, not a missing station.
void ShareSink::OnRecord(const ingest::HkReception& reception) {
    const std::optional<std::int64_t> received = ReceptionMs(reception);
    std::uint64_t destinations = 0;
    bool untimed = false;
    for (const ShareTarget& target : m_targets) {
        if (target.kind == DestinationKind::Sids) {
            if (m_fromFile && !target.fromFiles) continue;
            if (!received || !m_station) {
                untimed = untimed || !received;
                continue;
            }
        }
        destinations |= std::uint64_t{1} << target.destination;
    }
    if (untimed) ++m_untimed;
    if (destinations == 0) return;

    ShareItem& item = m_item;
    item.key = ReceptionKey(reception);
    item.type = reception.record.type;
    item.frame = reception.frame;
    item.rxText = reception.rxTimestamp;
    item.receivedMs = received;
    PackItem(item, 0, destinations, 0, m_staged);
    if (m_staged.size() >= kChunkBytes) Hand();
}

void ShareSink::EndSource(bool /*complete*/) { Commit(); }

// Blocks the decoding thread while kMaxQueuedChunks chunks already wait. Reusing an emptied chunk
// keeps its capacity; without one, a new empty buffer is reserved.
void ShareSink::Hand() {
    if (m_staged.empty()) return;
    std::vector<std::uint8_t> next;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.size() < kMaxQueuedChunks; });
        m_queue.push_back(std::move(m_staged));
        if (!m_spare.empty()) {
            next = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_changed.notify_all();
    m_staged = std::move(next);
    m_staged.clear();
    m_staged.reserve(kChunkRoom);
}

// Hands on the partial chunk first, so it is part of this commit. The queue is first in, first
// out, and the writer empties it before it serves a commit, so every chunk handed on is added
// before the commit this ticket waits for.
void ShareSink::Commit() {
    Hand();
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = ++m_commitsAsked;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_commitsDone >= ticket; });
}

void ShareSink::Write() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(
            lock, [&] { return m_stop || !m_queue.empty() || m_commitsAsked > m_commitsDone; });
        if (!m_queue.empty()) {
            std::vector<std::uint8_t> chunk = std::move(m_queue.front());
            m_queue.pop_front();
            // After the first error, later chunks are dropped without being added, but they are
            // still recycled as spares.
            const bool failed = m_error.has_value();
            Outbox::AddCountsTable counts{};
            lock.unlock();
            m_changed.notify_all();  // room in the queue
            std::optional<std::string> error;
            bool committed = false;
            if (!failed) {
                error = m_outbox.AddPacked(chunk, m_station, m_version, counts);
                // Commits early once 8 MiB are pending, even though no one asked; this also wakes
                // the senders.
                if (!error && m_outbox.PendingBytes() >= kBlockBytes) {
                    error = m_outbox.Commit();
                    committed = true;
                }
            }
            if (committed && m_committed) m_committed();
            chunk.clear();
            lock.lock();
            for (std::size_t d = 0; d < counts.size(); ++d) m_added[d] += counts[d];
            if (error && !m_error) m_error = std::move(error);
            m_spare.push_back(std::move(chunk));
            continue;
        }
        if (m_commitsAsked > m_commitsDone) {
            // The request count is read before unlocking, so requests that arrive during this
            // commit get a later commit of their own. Requests that waited together are served by
            // one commit.
            const std::uint64_t asked = m_commitsAsked;
            lock.unlock();
            auto error = m_outbox.Commit();
            // The senders are woken even when the commit failed.
            if (m_committed) m_committed();
            lock.lock();
            if (error && !m_error) m_error = std::move(error);
            m_commitsDone = asked;
            m_changed.notify_all();
            continue;
        }
        if (m_stop) return;
    }
}

// Gives one entry per target, in target order, taken from the table indexed by destination number.
std::vector<TargetCounts> ShareSink::Counts() const {
    std::lock_guard lock(m_mutex);
    std::vector<TargetCounts> counts;
    for (const ShareTarget& target : m_targets)
        counts.push_back(m_added[static_cast<std::size_t>(target.destination)]);
    return counts;
}

std::optional<std::string> ShareSink::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace sorvane::share

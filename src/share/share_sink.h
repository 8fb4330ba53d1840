// The pipeline's sharing sink: every HK record goes into the outbox for the
// destinations it is meant for. The decoding thread only packs the frame and
// its reception time; the outbox's ledger and its file are kept by a writer
// thread of the sink, which takes the packed records in chunks through a
// bounded queue. At the end of each live block and each source the sink
// waits until the outbox holds everything so far, so that a record is
// durable before it is reported as received. Senders on their own threads
// are woken after each commit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/sink.h"
#include "share/destination.h"
#include "share/outbox.h"
#include "share/station.h"

namespace sorvane::share {

struct ShareTarget {
    int destination = 0;  ///< the outbox's number of the destination
    DestinationKind kind = DestinationKind::Sids;
    /// SiDS servers take frames of files only when asked in so many words
    /// (a run that names --share, "Share Batch…"); MQTT takes them always.
    bool fromFiles = true;
};

/// What the sink did with the records of the run so far, per target: the
/// outbox's own counts of what adding did.
using TargetCounts = Outbox::AddCounts;

class ShareSink final : public engine::Sink {
  public:
    /// `station` may be absent only when every target is MQTT. `committed`
    /// is called after every commit (to wake the senders), on the writer's
    /// thread.
    ShareSink(Outbox& outbox, std::optional<Station> station, std::string version,
              std::vector<ShareTarget> targets, std::function<void()> committed);
    /// Writes what was handed on, then ends the writer.
    ~ShareSink() override;
    ShareSink(const ShareSink&) = delete;
    ShareSink& operator=(const ShareSink&) = delete;

    void BeginRun() override;
    void BeginSource(const engine::Source& source) override;
    void OnRecord(const ingest::HkReception& reception) override;
    /// The outbox keeps frames; values are made from them when sent.
    bool NeedsValues() const override { return false; }
    void EndBlock() override { Commit(); }
    void EndSource(bool complete) override;
    void EndRun() override { Commit(); }

    /// Waits until the outbox holds, committed, every record handed on so far.
    void Commit();

    std::vector<TargetCounts> Counts() const;
    /// HK frames of the run without a readable reception time, not shared
    /// with the SiDS servers.
    std::int64_t Untimed() const { return m_untimed; }
    /// The first failure of the outbox in this run; adding stops after it.
    std::optional<std::string> Error() const;

  private:
    void Hand();
    void Write();

    Outbox& m_outbox;
    std::optional<Station> m_station;
    std::string m_version;
    std::vector<ShareTarget> m_targets;
    std::function<void()> m_committed;

    // The decoding thread's own.
    bool m_fromFile = false;
    std::int64_t m_untimed = 0;
    ShareItem m_item;
    std::vector<std::uint8_t> m_staged;  ///< records packed since the last hand-over

    // Shared with the writer.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_queue;   ///< chunks handed on, not yet added
    std::vector<std::vector<std::uint8_t>> m_spare;  ///< emptied chunks, for reuse
    std::uint64_t m_commitsAsked = 0;
    std::uint64_t m_commitsDone = 0;
    bool m_stop = false;
    Outbox::AddCountsTable m_added{};
    std::optional<std::string> m_error;
    std::thread m_thread;
};

}  // namespace sorvane::share

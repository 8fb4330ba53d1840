// The pipeline's sharing sink: every HK record goes into the outbox for the
// destinations it is meant for, on the decoding thread. Adding is cheap (rows
// in an open transaction); the transaction is committed at the end of each
// live block and each source, and every few thousand records, so that a
// record is durable before it is reported as received. Senders on their own
// threads are woken after each commit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/sink.h"
#include "share/destination.h"
#include "share/outbox.h"
#include "share/station.h"

namespace sorvane::share {

/// Records added before the open transaction is committed without waiting
/// for the end of the block or source.
inline constexpr int kCommitEveryRecords = 4096;

struct ShareTarget {
    int destination = 0;  ///< the outbox's number of the destination
    DestinationKind kind = DestinationKind::Sids;
    /// SiDS servers take frames of files only when asked in so many words
    /// (a run that names --share, "Share Batch…"); MQTT takes them always.
    bool fromFiles = true;
};

/// What the sink did with the records of the run so far, per target.
struct TargetCounts {
    std::int64_t queued = 0;   ///< put in the outbox for the target
    std::int64_t already = 0;  ///< not put in: the ledger has them (delivered, rejected or waiting)
    std::int64_t givenUp = 0;  ///< older items given up to make room
};

class ShareSink final : public engine::Sink {
  public:
    /// `station` may be absent only when every target is MQTT. `committed`
    /// is called after every commit (to wake the senders).
    ShareSink(Outbox& outbox, std::optional<Station> station, std::string version,
              std::vector<ShareTarget> targets, std::function<void()> committed);

    void BeginRun() override;
    void BeginSource(const engine::Source& source) override;
    void OnRecord(const ingest::HkReception& reception) override;
    void EndBlock() override { Commit(); }
    void EndSource(bool complete) override;
    void EndRun() override { Commit(); }

    /// Commits what was added; the first failure is kept (see Error).
    void Commit();

    const std::vector<TargetCounts>& Counts() const { return m_counts; }
    /// HK frames of the run without a readable reception time, not shared
    /// with the SiDS servers.
    std::int64_t Untimed() const { return m_untimed; }
    /// The first failure of the outbox in this run; adding stops after it.
    const std::optional<std::string>& Error() const { return m_error; }

  private:
    Outbox& m_outbox;
    std::optional<Station> m_station;
    std::string m_version;
    std::vector<ShareTarget> m_targets;
    std::function<void()> m_committed;
    std::vector<TargetCounts> m_counts;
    std::vector<int> m_destinations;  ///< scratch: the destinations of one record
    std::vector<std::size_t> m_targetOf;
    bool m_fromFile = false;
    std::int64_t m_untimed = 0;
    int m_uncommitted = 0;
    std::optional<std::string> m_error;
    ShareItem m_item;
};

}  // namespace sorvane::share

// What the pipeline hands its records to: the record store and view, the
// recording, the archive, the sharing outbox and the alarms each take the
// same calls, in the order the records were received. A sink that is slow
// (a database, a server, a disk) runs behind its own queue and thread
// (SinkThread), so it never holds up reception or decoding.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "ingest/hk_reception.h"

namespace sorvane::engine {

/// Where the records of a stretch of the pipeline come from.
struct Source {
    enum class Kind { File, Live };
    Kind kind = Kind::File;
    /// The capture's absolute path (standard input: "-"), or the live link's name.
    std::string name;
};

/// A capture as a source: its absolute, normalised path; standard input "-".
Source FileSource(const std::filesystem::path& path);

/// A taker of records (ingest::RecordSink) that also hears of runs, sources
/// and time.
class Sink : public ingest::RecordSink {
  public:
    /// Whether the sink reads the records' values and on-board time. A sink
    /// that takes only the frames and their reception times says no; when no
    /// sink needs them, the frames are not converted for the sinks. The
    /// answer never changes: a pipeline asks once, when the sink is added.
    bool NeedsValues() const override { return true; }

    /// A batch of captures or a live session begins: state kept across its
    /// sources starts afresh (alarm states start green).
    virtual void BeginRun() {}
    /// The records that follow come from `source`, until EndSource.
    virtual void BeginSource(const Source& /*source*/) {}
    /// One HK record, in reception order.
    void OnRecord(const ingest::HkReception& reception) override = 0;
    /// A live link's frames were all handed on for now (a block arrived):
    /// a good moment to make them durable. Not called for captures.
    virtual void EndBlock() {}
    /// Time passes on a live link (about once a second): the moment for
    /// time-outs such as stale telemetry. `now` is the machine's UTC time.
    virtual void Tick(std::chrono::system_clock::time_point /*now*/) {}
    /// The source ended; `complete` is false when it failed or was cut short
    /// (a capture that could not be read to its end).
    virtual void EndSource(bool /*complete*/) {}
    /// The batch or session ended. A sink that keeps records waiting says
    /// what became of them through its own channel (see the front ends).
    virtual void EndRun() {}
};

}  // namespace sorvane::engine

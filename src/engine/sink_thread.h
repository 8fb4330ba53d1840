// A sink on a thread of its own behind a bounded queue: the database, the
// sharing outbox and other slow sinks get their calls in order without ever
// holding up the thread that decodes. When the queue is full, a batch of
// captures waits for the sink (nothing is lost, the reading just slows down);
// a live link never waits: the records that find no room are counted, and the
// front end tells how many the sink missed. At the end of a session the
// thread is given a deadline; a sink that is stuck (a server that does not
// answer) is left to end on its own, and its unfinished work is counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/sink.h"

namespace sorvane::engine {

class SinkThread final : public Sink {
  public:
    /// What to do with a record when the queue is full.
    enum class WhenFull {
        Wait,  ///< the caller waits for room (captures)
        Drop,  ///< the record is counted as dropped (live links)
    };

    /// Messages the queue holds at most by default: about 3 MB of records.
    static constexpr std::size_t kDefaultCapacity = 4096;

    /// Runs `inner` on a new thread; `inner` is kept alive as long as the
    /// thread runs, even past this object when the thread was given up.
    /// `capacity` counts records (and jobs).
    SinkThread(std::shared_ptr<Sink> inner, WhenFull whenFull,
               std::size_t capacity = kDefaultCapacity);
    /// Finish without a deadline, unless Finish ran already.
    ~SinkThread() override;
    SinkThread(const SinkThread&) = delete;
    SinkThread& operator=(const SinkThread&) = delete;

    void BeginRun() override;
    void BeginSource(const Source& source) override;
    void OnRecord(const ingest::HkReception& reception) override;
    bool NeedsValues() const override;
    void EndBlock() override;
    void Tick(std::chrono::system_clock::time_point now) override;
    void EndSource(bool complete) override;
    void EndRun() override;

    /// Queues `job` behind the calls so far, to run on the sink's thread: work
    /// for the same sink that is no record (the alarm events that records
    /// raised, an acknowledgement), kept in order with the records. A full
    /// queue is met as a record meets it: the caller waits, or (Drop) the job
    /// is not queued. False when it was not queued.
    bool Post(std::function<void()> job);
    /// Queues a job as Post does, but one that neither waits nor is refused
    /// for room (a user's command, such as an acknowledgement, from the
    /// thread that shows): it goes in beyond the queue's capacity.
    void PostAlways(std::function<void()> job);

    /// Changes what a full queue does; a caller waiting for room is let go
    /// when it becomes Drop (the program is being ended, say).
    void SetWhenFull(WhenFull whenFull);

    /// Waits until the sink has handled everything queued so far, at most
    /// `timeout`; true when it has.
    bool Drain(std::chrono::milliseconds timeout);

    /// How the thread ended.
    struct Ending {
        bool finished = true;             ///< the sink handled everything and the thread ended
        std::uint64_t unhandled = 0;      ///< records still queued when the thread was given up
        std::uint64_t unhandledJobs = 0;  ///< posted jobs still queued then
    };
    /// Lets the sink handle what is queued and ends its thread, waiting at
    /// most `timeout` (none: as long as it takes). A thread that does not end
    /// in time is given up: it goes on alone and ends when its sink returns.
    /// Later calls to the sink functions are ignored.
    Ending Finish(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    /// Records that found the queue full (WhenFull::Drop), since the start.
    std::uint64_t Dropped() const;
    /// Records queued and not yet handled.
    std::size_t Queued() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_finished = false;
};

}  // namespace sorvane::engine

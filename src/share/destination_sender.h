// The thread that delivers what waits in the outbox for one destination,
// oldest first: it sleeps while nothing waits, and after a failure tries
// again after 1, 2, 4 … s, at most 30 s apart.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "share/outbox.h"
#include "share/transport.h"

namespace sorvane::share {

/// Longest pause between two tries of a destination that failed.
inline constexpr std::chrono::seconds kMaxRetryDelay{30};

/// What a sender has done since it started, for status lines.
struct SenderState {
    std::string name;
    std::int64_t delivered = 0;  ///< since start
    std::int64_t rejected = 0;   ///< since start
    std::int64_t waiting = 0;    ///< in the outbox now
    std::string lastRejection;   ///< since start
    std::string waitReason;      ///< why items wait, when the last try failed; else empty
    std::string outboxError;     ///< the outbox could not be read or written, else empty
};

class DestinationSender {
  public:
    /// Takes the items of `destination` (numbered by `outbox`) to `transport`.
    /// Starts its thread at once.
    DestinationSender(Outbox& outbox, int destination, std::string name,
                      std::unique_ptr<Transport> transport, std::size_t batchSize);
    /// Stops the thread (see Stop).
    ~DestinationSender();
    DestinationSender(const DestinationSender&) = delete;
    DestinationSender& operator=(const DestinationSender&) = delete;

    /// New items may wait: look now (after a commit).
    void Wake();
    /// Try now, whatever the retry delay.
    void TryNow();
    /// Waits until nothing waits for the destination or `deadline` passes;
    /// true when nothing waits.
    bool WaitEmpty(std::chrono::steady_clock::time_point deadline);
    /// The state; after Stop, the last one, whose `waiting` is what the
    /// outbox holds for the destination then.
    SenderState State() const;
    /// Stops the thread within about kStopLookMs whatever the destination
    /// does: a delivery under way is cut off, the item it was on and those
    /// after it wait in the outbox. The reason of the last failed try stays
    /// unless the cut-off delivery got answers. Safe to call more than once.
    void Stop();
    /// Tells the thread to stop and returns at once; Stop waits for it.
    void AskStop();

  private:
    void Run();

    Outbox& m_outbox;
    const int m_destination;
    std::unique_ptr<Transport> m_transport;
    const std::size_t m_batchSize;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  ///< to the thread: look again, or stop
    std::condition_variable m_idle;  ///< from the thread: progress was made
    bool m_look = true;
    bool m_tryNow = false;
    /// The thread is at work (reading the outbox, delivering) rather than
    /// asleep: what it found waiting is not yet in m_state.
    bool m_busy = true;
    SenderState m_state;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace sorvane::share

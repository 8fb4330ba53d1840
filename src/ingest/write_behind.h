// Writing behind the producer: a full block is handed to a thread of its own,
// which writes it while the next one fills. The producer waits only when it
// fills a block faster than the disk takes the one before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::ingest {

/// Writes all of `bytes` to `fd`, again after a short write or EINTR.
/// Returns the reason of a failure.
std::optional<std::string> WriteAll(int fd, std::span<const std::uint8_t> bytes);

class WriteBehind {
  public:
    /// Starts the writing thread for `fd`, which stays the caller's to close.
    explicit WriteBehind(int fd);
    /// Waits for the block being written, then ends the thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    /// Hands `block` over to be written after those before it, and gives back
    /// in its place an empty block that keeps its capacity. Waits while the
    /// block before is still being written. Returns the first failure of a
    /// write, once one failed; nothing more is written then.
    std::optional<std::string> Hand(std::vector<std::uint8_t>& block);

    /// Waits until every block handed over is written; returns the first failure.
    std::optional<std::string> Wait();

  private:
    void Run();

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_pending;  // the block being written; empty when none
    bool m_busy = false;
    bool m_stop = false;
    std::optional<std::string> m_error;
    std::thread m_thread;  // last: starts once the rest is made
};

}  // namespace sorvane::ingest

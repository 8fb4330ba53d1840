// Writing behind the producer: a full block is handed to a thread of its own,
// which writes it while the next one fills. The producer waits only when it
// fills a block faster than the disk takes the one before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sorvane::ingest {

/// An allocator that leaves new bytes as they are: a block is sized before
/// it is filled, and zeroing it first would cost as much as filling it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

/// A block of bytes to be written.
using WriteBlock = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

/// Appends `bytes` to `block` with one copy (an insert would construct them
/// one by one through the allocator).
inline void Append(WriteBlock& block, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t at = block.size();
    block.resize(at + bytes.size());
    std::memcpy(block.data() + at, bytes.data(), bytes.size());
}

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
    std::optional<std::string> Hand(WriteBlock& block);

    /// Waits until every block handed over is written; returns the first failure.
    std::optional<std::string> Wait();

  private:
    void Run();

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    WriteBlock m_pending;  // the block being written; empty when none
    bool m_busy = false;
    bool m_stop = false;
    std::optional<std::string> m_error;
    std::thread m_thread;  // last: starts once the rest is made
};

}  // namespace sorvane::ingest

// Reading ahead of the consumer: a thread of its own reads the next blocks of
// a file while the block before is handled. Only for regular files: their
// reads end soon, so the thread can always be stopped and joined. A pipe or a
// terminal could hold it in a read for ever.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace sorvane::ingest {

class ReadAhead {
  public:
    /// One read's outcome: bytes, or the end (no bytes, no error), or the
    /// errno of a failed read (no bytes).
    struct Block {
        std::span<const std::uint8_t> bytes;
        int error = 0;
    };

    /// One read of `fd` into `into`, again after EINTR.
    static Block ReadOnce(int fd, std::span<std::uint8_t> into);

    /// Starts reading `fd` from its current offset into `buffer`, cut into
    /// `blocks` equal blocks (at least 2); `fd` and `buffer` stay the
    /// caller's and must outlive this object.
    ReadAhead(int fd, std::span<std::uint8_t> buffer, std::size_t blocks);
    /// Stops the thread after the read it is in.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// The next block in file order; the one returned before is given back
    /// to be read into again. After the end or a failure, the same is
    /// returned again.
    Block Next();

  private:
    void Run();

    std::span<std::uint8_t> Slot(std::size_t slot) const;

    int m_fd;
    std::span<std::uint8_t> m_buffer;
    std::size_t m_blockSize;
    std::vector<Block> m_read;  // by slot: what its last read gave
    std::size_t m_head = 0;     // the slot Next returns next, or holds
    std::size_t m_filled = 0;   // slots read and not yet given back, the held one among them
    bool m_holding = false;     // the consumer holds slot m_head
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;  // last: starts once the rest is made
};

}  // namespace sorvane::ingest

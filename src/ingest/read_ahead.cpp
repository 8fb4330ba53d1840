// Reading ahead of the consumer on a thread of its own.
#include "ingest/read_ahead.h"

#include <unistd.h>

#include <cerrno>

namespace sorvane::ingest {

ReadAhead::ReadAhead(int fd, std::span<std::uint8_t> buffer, std::size_t blocks)
    : m_fd(fd),
      m_buffer(buffer),
      m_blockSize(buffer.size() / blocks),
      m_read(blocks),
      m_thread([this] { Run(); }) {}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

ReadAhead::Block ReadAhead::ReadOnce(int fd, std::span<std::uint8_t> into) {
    while (true) {
        const ssize_t got = ::read(fd, into.data(), into.size());
        if (got >= 0) return {into.first(static_cast<std::size_t>(got)), 0};
        if (errno != EINTR) return {{}, errno};
    }
}

std::span<std::uint8_t> ReadAhead::Slot(std::size_t slot) const {
    return m_buffer.subspan(slot * m_blockSize, m_blockSize);
}

ReadAhead::Block ReadAhead::Next() {
    std::unique_lock lock(m_mutex);
    if (m_holding) {
        const Block& held = m_read[m_head];
        if (held.bytes.empty()) return held;  // the end or a failure stays
        m_head = (m_head + 1) % m_read.size();
        --m_filled;
        m_holding = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_filled > 0; });
    m_holding = true;
    return m_read[m_head];
}

void ReadAhead::Run() {
    std::size_t tail = 0;
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stop || m_filled < m_read.size(); });
        if (m_stop) return;
        // Slot `tail` is free: the consumer neither holds nor waits for it.
        lock.unlock();
        const Block block = ReadOnce(m_fd, Slot(tail));
        lock.lock();
        m_read[tail] = block;
        tail = (tail + 1) % m_read.size();
        ++m_filled;
        m_changed.notify_all();
        if (block.bytes.empty()) return;  // the end or a failure: nothing more to read
    }
}

}  // namespace sorvane::ingest

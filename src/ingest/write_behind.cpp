// Writing behind the producer on a thread of its own.
#include "ingest/write_behind.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "ingest/read_types.h"

namespace sorvane::ingest {

// Writes handed blocks one at a time on a thread of its own. Hand swaps the caller's block into
// m_pending and sets m_busy; Run writes it with the lock released and then clears m_busy; Hand and
// Wait block until that happens. The first write error is kept, and every later Hand and Wait
// returns it.
std::optional<std::string> WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return ErrnoText(errno);
        }
        // A write that takes no bytes of a nonempty request would loop for ever, so it is reported
        // as EIO.
        if (written == 0) return ErrnoText(EIO);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

WriteBehind::WriteBehind(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}

WriteBehind::~WriteBehind() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::optional<std::string> WriteBehind::Hand(WriteBlock& block) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    if (m_error) {
        block.clear();
        return m_error;
    }
    std::swap(block, m_pending);
    block.clear();
    m_busy = true;
    lock.unlock();
    m_changed.notify_all();
    return std::nullopt;
}

std::optional<std::string> WriteBehind::Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    return m_error;
}

void WriteBehind::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_busy || m_stop; });
        // Stopping returns only when no block is pending, so a block handed before the destructor
        // is still written.
        if (!m_busy) return;
        // The block is the writer's alone while m_busy is set.
        lock.unlock();
        auto error = WriteAll(m_fd, m_pending);
        lock.lock();
        if (error && !m_error) m_error = std::move(error);
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace sorvane::ingest

// The byte store that moves to a temporary file.
#include "ui/spill_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

namespace sorvane::ui {
namespace {

/// Write buffer after a spill: appends are gathered and written in pieces of this size.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
/// The memory's first block; each later one is twice as large, or larger.
constexpr std::size_t kFirstRoom = std::size_t{64} << 10;

/// An unnamed file in the temporary folder, or -1.
int OpenUnnamedTemporaryFile() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // File systems without O_TMPFILE: a named file, removed at once.
    std::string name = (folder / "sorvane-hk-listing-XXXXXX").string();
    const int named = ::mkstemp(name.data());
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

SpillStore::~SpillStore() {
    if (m_fd >= 0) ::close(m_fd);
}

SpillStore::SpillFile::~SpillFile() {
    if (m_fd >= 0) ::close(m_fd);
}

SpillStore::SpillFile::SpillFile(SpillFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

SpillStore::SpillFile& SpillStore::SpillFile::operator=(SpillFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

void SpillStore::Append(std::span<const std::uint8_t> bytes) {
    if (m_fd >= 0 && m_memory.size() + bytes.size() > kWriteBuffer) {
        WriteToFile(m_memory);
        m_memory.clear();
        if (bytes.size() > kWriteBuffer) {
            WriteToFile(bytes);
            return;
        }
    }
    if (m_fd < 0) m_memory.reserve(CapacityAfter(bytes.size()));
    m_memory.insert(m_memory.end(), bytes.begin(), bytes.end());
}

std::size_t SpillStore::CapacityAfter(std::size_t bytes) const {
    const std::size_t needed = m_memory.size() + bytes;
    if (m_fd >= 0 || needed <= m_memory.capacity()) return m_memory.capacity();
    return std::max({needed, 2 * m_memory.capacity(), kFirstRoom});
}

std::optional<std::vector<std::uint8_t>> SpillStore::PrepareRoom(std::size_t bytes) const {
    const std::size_t room = CapacityAfter(bytes);
    if (room == m_memory.capacity()) return std::nullopt;
    std::vector<std::uint8_t> memory;
    memory.reserve(room);
    memory.assign(m_memory.begin(), m_memory.end());
    return memory;
}

void SpillStore::AdoptRoom(std::vector<std::uint8_t> memory) { m_memory = std::move(memory); }

SpillStore::SpillFile SpillStore::PrepareSpill() const {
    SpillFile file;
    if (m_fd >= 0) return file;
    file.m_fd = OpenUnnamedTemporaryFile();
    if (file.m_fd < 0) throw std::bad_alloc();
    WriteAt(file.m_fd, 0, m_memory);
    file.m_size = m_memory.size();
    return file;
}

void SpillStore::AdoptSpill(SpillFile file) {
    if (m_fd >= 0 || file.m_fd < 0) return;
    m_fd = std::exchange(file.m_fd, -1);
    m_fileSize = file.m_size;
    std::vector<std::uint8_t>().swap(m_memory);  // gives the memory back
    m_memory.reserve(kWriteBuffer);
}

void SpillStore::WriteToFile(std::span<const std::uint8_t> bytes) {
    WriteAt(m_fd, m_fileSize, bytes);
    m_fileSize += bytes.size();
}

void SpillStore::WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::bad_alloc();  // the disk is full too: nowhere to keep the listing
        done += static_cast<std::size_t>(n);
    }
}

bool SpillStore::Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    // The part in the file, then the part still in memory.
    while (offset + done < m_fileSize && done < out.size()) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(out.size() - done, m_fileSize - offset - done));
        const ssize_t n = ::pread(m_fd, out.data() + done, want, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::memset(out.data() + done, 0, out.size() - done);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done < out.size()) {
        const std::uint64_t inMemory = offset + done - m_fileSize;
        std::memcpy(out.data() + done, m_memory.data() + inMemory, out.size() - done);
    }
    return true;
}

}  // namespace sorvane::ui

// The byte store that moves to a temporary file.
#include "ui/spill_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <utility>

namespace sorvane::ui {
namespace {

/// Write buffer after a spill: appends are gathered and written in pieces of this size.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
/// The memory's first block; each later one is twice as large, up to the largest.
constexpr std::size_t kFirstRoom = std::size_t{64} << 10;
// Blocks grow 64, 128, 256, 512 KiB, 1, 2, then 4 MiB, and stay at 4 MiB from then on, so a store
// of 100 MiB holds about 30 blocks.
constexpr std::size_t kLargestChunk = std::size_t{4} << 20;

/// An unnamed file in the temporary folder, or -1.
int OpenUnnamedTemporaryFile() {
    // On an error the code falls back to /tmp, so a missing or unreadable TMPDIR does not stop the
    // spill.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
#ifdef O_TMPFILE
    // O_TMPFILE makes a file with no name in the folder, readable only by the owner; its space is
    // freed when the last descriptor closes.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // File systems without O_TMPFILE: a named file, removed at once.
    std::string name = (folder / "sorvane-hk-listing-XXXXXX").string();
    // mkstemp fills in the XXXXXX and creates the file. Unlinking it at once leaves only the
    // descriptor, so the file goes away like the unnamed one. When mkstemp fails, its -1 is
    // returned.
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

// The source is left with -1, so only one of the two objects ever closes the descriptor.
SpillStore::SpillFile::SpillFile(SpillFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

// The file already held is closed before it takes the other's, so no descriptor is leaked or
// closed twice.
SpillStore::SpillFile& SpillStore::SpillFile::operator=(SpillFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

// The last block is full exactly when the bytes in memory reach its end. For example, 100 KiB into
// an empty store fills a 64 KiB block, then copies 36 KiB into a new 128 KiB block that starts at
// 65536.
void SpillStore::Append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (m_chunks.empty() || m_memorySize == m_chunks.back().start + m_chunks.back().capacity) {
            MakeChunkRoom();
        }
        Chunk& last = m_chunks.back();
        const auto at = static_cast<std::size_t>(m_memorySize - last.start);
        const std::size_t n = std::min(bytes.size(), last.capacity - at);
        std::memcpy(last.memory.Data() + at, bytes.data(), n);
        m_memorySize += n;
        bytes = bytes.subspan(n);
    }
}

// After a spill, this is reached only when the single write buffer is full. Its bytes go to the
// file's end and the buffer is reused from 0. The first append after AdoptSpill finds no block and
// makes the 1 MiB buffer below.
void SpillStore::MakeChunkRoom() {
    if (m_fd >= 0 && !m_chunks.empty()) {
        WriteToFile({m_chunks.front().memory.Data(), static_cast<std::size_t>(m_memorySize)});
        m_memorySize = 0;
        return;
    }
    const std::size_t capacity = NextChunkCapacity();
    m_chunks.push_back(NewChunk(capacity, m_memorySize));
    m_capacity += capacity;
}

SpillStore::Chunk SpillStore::NewChunk(std::size_t capacity, std::uint64_t start) {
    Chunk chunk;
    chunk.capacity = capacity;
    chunk.start = start;
    chunk.memory = engine::LargeBlock(capacity, false);
    return chunk;
}

std::size_t SpillStore::NextChunkCapacity() const {
    if (m_fd >= 0) return kWriteBuffer;
    if (m_chunks.empty()) return kFirstRoom;
    return std::min(2 * m_chunks.back().capacity, kLargestChunk);
}

// This simulates the doubling without allocating. For example, 64 KiB of blocks with 60 KiB used
// and 100 KiB more gives 64 + 128 = 192 KiB, since 192 is at least 160.
std::size_t SpillStore::CapacityAfter(std::size_t bytes) const {
    if (m_fd >= 0) return std::max(m_capacity, kWriteBuffer);
    std::size_t capacity = m_capacity;
    for (std::size_t next = NextChunkCapacity(); capacity < m_memorySize + bytes;
         next = std::min(2 * next, kLargestChunk)) {
        capacity += next;
    }
    return capacity;
}

// This only reads the store, so readers may run alongside it. Each block's used bytes are written
// at the block's start offset, and the last block is usually partly filled. If the store has
// already spilled, the returned file is empty and AdoptSpill ignores it.
SpillStore::SpillFile SpillStore::PrepareSpill() const {
    SpillFile file;
    if (m_fd >= 0) return file;
    file.m_fd = OpenUnnamedTemporaryFile();
    if (file.m_fd < 0) throw std::bad_alloc();
    for (const Chunk& chunk : m_chunks) {
        const auto used = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.capacity, m_memorySize - chunk.start));
        WriteAt(file.m_fd, chunk.start, {chunk.memory.Data(), used});
    }
    file.m_size = m_memorySize;
    return file;
}

// The file holds exactly the m_memorySize bytes seen by PrepareSpill. An append in between would
// be lost, because memory is dropped here.
void SpillStore::AdoptSpill(SpillFile file) {
    if (m_fd >= 0 || file.m_fd < 0) return;
    m_fd = std::exchange(file.m_fd, -1);
    m_fileSize = file.m_size;
    m_chunks.clear();  // gives the memory back
    m_capacity = 0;
    m_memorySize = 0;
}

void SpillStore::WriteToFile(std::span<const std::uint8_t> bytes) {
    WriteAt(m_fd, m_fileSize, bytes);
    m_fileSize += bytes.size();
}

// pwrite may write fewer bytes than asked, so the loop carries on from where it stopped. Only
// EINTR is retried.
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

// The caller must ask only for bytes already appended, with offset plus out.size() at most Size().
// Otherwise the block loop below runs past the last block.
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
    if (done == out.size()) return true;
    // The blocks are in order of their first byte: the last one that starts
    // at or before the first byte wanted holds it, the next ones the rest.
    std::uint64_t inMemory = offset + done - m_fileSize;
    // The first block starts at 0, so upper_bound never returns begin here, and std::prev is
    // always a real block.
    const auto after =
        std::upper_bound(m_chunks.begin(), m_chunks.end(), inMemory,
                         [](std::uint64_t at, const Chunk& chunk) { return at < chunk.start; });
    // A read that crosses a block boundary continues at offset 0 of the next block.
    for (auto chunk = std::prev(after); done < out.size(); ++chunk) {
        const auto at = static_cast<std::size_t>(inMemory - chunk->start);
        const std::size_t n = std::min(out.size() - done, chunk->capacity - at);
        std::memcpy(out.data() + done, chunk->memory.Data() + at, n);
        done += n;
        inMemory += n;
    }
    return true;
}

}  // namespace sorvane::ui

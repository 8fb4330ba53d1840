// A growing byte store that lives in memory up to a point and then moves to a
// temporary file, read back on demand: the debug listing keeps every frame
// since start-up without its memory growing with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/large_block.h"

namespace sorvane::ui {

class SpillStore {
  public:
    SpillStore() = default;
    ~SpillStore();
    SpillStore(const SpillStore&) = delete;
    SpillStore& operator=(const SpillStore&) = delete;

    /// Appends bytes. Throws std::bad_alloc when neither memory nor the
    /// temporary file can take them.
    void Append(std::span<const std::uint8_t> bytes);
    /// Copies the bytes at `offset` (all appended before) into `out`; false
    /// when the temporary file could not be read (`out` then holds zeros).
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // The slow moves, in two steps, for a store that one thread appends to
    // while others read it under a lock: the appending thread prepares the
    // move without the lock (Prepare… only read the store, as readers do),
    // then adopts it under the lock, which then is held only briefly.

    /// The temporary file of a spill, holding what was in memory.
    class SpillFile {
      public:
        SpillFile() = default;
        ~SpillFile();
        SpillFile(SpillFile&& other) noexcept;
        SpillFile& operator=(SpillFile&& other) noexcept;
        SpillFile(const SpillFile&) = delete;
        SpillFile& operator=(const SpillFile&) = delete;

      private:
        friend class SpillStore;
        int m_fd = -1;
        std::uint64_t m_size = 0;
    };
    /// Writes what is in memory to a new temporary file in the system's
    /// temporary folder. The file has no name and is gone when the store is,
    /// or the program ends. Throws std::bad_alloc when no such file can be
    /// made or written.
    SpillFile PrepareSpill() const;
    /// Moves the store to a file made by PrepareSpill, with no append
    /// between; from then on memory holds only a small write buffer.
    void AdoptSpill(SpillFile file);
    /// The memory the store holds once `bytes` more are appended.
    std::size_t CapacityAfter(std::size_t bytes) const;

    std::uint64_t Size() const { return m_fileSize + m_memorySize; }
    bool Spilled() const { return m_fd >= 0; }

  private:
    /// A block of memory; the bytes in memory fill the blocks in turn.
    struct Chunk {
        engine::LargeBlock memory;  ///< `capacity` bytes, on huge pages from 2 MiB on
        std::size_t capacity = 0;
        std::uint64_t start = 0;  ///< offset of its first byte among the bytes in memory
    };

    static Chunk NewChunk(std::size_t capacity, std::uint64_t start);
    /// Room for the next byte: a new block, or after a spill the full write
    /// buffer written to the file and emptied.
    void MakeChunkRoom();
    /// The size of the block after the last one.
    std::size_t NextChunkCapacity() const;
    void WriteToFile(std::span<const std::uint8_t> bytes);
    /// Writes all of `bytes` at `offset`; throws std::bad_alloc when it cannot.
    static void WriteAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

    /// Everything, or after a spill one block: the write buffer of the bytes
    /// not yet written. Blocks never move, so growing copies nothing.
    std::vector<Chunk> m_chunks;
    std::size_t m_capacity = 0;      ///< bytes the blocks can hold
    std::uint64_t m_memorySize = 0;  ///< bytes in the blocks
    int m_fd = -1;
    std::uint64_t m_fileSize = 0;  ///< bytes in the temporary file
};

}  // namespace sorvane::ui

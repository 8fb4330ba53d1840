// A growing byte store that lives in memory up to a point and then moves to a
// temporary file, read back on demand: the debug listing keeps every frame
// since start-up without its memory growing with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

    /// Moves what is in memory to a temporary file in the system's temporary
    /// folder; from then on memory holds only a small write buffer. The file
    /// has no name and is gone when the store is, or the program ends.
    /// Throws std::bad_alloc when no such file can be made or written.
    void Spill();

    std::uint64_t Size() const { return m_fileSize + m_memory.size(); }
    /// Bytes held in memory.
    std::size_t MemoryBytes() const { return m_memory.capacity(); }
    bool Spilled() const { return m_fd >= 0; }

  private:
    void WriteToFile(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t> m_memory;  ///< everything, or after a spill the bytes not yet written
    int m_fd = -1;
    std::uint64_t m_fileSize = 0;  ///< bytes in the temporary file
};

}  // namespace sorvane::ui

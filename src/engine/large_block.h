// Blocks of memory for large tables and stores. A block of whole huge pages
// (2 MiB) starts on a huge page and is advised as such, so that where the
// system allows it the kernel fills it in 2 MiB at a time rather than in
// thousands of 4 KiB faults. It is only advice; nothing depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace sorvane::engine {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

class LargeBlock {
  public:
    LargeBlock() = default;
    /// `bytes` bytes, set to zero when `zeroed`. Throws std::bad_alloc.
    LargeBlock(std::size_t bytes, bool zeroed);
    /// A block moved from holds nothing: its Data() is null.
    LargeBlock(LargeBlock&& other) noexcept { *this = std::move(other); }
    LargeBlock& operator=(LargeBlock&& other) noexcept {
        m_memory = std::move(other.m_memory);
        m_bytes = std::exchange(other.m_bytes, nullptr);
        return *this;
    }

    std::uint8_t* Data() const { return m_bytes; }

  private:
    std::unique_ptr<std::uint8_t[]> m_memory;
    std::uint8_t* m_bytes = nullptr;
};

}  // namespace sorvane::engine

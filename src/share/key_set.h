// A set of 64-bit reception keys: open addressing with linear probing in one
// array, so that the ledger of a long capture costs a few bytes per key and
// no allocation per insertion. Large arrays lie on huge pages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/large_block.h"

namespace sorvane::share {

class KeySet {
  public:
    KeySet() { Clear(); }
    /// A set moved from is empty; it takes keys again.
    KeySet(KeySet&& other) noexcept { *this = std::move(other); }
    KeySet& operator=(KeySet&& other) noexcept {
        m_block = std::move(other.m_block);
        m_size = std::exchange(other.m_size, 0);
        m_count = std::exchange(other.m_count, 0);
        m_hasEmptyKey = std::exchange(other.m_hasEmptyKey, false);
        return *this;
    }

    /// Adds `key`; false when it was there already.
    bool Insert(std::int64_t key) {
        if (key == kEmpty) return !std::exchange(m_hasEmptyKey, true);
        if ((m_count + 1) * 4 > m_size * 3) Grow();
        std::int64_t* table = Slots(m_block);
        const std::size_t mask = m_size - 1;
        for (std::size_t at = Spread(key) & mask;; at = (at + 1) & mask) {
            if (table[at] == key) return false;
            if (table[at] == kEmpty) {
                table[at] = key;
                ++m_count;
                return true;
            }
        }
    }
    /// Brings the slot where `key` is looked for into the cache, so that an
    /// Insert of it soon after does not wait for memory.
    void Prefetch(std::int64_t key) const {
        if (m_size != 0) __builtin_prefetch(&Slots(m_block)[Spread(key) & (m_size - 1)]);
    }
    void Clear() {
        Allocate(kInitialSlots);
        m_count = 0;
        m_hasEmptyKey = false;
    }

  private:
    static constexpr std::int64_t kEmpty = 0;
    static constexpr std::size_t kInitialSlots = 1024;

    /// Keys are hashes already; a multiply spreads runs of similar ones.
    static std::size_t Spread(std::int64_t key) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >>
                                        16);
    }
    static std::int64_t* Slots(const engine::LargeBlock& block) {
        return reinterpret_cast<std::int64_t*>(block.Data());
    }
    /// A new array of `size` empty slots.
    void Allocate(std::size_t size) {
        m_block = engine::LargeBlock(size * sizeof(std::int64_t), true);  // kEmpty is 0
        m_size = size;
    }
    void Grow() {
        const engine::LargeBlock old = std::move(m_block);
        const std::size_t oldSize = m_size;
        Allocate(std::max(oldSize * 2, kInitialSlots));
        std::int64_t* table = Slots(m_block);
        const std::size_t mask = m_size - 1;
        for (const std::int64_t key : std::span(Slots(old), oldSize)) {
            if (key == kEmpty) continue;
            std::size_t at = Spread(key) & mask;
            while (table[at] != kEmpty) at = (at + 1) & mask;
            table[at] = key;
        }
    }

    engine::LargeBlock m_block;  ///< m_size slots
    std::size_t m_size = 0;
    std::size_t m_count = 0;
    bool m_hasEmptyKey = false;
};

}  // namespace sorvane::share

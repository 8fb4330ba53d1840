// A set of 64-bit reception keys: open addressing with linear probing in one
// array, so that the ledger of a long capture costs a few bytes per key and
// no allocation per insertion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace sorvane::share {

class KeySet {
  public:
    /// Adds `key`; false when it was there already.
    bool Insert(std::int64_t key) {
        if (key == kEmpty) return !std::exchange(m_hasEmptyKey, true);
        if ((m_count + 1) * 4 > m_slots.size() * 3) Grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = Spread(key) & mask;; at = (at + 1) & mask) {
            if (m_slots[at] == key) return false;
            if (m_slots[at] == kEmpty) {
                m_slots[at] = key;
                ++m_count;
                return true;
            }
        }
    }
    /// Brings the slot where `key` is looked for into the cache, so that an
    /// Insert of it soon after does not wait for memory.
    void Prefetch(std::int64_t key) const {
        __builtin_prefetch(&m_slots[Spread(key) & (m_slots.size() - 1)]);
    }
    void Clear() {
        m_slots.assign(kInitialSlots, kEmpty);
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
    void Grow() {
        std::vector<std::int64_t> old(std::max<std::size_t>(m_slots.size() * 2, kInitialSlots),
                                      kEmpty);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const std::int64_t key : old) {
            if (key == kEmpty) continue;
            std::size_t at = Spread(key) & mask;
            while (m_slots[at] != kEmpty) at = (at + 1) & mask;
            m_slots[at] = key;
        }
    }

    std::vector<std::int64_t> m_slots = std::vector<std::int64_t>(kInitialSlots, kEmpty);
    std::size_t m_count = 0;
    bool m_hasEmptyKey = false;
};

}  // namespace sorvane::share

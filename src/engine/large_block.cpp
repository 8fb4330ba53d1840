// Large blocks on huge pages where the system allows it.
#include "engine/large_block.h"

#include <sys/mman.h>

#include <cstring>

namespace sorvane::engine {

LargeBlock::LargeBlock(std::size_t bytes, bool zeroed) {
    if (bytes % kHugePage != 0 || bytes == 0) {
        m_memory.reset(new std::uint8_t[bytes]);
        m_bytes = m_memory.get();
    } else {
        // Room to start on a huge page's first byte; the part before it is
        // never touched, so it takes no memory.
        m_memory.reset(new std::uint8_t[bytes + kHugePage]);
        const auto address = reinterpret_cast<std::uintptr_t>(m_memory.get());
        m_bytes = m_memory.get() + (kHugePage - address % kHugePage) % kHugePage;
#ifdef MADV_HUGEPAGE
        ::madvise(m_bytes, bytes, MADV_HUGEPAGE);  // only advice: fine if refused
#endif
    }
    if (zeroed) std::memset(m_bytes, 0, bytes);
}

}  // namespace sorvane::engine

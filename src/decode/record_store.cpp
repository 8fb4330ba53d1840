// Record store: counts and appending.
#include "decode/record_store.h"

#include <algorithm>
#include <limits>

namespace sorvane::decode {

// An unset count reads as 0 here, so it gives 0 rather than nothing; only counts above 32767 are
// refused.
std::optional<std::int16_t> RecordCount::AsInt16() const {
    const std::int64_t n = Number();
    if (n > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    return static_cast<std::int16_t>(n);
}

// An unset count gives 0, and a count of 1234 gives 1000, the frames past the capacity being only
// counted.
int RecordCount::Stored() const {
    return static_cast<int>(std::clamp<std::int64_t>(Number(), 0, kTableCapacity));
}

void RecordStore::ResetCounts() {
    for (auto& count : m_counts) count.Reset();
}

}  // namespace sorvane::decode

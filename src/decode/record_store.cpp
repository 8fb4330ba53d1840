// Record store: counts and appending.
#include "decode/record_store.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace sorvane::decode {

std::optional<std::int16_t> RecordCount::AsInt16() const {
    const std::int64_t n = Number();
    if (n > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    return static_cast<std::int16_t>(n);
}

int RecordCount::Stored() const {
    return static_cast<int>(std::clamp<std::int64_t>(Number(), 0, kTableCapacity));
}

void RecordCount::Raise() {
    const std::int32_t current = m_value.value_or(0);
    if (current < std::numeric_limits<std::int32_t>::max()) m_value = current + 1;
}

void RecordStore::ResetCounts() {
    for (auto& count : m_counts) count.Reset();
}

HkRecord* RecordStore::Append(int frameType) {
    RecordCount& count = Count(frameType);
    count.Raise();
    return Table(frameType).At(count.Number());
}

std::size_t RecordStore::Index(int frameType) {
    assert(frameType >= 1 && frameType <= kFrameTypeCount);
    return static_cast<std::size_t>(frameType - 1);
}

}  // namespace sorvane::decode

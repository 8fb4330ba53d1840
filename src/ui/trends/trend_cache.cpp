// The trend window's buckets at hand.
#include "ui/trends/trend_cache.h"

#include <algorithm>

#include "archive/trend_data.h"

namespace sorvane::ui {

// The span counts both ends. For example, 0..3599 in 60 columns gives 60 s per column, so the
// minute step is used; in 120 columns it gives 30, so the second step is used. Zero or negative
// columns count as 1.
std::int64_t TrendCache::StepFor(std::int64_t fromUtc, std::int64_t toUtc, std::int64_t columns) {
    return (toUtc - fromUtc + 1) / std::max<std::int64_t>(1, columns) >= kMinuteStep ? kMinuteStep
                                                                                     : kSecondStep;
}

// Removing the entry of the same channel and step first keeps at most one entry per pair, which
// Find relies on.
void TrendCache::Store(Entry entry) {
    std::erase_if(m_entries, [&](const Entry& e) {
        return e.channel == entry.channel && e.step == entry.step;
    });
    m_entries.push_back(std::move(entry));
}

// The pointer points into m_entries. Store, KeepOnly and Clear may make it invalid.
const TrendCache::Entry* TrendCache::Find(int channel, std::int64_t step) const {
    const auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.channel == channel && e.step == step;
    });
    return at == m_entries.end() ? nullptr : &*at;
}

void TrendCache::KeepOnly(const std::vector<int>& channels) {
    std::erase_if(m_entries, [&](const Entry& e) {
        return std::find(channels.begin(), channels.end(), e.channel) == channels.end();
    });
}

// The minute entry is tried first, then the second entry. A step of 1 skips the minute entry,
// since it is coarser. For step 60, a minute entry that does not cover the range falls back to a
// second entry that does. The chosen buckets are passed to archive::Rebucket with the range and
// columns.
std::optional<std::vector<archive::SeriesBucket>> TrendCache::Buckets(int channel,
                                                                      std::int64_t step,
                                                                      std::int64_t fromUtc,
                                                                      std::int64_t toUtc,
                                                                      std::int64_t columns) const {
    for (const std::int64_t candidate : {kMinuteStep, kSecondStep}) {
        if (candidate > step) continue;
        const Entry* entry = Find(channel, candidate);
        if (entry != nullptr && entry->Covers(fromUtc, toUtc)) {
            return archive::Rebucket(entry->buckets, fromUtc, toUtc, columns);
        }
    }
    // This is returned when no allowed entry covers the whole range. An entry that covers part of
    // it is not used.
    return std::nullopt;
}

}  // namespace sorvane::ui

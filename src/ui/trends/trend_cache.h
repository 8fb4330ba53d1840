// What the trend window keeps of the archive's answers: per channel, its
// buckets of a minute over a long span and its buckets of a second over a
// shorter one. Every zoom or pan within them is drawn from them at once,
// without asking the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/archive.h"

namespace sorvane::ui {

class TrendCache {
  public:
    /// Seconds of the two kinds of bucket kept.
    static constexpr std::int64_t kMinuteStep = 60;
    static constexpr std::int64_t kSecondStep = 1;

    /// One channel's buckets of one step over fromUtc..toUtc, all of it read.
    struct Entry {
        int channel = 0;
        std::int64_t step = kMinuteStep;
        std::int64_t fromUtc = 0;
        std::int64_t toUtc = -1;
        std::vector<archive::SeriesBucket> buckets;  ///< in time order

        bool Covers(std::int64_t from, std::int64_t to) const {
            return fromUtc <= from && to <= toUtc;
        }
    };

    /// The step a view of fromUtc..toUtc in `columns` pixel columns is
    /// drawn from: minutes when a column spans a minute or more, as the
    /// archive's own minute summary does, else seconds.
    static std::int64_t StepFor(std::int64_t fromUtc, std::int64_t toUtc, std::int64_t columns);

    /// Keeps `entry`, in place of the channel's earlier one of that step.
    void Store(Entry entry);
    /// The channel's entry of `step`, if any.
    const Entry* Find(int channel, std::int64_t step) const;
    void Clear() { m_entries.clear(); }
    /// Drops the entries of channels not in `channels`.
    void KeepOnly(const std::vector<int>& channels);

    /// The buckets of fromUtc..toUtc in `columns` columns (as ChannelSeries
    /// makes them) from the entry of `step` or a finer one that covers it;
    /// nothing when none does.
    std::optional<std::vector<archive::SeriesBucket>> Buckets(int channel, std::int64_t step,
                                                              std::int64_t fromUtc,
                                                              std::int64_t toUtc,
                                                              std::int64_t columns) const;

  private:
    std::vector<Entry> m_entries;
};

}  // namespace sorvane::ui

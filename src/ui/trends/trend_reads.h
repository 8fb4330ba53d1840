// What the trend window's reader thread asks of the archive: the time span
// of channels' values, a channel's last pass, channels' buckets of a minute
// or a second, and one channel against another. The long reads go a slice
// of time at a time, each slice as long as is read in about 50 ms, so that
// they tell their progress and stop soon once they are no longer wanted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive.h"

namespace sorvane::ui {

/// First and last time (seconds since 1970, UTC), both included.
using TimeSpan = std::pair<std::int64_t, std::int64_t>;

/// The bounds a span query reaches over: every time an archive can hold.
inline constexpr std::int64_t kEarliestUtc = 0;
inline constexpr std::int64_t kLatestUtc = 253402300799;  ///< 9999-12-31 23:59:59 UTC

/// Told after each slice of a long read: the parts read, of all parts (a
/// thousand per channel read). When it returns false the read stops, and
/// what it returns is incomplete.
using ReadProgress = std::function<bool(int done, int total)>;

/// The first and last reception time of a value of any of `channels`;
/// nothing when none of them has a value.
archive::Result<std::optional<TimeSpan>> ValuesSpan(archive::Archive& archive,
                                                    const std::vector<int>& channels);

/// The last pass of `channel`'s values: its receptions up to the last one
/// with no pause longer than archive::kPassGapSeconds, looked for up to
/// archive::kLongestPassSeconds back. The last value is looked for after a
/// day before `nowUtc` first, then further back, so that an archive that
/// is kept up to date answers from its last day. Nothing when the channel
/// has no value.
archive::Result<std::optional<TimeSpan>> LastPassOf(archive::Archive& archive, int channel,
                                                    std::int64_t nowUtc);

/// Buckets of `step` seconds of each of `channels` (in their order) over
/// fromUtc..toUtc, as ChannelSeries makes them; `step` divides a day, and
/// fromUtc and toUtc + 1 are multiples of it.
archive::Result<std::vector<std::vector<archive::SeriesBucket>>> ReadSteps(
    archive::Archive& archive, const std::vector<int>& channels, std::int64_t fromUtc,
    std::int64_t toUtc, std::int64_t step, const ReadProgress& progress);

/// The values of two channels of one frame type in the same records over
/// fromUtc..toUtc, in time order, as archive::ChannelPairs gives them; read
/// a slice of time at a time.
archive::Result<std::vector<std::pair<double, double>>> ReadPairs(archive::Archive& archive,
                                                                  int channelX, int channelY,
                                                                  std::int64_t fromUtc,
                                                                  std::int64_t toUtc,
                                                                  const ReadProgress& progress);

}  // namespace sorvane::ui

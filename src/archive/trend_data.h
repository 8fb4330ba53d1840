// What the trend window asks of the archive beyond one channel's buckets:
// the last pass, one channel against another, and the CSV of what is on show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"

namespace sorvane::archive {

/// A pause longer than this (seconds) between receptions separates two passes.
inline constexpr std::int64_t kPassGapSeconds = 600;
/// How far back (seconds) the last pass is looked for from the last reception.
inline constexpr std::int64_t kLongestPassSeconds = 6 * 3600;

/// First and last reception time (seconds) of the last pass of `channel`'s
/// frame type: the receptions up to its last one with no pause longer than
/// kPassGapSeconds. Nothing when the channel has no timed record.
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> LastPass(Archive& archive,
                                                                      int channel);

/// The values of two channels of the same frame type in the same records,
/// in time order, over fromUtc..toUtc; records where either has no value are
/// left out.
Result<std::vector<std::pair<double, double>>> ChannelPairs(Archive& archive, int channelX,
                                                            int channelY, std::int64_t fromUtc,
                                                            std::int64_t toUtc);

/// The buckets of fromUtc..toUtc (`buckets` of equal length, as ChannelSeries
/// makes them) reduced from finer ones: each fine bucket goes to the bucket of
/// its first time; min, max, times and counts combine. Fine buckets outside
/// the range are left out.
std::vector<SeriesBucket> Rebucket(const std::vector<SeriesBucket>& fine, std::int64_t fromUtc,
                                   std::int64_t toUtc, std::int64_t buckets);

/// One channel's buckets as the chart shows them.
struct ShownSeries {
    std::string caption;
    std::string unit;
    std::vector<SeriesBucket> buckets;
};

/// CSV of a time chart (";"-separated, header line first): one line per
/// bucket with the channel, the first and last time (UTC), min, max and the
/// number of values. Only buckets overlapping fromUtc..toUtc are written.
std::string SeriesCsv(const std::vector<ShownSeries>& series, double fromUtc, double toUtc);

/// CSV of a scatter: a header of the two captions (with units), then one
/// line per point.
std::string PairsCsv(const std::string& xTitle, const std::string& yTitle,
                     const std::vector<std::pair<double, double>>& points);

}  // namespace sorvane::archive

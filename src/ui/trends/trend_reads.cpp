// The trend window's reads of the archive, slice by slice.
#include "ui/trends/trend_reads.h"

#include <algorithm>
#include <chrono>

#include "archive/trend_data.h"

namespace sorvane::ui {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86400;
// A slice is read in about this long: a newer question waits no longer, and
// the progress moves at least this often. A slice starts at a day of
// minutes (from the minute summary, or some 86,400 records without it) or
// three hours of records, and grows or shrinks with the pace of the reads.
constexpr auto kSliceTime = std::chrono::milliseconds(50);
constexpr std::int64_t kFirstMinuteSlice = kDay;
constexpr std::int64_t kFirstShortSlice = 3 * 3600;
constexpr std::int64_t kShortestSlice = 600;  // seconds
// Parts in all of a read's progress, per channel.
constexpr int kProgressParts = 1000;

/// The next slice after one of `slice` seconds that took `took`: as long as
/// is read in kSliceTime at that pace, from half to four times as long, a
/// multiple of `step`.
std::int64_t NextSlice(std::int64_t slice, std::chrono::steady_clock::duration took,
                       std::int64_t step) {
    const double pace = std::chrono::duration<double>(kSliceTime) /
                        std::max<std::chrono::duration<double>>(took, std::chrono::milliseconds(1));
    const auto next =
        static_cast<std::int64_t>(static_cast<double>(slice) * std::clamp(pace, 0.5, 4.0));
    return std::max(kShortestSlice, next / step * step);
}

int Part(std::int64_t done, std::int64_t all) {
    return static_cast<int>(done * kProgressParts / std::max<std::int64_t>(1, all));
}

}  // namespace

archive::Result<std::optional<TimeSpan>> ValuesSpan(archive::Archive& archive,
                                                    const std::vector<int>& channels) {
    std::optional<TimeSpan> span;
    for (const int channel : channels) {
        // One bucket over every time: the minute summary answers it when
        // the archive has one.
        auto whole = archive.ChannelSeries({channel, kEarliestUtc, kLatestUtc, 1});
        if (auto* error = std::get_if<archive::ArchiveError>(&whole)) return std::move(*error);
        for (const archive::SeriesBucket& b : std::get<std::vector<archive::SeriesBucket>>(whole)) {
            span = span ? TimeSpan{std::min(span->first, b.firstUtc),
                                   std::max(span->second, b.lastUtc)}
                        : TimeSpan{b.firstUtc, b.lastUtc};
        }
    }
    return span;
}

archive::Result<std::optional<TimeSpan>> LastPassOf(archive::Archive& archive, int channel,
                                                    std::int64_t nowUtc) {
    // The last value: after a day, a month, a year before now, else at all.
    std::optional<std::int64_t> last;
    for (const std::int64_t back : {kDay, 30 * kDay, 365 * kDay}) {
        auto after = archive.ChannelSeries({channel, nowUtc - back, kLatestUtc, 1});
        if (auto* error = std::get_if<archive::ArchiveError>(&after)) return std::move(*error);
        const auto& buckets = std::get<std::vector<archive::SeriesBucket>>(after);
        if (!buckets.empty()) {
            last = buckets.back().lastUtc;
            break;
        }
    }
    if (!last) {
        auto span = ValuesSpan(archive, {channel});
        if (auto* error = std::get_if<archive::ArchiveError>(&span)) return std::move(*error);
        const auto& values = std::get<std::optional<TimeSpan>>(span);
        if (!values) return std::optional<TimeSpan>{};
        last = values->second;
    }
    const std::int64_t to = *last;
    const std::int64_t from = to - archive::kLongestPassSeconds;
    auto minutes = archive.ChannelSeries(
        {channel, from, to, std::max<std::int64_t>(1, (to - from) / kMinute + 1)});
    if (auto* error = std::get_if<archive::ArchiveError>(&minutes)) return std::move(*error);
    const auto& buckets = std::get<std::vector<archive::SeriesBucket>>(minutes);
    if (buckets.empty()) return std::optional<TimeSpan>{TimeSpan{to, to}};
    // Back from the last reception to the first pause that ends a pass.
    std::size_t first = buckets.size() - 1;
    while (first > 0 &&
           buckets[first].firstUtc - buckets[first - 1].lastUtc <= archive::kPassGapSeconds) {
        --first;
    }
    return std::optional<TimeSpan>{TimeSpan{buckets[first].firstUtc, buckets.back().lastUtc}};
}

archive::Result<std::vector<std::vector<archive::SeriesBucket>>> ReadSteps(
    archive::Archive& archive, const std::vector<int>& channels, std::int64_t fromUtc,
    std::int64_t toUtc, std::int64_t step, const ReadProgress& progress) {
    const int total = static_cast<int>(channels.size()) * kProgressParts;
    const std::int64_t span = toUtc - fromUtc + 1;
    std::int64_t slice = step >= kMinute ? kFirstMinuteSlice : kFirstShortSlice;
    std::vector<std::vector<archive::SeriesBucket>> series;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        std::vector<archive::SeriesBucket>& buckets = series.emplace_back();
        for (std::int64_t from = fromUtc; from <= toUtc;) {
            const std::int64_t to = std::min(toUtc, from + slice - 1);
            const auto started = std::chrono::steady_clock::now();
            auto part = archive.ChannelSeries({channels[c], from, to, (to - from + 1) / step});
            if (auto* error = std::get_if<archive::ArchiveError>(&part)) return std::move(*error);
            slice = NextSlice(to - from + 1, std::chrono::steady_clock::now() - started, step);
            // Bucket numbers count from fromUtc, as one query over it all would.
            auto& read = std::get<std::vector<archive::SeriesBucket>>(part);
            const std::int64_t offset = (from - fromUtc) / step;
            for (archive::SeriesBucket& b : read) b.bucket += offset;
            buckets.insert(buckets.end(), read.begin(), read.end());
            from = to + 1;
            const int done = static_cast<int>(c) * kProgressParts + Part(from - fromUtc, span);
            if (!progress(done, total)) return series;
        }
    }
    return series;
}

archive::Result<std::vector<std::pair<double, double>>> ReadPairs(archive::Archive& archive,
                                                                  int channelX, int channelY,
                                                                  std::int64_t fromUtc,
                                                                  std::int64_t toUtc,
                                                                  const ReadProgress& progress) {
    const std::int64_t span = toUtc - fromUtc + 1;
    std::int64_t slice = kFirstShortSlice;
    std::vector<std::pair<double, double>> points;
    for (std::int64_t from = fromUtc; from <= toUtc;) {
        const std::int64_t to = std::min(toUtc, from + slice - 1);
        const auto started = std::chrono::steady_clock::now();
        auto part = archive::ChannelPairs(archive, channelX, channelY, from, to);
        if (auto* error = std::get_if<archive::ArchiveError>(&part)) return std::move(*error);
        slice = NextSlice(to - from + 1, std::chrono::steady_clock::now() - started, 1);
        const auto& pairs = std::get<std::vector<std::pair<double, double>>>(part);
        points.insert(points.end(), pairs.begin(), pairs.end());
        from = to + 1;
        if (!progress(Part(from - fromUtc, span), kProgressParts)) return points;
    }
    return points;
}

}  // namespace sorvane::ui

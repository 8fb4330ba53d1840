// Trend queries beyond the per-bucket series, and their CSV.
#include "archive/trend_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sorvane::archive {
namespace {

/// Ten significant digits, "." whatever the locale.
std::string Number(double value) {
    char text[32];
    // General format switches between fixed and scientific: 1234567.891 stays 1234567.891,
    // 0.0000001 becomes 1e-07.
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    return std::string(text, written.ptr);
}

}  // namespace

Result<std::optional<std::pair<std::int64_t, std::int64_t>>> LastPass(Archive& archive,
                                                                      int channel) {
    using Pass = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // Groups count from 1, so group g's stats sit at types[g - 1].
    const auto group = decode::ChannelGroup(channel);
    if (!group) return ArchiveError{"no channel " + std::to_string(channel)};
    auto stats = archive.Stats();
    if (auto* error = std::get_if<ArchiveError>(&stats)) return std::move(*error);
    const TypeStats& type =
        std::get<ArchiveStats>(stats).types[static_cast<std::size_t>(*group - 1)];
    // A frame type with no records yet has no pass.
    if (!type.lastUtc) return Pass{};
    // Minute buckets over the look-back: the pass starts after the last gap.
    const std::int64_t to = *type.lastUtc;
    // From is the later of the look-back start and the first record: with to at 10 000, the first
    // record at 8 000 and a longer look-back, from is 8 000.
    const std::int64_t from = std::max(to - kLongestPassSeconds, type.firstUtc.value_or(to));
    auto series =
        archive.ChannelSeries({channel, from, to, std::max<std::int64_t>(1, (to - from) / 60 + 1)});
    if (auto* error = std::get_if<ArchiveError>(&series)) return std::move(*error);
    const auto& buckets = std::get<std::vector<SeriesBucket>>(series);
    // No records in the window leaves a zero-length pass at the last record time.
    if (buckets.empty()) return Pass{std::pair{to, to}};
    std::int64_t start = buckets.back().firstUtc;
    // Walks back from the last bucket, joining its predecessor while the gap from that one's end
    // to this one's start is at most kPassGapSeconds; the first larger gap fixes the start.
    for (std::size_t i = buckets.size() - 1; i > 0; --i) {
        if (buckets[i].firstUtc - buckets[i - 1].lastUtc > kPassGapSeconds) break;
        start = buckets[i - 1].firstUtc;
    }
    return Pass{std::pair{start, buckets.back().lastUtc}};
}

Result<std::vector<std::pair<double, double>>> ChannelPairs(Archive& archive, int channelX,
                                                            int channelY, std::int64_t fromUtc,
                                                            std::int64_t toUtc) {
    const auto groupX = decode::ChannelGroup(channelX);
    const auto groupY = decode::ChannelGroup(channelY);
    // Only channels of one frame type share a record, so pairing across types is refused, as is an
    // unknown channel.
    if (!groupX || !groupY || *groupX != *groupY) {
        return ArchiveError{"channels of different frame types cannot be paired"};
    }
    std::vector<std::pair<double, double>> points;
    const auto error =
        archive.ForEachRecord({*groupX, fromUtc, toUtc}, [&](const ArchiveRecord& record) {
            const double x = record.values[static_cast<std::size_t>(channelX)];
            const double y = record.values[static_cast<std::size_t>(channelY)];
            // A record missing either value adds no point.
            if (!std::isnan(x) && !std::isnan(y)) points.emplace_back(x, y);
        });
    if (error) return *error;
    return points;
}

std::vector<SeriesBucket> Rebucket(const std::vector<SeriesBucket>& fine, std::int64_t fromUtc,
                                   std::int64_t toUtc, std::int64_t buckets) {
    std::vector<SeriesBucket> coarse;
    // Bounds are inclusive: from 0 to 99 is a span of 100.
    const std::int64_t span = toUtc - fromUtc + 1;
    for (const SeriesBucket& b : fine) {
        if (b.firstUtc < fromUtc || b.firstUtc > toUtc) continue;
        // Scales the offset into 0..buckets-1: with span 100 and 10 buckets, a fine bucket
        // starting at 57 goes to coarse bucket 5.
        const std::int64_t index = (b.firstUtc - fromUtc) * buckets / span;
        // Only the last coarse bucket is merged into, so fine buckets of one index combine when
        // they come one after another.
        if (!coarse.empty() && coarse.back().bucket == index) {
            SeriesBucket& c = coarse.back();
            c.lastUtc = std::max(c.lastUtc, b.lastUtc);
            c.min = std::min(c.min, b.min);
            c.max = std::max(c.max, b.max);
            c.count += b.count;
        } else {
            // A new coarse bucket keeps the fine bucket's other fields, its first time included.
            SeriesBucket c = b;
            c.bucket = index;
            coarse.push_back(c);
        }
    }
    return coarse;
}

std::string SeriesCsv(const std::vector<ShownSeries>& series, double fromUtc, double toUtc) {
    std::string csv = "channel;first UTC;last UTC;min;max;values\n";
    for (const ShownSeries& s : series) {
        // A unit is added in parentheses: caption Speed with unit km/h names the rows Speed
        // (km/h).
        const std::string name = s.unit.empty() ? s.caption : s.caption + " (" + s.unit + ")";
        for (const SeriesBucket& b : s.buckets) {
            // A bucket that overlaps the shown range at all is written whole, with its own first
            // and last times.
            if (b.lastUtc < fromUtc || b.firstUtc > toUtc) continue;
            csv += name + ';' + FormatUtc(b.firstUtc) + ';' + FormatUtc(b.lastUtc) + ';' +
                   Number(b.min) + ';' + Number(b.max) + ';' + std::to_string(b.count) + '\n';
        }
    }
    return csv;
}

std::string PairsCsv(const std::string& xTitle, const std::string& yTitle,
                     const std::vector<std::pair<double, double>>& points) {
    std::string csv = xTitle + ';' + yTitle + '\n';
    // One line per point, in the order given.
    for (const auto& [x, y] : points) csv += Number(x) + ';' + Number(y) + '\n';
    return csv;
}

}  // namespace sorvane::archive

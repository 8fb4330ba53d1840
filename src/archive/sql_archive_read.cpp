// The archive over any SQL database: statistics, records and series.
#include <limits>
#include <utility>

#include "archive/sql_archive.h"
#include "archive/trend_data.h"
#include "decode/channel_catalogue.h"

namespace sorvane::archive {
namespace {

/// Appends the buckets of a result, or gives its error.
std::optional<ArchiveError> Append(Result<std::vector<SeriesBucket>> result,
                                   std::vector<SeriesBucket>& to) {
    // A failed result is handed back and nothing is appended; otherwise its buckets go at the end
    // of `to`, so calls made in time order keep `to` in time order.
    if (auto* error = std::get_if<ArchiveError>(&result)) return std::move(*error);
    const auto& buckets = std::get<std::vector<SeriesBucket>>(result);
    to.insert(to.end(), buckets.begin(), buckets.end());
    return std::nullopt;
}

}  // namespace

// One statement per frame type, 1 to kFrameTypeCount, fills that type's count and first and last
// times from its row; then each row of the source statistics adds one source. Any failure returns
// only the error.
Result<ArchiveStats> SqlArchive::Stats() {
    ArchiveStats stats;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        // Frame types start at 1, the array at 0.
        TypeStats& t = stats.types[static_cast<std::size_t>(type - 1)];
        auto error = Run(TypeStatsSql(m_dialect, type), {}, [&](const SqlRow& row) {
            t.records = row.Int(0);
            t.firstUtc = row.OptionalInt(1);
            t.lastUtc = row.OptionalInt(2);
        });
        if (error) return *error;
    }
    auto error = Run(SourceStatsSql(), {}, [&](const SqlRow& row) {
        stats.sources.push_back({row.Text(0), row.Text(1), row.Int(2)});
    });
    if (error) return *error;
    return stats;
}

std::optional<ArchiveError> SqlArchive::ForEachRecord(
    const RecordQuery& query, const std::function<void(const ArchiveRecord&)>& onRecord) {
    if (auto error = CheckQuery(query)) return error;
    SqlParams params;
    if (query.fromUtc) params.Int(*query.fromUtc);
    if (query.toUtc) params.Int(*query.toUtc);
    const auto channels = TypeChannels(query.frameType);
    ArchiveRecord record;
    record.frameType = query.frameType;
    // The one record is reused for every row: only the type's channels are written per row, so the
    // other channels stay NaN, and onRecord sees the same object each time.
    record.values.fill(std::numeric_limits<double>::quiet_NaN());
    const std::string sql =
        RecordsSql(m_dialect, query.frameType, query.fromUtc.has_value(), query.toUtc.has_value());
    auto failure = m_driver->Run(sql, params, [&](const SqlRow& row) {
        record.rxTime = row.Text(0);
        record.rxUtc = row.OptionalInt(1);
        record.hkTime = row.Text(2);
        // Zeroed first so that a stored frame shorter than kFrameLength leaves zeros after it; a
        // longer one is cut to the record's frame.
        record.frame.fill(0);
        const auto frame = row.Bytes(3);
        std::copy_n(frame.begin(), std::min(frame.size(), record.frame.size()),
                    record.frame.begin());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // Channel values follow the four leading columns (rx time, rx UTC, hk time, frame), in
            // the order of TypeChannels.
            record.values[static_cast<std::size_t>(channels[i])] =
                row.Double(static_cast<int>(4 + i));
        }
        onRecord(record);
    });
    if (failure) return Error("cannot read records: " + failure->message);
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::CheckQuery(const RecordQuery& query) const {
    if (query.frameType < 1 || query.frameType > decode::kFrameTypeCount) {
        return Error("frame type " + std::to_string(query.frameType) + " is not 1 to 4");
    }
    return std::nullopt;
}

std::optional<ArchiveError> SqlArchive::CheckQuery(const SeriesQuery& query) const {
    if (!decode::ChannelGroup(query.channel)) {
        return Error("channel " + std::to_string(query.channel) + " is not 0 to 68");
    }
    // A range of a single second (toUtc equal to fromUtc) is allowed: both ends are inclusive.
    if (query.toUtc < query.fromUtc) return Error("the time range ends before it starts");
    if (query.buckets < 1) return Error("a series needs at least one bucket");
    return std::nullopt;
}

Result<std::vector<SeriesBucket>> SqlArchive::RunSeries(const std::string& sql,
                                                        const std::vector<std::int64_t>& values) {
    SqlParams params;
    for (const std::int64_t value : values) params.Int(value);
    std::vector<SeriesBucket> buckets;
    auto error = Run(sql, params, [&](const SqlRow& row) {
        buckets.push_back(
            {row.Int(0), row.Int(1), row.Int(2), row.Double(3), row.Double(4), row.Int(5)});
    });
    if (error) return *error;
    return buckets;
}

Result<std::vector<SeriesBucket>> SqlArchive::RawSeries(const SeriesQuery& query) {
    return RunSeries(SeriesSql(m_dialect, query.channel),
                     {query.fromUtc, query.toUtc, query.buckets});
}

Result<std::vector<SeriesBucket>> SqlArchive::ChannelSeries(const SeriesQuery& query) {
    if (auto error = CheckQuery(query)) return *error;
    // CheckQuery has already checked that the channel has a group.
    const int type = decode::ChannelGroup(query.channel).value_or(1);
    // The minutes wholly inside the range.
    const std::int64_t firstMinute = FloorDiv(query.fromUtc + kMinute - 1, kMinute);
    const std::int64_t lastMinute = FloorDiv(query.toUtc + 1, kMinute) - 1;
    // Records alone when buckets are narrower than a minute (0 to 599 in 20 buckets gives 30 s),
    // when the type has no summary, or when no whole minute lies in the range.
    if ((query.toUtc - query.fromUtc + 1) / query.buckets < kMinute ||
        !m_summaries[static_cast<std::size_t>(type - 1)] || firstMinute > lastMinute) {
        return RawSeries(query);
    }
    // Fine buckets in time order: the partial minute before, the summary's
    // minutes, the partial minute after.
    std::vector<SeriesBucket> fine;
    const std::int64_t start = firstMinute * kMinute;
    const std::int64_t end = (lastMinute + 1) * kMinute;
    if (query.fromUtc < start) {
        // The partial minute before is one bucket over fromUtc to start - 1; in the example above,
        // 90 to 119.
        if (auto error = Append(RawSeries({query.channel, query.fromUtc, start - 1, 1}), fine))
            return *error;
    }
    if (auto error =
            Append(RunSeries(SummarySeriesSql(m_dialect, query.channel), {firstMinute, lastMinute}),
                   fine)) {
        return *error;
    }
    // Here end is 300 and toUtc is 299, so there is no partial minute after.
    if (end <= query.toUtc) {
        if (auto error = Append(RawSeries({query.channel, end, query.toUtc, 1}), fine))
            return *error;
    }
    // The fine buckets, read from records and summaries, are reduced into the query's buckets.
    return Rebucket(fine, query.fromUtc, query.toUtc, query.buckets);
}

}  // namespace sorvane::archive

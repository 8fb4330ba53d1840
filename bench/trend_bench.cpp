// trend_bench: times the trend chart over an archive (make_archive makes one).
//
//   trend_bench ARCHIVE [CHANNEL]
//
// Prints the median of ten runs of: the query of one channel over the whole
// archive with one bucket per pixel column, the chart drawn from it (query
// and draw together, as the window does), a zoom or pan redrawn from the
// buckets at hand, and the re-query of a zoomed range. Runs offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "archive/archive.h"
#include "archive/trend_data.h"
#include "decode/channel_catalogue.h"
#include "ui/trends/trend_chart.h"

namespace {

constexpr int kRuns = 10;

// Runs the callable kRuns times, each timed by its own QElapsedTimer in nanoseconds and turned
// into milliseconds, then sorts the times and returns the element at size/2. For ten runs that is
// index 5, the upper of the two middle times, not their mean.
double MedianMs(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // This must come before the QApplication is built, because Qt reads the platform when the
    // application is created. qputenv overwrites any value already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: trend_bench ARCHIVE [CHANNEL]\n");
        return 2;
    }
    // Channel 3 is the default; atoi gives 0 for text that is not a number.
    const int channel = argc > 2 ? std::atoi(argv[2]) : 3;
    auto opened = sorvane::archive::OpenArchive(argv[1], sorvane::archive::OpenMode::Read);
    if (auto* error = std::get_if<sorvane::archive::ArchiveError>(&opened)) {
        std::fprintf(stderr, "trend_bench: %s\n", error->message.c_str());
        return 1;
    }
    auto& archive = *std::get<std::unique_ptr<sorvane::archive::Archive>>(opened);
    auto stats = std::get<sorvane::archive::ArchiveStats>(archive.Stats());
    // The stats hold one entry per frame type, indexed by the channel's group minus one, so group
    // 1 is entry 0.
    const auto& type =
        stats.types[static_cast<std::size_t>(sorvane::decode::Channel(channel).group - 1)];
    // If that type has no records, the range falls back to 0 to 1.
    const std::int64_t from = type.firstUtc.value_or(0);
    const std::int64_t to = type.lastUtc.value_or(1);

    sorvane::ui::TrendChart chart;
    chart.resize(1200, 700);
    QImage image(chart.size(), QImage::Format_RGB32);
    // The plot's width in pixels is the bucket count, so each pixel column gets one bucket.
    const std::int64_t columns = chart.PlotRect(chart.rect()).width();
    // std::get throws std::bad_variant_access if ChannelSeries returns an error instead of
    // buckets.
    auto query = [&](std::int64_t a, std::int64_t b) {
        auto series = archive.ChannelSeries({channel, a, b, columns});
        sorvane::ui::TrendSeries s;
        s.channel = channel;
        s.caption = QStringLiteral("channel");
        s.colour = Qt::blue;
        s.buckets = std::move(std::get<std::vector<sorvane::archive::SeriesBucket>>(series));
        return s;
    };
    auto draw = [&] {
        QPainter painter(&image);
        chart.Paint(painter, chart.rect());
    };

    std::size_t buckets = 0;
    // buckets keeps the size from the last run, for the summary line.
    const double queryMs = MedianMs([&] { buckets = query(from, to).buckets.size(); });
    const double queryDrawMs = MedianMs([&] {
        chart.SetSeries({query(from, to)}, static_cast<double>(from), static_cast<double>(to),
                        false);
        draw();
    });
    // Paints only, with the series left by the previous measurement.
    const double redrawMs = MedianMs(draw);
    const double zoomDrawMs = MedianMs([&] {
        // Each run zooms from the view the previous run left, so the ten runs time successive zoom
        // steps, not one repeated step.
        chart.ZoomX(0.8, static_cast<double>(from + to) / 2);
        draw();
    });
    const double panDrawMs = MedianMs([&] {
        // As with the zoom, each run pans 40 pixels further from where the last one stopped.
        chart.Pan(QPoint(40, 0));
        draw();
    });
    const std::int64_t mid = (from + to) / 2;
    const double zoomQueryMs = MedianMs([&] {
        // This spans 86400 seconds on each side of the middle, two days in all, matching the day
        // conversion in the summary.
        chart.SetSeries({query(mid - 86400, mid + 86400)}, static_cast<double>(from),
                        static_cast<double>(to), true);
        draw();
    });
    // The trend window's minute cache: filled once per range, then every
    // zoom or pan of a minute per column or more is reduced from it.
    std::vector<sorvane::archive::SeriesBucket> minutes;
    const double cacheFillMs = MedianMs([&] {
        // One bucket per 60 seconds. For example, a 30-day range of 2592000 seconds gives 43200
        // buckets; the max keeps one bucket for ranges under a minute.
        minutes = std::get<std::vector<sorvane::archive::SeriesBucket>>(archive.ChannelSeries(
            {channel, from, to, std::max<std::int64_t>(1, (to - from + 1) / 60)}));
    });
    const double rebucketDrawMs = MedianMs([&] {
        sorvane::ui::TrendSeries s;
        s.colour = Qt::blue;
        // Reduces the minute buckets to one per column over the range less an hour at each end.
        // This series sets no channel or caption.
        s.buckets = sorvane::archive::Rebucket(minutes, from + 3600, to - 3600, columns);
        chart.SetSeries({std::move(s)}, static_cast<double>(from), static_cast<double>(to), false);
        draw();
    });
    // The int64 values are cast to long long to match %lld on every platform.
    std::printf("records of type %d: %lld over %.1f days; %lld pixel columns, %zu buckets\n",
                sorvane::decode::Channel(channel).group, static_cast<long long>(type.records),
                static_cast<double>(to - from) / 86400, static_cast<long long>(columns), buckets);
    std::printf("query of channel %d, whole range:  %8.2f ms\n", channel, queryMs);
    std::printf("query and draw, whole range:      %8.2f ms\n", queryDrawMs);
    std::printf("redraw of the whole range:        %8.2f ms\n", redrawMs);
    std::printf("zoom redraw (buckets at hand):    %8.2f ms\n", zoomDrawMs);
    std::printf("pan redraw (buckets at hand):     %8.2f ms\n", panDrawMs);
    std::printf("re-query and draw of two days:    %8.2f ms\n", zoomQueryMs);
    std::printf("minute cache of the whole range:  %8.2f ms (%zu minutes)\n", cacheFillMs,
                minutes.size());
    std::printf("zoom from the cache, drawn:       %8.2f ms\n", rebucketDrawMs);
    return 0;
}

// Speed of the chart frame: charting a channel of 1000 records, up to the
// chart's first paint, against Qt Charts drawing a plain 1000-point line
// series in a default chart of the same size. Runs offscreen.
//
//   build/bin/chart_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <memory>

#include "decode/record_store.h"
#include "ui/charts/chart_panel.h"

namespace {

using sorvane::decode::RecordStore;
using sorvane::ui::ChartPanel;

constexpr int kRecords = 1000;     ///< a full table
constexpr int kChannel = 3;        ///< "Battery Volt", group 1
const QSize kChartSize(705, 289);  ///< `MSChart1` in pixels

/// A full type-1 table with a varying battery voltage and one reception time per record.
std::unique_ptr<RecordStore> FullStore() {
    auto store = std::make_unique<RecordStore>();
    store->ResetCounts();
    for (int row = 1; row <= kRecords; ++row) {
        sorvane::decode::HkRecord* record = store->Append(1);
        const int seconds = row * 10;
        char time[20];
        std::snprintf(time, sizeof time, "2019/01/22 %02d:%02d:%02d", seconds / 3600 % 24,
                      seconds / 60 % 60, seconds % 60);
        record->RxTime = time;
        record->Values[kChannel] = 7.4 + 0.3 * std::sin(row / 40.0);
    }
    return store;
}

/// Lets the chart lay itself out, then paints the view into an image.
void Paint(QWidget& view) {
    QApplication::processEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.render(&painter);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_PlotChannel(benchmark::State& state, bool bars) {
    const auto store = FullStore();
    ChartPanel panel;
    panel.BarSwitch()->setChecked(bars);
    panel.show();
    for (auto _ : state) {
        panel.PlotChannel(*store, kChannel);
        Paint(*panel.ChartView());
    }
}
BENCHMARK_CAPTURE(BM_PlotChannel, bars, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlotChannel, lines, false)->Unit(benchmark::kMillisecond);

/// A new frame for every chart: construction included.
void BM_PlotChannelNewFrame(benchmark::State& state) {
    const auto store = FullStore();
    for (auto _ : state) {
        ChartPanel panel;
        panel.show();
        panel.PlotChannel(*store, kChannel);
        Paint(*panel.ChartView());
    }
}
BENCHMARK(BM_PlotChannelNewFrame)->Unit(benchmark::kMillisecond);

/// A default chart of the size of `MSChart1` showing one line series.
struct PlainChart {
    QLineSeries* series = new QLineSeries();
    std::unique_ptr<QChartView> view;

    explicit PlainChart(const QList<QPointF>& points) {
        series->replace(points);
        auto* chart = new QChart();
        chart->addSeries(series);
        chart->createDefaultAxes();
        view = std::make_unique<QChartView>(chart);
        view->resize(kChartSize);
        view->show();
    }
};

/// The points of the charted channel.
QList<QPointF> ChannelPoints() {
    const auto store = FullStore();
    QList<QPointF> points;
    for (int row = 1; row <= kRecords; ++row) {
        points.append(QPointF(row - 1, store->Table(1).At(row)->Values[kChannel]));
    }
    return points;
}

/// The reference: a plain 1000-point line series in a default chart.
void BM_PlainLineSeries(benchmark::State& state) {
    const QList<QPointF> points = ChannelPoints();
    PlainChart plain({});
    for (auto _ : state) {
        plain.series->replace(points);
        Paint(*plain.view);
    }
}
BENCHMARK(BM_PlainLineSeries)->Unit(benchmark::kMillisecond);

/// The reference with a new chart for every drawing.
void BM_PlainLineSeriesNewChart(benchmark::State& state) {
    const QList<QPointF> points = ChannelPoints();
    for (auto _ : state) {
        PlainChart plain(points);
        Paint(*plain.view);
    }
}
BENCHMARK(BM_PlainLineSeriesNewChart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

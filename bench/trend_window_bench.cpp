// trend_window_bench: the trend window as the user feels it. Drives a real
// TrendWindow at its default size over an archive (make_archive makes one)
// with key, wheel and drag events sent through the application, and times
// each from the event until the chart's paint is done, queries included.
//
//   trend_window_bench ARCHIVE [--channel N] [--runs N]
//
// For each action it prints the median, 95th percentile and largest of two
// times: until the first paint of the chart after the event (how soon the
// window answers), and until the chart has settled (the last paint, once
// the answers of the archive are on show). Actions: the first chart of a fresh
// window, in its default range (the last pass) and over 30 days; "All"; a
// wheel step (25 notches in from 30 days and 25 out); a drag's move and the
// drag's end, over 30 days and over a few hours; channel against channel
// over 7 days, and a mouse move and a wheel step over that. Runs under X (DISPLAY) or
// offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/channel_catalogue.h"
#include "ui/trends/trend_chart.h"
#include "ui/trends/trend_window.h"

namespace {

using sorvane::ui::TrendChart;
using sorvane::ui::TrendWindow;

// The chart has settled once it has not painted for this long (milliseconds)
// and the window waits for no answer of the archive.
constexpr qint64 kQuietMs = 400;
constexpr qint64 kGiveUpMs = 60000;
constexpr int kWheelNotches = 25;
constexpr int kDragMoves = 6;
constexpr int kDragStep = 24;  // pixels per move of a drag

QElapsedTimer g_clock;

qint64 NowNs() { return g_clock.nsecsElapsed(); }

/// Notes when each paint of the chart is done: it paints the chart itself
/// and takes the time after.
class PaintProbe : public QObject {
  public:
    explicit PaintProbe(QObject* chart) { chart->installEventFilter(this); }
    std::vector<qint64> paintsDone;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        watched->event(event);
        paintsDone.push_back(NowNs());
        return true;
    }
};

struct Timing {
    double firstMs = NAN;    ///< until the first paint after the event
    double settledMs = NAN;  ///< until the last paint before the chart settled
};

/// Runs the event loop until the chart has settled after an event sent at
/// `sentNs`; the times of its first and last paint since.
Timing WaitSettled(const TrendWindow& window, const PaintProbe& probe, qint64 sentNs) {
    const std::size_t before =
        std::lower_bound(probe.paintsDone.begin(), probe.paintsDone.end(), sentNs) -
        probe.paintsDone.begin();
    qint64 busy = sentNs;  // the last time the window waited for the archive
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = NowNs();
        if (window.Querying()) busy = now;
        const qint64 last = probe.paintsDone.size() > before ? probe.paintsDone.back() : sentNs;
        if (now - std::max(last, busy) >= kQuietMs * 1000000) break;
        if (now - sentNs > kGiveUpMs * 1000000) break;
        QTest::qSleep(1);
    }
    Timing timing;
    if (probe.paintsDone.size() > before) {
        timing.firstMs = static_cast<double>(probe.paintsDone[before] - sentNs) / 1e6;
        timing.settledMs = static_cast<double>(probe.paintsDone.back() - sentNs) / 1e6;
    }
    return timing;
}

/// Runs the event loop until the chart has painted once after `sentNs`.
double WaitPainted(const PaintProbe& probe, qint64 sentNs) {
    while (probe.paintsDone.empty() || probe.paintsDone.back() < sentNs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (NowNs() - sentNs > kGiveUpMs * 1000000) return NAN;
    }
    const auto first = std::lower_bound(probe.paintsDone.begin(), probe.paintsDone.end(), sentNs);
    return static_cast<double>(*first - sentNs) / 1e6;
}

struct Series {
    explicit Series(std::string title) : name(std::move(title)) {}
    std::string name;
    std::vector<double> first, settled;
    void Add(const Timing& t) {
        first.push_back(t.firstMs);
        settled.push_back(t.settledMs);
    }
};

/// Median, 95th percentile (nearest rank) and largest as "M / P / L"; NaN
/// (no paint) counts as largest.
std::string Stats(std::vector<double> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end(), [](double a, double b) {
        return std::isnan(b) ? !std::isnan(a) : (!std::isnan(a) && a < b);
    });
    auto at = [&](double share) {
        const auto rank = static_cast<std::size_t>(std::ceil(share * values.size()));
        return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
    };
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f /%7.1f /%7.1f", at(0.5), at(0.95), values.back());
    return text;
}

/// A fresh window at its default size, shown, with its probe.
struct Fixture {
    std::unique_ptr<TrendWindow> window;
    std::unique_ptr<PaintProbe> probe;
    explicit Fixture(const QString& archive) {
        window = std::make_unique<TrendWindow>(archive, QString());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            std::fprintf(stderr, "trend_window_bench: the window was not shown\n");
            std::exit(1);
        }
        probe = std::make_unique<PaintProbe>(window->Chart());
        QTest::qWait(50);
    }
    TrendChart* Chart() const { return window->Chart(); }
    QPoint PlotCentre() const { return Chart()->PlotRect(Chart()->rect()).center(); }

    /// Ticks the channel as a user does: its row made current, then Space.
    Timing Choose(int channel) {
        auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("TrendChannels"));
        QTreeWidgetItem* row = nullptr;
        for (int g = 0; g < tree->topLevelItemCount() && row == nullptr; ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i) {
                if (group->child(i)->data(0, Qt::UserRole).toInt() == channel) {
                    row = group->child(i);
                    break;
                }
            }
        }
        tree->setFocus();
        tree->setCurrentItem(row);
        QCoreApplication::processEvents();
        const qint64 sent = NowNs();
        QTest::keyClick(tree, Qt::Key_Space);
        return WaitSettled(*window, *probe, sent);
    }

    Timing ChooseRange(TrendWindow::Range range) {
        auto* box = window->findChild<QComboBox*>(QStringLiteral("TrendRange"));
        const qint64 sent = NowNs();
        box->setCurrentIndex(static_cast<int>(range));
        return WaitSettled(*window, *probe, sent);
    }

    /// Ticks "Channel against channel" as a user does: focus, then Space.
    Timing Scatter() {
        auto* box = window->findChild<QCheckBox*>(QStringLiteral("TrendScatter"));
        box->setFocus();
        QCoreApplication::processEvents();
        const qint64 sent = NowNs();
        QTest::keyClick(box, Qt::Key_Space);
        return WaitSettled(*window, *probe, sent);
    }

    /// Moves the mouse over the plot without a button: the time until the
    /// chart has painted the point nearest to it.
    void Hover(std::vector<double>& moves) {
        QWindow* handle = window->windowHandle();
        const TrendChart* chart = Chart();
        const QRect plot = chart->PlotRect(chart->rect());
        const std::vector<QPointF>& points = chart->Scatter().points;
        const auto [y0, y1] = chart->YRange();
        for (int i = 1; i <= kDragMoves && !points.empty(); ++i) {
            // Beside a point, so that its ring is drawn.
            const QPointF& p = points[points.size() * i / (kDragMoves + 1)];
            const QPoint at(
                plot.left() +
                    static_cast<int>((p.x() - chart->ViewFrom()) /
                                     (chart->ViewTo() - chart->ViewFrom()) * plot.width()) +
                    2,
                plot.bottom() - static_cast<int>((p.y() - y0) / (y1 - y0) * plot.height()) - 1);
            const qint64 sent = NowNs();
            QTest::mouseMove(handle, chart->mapTo(window.get(), at));
            moves.push_back(WaitPainted(*probe, sent));
        }
    }

    Timing Wheel(int notches) {
        const QPointF at = PlotCentre();
        QWheelEvent wheel(at, Chart()->mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        const qint64 sent = NowNs();
        QApplication::sendEvent(Chart(), &wheel);
        return WaitSettled(*window, *probe, sent);
    }

    /// A drag to the left by kDragMoves moves: the time of each move's
    /// paint, and the end's timing from the release.
    Timing Drag(std::vector<double>& moves) {
        QWindow* handle = window->windowHandle();
        const QPoint start = Chart()->mapTo(window.get(), PlotCentre());
        QTest::mouseMove(handle, start);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QPoint at = start;
        for (int i = 0; i < kDragMoves; ++i) {
            at -= QPoint(kDragStep, 0);
            const qint64 sent = NowNs();
            QTest::mouseMove(handle, at);
            moves.push_back(WaitPainted(*probe, sent));
        }
        const qint64 sent = NowNs();
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
        // The drag's data: from the release until the chart has settled.
        return WaitSettled(*window, *probe, sent);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_clock.start();
    QString archive;
    int channel = 3;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--channel" && i + 1 < argc) {
            channel = std::atoi(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (archive.isEmpty() && arg.rfind("--", 0) != 0) {
            archive = QString::fromLocal8Bit(argv[i]);
        } else {
            archive.clear();
            break;
        }
    }
    if (archive.isEmpty() || !sorvane::decode::ChannelGroup(channel)) {
        std::fprintf(stderr, "usage: trend_window_bench ARCHIVE [--channel N] [--runs N]\n");
        return 2;
    }

    // The channel charted against it: the next one of its frame type.
    int partner = channel;
    for (int c = 0; c < sorvane::decode::kChannelCount && partner == channel; ++c) {
        const int candidate = (channel + 1 + c) % sorvane::decode::kChannelCount;
        if (sorvane::decode::Channel(candidate).group == sorvane::decode::Channel(channel).group)
            partner = candidate;
    }

    Series lastPass{"first chart, last pass (default range)"};
    Series month{"first chart, 30 days"};
    Series all{"\"All\""};
    Series scatter{"channel against channel, 7 days"};
    Series wheelScatter{"wheel step over the scatter"};
    std::vector<double> hoverScatter;
    Series wheel{"wheel step (30 days to hours and back)"};
    Series panMonth{"drag end, 30 days"};
    Series panHours{"drag end, a few hours"};
    std::vector<double> moveMonth, moveHours;
    QSize windowSize;
    int columns = 0;
    for (int run = 0; run < runs; ++run) {
        {
            Fixture f(archive);
            lastPass.Add(f.Choose(channel));
        }
        Fixture f(archive);
        windowSize = f.window->size();
        columns = f.Chart()->PlotRect(f.Chart()->rect()).width();
        f.ChooseRange(TrendWindow::Range::Month);
        month.Add(f.Choose(channel));
        for (int i = 0; i < 2; ++i) panMonth.Add(f.Drag(moveMonth));
        f.ChooseRange(TrendWindow::Range::Month);
        for (int i = 0; i < kWheelNotches; ++i) {
            wheel.Add(f.Wheel(1));
            // A few hours on show: drags there read the records themselves.
            if (i == kWheelNotches - 4) {
                for (int k = 0; k < 2; ++k) panHours.Add(f.Drag(moveHours));
            }
        }
        for (int i = 0; i < kWheelNotches; ++i) wheel.Add(f.Wheel(-1));
        all.Add(f.ChooseRange(TrendWindow::Range::All));
        f.Choose(partner);
        f.ChooseRange(TrendWindow::Range::Week);
        scatter.Add(f.Scatter());
        f.Hover(hoverScatter);
        for (int i = 0; i < 4; ++i) wheelScatter.Add(f.Wheel(i < 2 ? 1 : -1));
    }

    std::printf("archive %s, channel %d, window %dx%d (%d pixel columns), platform %s\n",
                archive.toLocal8Bit().constData(), channel, windowSize.width(), windowSize.height(),
                columns, QGuiApplication::platformName().toLatin1().constData());
    std::printf("%-40s %5s  %-23s  %-23s\n", "milliseconds", "count", "first paint: med/p95/max",
                "settled: med/p95/max");
    for (const Series* s :
         {&lastPass, &month, &all, &wheel, &panMonth, &panHours, &scatter, &wheelScatter}) {
        std::printf("%-40s %5zu  %s  %s\n", s->name.c_str(), s->first.size(),
                    Stats(s->first).c_str(), Stats(s->settled).c_str());
    }
    std::printf("%-40s %5zu  %s\n", "drag move, 30 days", moveMonth.size(),
                Stats(moveMonth).c_str());
    std::printf("%-40s %5zu  %s\n", "drag move, a few hours", moveHours.size(),
                Stats(moveHours).c_str());
    std::printf("%-40s %5zu  %s\n", "mouse move over the scatter", hoverScatter.size(),
                Stats(hoverScatter).c_str());
    return 0;
}

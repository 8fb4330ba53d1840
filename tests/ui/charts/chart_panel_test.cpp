// The chart frame as the user sees it: layout, series, bars and lines, the
// "B" switch, row labels and their spacing, the pair chart, empty and
// overfull tables. Runs offscreen.
#include "ui/charts/chart_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <cstdio>

namespace sorvane::ui {
namespace {

using decode::RecordStore;

const QColor kSteelBlue(70, 130, 180);
const QColor kForestGreen(34, 139, 34);

/// Sets the count of a frame type to n (after an open command) and fills the
/// stored records with a reception time "2019/01/22 hh:mm:ss" and the value
/// row * scale in a channel.
void Fill(RecordStore& store, int frameType, int n, int channel, double scale = 1.0) {
    store.Count(frameType).Reset();
    for (int row = 1; row <= n; ++row) {
        decode::HkRecord* record = store.Append(frameType);
        if (record == nullptr) continue;
        const int seconds = row - 1;
        char time[20];
        std::snprintf(time, sizeof time, "2019/01/22 %02d:%02d:%02d", seconds / 3600 % 24,
                      seconds / 60 % 60, seconds % 60);
        record->RxTime = time;
        record->Values[static_cast<std::size_t>(channel)] = row * scale;
    }
}

class ChartPanelTest : public ::testing::Test {
  protected:
    QChart* Chart() const { return panel.findChild<QChartView*>("MSChart1")->chart(); }
    QCheckBox* Switch() const { return panel.findChild<QCheckBox*>("Check1"); }
    /// Lets the chart lay itself out and paints it, as the screen would.
    QImage Paint() {
        QApplication::processEvents();
        return panel.ChartView()->grab().toImage();
    }
    QList<int> LabelledRows() const {
        QList<int> rows;
        for (const auto& [row, label] : panel.RowLabels()) rows.append(row);
        return rows;
    }

    RecordStore store;
    ChartPanel panel;
};

TEST_F(ChartPanelTest, FrameHoldsTheChartAndTheSwitchAboveIt) {
    EXPECT_EQ(panel.objectName(), "Frame1");
    EXPECT_TRUE(panel.font().bold());
    EXPECT_DOUBLE_EQ(panel.font().pointSizeF(), 9.75);

    auto* view = panel.findChild<QChartView*>("MSChart1");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(8, 16, 705, 289));

    QCheckBox* check = Switch();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check, panel.BarSwitch());
    EXPECT_EQ(check->text(), "B");
    EXPECT_TRUE(check->isChecked());
    EXPECT_FALSE(check->font().bold());
    EXPECT_EQ(check->geometry(), QRect(688, 288, 25, 17));
    EXPECT_TRUE(view->geometry().intersects(check->geometry()));
    // Later siblings are drawn above earlier ones.
    EXPECT_GT(panel.children().indexOf(check), panel.children().indexOf(view));
}

TEST_F(ChartPanelTest, ToolTipNamesTheRecordUnderTheMouse) {
    store.ResetCounts();
    Fill(store, 3, 4, 42, 1.5);
    panel.SetNumberLocale(QLocale(QLocale::German));
    panel.PlotChannel(store, 42);
    Paint();
    const QRectF plot = Chart()->plotArea();
    const qreal rowWidth = plot.width() / 4;
    auto viewPointOfRow = [&](int row) {
        const QPointF inChart(plot.left() + rowWidth * (row + 0.5), plot.center().y());
        return panel.ChartView()->mapFromScene(Chart()->mapToScene(inChart));
    };
    EXPECT_EQ(panel.ToolTipAt(viewPointOfRow(2)), "#3  00:00:02\nMotor Volt: 4,50");
    EXPECT_EQ(panel.ToolTipAt(viewPointOfRow(0)), "#1  00:00:00\nMotor Volt: 1,50");
    EXPECT_EQ(panel.ToolTipAt(QPoint(1, 1)), "");  // outside the plot area
    // The value axis numbers use the same separator, never grouped.
    EXPECT_TRUE(Chart()->localizeNumbers());
    EXPECT_EQ(Chart()->locale().decimalPoint(), ",");
    EXPECT_EQ(Chart()->locale().toString(1000.5, 'f', 1), "1000,5");
}

TEST_F(ChartPanelTest, StartsAsAnEmptyChart) {
    EXPECT_FALSE(panel.HasChart());
    EXPECT_TRUE(Chart()->series().isEmpty());
    EXPECT_FALSE(Chart()->legend()->isVisible());
}

TEST_F(ChartPanelTest, ChartsOneChannelOverItsTable) {
    store.ResetCounts();
    Fill(store, 3, 3, 42, 1.5);
    Fill(store, 1, 5, 42, 100.0);  // another table, not charted
    panel.PlotChannel(store, 42);

    EXPECT_TRUE(panel.HasChart());
    EXPECT_EQ(panel.RowCount(), 3);
    EXPECT_EQ(panel.SeriesNames(), QStringList{"Motor Volt"});
    EXPECT_EQ(panel.SeriesValues(0), (QList<qreal>{1.5, 3.0, 4.5}));
    EXPECT_EQ(panel.SeriesColours().size(), 1);
    // The legend names the series.
    ASSERT_EQ(Chart()->series().size(), 1);
    auto* bars = qobject_cast<QBarSeries*>(Chart()->series().first());
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->count(), 1);
    EXPECT_EQ(bars->barSets().first()->label(), "Motor Volt");
    EXPECT_TRUE(Chart()->legend()->isVisible());
}

TEST_F(ChartPanelTest, SwitchChoosesBarsOrThickLines) {
    store.ResetCounts();
    Fill(store, 1, 4, 3);
    QSignalSpy clicks(&panel, &ChartPanel::barSwitchClicked);

    Switch()->setChecked(false);  // from code: no click
    EXPECT_EQ(clicks.count(), 0);
    panel.PlotChannel(store, 3);
    EXPECT_EQ(panel.ShownKind(), ChartPanel::ChartKind::Lines);
    ASSERT_EQ(Chart()->series().size(), 1);
    auto* line = qobject_cast<QLineSeries*>(Chart()->series().first());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name(), "Battery Volt");
    EXPECT_GE(line->pen().widthF(), 2.0);
    EXPECT_EQ(panel.SeriesValues(0), (QList<qreal>{1, 2, 3, 4}));

    QTest::mouseClick(Switch(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(Switch()->isChecked());
    panel.PlotChannel(store, 3);
    EXPECT_EQ(panel.ShownKind(), ChartPanel::ChartKind::Bars);
    ASSERT_EQ(Chart()->series().size(), 1);
    EXPECT_EQ(Chart()->series().first()->type(), QAbstractSeries::SeriesTypeBar);

    QTest::mouseClick(Switch(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(Switch()->isChecked());
}

TEST_F(ChartPanelTest, RowLabelsAreTheLastEightCharactersOfTheReceptionTime) {
    store.ResetCounts();
    const char* times[] = {"2019/01/22 08:05:09", "", "2019/01/22 08:0", "2019/01/2",
                           "2019/01/22 08:05:09"};
    for (const char* time : times) store.Append(1)->RxTime = time;
    panel.PlotChannel(store, 0);

    const QList<std::pair<int, QString>> expected = {
        {1, "08:05:09"}, {2, ""}, {3, "08:0"}, {4, ""}, {5, "08:05:09"}};
    EXPECT_EQ(panel.RowLabels(), expected);

    // A few rows leave room for every label.
    Paint();
    EXPECT_EQ(panel.PaintedLabelRows(), (QList<int>{1, 2, 3, 4, 5}));
}

TEST_F(ChartPanelTest, LabelSpacingOfTheChartOfOneChannel) {
    const struct {
        int records;
        std::optional<int> step;
        int labels;
        int lastLabelledRow;
    } cases[] = {
        {100, std::nullopt, 100, 100},
        {101, 2, 51, 101},
        {1000, 20, 50, 981},
    };
    for (const auto& c : cases) {
        Fill(store, 1, c.records, 5);
        panel.PlotChannel(store, 5);
        EXPECT_EQ(panel.RowCount(), c.records);
        EXPECT_EQ(panel.LabelStep(), c.step) << c.records;
        const QList<int> rows = LabelledRows();
        ASSERT_EQ(rows.size(), c.labels) << c.records;
        EXPECT_EQ(rows.first(), 1);
        EXPECT_EQ(rows.last(), c.lastLabelledRow);
        if (c.step) {
            EXPECT_EQ(rows[1] - rows[0], *c.step);
        }
        // Every k-th row shows its label; automatic labels are thinned out
        // to those that fit side by side.
        Paint();
        const QList<int> painted = panel.PaintedLabelRows();
        if (c.step) {
            EXPECT_EQ(painted, rows);
        } else {
            EXPECT_LT(painted.size(), rows.size());
            EXPECT_GT(painted.size(), 10);
            EXPECT_EQ(painted.first(), 1);
        }
    }
}

TEST_F(ChartPanelTest, RepeatedTimesKeepEveryLabelledRow) {
    store.ResetCounts();
    for (int i = 0; i < 1000; ++i) store.Append(1)->RxTime = "2019/01/22 08:05:09";
    panel.PlotChannel(store, 1);
    const auto labels = panel.RowLabels();
    ASSERT_EQ(labels.size(), 50);
    EXPECT_EQ(labels.last(), std::make_pair(981, QString("08:05:09")));
    Paint();
    EXPECT_EQ(panel.PaintedLabelRows().size(), 50);
}

TEST_F(ChartPanelTest, PairChartOverTheTypeTwoTable) {
    store.ResetCounts();
    Fill(store, 2, 41, 17, 2.0);
    Fill(store, 1, 10, 4);  // group 1: not read by the pair chart
    panel.PlotChannelPair(store, 16, 17);

    EXPECT_EQ(panel.RowCount(), 41);
    EXPECT_EQ(panel.LabelStep(), 1);
    EXPECT_EQ(LabelledRows().size(), 41);
    EXPECT_EQ(panel.SeriesNames(), (QStringList{"Solar +X Curr", "Solar -X Curr"}));
    EXPECT_EQ(panel.SeriesColours(), (QList<QColor>{kSteelBlue, kForestGreen}));
    EXPECT_EQ(panel.SeriesValues(0), QList<qreal>(41, 0.0));
    EXPECT_EQ(panel.SeriesValues(1).last(), 82.0);
    auto* bars = qobject_cast<QBarSeries*>(Chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->count(), 2);
    EXPECT_EQ(bars->barSets()[1]->label(), "Solar -X Curr");
    EXPECT_EQ(bars->barSets()[1]->color(), kForestGreen);

    Fill(store, 2, 40, 17);
    panel.PlotChannelPair(store, 2, 4);
    EXPECT_EQ(panel.LabelStep(), std::nullopt);
    EXPECT_EQ(LabelledRows().size(), 40);
    EXPECT_EQ(panel.SeriesNames(), (QStringList{"HK Data Time ", "Battery Curr"}));
    EXPECT_EQ(panel.SeriesValues(1), QList<qreal>(40, 0.0));
}

TEST_F(ChartPanelTest, PairChartKeepsTheKindOfTheLastChartOfOneChannel) {
    store.ResetCounts();
    Fill(store, 2, 5, 17);
    Switch()->setChecked(false);
    panel.PlotChannel(store, 17);
    Switch()->setChecked(true);  // not redrawn yet: the lines stay the kind
    panel.PlotChannelPair(store, 16, 17);

    EXPECT_EQ(panel.ShownKind(), ChartPanel::ChartKind::Lines);
    ASSERT_EQ(Chart()->series().size(), 2);
    auto* second = qobject_cast<QLineSeries*>(Chart()->series()[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->color(), kForestGreen);
    EXPECT_EQ(second->name(), "Solar -X Curr");

    // The chart of one channel replaces the pair.
    panel.PlotChannel(store, 17);
    EXPECT_EQ(Chart()->series().size(), 1);
    EXPECT_EQ(panel.SeriesNames(), QStringList{"Solar -X Curr"});
    EXPECT_EQ(panel.ShownKind(), ChartPanel::ChartKind::Bars);
}

TEST_F(ChartPanelTest, EmptyTableShowsTheNamedSeriesWithoutData) {
    for (const bool bars : {true, false}) {
        Switch()->setChecked(bars);
        RecordStore fresh;  // counts without value
        panel.PlotChannel(fresh, 5);
        EXPECT_EQ(panel.RowCount(), 0);
        EXPECT_EQ(panel.SeriesNames(), QStringList{"Battery Status"});
        EXPECT_TRUE(panel.SeriesValues(0).isEmpty());
        EXPECT_TRUE(panel.RowLabels().isEmpty());

        fresh.ResetCounts();
        panel.PlotChannelPair(fresh, 16, 17);
        EXPECT_EQ(panel.RowCount(), 0);
        EXPECT_TRUE(panel.SeriesValues(1).isEmpty());
        EXPECT_FALSE(panel.ChartView()->grab().isNull());
    }
}

TEST_F(ChartPanelTest, CountsBeyondTheTableChartTheStoredRecords) {
    for (const int count : {1001, 32768}) {
        Fill(store, 4, count, 60);
        panel.PlotChannel(store, 60);
        EXPECT_EQ(panel.RowCount(), 1000) << count;
        EXPECT_EQ(panel.LabelStep(), 20);
        const QList<qreal> values = panel.SeriesValues(0);
        ASSERT_EQ(values.size(), 1000);
        EXPECT_EQ(values.last(), 1000.0);

        Fill(store, 2, count, 17);
        panel.PlotChannelPair(store, 16, 17);
        EXPECT_EQ(panel.RowCount(), 1000) << count;
        EXPECT_EQ(panel.LabelStep(), 25);
    }
}

TEST_F(ChartPanelTest, IndexOutsideTheCatalogueKeepsTheChart) {
    store.ResetCounts();
    Fill(store, 1, 3, 3);
    panel.PlotChannel(store, 3);
    panel.PlotChannel(store, 69);
    panel.PlotChannelPair(store, -1, 4);
    EXPECT_EQ(panel.SeriesNames(), QStringList{"Battery Volt"});
    EXPECT_EQ(panel.RowCount(), 3);
}

TEST_F(ChartPanelTest, ValuesThatAreNotFiniteStayOutOfTheScale) {
    store.ResetCounts();
    const double values[] = {2.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 6.0};
    for (double value : values) store.Append(1)->Values[3] = value;
    for (const bool bars : {true, false}) {
        Switch()->setChecked(bars);
        panel.PlotChannel(store, 3);
        auto* scale = qobject_cast<QValueAxis*>(Chart()->axes(Qt::Vertical).value(0));
        ASSERT_NE(scale, nullptr);
        EXPECT_TRUE(std::isfinite(scale->min()) && std::isfinite(scale->max()));
        EXPECT_LE(scale->min(), bars ? 0.0 : 2.0);
        EXPECT_GE(scale->max(), 6.0);
        EXPECT_LT(scale->max(), 100.0);
        EXPECT_FALSE(Paint().isNull());
    }
    EXPECT_EQ(panel.SeriesValues(0), (QList<qreal>{2.0, 6.0}));
}

TEST_F(ChartPanelTest, ThousandNarrowBarsAreVisible) {
    Fill(store, 1, 1000, 3);
    panel.PlotChannel(store, 3);
    const QImage image = Paint();
    const QColor barColour = panel.SeriesColours().value(0);
    // Bars rising from 0 to 1000 fill about half of the plot area.
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) coloured += image.pixelColor(x, y) == barColour;
    }
    EXPECT_GT(coloured, image.width() * image.height() / 5);
}

}  // namespace
}  // namespace sorvane::ui

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The chart frame as the user sees it: layout, series, bars and lines, the
// "B" switch, row labels and their spacing, the pair chart, empty and
// overfull tables. Runs offscreen.
#include "ui/charts/chart_panel.h"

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
#include <memory>
#include <optional>

using namespace sorvane::ui;
using sorvane::decode::RecordStore;

namespace {

const QColor kSteelBlue(70, 130, 180);
const QColor kForestGreen(34, 139, 34);

/// Sets the count of a frame type to n (after an open command) and fills the
/// stored records with a reception time "2019/01/22 hh:mm:ss" and the value
/// row * scale in a channel.
void Fill(RecordStore& store, int frameType, int n, int channel, double scale = 1.0) {
    store.Count(frameType).Reset();
    for (int row = 1; row <= n; ++row) {
        sorvane::decode::HkRecord* record = store.Append(frameType);
        if (record == nullptr) continue;
        const int seconds = row - 1;
        char time[20];
        std::snprintf(time, sizeof time, "2019/01/22 %02d:%02d:%02d", seconds / 3600 % 24,
                      seconds / 60 % 60, seconds % 60);
        record->RxTime = time;
        record->Values[static_cast<std::size_t>(channel)] = row * scale;
    }
}

/// QCOMPARE on floating point numbers is fuzzy; values that must be exact
/// are checked with QVERIFY2(actual == expected, NotExactly(actual, expected)).
QByteArray NotExactly(double actual, double expected) {
    return QByteArray::number(actual, 'g', 17) + " is not exactly " +
           QByteArray::number(expected, 'g', 17);
}

/// The rows of a test run once with bars ("B" checked) and once with lines.
void AddBarsAndLinesRows() {
    QTest::addColumn<bool>("bars");
    QTest::newRow("bars") << true;
    QTest::newRow("lines") << false;
}

}  // namespace

class ChartPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_store = std::make_unique<RecordStore>();
        m_panel = std::make_unique<ChartPanel>();
    }
    void cleanup() {
        m_panel.reset();
        m_store.reset();
    }

    void frameHoldsTheChartAndTheSwitchAboveIt() {
        QCOMPARE(m_panel->objectName(), QStringLiteral("Frame1"));
        QVERIFY(m_panel->font().bold());
        QVERIFY2(m_panel->font().pointSizeF() == 9.75,
                 NotExactly(m_panel->font().pointSizeF(), 9.75));

        auto* view = m_panel->findChild<QChartView*>("MSChart1");
        QVERIFY(view != nullptr);
        QCOMPARE(view->geometry(), QRect(8, 16, 705, 289));

        QCheckBox* check = Switch();
        QVERIFY(check != nullptr);
        QCOMPARE(check, m_panel->BarSwitch());
        QCOMPARE(check->text(), QStringLiteral("B"));
        QVERIFY(check->isChecked());
        QVERIFY(!check->font().bold());
        QCOMPARE(check->geometry(), QRect(688, 288, 25, 17));
        QVERIFY(view->geometry().intersects(check->geometry()));
        // Later siblings are drawn above earlier ones.
        QCOMPARE_GT(m_panel->children().indexOf(check), m_panel->children().indexOf(view));
    }

    void toolTipNamesTheRecordUnderTheMouse() {
        m_store->ResetCounts();
        Fill(*m_store, 3, 4, 42, 1.5);
        m_panel->SetNumberLocale(QLocale(QLocale::German));
        m_panel->PlotChannel(*m_store, 42);
        Paint();
        const QRectF plot = Chart()->plotArea();
        const qreal rowWidth = plot.width() / 4;
        auto viewPointOfRow = [&](int row) {
            const QPointF inChart(plot.left() + rowWidth * (row + 0.5), plot.center().y());
            return m_panel->ChartView()->mapFromScene(Chart()->mapToScene(inChart));
        };
        QCOMPARE(m_panel->ToolTipAt(viewPointOfRow(2)),
                 QStringLiteral("#3  00:00:02\nMotor Volt: 4,50"));
        QCOMPARE(m_panel->ToolTipAt(viewPointOfRow(0)),
                 QStringLiteral("#1  00:00:00\nMotor Volt: 1,50"));
        QCOMPARE(m_panel->ToolTipAt(QPoint(1, 1)), QString());  // outside the plot area
        // The value axis numbers use the same separator, never grouped.
        QVERIFY(Chart()->localizeNumbers());
        QCOMPARE(Chart()->locale().decimalPoint(), QStringLiteral(","));
        QCOMPARE(Chart()->locale().toString(1000.5, 'f', 1), QStringLiteral("1000,5"));
    }

    void startsAsAnEmptyChart() {
        QVERIFY(!m_panel->HasChart());
        QVERIFY(Chart()->series().isEmpty());
        QVERIFY(!Chart()->legend()->isVisible());
    }

    void chartsOneChannelOverItsTable() {
        m_store->ResetCounts();
        Fill(*m_store, 3, 3, 42, 1.5);
        Fill(*m_store, 1, 5, 42, 100.0);  // another table, not charted
        m_panel->PlotChannel(*m_store, 42);

        QVERIFY(m_panel->HasChart());
        QCOMPARE(m_panel->RowCount(), 3);
        QCOMPARE(m_panel->SeriesNames(), QStringList{"Motor Volt"});
        QCOMPARE(m_panel->SeriesValues(0), (QList<qreal>{1.5, 3.0, 4.5}));
        QCOMPARE(m_panel->SeriesColours().size(), qsizetype(1));
        // The legend names the series.
        QCOMPARE(Chart()->series().size(), qsizetype(1));
        auto* bars = qobject_cast<QBarSeries*>(Chart()->series().first());
        QVERIFY(bars != nullptr);
        QCOMPARE(bars->count(), 1);
        QCOMPARE(bars->barSets().first()->label(), QStringLiteral("Motor Volt"));
        QVERIFY(Chart()->legend()->isVisible());
    }

    void switchChoosesBarsOrThickLines() {
        m_store->ResetCounts();
        Fill(*m_store, 1, 4, 3);
        QSignalSpy clicks(m_panel.get(), &ChartPanel::barSwitchClicked);

        Switch()->setChecked(false);  // from code: no click
        QCOMPARE(clicks.count(), qsizetype(0));
        m_panel->PlotChannel(*m_store, 3);
        QCOMPARE(m_panel->ShownKind(), ChartPanel::ChartKind::Lines);
        QCOMPARE(Chart()->series().size(), qsizetype(1));
        auto* line = qobject_cast<QLineSeries*>(Chart()->series().first());
        QVERIFY(line != nullptr);
        QCOMPARE(line->name(), QStringLiteral("Battery Volt"));
        QCOMPARE_GE(line->pen().widthF(), 2.0);
        QCOMPARE(m_panel->SeriesValues(0), (QList<qreal>{1, 2, 3, 4}));

        QTest::mouseClick(Switch(), Qt::LeftButton);
        QCOMPARE(clicks.count(), qsizetype(1));
        QVERIFY(Switch()->isChecked());
        m_panel->PlotChannel(*m_store, 3);
        QCOMPARE(m_panel->ShownKind(), ChartPanel::ChartKind::Bars);
        QCOMPARE(Chart()->series().size(), qsizetype(1));
        QCOMPARE(Chart()->series().first()->type(), QAbstractSeries::SeriesTypeBar);

        QTest::mouseClick(Switch(), Qt::LeftButton);
        QCOMPARE(clicks.count(), qsizetype(2));
        QVERIFY(!Switch()->isChecked());
    }

    void rowLabelsAreTheLastEightCharactersOfTheReceptionTime() {
        m_store->ResetCounts();
        const char* times[] = {"2019/01/22 08:05:09", "", "2019/01/22 08:0", "2019/01/2",
                               "2019/01/22 08:05:09"};
        for (const char* time : times) m_store->Append(1)->RxTime = time;
        m_panel->PlotChannel(*m_store, 0);

        const QList<std::pair<int, QString>> expected = {
            {1, "08:05:09"}, {2, ""}, {3, "08:0"}, {4, ""}, {5, "08:05:09"}};
        QCOMPARE(m_panel->RowLabels(), expected);

        // A few rows leave room for every label.
        Paint();
        QCOMPARE(m_panel->PaintedLabelRows(), (QList<int>{1, 2, 3, 4, 5}));
    }

    void labelSpacingOfTheChartOfOneChannel_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("step");  // 0: no step, every row carries its label
        QTest::addColumn<int>("labels");
        QTest::addColumn<int>("lastLabelledRow");
        QTest::newRow("100") << 100 << 0 << 100 << 100;
        QTest::newRow("101") << 101 << 2 << 51 << 101;
        QTest::newRow("1000") << 1000 << 20 << 50 << 981;
    }
    void labelSpacingOfTheChartOfOneChannel() {
        QFETCH(int, records);
        QFETCH(int, step);
        QFETCH(int, labels);
        QFETCH(int, lastLabelledRow);
        const std::optional<int> expectedStep = step != 0 ? std::optional<int>(step) : std::nullopt;

        Fill(*m_store, 1, records, 5);
        m_panel->PlotChannel(*m_store, 5);
        QCOMPARE(m_panel->RowCount(), records);
        QCOMPARE(m_panel->LabelStep(), expectedStep);
        const QList<int> rows = LabelledRows();
        QCOMPARE(rows.size(), qsizetype(labels));
        QCOMPARE(rows.first(), 1);
        QCOMPARE(rows.last(), lastLabelledRow);
        if (expectedStep) {
            QCOMPARE(rows[1] - rows[0], *expectedStep);
        }
        // Every k-th row shows its label; automatic labels are thinned out
        // to those that fit side by side.
        Paint();
        const QList<int> painted = m_panel->PaintedLabelRows();
        if (expectedStep) {
            QCOMPARE(painted, rows);
        } else {
            QCOMPARE_LT(painted.size(), rows.size());
            QCOMPARE_GT(painted.size(), qsizetype(10));
            QCOMPARE(painted.first(), 1);
        }
    }

    void repeatedTimesKeepEveryLabelledRow() {
        m_store->ResetCounts();
        for (int i = 0; i < 1000; ++i) m_store->Append(1)->RxTime = "2019/01/22 08:05:09";
        m_panel->PlotChannel(*m_store, 1);
        const auto labels = m_panel->RowLabels();
        QCOMPARE(labels.size(), qsizetype(50));
        QCOMPARE(labels.last(), std::make_pair(981, QStringLiteral("08:05:09")));
        Paint();
        QCOMPARE(m_panel->PaintedLabelRows().size(), qsizetype(50));
    }

    void pairChartOverTheTypeTwoTable() {
        m_store->ResetCounts();
        Fill(*m_store, 2, 41, 17, 2.0);
        Fill(*m_store, 1, 10, 4);  // group 1: not read by the pair chart
        m_panel->PlotChannelPair(*m_store, 16, 17);

        QCOMPARE(m_panel->RowCount(), 41);
        QCOMPARE(m_panel->LabelStep(), std::optional<int>(1));
        QCOMPARE(LabelledRows().size(), qsizetype(41));
        QCOMPARE(m_panel->SeriesNames(), (QStringList{"Solar +X Curr", "Solar -X Curr"}));
        QCOMPARE(m_panel->SeriesColours(), (QList<QColor>{kSteelBlue, kForestGreen}));
        QCOMPARE(m_panel->SeriesValues(0), QList<qreal>(41, 0.0));
        const qreal lastValue = m_panel->SeriesValues(1).last();
        QVERIFY2(lastValue == 82.0, NotExactly(lastValue, 82.0));
        auto* bars = qobject_cast<QBarSeries*>(Chart()->series().value(0));
        QVERIFY(bars != nullptr);
        QCOMPARE(bars->count(), 2);
        QCOMPARE(bars->barSets()[1]->label(), QStringLiteral("Solar -X Curr"));
        QCOMPARE(bars->barSets()[1]->color(), kForestGreen);

        Fill(*m_store, 2, 40, 17);
        m_panel->PlotChannelPair(*m_store, 2, 4);
        QCOMPARE(m_panel->LabelStep(), std::optional<int>());
        QCOMPARE(LabelledRows().size(), qsizetype(40));
        QCOMPARE(m_panel->SeriesNames(), (QStringList{"HK Data Time ", "Battery Curr"}));
        QCOMPARE(m_panel->SeriesValues(1), QList<qreal>(40, 0.0));
    }

    void pairChartKeepsTheKindOfTheLastChartOfOneChannel() {
        m_store->ResetCounts();
        Fill(*m_store, 2, 5, 17);
        Switch()->setChecked(false);
        m_panel->PlotChannel(*m_store, 17);
        Switch()->setChecked(true);  // not redrawn yet: the lines stay the kind
        m_panel->PlotChannelPair(*m_store, 16, 17);

        QCOMPARE(m_panel->ShownKind(), ChartPanel::ChartKind::Lines);
        QCOMPARE(Chart()->series().size(), qsizetype(2));
        auto* second = qobject_cast<QLineSeries*>(Chart()->series()[1]);
        QVERIFY(second != nullptr);
        QCOMPARE(second->color(), kForestGreen);
        QCOMPARE(second->name(), QStringLiteral("Solar -X Curr"));

        // The chart of one channel replaces the pair.
        m_panel->PlotChannel(*m_store, 17);
        QCOMPARE(Chart()->series().size(), qsizetype(1));
        QCOMPARE(m_panel->SeriesNames(), QStringList{"Solar -X Curr"});
        QCOMPARE(m_panel->ShownKind(), ChartPanel::ChartKind::Bars);
    }

    void emptyTableShowsTheNamedSeriesWithoutData_data() { AddBarsAndLinesRows(); }
    void emptyTableShowsTheNamedSeriesWithoutData() {
        QFETCH(bool, bars);
        Switch()->setChecked(bars);
        RecordStore fresh;  // counts without value
        m_panel->PlotChannel(fresh, 5);
        QCOMPARE(m_panel->RowCount(), 0);
        QCOMPARE(m_panel->SeriesNames(), QStringList{"Battery Status"});
        QVERIFY(m_panel->SeriesValues(0).isEmpty());
        QVERIFY(m_panel->RowLabels().isEmpty());

        fresh.ResetCounts();
        m_panel->PlotChannelPair(fresh, 16, 17);
        QCOMPARE(m_panel->RowCount(), 0);
        QVERIFY(m_panel->SeriesValues(1).isEmpty());
        QVERIFY(!m_panel->ChartView()->grab().isNull());
    }

    void countsBeyondTheTableChartTheStoredRecords_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("1001") << 1001;
        QTest::newRow("32768") << 32768;
    }
    void countsBeyondTheTableChartTheStoredRecords() {
        QFETCH(int, count);
        Fill(*m_store, 4, count, 60);
        m_panel->PlotChannel(*m_store, 60);
        QCOMPARE(m_panel->RowCount(), 1000);
        QCOMPARE(m_panel->LabelStep(), std::optional<int>(20));
        const QList<qreal> values = m_panel->SeriesValues(0);
        QCOMPARE(values.size(), qsizetype(1000));
        QVERIFY2(values.last() == 1000.0, NotExactly(values.last(), 1000.0));

        Fill(*m_store, 2, count, 17);
        m_panel->PlotChannelPair(*m_store, 16, 17);
        QCOMPARE(m_panel->RowCount(), 1000);
        QCOMPARE(m_panel->LabelStep(), std::optional<int>(25));
    }

    void indexOutsideTheCatalogueKeepsTheChart() {
        m_store->ResetCounts();
        Fill(*m_store, 1, 3, 3);
        m_panel->PlotChannel(*m_store, 3);
        m_panel->PlotChannel(*m_store, 69);
        m_panel->PlotChannelPair(*m_store, -1, 4);
        QCOMPARE(m_panel->SeriesNames(), QStringList{"Battery Volt"});
        QCOMPARE(m_panel->RowCount(), 3);
    }

    void valuesThatAreNotFiniteStayOutOfTheScale_data() { AddBarsAndLinesRows(); }
    void valuesThatAreNotFiniteStayOutOfTheScale() {
        QFETCH(bool, bars);
        m_store->ResetCounts();
        const double values[] = {2.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 6.0};
        for (double value : values) m_store->Append(1)->Values[3] = value;
        Switch()->setChecked(bars);
        m_panel->PlotChannel(*m_store, 3);
        auto* scale = qobject_cast<QValueAxis*>(Chart()->axes(Qt::Vertical).value(0));
        QVERIFY(scale != nullptr);
        QVERIFY(std::isfinite(scale->min()) && std::isfinite(scale->max()));
        QCOMPARE_LE(scale->min(), bars ? 0.0 : 2.0);
        QCOMPARE_GE(scale->max(), 6.0);
        QCOMPARE_LT(scale->max(), 100.0);
        QVERIFY(!Paint().isNull());
        // The line chart leaves the values that are not finite out.
        if (!bars) QCOMPARE(m_panel->SeriesValues(0), (QList<qreal>{2.0, 6.0}));
    }

    void thousandNarrowBarsAreVisible() {
        Fill(*m_store, 1, 1000, 3);
        m_panel->PlotChannel(*m_store, 3);
        const QImage image = Paint();
        const QColor barColour = m_panel->SeriesColours().value(0);
        // Bars rising from 0 to 1000 fill about half of the plot area.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) coloured += image.pixelColor(x, y) == barColour;
        }
        QCOMPARE_GT(coloured, image.width() * image.height() / 5);
    }

  private:
    QChart* Chart() const { return m_panel->findChild<QChartView*>("MSChart1")->chart(); }
    QCheckBox* Switch() const { return m_panel->findChild<QCheckBox*>("Check1"); }
    /// Lets the chart lay itself out and paints it, as the screen would.
    QImage Paint() {
        QApplication::processEvents();
        return m_panel->ChartView()->grab().toImage();
    }
    QList<int> LabelledRows() const {
        QList<int> rows;
        for (const auto& [row, label] : m_panel->RowLabels()) rows.append(row);
        return rows;
    }

    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<ChartPanel> m_panel;
};

QTEST_MAIN(ChartPanelTest)
#include "chart_panel_test.moc"

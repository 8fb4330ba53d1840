// The chart frame `Frame1` of the main window: the chart `MSChart1` of one
// channel or of a pair of channels over the records of the record store, and
// the bar/line switch `Check1` ("B") over the chart's lower right corner.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "decode/record_store.h"
#include "view/chart_data.h"

class QCheckBox;
class QChart;
class QChartView;
class QAbstractSeries;
class QBarSeries;
class QBarSet;
class QLineSeries;
class QValueAxis;

namespace sorvane::ui {

class ChartCanvas;

/// The chart frame `Frame1`: the chart `MSChart1` and the bar/line switch `Check1` ("B") drawn over
/// its lower right corner. Object name "Frame1"; the window positions it and sets its title.
class ChartPanel : public QGroupBox {
    Q_OBJECT
  public:
    /// How the series are drawn. The pair chart keeps the kind that the last
    /// chart of one channel chose.
    enum class ChartKind { Bars, Lines };

    explicit ChartPanel(QWidget* parent = nullptr);
    ~ChartPanel() override;

    /// Charts one channel over the records of its table: bars while `Check1`
    /// is checked, lines otherwise. An index outside 0 to 68 changes nothing;
    /// a table without records shows the named series without data.
    void PlotChannel(const decode::RecordStore& store, int channel);
    /// Charts channels first and second (series 1 and 2) over the records of
    /// the type-2 table, in the kind of the last chart of one channel. An index
    /// outside 0 to 68 changes nothing.
    void PlotChannelPair(const decode::RecordStore& store, int first, int second);
    QCheckBox* BarSwitch() const;  ///< `Check1`

    /// Numbers on the value axis and in tooltips take the separators of
    /// `locale` (thousands are never grouped), as the value boxes do.
    void SetNumberLocale(const QLocale& locale);
    /// The tooltip at a point of the chart view `MSChart1`: record number,
    /// time label and value of the row under it; empty off the rows.
    QString ToolTipAt(const QPoint& viewPoint) const;

    // What the chart shows, read-only.
    QChartView* ChartView() const;         ///< `MSChart1`
    bool HasChart() const;                 ///< false until the first chart is drawn
    ChartKind ShownKind() const;           ///< kind of the chart on show
    int RowCount() const;                  ///< rows (categories) on show
    std::optional<int> LabelStep() const;  ///< label every k-th row; nothing = every row
    /// Rows that carry a label and a tick mark (1-based) with their labels.
    QList<std::pair<int, QString>> RowLabels() const;
    /// Rows (1-based) whose labels the last paint showed.
    QList<int> PaintedLabelRows() const;
    QStringList SeriesNames() const;
    QList<QColor> SeriesColours() const;
    /// Values of series 0 or 1 as drawn; a line chart leaves out values that are not finite.
    QList<qreal> SeriesValues(int series) const;

  signals:
    /// The user clicked "B" (its state changed): the window then calls
    /// PlotChannel(SelectedChannel). Not raised by setChecked from code.
    void barSwitchClicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// A larger frame gives its room to the chart; the "B" switch keeps its
    /// place at the chart's bottom right corner.
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Draw(const view::ChartData& chart, ChartKind kind, const QList<QColor>& colours);
    void ShowSeries(const QList<QAbstractSeries*>& wanted);
    void SetRowMarks(const view::ChartData& chart);
    void SetValueRange(const view::ChartData& chart, ChartKind kind);

    QChartView* m_view = nullptr;
    QChart* m_chart = nullptr;
    QCheckBox* m_check = nullptr;
    ChartCanvas* m_canvas = nullptr;  // the bars and the row marks
    QValueAxis* m_rowAxis = nullptr;
    QValueAxis* m_valueAxis = nullptr;
    QBarSeries* m_barLegend = nullptr;   // legend entries of the bars
    QList<QBarSet*> m_barKeys;           // series 1 and 2 of the bar legend
    QList<QLineSeries*> m_lines;         // line charts of series 1 and 2
    QList<QAbstractSeries*> m_shown;     // the series on the chart
    ChartKind m_kind = ChartKind::Bars;  // kind of the last chart of one channel
    bool m_hasChart = false;
    int m_rows = 0;
    int m_seriesCount = 0;
    std::optional<int> m_labelStep;
    QList<std::pair<int, QString>> m_rowLabels;
    view::ChartData m_data;        // the chart on show, for its tooltips
    char m_decimalSeparator = '.';
};

}  // namespace sorvane::ui

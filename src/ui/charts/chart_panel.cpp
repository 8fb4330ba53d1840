// The chart frame: draws the charts that chart_data computes. Qt Charts gives
// the chart, its axes, the legend and the line series; the bars and the row
// marks are painted by ChartCanvas in one pass.
#include "ui/charts/chart_panel.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFont>
#include <QHelpEvent>
#include <QToolTip>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "ui/charts/chart_canvas.h"
#include "ui/charts/number_locale.h"
#include "ui/latin1.h"

namespace sorvane::ui {

namespace {

// Layout of the frame in pixels (twips / 15).
constexpr QRect kFrameGeometry{0, 0, 721, 313};     ///< 10815 x 4695 twips; the window places it
constexpr QRect kChartGeometry{8, 16, 705, 289};    ///< `MSChart1`: 120, 240, 10575 x 4335 twips
constexpr QRect kSwitchGeometry{688, 288, 25, 17};  ///< `Check1`: 10320, 4320, 375 x 255 twips
constexpr qreal kTitlePointSize = 9.75;

/// Series of the pair chart.
constexpr int kMaxSeries = 2;
/// Colour of the chart of one channel.
const QColor kChannelColour{32, 159, 223};
/// Fill colours of series 1 and 2 of the pair chart.
const QColor kPairColours[kMaxSeries] = {QColor(70, 130, 180), QColor(34, 139, 34)};
/// Line width of line charts in pixels: the chart's thick pen.
constexpr qreal kLineWidth = 3.0;
/// Share of a row that its bars take; from kTightBarRows rows on they take
/// all of it, so that bars narrower than a pixel leave no holes.
constexpr qreal kBarShare = 0.8;
constexpr int kTightBarRows = 200;

/// The application's plain font with every attribute set, so that it is not
/// taken over from the frame's bold title font.
QFont PlainFont() {
    QFont plain = QApplication::font();
    plain.setBold(false);
    plain.setPointSizeF(plain.pointSizeF());
    return plain;
}

}  // namespace

ChartPanel::ChartPanel(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("Frame1"));
    setGeometry(kFrameGeometry);
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(kTitlePointSize);
    setFont(titleFont);

    m_chart = new QChart();
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->legend()->hide();

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("MSChart1"));
    m_view->viewport()->installEventFilter(this);
    m_view->setGeometry(kChartGeometry);
    m_view->setFont(PlainFont());

    m_check = new QCheckBox(QStringLiteral("B"), this);
    m_check->setObjectName(QStringLiteral("Check1"));
    m_check->setFont(PlainFont());
    m_check->setGeometry(kSwitchGeometry);
    // The switch is 25 pixels wide: a narrow gap keeps the "B" beside the box.
    m_check->setStyleSheet(QStringLiteral("QCheckBox { spacing: 1px; }"));
    m_check->setChecked(true);
    m_check->raise();
    connect(m_check, &QCheckBox::clicked, this, &ChartPanel::barSwitchClicked);

    // Rows lie at x = 0 to rows - 1. The row axis shows only its line: the
    // canvas paints the tick marks and labels of the rows under it.
    m_rowAxis = new QValueAxis();
    m_rowAxis->setLabelsVisible(false);
    m_rowAxis->setGridLineVisible(false);
    m_rowAxis->setTickCount(2);
    m_valueAxis = new QValueAxis();
    m_chart->addAxis(m_rowAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_rowAxis->hide();
    m_valueAxis->hide();

    SetNumberLocale(QLocale());

    m_canvas = new ChartCanvas(m_chart);
    // Room under the plot area for the upright row labels.
    m_chart->setMargins(QMargins(4, 2, 4, static_cast<int>(m_canvas->LabelSpace()) + 2));

    // The bar chart's series hold no values, only the legend texts and
    // colours: the canvas paints the bars.
    m_barLegend = new QBarSeries(this);
    for (int s = 0; s < kMaxSeries; ++s) {
        m_barKeys.append(new QBarSet(QString(), this));
        m_lines.append(new QLineSeries(this));
    }
}

void ChartPanel::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    if (m_view == nullptr) return;
    const QSize grown = size() - kFrameGeometry.size();
    m_view->setGeometry(kChartGeometry.adjusted(0, 0, grown.width(), grown.height()));
    m_check->setGeometry(kSwitchGeometry.translated(grown.width(), grown.height()));
}

ChartPanel::~ChartPanel() {
    // The chart deletes the series it shows; the others belong to this frame.
    for (QAbstractSeries* series : m_shown) {
        m_chart->removeSeries(series);
        series->setParent(this);
    }
    for (QBarSet* key : m_barLegend->barSets()) {
        m_barLegend->take(key);
        key->setParent(this);
    }
}

void ChartPanel::PlotChannel(const decode::RecordStore& store, int channel) {
    const std::optional<view::ChartData> chart = view::ChannelChart(store, channel);
    if (!chart) return;
    m_kind = m_check->isChecked() ? ChartKind::Bars : ChartKind::Lines;
    Draw(*chart, m_kind, {kChannelColour});
}

void ChartPanel::PlotChannelPair(const decode::RecordStore& store, int first, int second) {
    const std::optional<view::ChartData> chart = view::PairChart(store, first, second);
    if (!chart) return;
    Draw(*chart, m_kind, {kPairColours[0], kPairColours[1]});
}

void ChartPanel::SetNumberLocale(const QLocale& locale) {
    m_chart->setLocale(WithoutGroupSeparator(locale));
    m_chart->setLocalizeNumbers(true);
    m_decimalSeparator = DecimalSeparatorOf(locale);
}

QString ChartPanel::ToolTipAt(const QPoint& viewPoint) const {
    if (!m_hasChart || m_rows == 0) return {};
    const QPointF scenePoint = m_view->mapToScene(viewPoint);
    const QPointF chartPoint = m_chart->mapFromScene(scenePoint);
    const QRectF plot = m_chart->plotArea();
    if (!plot.contains(chartPoint)) return {};
    const qreal x = m_rowAxis->min() + (chartPoint.x() - plot.left()) / plot.width() *
                                           (m_rowAxis->max() - m_rowAxis->min());
    const int row = static_cast<int>(std::lround(x));
    return FromLatin1(view::ChartPointText(m_data, row, m_decimalSeparator));
}

bool ChartPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, m_view->viewport());
        }
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

void ChartPanel::ShowSeries(const QList<QAbstractSeries*>& wanted) {
    // Series stay on the chart while the kind and their number stay; only
    // their data are replaced.
    if (wanted == m_shown) return;
    for (QAbstractSeries* series : m_shown) {
        m_chart->removeSeries(series);
        series->setParent(this);  // the chart hands it back
    }
    for (QAbstractSeries* series : wanted) {
        m_chart->addSeries(series);
        series->attachAxis(m_rowAxis);
        series->attachAxis(m_valueAxis);
    }
    m_shown = wanted;
}

void ChartPanel::Draw(const view::ChartData& chart, ChartKind kind, const QList<QColor>& colours) {
    m_data = chart;
    m_rows = chart.rows;
    m_seriesCount = static_cast<int>(chart.series.size());
    m_labelStep = chart.labelStep;

    QList<ChartCanvas::BarSeries> bars;
    QList<QAbstractSeries*> wanted;
    for (int s = 0; s < m_seriesCount; ++s) {
        const view::ChartSeries& source = chart.series[static_cast<std::size_t>(s)];
        const QString name = FromLatin1(source.name);
        const QColor colour = colours.value(s, kChannelColour);
        if (kind == ChartKind::Bars) {
            bars.append({QList<qreal>(source.values.begin(), source.values.end()), colour});
            m_barKeys[s]->setLabel(name);
            m_barKeys[s]->setColor(colour);
            m_barKeys[s]->setPen(Qt::NoPen);
        } else {
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(source.values.size()));
            for (std::size_t row = 0; row < source.values.size(); ++row) {
                const double value = source.values[row];
                if (std::isfinite(value)) points.append(QPointF(static_cast<qreal>(row), value));
            }
            QLineSeries* line = m_lines[s];
            line->replace(points);
            line->setName(name);
            QPen pen(colour);
            pen.setWidthF(kLineWidth);
            line->setPen(pen);
            wanted.append(line);
        }
    }
    if (kind == ChartKind::Bars) {
        // The legend's bar sets: one per series, in order.
        const QList<QBarSet*> keys = m_barKeys.mid(0, m_seriesCount);
        if (m_barLegend->barSets() != keys) {
            for (QBarSet* key : m_barLegend->barSets()) {
                m_barLegend->take(key);
                key->setParent(this);
            }
            m_barLegend->append(keys);
        }
        wanted.append(m_barLegend);
    }
    ShowSeries(wanted);
    m_canvas->SetBars(bars, m_rows >= kTightBarRows ? 1.0 : kBarShare);

    SetRowMarks(chart);
    SetValueRange(chart, kind);
    m_chart->legend()->show();
    m_rowAxis->show();
    m_valueAxis->show();
    m_hasChart = true;
}

void ChartPanel::SetRowMarks(const view::ChartData& chart) {
    m_rowLabels.clear();
    QList<ChartCanvas::RowMark> marks;
    const int step = chart.labelStep.value_or(1);
    for (int row = 0; row < chart.rows; row += step) {
        const QString label = FromLatin1(chart.labels[static_cast<std::size_t>(row)]);
        m_rowLabels.append({row + 1, label});
        marks.append({row, label});
    }
    // Automatic labels: every row has its tick mark, and the labels are shown
    // on as many rows as fit side by side.
    m_canvas->SetRowMarks(marks, !chart.labelStep.has_value());
    m_rowAxis->setRange(-0.5, std::max(chart.rows, 1) - 0.5);
}

void ChartPanel::SetValueRange(const view::ChartData& chart, ChartKind kind) {
    // Bars grow from 0, so their scale holds 0; lines use the values' span.
    bool any = kind == ChartKind::Bars;
    double low = 0.0;
    double high = 0.0;
    for (const view::ChartSeries& series : chart.series) {
        for (double value : series.values) {
            if (!std::isfinite(value)) continue;  // drawn nowhere, so no part of the scale
            low = any ? std::min(low, value) : value;
            high = any ? std::max(high, value) : value;
            any = true;
        }
    }
    if (!any || (low == 0.0 && high == 0.0)) {
        high = 1.0;  // no values, or zeros only: a scale from 0 to 1
    } else if (high == low) {
        low -= 1.0;  // one value throughout: a scale around it
        high += 1.0;
    }
    // The nice scale is worked out on an axis off the chart: the chart's own
    // axis changes once, and not at all when the scale stays.
    QValueAxis scale;
    scale.setRange(low, high);
    scale.applyNiceNumbers();
    m_valueAxis->setTickCount(scale.tickCount());
    m_valueAxis->setRange(scale.min(), scale.max());
    m_canvas->SetRanges(m_rowAxis->min(), m_rowAxis->max(), m_valueAxis->min(), m_valueAxis->max());
}

QCheckBox* ChartPanel::BarSwitch() const { return m_check; }
QChartView* ChartPanel::ChartView() const { return m_view; }
bool ChartPanel::HasChart() const { return m_hasChart; }
ChartPanel::ChartKind ChartPanel::ShownKind() const { return m_kind; }
int ChartPanel::RowCount() const { return m_rows; }
std::optional<int> ChartPanel::LabelStep() const { return m_labelStep; }
QList<std::pair<int, QString>> ChartPanel::RowLabels() const { return m_rowLabels; }
QList<int> ChartPanel::PaintedLabelRows() const {
    QList<int> rows;
    for (int row : m_canvas->PaintedLabelRows()) rows.append(row + 1);
    return rows;
}

QStringList ChartPanel::SeriesNames() const {
    QStringList names;
    for (int s = 0; s < m_seriesCount; ++s) {
        names.append(m_kind == ChartKind::Bars ? m_barKeys[s]->label() : m_lines[s]->name());
    }
    return names;
}

QList<QColor> ChartPanel::SeriesColours() const {
    QList<QColor> colours;
    for (int s = 0; s < m_seriesCount; ++s) {
        colours.append(m_kind == ChartKind::Bars ? m_barKeys[s]->color() : m_lines[s]->color());
    }
    return colours;
}

QList<qreal> ChartPanel::SeriesValues(int series) const {
    if (series < 0 || series >= m_seriesCount) return {};
    if (m_kind == ChartKind::Bars) return m_canvas->Bars().value(series).values;
    QList<qreal> values;
    for (const QPointF& point : m_lines[series]->points()) values.append(point.y());
    return values;
}

}  // namespace sorvane::ui

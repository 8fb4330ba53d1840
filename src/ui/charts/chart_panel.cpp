// The chart frame: draws the charts that chart_data computes with Qt Charts.
#include "ui/charts/chart_panel.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFont>
#include <QFontMetricsF>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QSet>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace sorvane::ui {

namespace {

// Layout of the frame in pixels (twips / 15).
constexpr QRect kFrameGeometry{0, 0, 721, 313};   ///< 10815 x 4695 twips; the window places it
constexpr QRect kChartGeometry{8, 16, 705, 289};  ///< `MSChart1`: 120, 240, 10575 x 4335 twips
constexpr QRect kSwitchGeometry{688, 288, 25, 17};  ///< `Check1`: 10320, 4320, 375 x 255 twips
constexpr qreal kTitlePointSize = 9.75;

/// Colour of the chart of one channel.
const QColor kChannelColour{32, 159, 223};
/// Fill colours of series 1 and 2 of the pair chart.
const QColor kPairColours[2] = {QColor(70, 130, 180), QColor(34, 139, 34)};
/// Line width of line charts in pixels (the chart's thick pen).
constexpr qreal kLineWidth = 3.0;
/// Bars share their category with no gap from this many rows on, so that
/// bars narrower than a pixel still cover the plot without holes.
constexpr int kTightBarRows = 200;
/// Row labels: point size, angle (upright, so that about 50 fit side by
/// side), and the gap between two labels in pixels.
constexpr qreal kRowLabelPointSize = 7.0;
constexpr int kRowLabelAngle = -90;
constexpr qreal kLabelGap = 2.0;
/// Width of the value axis and the chart's margins in pixels, for the plot
/// width before the chart's first layout.
constexpr qreal kValueAxisWidth = 70.0;

/// Makes an axis label unique: the category axis keeps one category per label
/// text. Repeated texts get the row number appended in zero-width characters,
/// which are not drawn.
QString UniqueAxisLabel(const QString& label, int row, const QSet<QString>& used) {
    if (!used.contains(label)) return label;
    QString unique = label;
    for (int bits = row + 1; bits > 0; bits >>= 1) {
        unique += (bits & 1) ? QChar(0x200C) : QChar(0x200B);
    }
    return unique;
}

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
    m_chart->setMargins(QMargins(4, 2, 4, 2));

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("MSChart1"));
    m_view->setToolTip(QStringLiteral("graphical value"));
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

    m_rowAxis = new QCategoryAxis();
    m_rowAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_rowAxis->setGridLineVisible(false);
    m_rowAxis->setTruncateLabels(false);
    m_rowAxis->setLabelsAngle(kRowLabelAngle);
    QFont rowLabelFont = m_rowAxis->labelsFont();
    rowLabelFont.setPointSizeF(kRowLabelPointSize);
    m_rowAxis->setLabelsFont(rowLabelFont);
    m_valueAxis = new QValueAxis();
    m_chart->addAxis(m_rowAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_rowAxis->hide();
    m_valueAxis->hide();

    m_bars = new QBarSeries();
    for (int s = 0; s < 2; ++s) {
        m_barSets.append(new QBarSet(QString()));
        m_lines.append(new QLineSeries());
    }
}

ChartPanel::~ChartPanel() {
    // Series on the chart belong to it; the others are ours.
    for (QLineSeries* line : m_lines) {
        if (line->chart() == nullptr) delete line;
    }
    for (QBarSet* set : m_barSets) {
        if (!m_bars->barSets().contains(set)) delete set;
    }
    if (m_bars->chart() == nullptr) delete m_bars;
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

std::optional<std::pair<int, int>> ChartPanel::ChannelPair(int channel) {
    return view::ChannelPair(channel);
}

void ChartPanel::DetachSeries() {
    // Series leave the chart while their data are replaced, so that the chart
    // builds its items once per drawing instead of once per change.
    for (QAbstractSeries* series : m_chart->series()) m_chart->removeSeries(series);
    for (QBarSet* set : m_bars->barSets()) m_bars->take(set);
}

void ChartPanel::Draw(const view::ChartData& chart, ChartKind kind, const QList<QColor>& colours) {
    DetachSeries();
    m_rows = chart.rows;
    m_seriesCount = static_cast<int>(chart.series.size());
    m_labelStep = chart.labelStep;

    for (int s = 0; s < m_seriesCount; ++s) {
        const view::ChartSeries& source = chart.series[static_cast<std::size_t>(s)];
        const QString name = QString::fromLatin1(source.name.data(),
                                                 static_cast<qsizetype>(source.name.size()));
        const QColor colour = colours.value(s, kChannelColour);
        if (kind == ChartKind::Bars) {
            QBarSet* set = m_barSets[s];
            set->remove(0, set->count());
            QList<qreal> values(source.values.begin(), source.values.end());
            set->append(values);
            set->setLabel(name);
            set->setColor(colour);
            // Bars narrower than a pixel vanish behind an outline: no pen.
            set->setPen(Qt::NoPen);
            m_bars->append(set);
        } else {
            QLineSeries* line = m_lines[s];
            QList<QPointF> points;
            points.reserve(static_cast<qsizetype>(source.values.size()));
            for (std::size_t row = 0; row < source.values.size(); ++row) {
                points.append(QPointF(static_cast<qreal>(row), source.values[row]));
            }
            line->replace(points);
            line->setName(name);
            QPen pen(colour);
            pen.setWidthF(kLineWidth);
            line->setPen(pen);
        }
    }

    SetRowAxis(chart);
    SetValueAxis(chart, kind);
    if (kind == ChartKind::Bars) {
        m_bars->setBarWidth(m_rows >= kTightBarRows ? 1.0 : 0.8);
        m_chart->addSeries(m_bars);
        m_bars->attachAxis(m_rowAxis);
        m_bars->attachAxis(m_valueAxis);
    } else {
        for (int s = 0; s < m_seriesCount; ++s) {
            m_chart->addSeries(m_lines[s]);
            m_lines[s]->attachAxis(m_rowAxis);
            m_lines[s]->attachAxis(m_valueAxis);
        }
    }
    m_chart->legend()->show();
    m_rowAxis->show();
    m_valueAxis->show();
    m_hasChart = true;
}

void ChartPanel::SetRowAxis(const view::ChartData& chart) {
    // A category axis over the row positions 0 to rows - 1: one category per
    // labelled row, its label and tick mark on the row itself.
    for (const QString& label : m_rowAxis->categoriesLabels()) m_rowAxis->remove(label);
    m_rowLabels.clear();
    const int step = chart.labelStep.value_or(1);
    // Automatic labels: every row has its tick mark, and the texts are shown
    // on as many rows as fit side by side.
    const int shownEvery = chart.labelStep ? 1 : AutomaticLabelInterval(chart.rows);
    QSet<QString> used;
    for (int row = 0; row < chart.rows; row += step) {
        const std::string& text = chart.labels[static_cast<std::size_t>(row)];
        const QString label = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        m_rowLabels.append({row + 1, label});
        const QString unique = UniqueAxisLabel(row % shownEvery == 0 ? label : QString(), row, used);
        used.insert(unique);
        m_rowAxis->append(unique, row);
    }
    m_rowAxis->setStartValue(-0.5);
    m_rowAxis->setRange(-0.5, std::max(chart.rows, 1) - 0.5);
}

int ChartPanel::AutomaticLabelInterval(int rows) const {
    if (rows <= 0) return 1;
    // Labels stand upright: each needs a line of the label font and a gap.
    const qreal labelSpan = QFontMetricsF(m_rowAxis->labelsFont()).height() + kLabelGap;
    const QRectF plot = m_chart->plotArea();
    const qreal width = plot.width() > 0 ? plot.width() : m_view->width() - kValueAxisWidth;
    const qreal rowSpan = std::max<qreal>(width, 1.0) / rows;
    return std::max(1, static_cast<int>(std::ceil(labelSpan / rowSpan)));
}

void ChartPanel::SetValueAxis(const view::ChartData& chart, ChartKind kind) {
    // Bars grow from 0, so their scale holds 0; lines use the values' span.
    bool any = kind == ChartKind::Bars;
    double low = 0.0;
    double high = 0.0;
    for (const view::ChartSeries& series : chart.series) {
        for (double value : series.values) {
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
    m_valueAxis->setRange(low, high);
    m_valueAxis->applyNiceNumbers();
}

QCheckBox* ChartPanel::barSwitch() const { return m_check; }
QChartView* ChartPanel::chartView() const { return m_view; }
bool ChartPanel::hasChart() const { return m_hasChart; }
ChartPanel::ChartKind ChartPanel::chartKind() const { return m_kind; }
int ChartPanel::rowCount() const { return m_rows; }
std::optional<int> ChartPanel::labelStep() const { return m_labelStep; }
QList<std::pair<int, QString>> ChartPanel::rowLabels() const { return m_rowLabels; }

QStringList ChartPanel::seriesNames() const {
    QStringList names;
    for (int s = 0; s < m_seriesCount; ++s) {
        names.append(m_kind == ChartKind::Bars ? m_barSets[s]->label() : m_lines[s]->name());
    }
    return names;
}

QList<QColor> ChartPanel::seriesColours() const {
    QList<QColor> colours;
    for (int s = 0; s < m_seriesCount; ++s) {
        colours.append(m_kind == ChartKind::Bars ? m_barSets[s]->color() : m_lines[s]->color());
    }
    return colours;
}

QList<qreal> ChartPanel::seriesValues(int series) const {
    QList<qreal> values;
    if (series < 0 || series >= m_seriesCount) return values;
    if (m_kind == ChartKind::Bars) {
        const QBarSet* set = m_barSets[series];
        for (int i = 0; i < set->count(); ++i) values.append(set->at(i));
    } else {
        for (const QPointF& point : m_lines[series]->points()) values.append(point.y());
    }
    return values;
}

}  // namespace sorvane::ui

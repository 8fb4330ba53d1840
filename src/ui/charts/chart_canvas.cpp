// Bars and row marks painted over the chart's plot area.
#include "ui/charts/chart_canvas.h"

#include <QChart>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <cmath>

namespace sorvane::ui {

namespace {

constexpr qreal kLabelPointSize = 7.0;  ///< row labels
constexpr qreal kTickLength = 4.0;      ///< pixels below the plot area
constexpr qreal kLabelGap = 2.0;        ///< pixels between tick and label, and between labels
/// Stacking among the chart's own items: grid lines are at 2, axes at 3.
constexpr qreal kCanvasZ = 2.5;
const QColor kTickColour{128, 128, 128};
const QColor kLabelColour{64, 64, 64};
/// Widest row label: eight characters of a reception time.
const QString kWidestLabel = QStringLiteral("00:00:00");

}  // namespace

ChartCanvas::ChartCanvas(QChart* chart)
    : QGraphicsItem(chart), m_chart(chart), m_labelFont(LabelFont()) {
    setFlag(ItemHasNoContents, false);
    // Above the plot area's grid lines, below the axis lines and the legend.
    setZValue(kCanvasZ);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] {
        prepareGeometryChange();
        update();
    });
}

QFont ChartCanvas::LabelFont() {
    QFont font;
    font.setPointSizeF(kLabelPointSize);
    return font;
}

void ChartCanvas::SetBars(QList<BarSeries> bars, qreal rowWidth) {
    m_bars = std::move(bars);
    m_rowWidth = rowWidth;
    update();
}

void ChartCanvas::SetRowMarks(QList<RowMark> marks, bool fitLabels) {
    m_fitLabels = fitLabels;
    if (marks != m_marks) {
        // Labels are laid out once here, not at every paint.
        m_marks = std::move(marks);
        m_labelTexts.clear();
        m_labelTexts.reserve(m_marks.size());
        for (const RowMark& mark : m_marks) {
            QStaticText text(mark.label);
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), m_labelFont);
            m_labelTexts.append(text);
        }
    }
    update();
}

void ChartCanvas::SetRanges(qreal minX, qreal maxX, qreal minY, qreal maxY) {
    m_minX = minX;
    m_maxX = maxX;
    m_minY = minY;
    m_maxY = maxY;
    update();
}

qreal ChartCanvas::LabelSpace() const {
    return kTickLength + kLabelGap + QFontMetricsF(m_labelFont).horizontalAdvance(kWidestLabel) +
           kLabelGap;
}

QRectF ChartCanvas::boundingRect() const {
    // Upright labels stand half a line to either side of their tick mark, so
    // the first and last reach past the plot area's edges.
    const QRectF plot = m_chart->plotArea();
    const qreal halfLine = QFontMetricsF(m_labelFont).height() / 2 + 1;
    return plot.adjusted(-halfLine, 0, halfLine, LabelSpace());
}

qreal ChartCanvas::MapX(const QRectF& plot, qreal x) const {
    return plot.left() + (x - m_minX) / (m_maxX - m_minX) * plot.width();
}

qreal ChartCanvas::MapY(const QRectF& plot, qreal y) const {
    return plot.bottom() - (y - m_minY) / (m_maxY - m_minY) * plot.height();
}

void ChartCanvas::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF plot = m_chart->plotArea();
    if (plot.isEmpty() || m_maxX <= m_minX || m_maxY <= m_minY) return;
    PaintBars(painter, plot);
    PaintRowMarks(painter, plot);
}

void ChartCanvas::PaintBars(QPainter* painter, const QRectF& plot) const {
    if (m_bars.isEmpty()) return;
    painter->save();
    painter->setClipRect(plot);
    // Whole-pixel rectangles take the painter's fastest fill. A bar narrower
    // than a pixel gets the pixel column whose centre it covers; with the
    // rows' full width for bars, every column of the plot gets one.
    const qreal barWidth = m_rowWidth / m_bars.size();
    const int zero = qRound(MapY(plot, std::clamp<qreal>(0.0, m_minY, m_maxY)));
    for (qsizetype s = 0; s < m_bars.size(); ++s) {
        const BarSeries& series = m_bars[s];
        for (qsizetype row = 0; row < series.values.size(); ++row) {
            const qreal left = static_cast<qreal>(row) - m_rowWidth / 2 + s * barWidth;
            const int x0 = qRound(MapX(plot, left));
            const int x1 = qRound(MapX(plot, left + barWidth));
            const qreal value = series.values[row];
            if (!std::isfinite(value)) continue;
            const int top = qRound(MapY(plot, value));
            if (x1 <= x0 || top == zero) continue;
            painter->fillRect(
                QRect(QPoint(x0, std::min(top, zero)), QPoint(x1 - 1, std::max(top, zero) - 1)),
                series.colour);
        }
    }
    painter->restore();
}

void ChartCanvas::PaintRowMarks(QPainter* painter, const QRectF& plot) {
    m_paintedLabelRows.clear();
    if (m_marks.isEmpty()) return;
    painter->save();
    painter->setFont(m_labelFont);
    const QFontMetricsF metrics(m_labelFont);
    const qreal lineHeight = metrics.height();
    qreal lastLabelX = -1e9;
    painter->setPen(kTickColour);
    for (const RowMark& mark : m_marks) {
        const qreal x = MapX(plot, mark.row);
        painter->drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kTickLength));
    }
    painter->setPen(kLabelColour);
    for (qsizetype i = 0; i < m_marks.size(); ++i) {
        const qreal x = MapX(plot, m_marks[i].row);
        // Labels stand upright, reading upwards and ending under their tick
        // mark; one that would touch the label before it is left out.
        if (m_fitLabels && x - lastLabelX < lineHeight + kLabelGap) continue;
        lastLabelX = x;
        m_paintedLabelRows.append(m_marks[i].row);
        const QStaticText& text = m_labelTexts[i];
        if (m_marks[i].label.isEmpty()) continue;
        painter->save();
        painter->translate(x, plot.bottom() + kTickLength + kLabelGap);
        painter->rotate(-90);
        painter->drawStaticText(QPointF(-text.size().width(), -lineHeight / 2), text);
        painter->restore();
    }
    painter->restore();
}

}  // namespace sorvane::ui

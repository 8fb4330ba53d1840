// What the chart frame paints itself on top of Qt Charts: the bars of a bar
// chart and the tick marks and labels of the rows. One item paints all of
// them in one pass; a graphics item per bar or per label is far slower to
// build for 1000 rows.
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QList>
#include <QStaticText>
#include <QString>
#include <utility>

class QChart;

namespace sorvane::ui {

/// Paints bars and row marks over the plot area of a chart. Child item of the
/// chart: it follows the chart's plot area and the ranges it is given.
class ChartCanvas : public QGraphicsItem {
  public:
    /// One series of bars: a value per row and the fill colour.
    struct BarSeries {
        QList<qreal> values;
        QColor colour;
    };
    /// A tick mark with its label under row `row` (0-based).
    struct RowMark {
        int row = 0;
        QString label;
        friend bool operator==(const RowMark&, const RowMark&) = default;
    };

    explicit ChartCanvas(QChart* chart);

    /// The bars to paint; no series, no bars. The series of a row share
    /// rowWidth (in rows) side by side.
    void SetBars(QList<BarSeries> bars, qreal rowWidth);
    /// The rows that get a tick mark and a label. With fitLabels, a label
    /// that would touch the one before it is left out (its tick mark stays).
    void SetRowMarks(QList<RowMark> marks, bool fitLabels);
    /// The value ranges that the plot area shows: rows along x, values along y.
    void SetRanges(qreal minX, qreal maxX, qreal minY, qreal maxY);

    const QList<BarSeries>& Bars() const { return m_bars; }
    const QList<RowMark>& RowMarks() const { return m_marks; }
    /// Height that the row labels need below the plot area, in pixels.
    qreal LabelSpace() const;
    /// Rows whose labels the last paint showed.
    QList<int> PaintedLabelRows() const { return m_paintedLabelRows; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    /// Font of the row labels.
    static QFont LabelFont();

  private:
    qreal MapX(const QRectF& plot, qreal x) const;
    qreal MapY(const QRectF& plot, qreal y) const;
    void PaintBars(QPainter* painter, const QRectF& plot) const;
    void PaintRowMarks(QPainter* painter, const QRectF& plot);

    QChart* m_chart;
    QList<BarSeries> m_bars;
    qreal m_rowWidth = 0.8;
    QList<RowMark> m_marks;
    QList<QStaticText> m_labelTexts;  // the labels of m_marks, laid out
    bool m_fitLabels = false;
    QList<int> m_paintedLabelRows;
    qreal m_minX = 0, m_maxX = 1, m_minY = 0, m_maxY = 1;
    QFont m_labelFont;
};

}  // namespace sorvane::ui

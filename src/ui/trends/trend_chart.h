// The trend chart: up to four channels over a UTC time axis, each unit on an
// axis of its own, drawn from min/max buckets (one per pixel column), or one
// channel against another as a scatter. Wheel zooms the time axis, Ctrl+wheel
// the value axes; a drag pans, a Shift-drag or right-drag zooms to the band,
// a double click resets. Values beyond a channel's limits are marked.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/archive.h"
#include "view/channel_limits.h"

namespace sorvane::ui {

/// One channel of a time chart.
struct TrendSeries {
    int channel = 0;
    QString caption;
    QString unit;
    QColor colour;
    view::ChannelLimit limit;
    std::vector<archive::SeriesBucket> buckets;  ///< in time order
};

/// One channel against another of the same records.
struct ScatterData {
    QString xCaption, xUnit, yCaption, yUnit;
    view::ChannelLimit xLimit, yLimit;
    std::vector<QPointF> points;
};

class TrendChart : public QWidget {
    Q_OBJECT

  public:
    explicit TrendChart(QWidget* parent = nullptr);

    /// Shows `series` over the time range fromUtc..toUtc. With `keepView`
    /// the zoom stays (new buckets of the range on show).
    void SetSeries(std::vector<TrendSeries> series, double fromUtc, double toUtc, bool keepView);
    /// Shows a scatter; the view fits the points.
    void SetScatter(ScatterData scatter);
    void Clear();

    /// Fits the view to the data: the whole time range, every value.
    void ResetView();
    /// Zooms the time axis (or the scatter's X axis) by `factor` (< 1 zooms
    /// in) around the data position `anchor`.
    void ZoomX(double factor, double anchor);
    /// Zooms every value axis by `factor` around the fraction `anchor` of the
    /// plot height from its bottom.
    void ZoomY(double factor, double anchor);
    /// Moves the view by a distance in pixels.
    void Pan(QPoint pixels);
    /// Zooms to a band given in widget pixels.
    void ZoomToBand(const QRect& band);

    bool ScatterMode() const { return m_scatterMode; }
    double ViewFrom() const { return m_x0; }
    double ViewTo() const { return m_x1; }
    /// The first value axis's range on show.
    std::pair<double, double> YRange(int axis = 0) const;
    const std::vector<TrendSeries>& Series() const { return m_series; }
    const ScatterData& Scatter() const { return m_scatter; }
    /// The plot area within `area`.
    QRect PlotRect(const QRect& area) const;
    QString HoverText() const { return m_hoverText; }
    /// Updates the hover text for the point nearest to `position` (widget pixels).
    void HoverAt(QPoint position);
    /// Draws the chart into `area` (the widget, a PNG or an SVG alike).
    void Paint(QPainter& painter, const QRect& area) const;

  signals:
    /// The user changed the time range on show (zoom, pan, reset).
    void viewChanged();
    void hoverChanged(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    struct ValueAxis {
        QString unit;
        double y0 = 0, y1 = 1;
    };
    void BuildAxes();
    void FitValues();
    int AxisOf(const TrendSeries& series) const;
    double ToX(double value, const QRect& plot) const;
    double ToY(double value, const ValueAxis& axis, const QRect& plot) const;
    void PaintAxes(QPainter& painter, const QRect& area, const QRect& plot) const;
    void PaintTimeSeries(QPainter& painter, const QRect& plot) const;
    void PaintScatter(QPainter& painter, const QRect& plot) const;
    /// The widget's scatter as Paint draws it, drawn again only when the
    /// view, the size or the points changed.
    const QImage& ScatterPicture();
    /// The point drawn nearest to `position` (widget pixels) within `reach`
    /// pixels, found among the pixels near it.
    std::optional<std::size_t> NearestScatterPoint(QPoint position, int reach);
    /// The hover text of a bucket's min or max.
    static QString BucketText(const TrendSeries& s, const archive::SeriesBucket& b, bool atMax);
    void SetHover(const QString& text);

    bool m_scatterMode = false;
    std::vector<TrendSeries> m_series;
    ScatterData m_scatter;
    std::vector<ValueAxis> m_axes;        ///< time chart: one per unit; scatter: the Y axis
    double m_fullFrom = 0, m_fullTo = 1;  ///< the data's X range
    double m_x0 = 0, m_x1 = 1;            ///< the X range on show
    bool m_valuesZoomed = false;          ///< the user set the value axes
    std::optional<QPoint> m_pressAt;
    QPoint m_lastDrag;
    bool m_banding = false;
    QRect m_band;
    QString m_hoverText;
    std::optional<QPointF> m_hoverPoint;  ///< widget pixels of the hovered point

    /// What a scatter's picture and its pixels were made for.
    struct ScatterView {
        QSize size;
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        std::uint64_t points = 0;  ///< m_scatterGeneration
        bool operator==(const ScatterView&) const = default;
    };
    ScatterView CurrentScatterView() const;
    std::uint64_t m_scatterGeneration = 0;  ///< counts the scatters set
    /// A scatter of a million points is drawn once per view: repaints for
    /// the hover ring or the band show this picture.
    QImage m_scatterPicture;
    std::optional<ScatterView> m_pictureView;
    /// Per pixel of the plot (row by row), a point drawn there or -1.
    std::vector<std::int32_t> m_scatterPixels;
    std::optional<ScatterView> m_pixelsView;
};

/// The colour of a limit class; invalid for None.
QColor LimitQColor(view::LimitColour colour);

}  // namespace sorvane::ui

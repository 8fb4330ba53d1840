// Drawing and mouse handling of the trend chart.
#include "ui/trends/trend_chart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/trends/trend_axes.h"
#include "ui/with_unit.h"

namespace sorvane::ui {
namespace {

constexpr int kAxisWidth = 62;      // pixels of one value axis beside the plot
constexpr int kTopMargin = 26;      // legend line
constexpr int kBottomMargin = 38;   // time labels and "UTC"
constexpr double kWheelStep = 0.8;  // one wheel notch zooms to this share
constexpr double kPadding = 0.05;   // share of a value range left free above and below
constexpr int kHoverReach = 40;     // pixels within which a point is "nearest"
// Values closer in time than this (seconds) are joined by a line: the frames
// of one pass; a longer pause is a gap in the chart.
constexpr double kJoinSeconds = 60;

// Turns an absent limit into NaN, so PaintTimeSeries can skip the limits a channel lacks with one
// std::isnan test.
double Limit(const std::optional<double>& a) {
    return a ? *a : std::numeric_limits<double>::quiet_NaN();
}

// Uses six significant digits in 'g' form, so 1234567 shows as "1.23457e+06" and 0.5 as "0.5". The
// unit follows after a space unless it is empty.
QString ValueText(double value, const QString& unit) {
    const QString number = QString::number(value, 'g', 6);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

}  // namespace

// None, and any value the switch does not list, fall through to the default-constructed colour at
// the end.
QColor LimitQColor(view::LimitColour colour) {
    switch (colour) {
        case view::LimitColour::Red:
            return QColor(220, 30, 30);
        case view::LimitColour::Amber:
            return QColor(240, 160, 0);
        case view::LimitColour::Green:
            return QColor(30, 160, 60);
        case view::LimitColour::None:
            break;
    }
    return {};
}

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrendChart"));
    // With tracking on, mouseMoveEvent arrives without a button held, and that is what drives
    // HoverAt.
    setMouseTracking(true);
    setMinimumSize(320, 200);
    setAutoFillBackground(false);
}

void TrendChart::Clear() {
    m_series.clear();
    m_scatter = {};
    // Raising the generation makes the cached scatter picture and pixel map stale, because each
    // cache compares this counter through ScatterView. The X view is left as it was.
    ++m_scatterGeneration;
    m_axes.clear();
    m_scatterMode = false;
    SetHover({});
    update();
}

void TrendChart::SetSeries(std::vector<TrendSeries> series, double fromUtc, double toUtc,
                           bool keepView) {
    m_scatterMode = false;
    m_series = std::move(series);
    m_fullFrom = fromUtc;
    // The full range always spans at least one second, because ToX divides by the span. For
    // example, from = to = 100 gives 100..101.
    m_fullTo = std::max(toUtc, fromUtc + 1);
    if (!keepView) {
        m_x0 = m_fullFrom;
        m_x1 = m_fullTo;
        m_valuesZoomed = false;
    }
    // BuildAxes must run before FitValues, which walks the rebuilt m_axes. With keepView and
    // user-zoomed values, axes whose unit stays keep their ranges. An axis for a new unit keeps
    // the default 0..1.
    BuildAxes();
    if (!m_valuesZoomed) FitValues();
    SetHover({});
    update();
}

// ResetView fits both X (from the points) and Y, and emits viewChanged.
void TrendChart::SetScatter(ScatterData scatter) {
    m_scatterMode = true;
    m_series.clear();
    m_scatter = std::move(scatter);
    ++m_scatterGeneration;
    BuildAxes();
    ResetView();
}

// Gives a time chart one axis per distinct unit, in order of first appearance. Units V, A, V give
// the axes V, A. A scatter gets the single Y axis.
void TrendChart::BuildAxes() {
    std::vector<ValueAxis> axes;
    if (m_scatterMode) {
        axes.push_back({m_scatter.yUnit});
    } else {
        for (const TrendSeries& s : m_series) {
            const bool known = std::any_of(axes.begin(), axes.end(),
                                           [&](const ValueAxis& a) { return a.unit == s.unit; });
            if (!known) axes.push_back({s.unit});
        }
    }
    // Keep the ranges of axes that stay.
    for (ValueAxis& axis : axes) {
        for (const ValueAxis& old : m_axes) {
            // Copies the whole old axis, range included, so a unit that stays keeps its zoom when
            // series are replaced.
            if (old.unit == axis.unit) axis = old;
        }
    }
    m_axes = std::move(axes);
}

int TrendChart::AxisOf(const TrendSeries& series) const {
    for (std::size_t i = 0; i < m_axes.size(); ++i) {
        if (m_axes[i].unit == series.unit) return static_cast<int>(i);
    }
    // A series whose unit matches no axis falls back to the first axis.
    return 0;
}

void TrendChart::FitValues() {
    for (std::size_t i = 0; i < m_axes.size(); ++i) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        if (m_scatterMode) {
            for (const QPointF& p : m_scatter.points) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        } else {
            for (const TrendSeries& s : m_series) {
                if (AxisOf(s) != static_cast<int>(i)) continue;
                for (const archive::SeriesBucket& b : s.buckets) {
                    // Only buckets overlapping the time range on show count, so refitting after a
                    // time zoom fits what is visible. A scatter uses every point, whatever its X.
                    if (b.lastUtc < m_x0 || b.firstUtc > m_x1) continue;
                    low = std::min(low, b.min);
                    high = std::max(high, b.max);
                }
            }
        }
        // With no data, low and high are still +inf and -inf, and a NaN also fails this test;
        // either way the axis becomes 0..1.
        if (!(high >= low)) low = 0, high = 1;
        // A flat series gets a unit-wide range. All values 5 give 4.5..5.5, and the padding then
        // makes it 4.45..5.55.
        if (high - low < 1e-9) low -= 0.5, high += 0.5;
        // Leaves 5% of the span free at each end. A range of 10..20 gets a pad of 0.5 and becomes
        // 9.5..20.5.
        const double pad = (high - low) * kPadding;
        m_axes[i].y0 = low - pad;
        m_axes[i].y1 = high + pad;
    }
}

void TrendChart::ResetView() {
    // A scatter's full X range comes from its points, fitted like FitValues fits Y. A time chart
    // keeps the range SetSeries stored.
    if (m_scatterMode) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const QPointF& p : m_scatter.points) {
            low = std::min(low, p.x());
            high = std::max(high, p.x());
        }
        if (!(high >= low)) low = 0, high = 1;
        if (high - low < 1e-9) low -= 0.5, high += 0.5;
        const double pad = (high - low) * kPadding;
        m_fullFrom = low - pad;
        m_fullTo = high + pad;
    }
    m_x0 = m_fullFrom;
    m_x1 = m_fullTo;
    m_valuesZoomed = false;
    FitValues();
    update();
    emit viewChanged();
}

std::pair<double, double> TrendChart::YRange(int axis) const {
    // Any index outside the axes, including any index when there are none, gives 0..1.
    if (axis < 0 || axis >= static_cast<int>(m_axes.size())) return {0, 1};
    return {m_axes[static_cast<std::size_t>(axis)].y0, m_axes[static_cast<std::size_t>(axis)].y1};
}

void TrendChart::ZoomX(double factor, double anchor) {
    // Scales each end's distance from the anchor, so the anchor stays put. The view 0..100 with
    // anchor 50 and factor 0.8 becomes 10..90. Nothing clamps the view to the data's range.
    m_x0 = anchor + (m_x0 - anchor) * factor;
    m_x1 = anchor + (m_x1 - anchor) * factor;
    // Keeps the span at least one unit (one second on a time chart).
    if (m_x1 - m_x0 < 1) m_x1 = m_x0 + 1;
    update();
    emit viewChanged();
}

void TrendChart::ZoomY(double factor, double anchor) {
    for (ValueAxis& axis : m_axes) {
        // Turns the fraction into a value on each axis. An axis 0..10 with anchor 0.5 and factor
        // 0.8 becomes 1..9.
        const double at = axis.y0 + (axis.y1 - axis.y0) * anchor;
        axis.y0 = at + (axis.y0 - at) * factor;
        axis.y1 = at + (axis.y1 - at) * factor;
    }
    // Marks the values as user-set, so SetSeries with keepView does not refit them. Only X changes
    // emit viewChanged.
    m_valuesZoomed = true;
    update();
}

void TrendChart::Pan(QPoint pixels) {
    const QRect plot = PlotRect(rect());
    if (plot.width() <= 0 || plot.height() <= 0) return;
    // The minus sign makes the content follow the mouse. With 600 s across 600 px, a 10 px drag to
    // the right shows 10 s earlier.
    const double dx = -pixels.x() * (m_x1 - m_x0) / plot.width();
    m_x0 += dx;
    m_x1 += dx;
    // A purely horizontal drag leaves the value axes, and whether they count as zoomed, untouched.
    if (pixels.y() != 0) {
        for (ValueAxis& axis : m_axes) {
            const double dy = pixels.y() * (axis.y1 - axis.y0) / plot.height();
            axis.y0 += dy;
            axis.y1 += dy;
        }
        m_valuesZoomed = true;
    }
    update();
    emit viewChanged();
}

void TrendChart::ZoomToBand(const QRect& band) {
    const QRect plot = PlotRect(rect());
    const QRect r = band.normalized().intersected(plot);
    // A band under 3 pixels either way, such as a click without a drag, is ignored.
    if (r.width() < 3 || r.height() < 3) return;
    const double x0 = m_x0 + (r.left() - plot.left()) * (m_x1 - m_x0) / plot.width();
    const double x1 = m_x0 + (r.right() - plot.left()) * (m_x1 - m_x0) / plot.width();
    m_x0 = x0;
    m_x1 = std::max(x1, x0 + 1);
    // The same pixel band applies to every value axis. Pixel rows grow downwards, so the band's
    // top row gives the axis's new top value.
    for (ValueAxis& axis : m_axes) {
        const double perPixel = (axis.y1 - axis.y0) / plot.height();
        const double top = axis.y1 - (r.top() - plot.top()) * perPixel;
        const double bottom = axis.y1 - (r.bottom() - plot.top()) * perPixel;
        axis.y0 = bottom;
        axis.y1 = top;
    }
    m_valuesZoomed = true;
    update();
    emit viewChanged();
}

QRect TrendChart::PlotRect(const QRect& area) const {
    // Axes alternate sides, so the left margin holds ceil(n/2) of them and the right holds
    // floor(n/2), with at least 16 px on the right. Three axes give 124 px left and 62 px right.
    // No axes are counted as one.
    const int axes = std::max<int>(1, static_cast<int>(m_axes.size()));
    const int left = ((axes + 1) / 2) * kAxisWidth;
    const int right = std::max(16, (axes / 2) * kAxisWidth);
    return area.adjusted(left, kTopMargin, -right, -kBottomMargin);
}

double TrendChart::ToX(double value, const QRect& plot) const {
    // Maps m_x0 to plot.left() and m_x1 to plot.left() + width.
    return plot.left() + (value - m_x0) / (m_x1 - m_x0) * plot.width();
}

double TrendChart::ToY(double value, const ValueAxis& axis, const QRect& plot) const {
    // Inverted because pixel rows grow downwards: y0 lands on plot.bottom() and y1 on the top.
    return plot.bottom() - (value - axis.y0) / (axis.y1 - axis.y0) * plot.height();
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_scatterMode) {
        // A scatter is drawn from the cached picture, which calls Paint only when the view, size
        // or points changed. The band and hover ring below are drawn on top at every repaint.
        painter.drawImage(QPoint(0, 0), ScatterPicture());
    } else {
        Paint(painter, rect());
    }
    if (m_banding) {
        painter.setPen(QPen(QColor(40, 80, 200), 1, Qt::DashLine));
        painter.setBrush(QColor(40, 80, 200, 40));
        painter.drawRect(m_band.normalized());
    }
    if (m_hoverPoint) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(*m_hoverPoint, 5, 5);
    }
}

void TrendChart::Paint(QPainter& painter, const QRect& area) const {
    painter.fillRect(area, Qt::white);
    const QRect plot = PlotRect(area);
    // A widget too small for any plot shows only the white background.
    if (plot.width() <= 0 || plot.height() <= 0) return;
    if (m_axes.empty()) {
        painter.setPen(QColor(120, 120, 120));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Choose channels on the left."));
        return;
    }
    // Axes and labels are drawn before the clip, since they lie outside the plot. The data is
    // clipped to the plot, and save/restore limits the clip to the data.
    PaintAxes(painter, area, plot);
    painter.save();
    painter.setClipRect(plot);
    if (m_scatterMode) {
        PaintScatter(painter, plot);
    } else {
        PaintTimeSeries(painter, plot);
    }
    painter.restore();
    painter.setPen(QColor(120, 120, 120));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
}

void TrendChart::PaintAxes(QPainter& painter, const QRect& area, const QRect& plot) const {
    const QFontMetrics metrics = painter.fontMetrics();
    const QColor grid(225, 225, 225);
    const QColor text(60, 60, 60);
    // X axis: UTC time, or the scatter's X channel.
    const int maxX = std::max(2, plot.width() / 110);
    const std::vector<AxisTick> xTicks =
        m_scatterMode ? ValueTicks(m_x0, m_x1, maxX) : TimeTicks(m_x0, m_x1, maxX);
    int labelsEnd = area.left();  // right end of the last label drawn
    for (const AxisTick& tick : xTicks) {
        const int x = static_cast<int>(std::lround(ToX(tick.value, plot)));
        painter.setPen(grid);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(text);
        // A label near an edge is moved in to stand whole; one that would
        // then run into the one before it is left out.
        const int w = metrics.horizontalAdvance(tick.label);
        const int left = std::max(area.left(), std::min(x - w / 2, area.right() - w));
        // Skips a label that would start within 6 px of the previous label's end. This test
        // applies only once a label has been drawn, because labelsEnd starts at area.left().
        if (left < labelsEnd + 6 && labelsEnd > area.left()) continue;
        painter.drawText(left, plot.bottom() + 4 + metrics.ascent(), tick.label);
        labelsEnd = left + w;
    }
    const QString xTitle =
        m_scatterMode ? WithUnit(m_scatter.xCaption, m_scatter.xUnit) : QStringLiteral("UTC");
    painter.drawText(
        QRect(plot.left(), area.bottom() - metrics.height() - 1, plot.width(), metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, xTitle);
    // Value axes: the first on the left, the second on the right, and so on outwards.
    for (std::size_t i = 0; i < m_axes.size(); ++i) {
        const ValueAxis& axis = m_axes[i];
        // Even indices go left and odd indices right, each pair one ring further out. Axis 2 sits
        // at plot.left() - 62 and axis 3 at plot.right() + 62.
        const bool left = i % 2 == 0;
        const int ring = static_cast<int>(i / 2);
        const int edge = left ? plot.left() - ring * kAxisWidth : plot.right() + ring * kAxisWidth;
        QColor colour = text;
        // A time axis takes the colour of the first series on it; a scatter axis stays grey.
        if (!m_scatterMode) {
            for (const TrendSeries& s : m_series) {
                if (AxisOf(s) == static_cast<int>(i)) {
                    colour = s.colour;
                    break;
                }
            }
        }
        painter.setPen(colour);
        painter.drawLine(edge, plot.top(), edge, plot.bottom());
        for (const AxisTick& tick : ValueTicks(axis.y0, axis.y1, std::max(2, plot.height() / 40))) {
            const int y = static_cast<int>(std::lround(ToY(tick.value, axis, plot)));
            // Only the first axis draws horizontal grid lines, so the grids of several axes never
            // mix. Value ticks come at one per 40 px of height.
            if (i == 0) {
                painter.setPen(grid);
                painter.drawLine(plot.left(), y, plot.right(), y);
            }
            painter.setPen(colour);
            const int w = metrics.horizontalAdvance(tick.label);
            painter.drawLine(edge, y, edge + (left ? -4 : 4), y);
            painter.drawText(left ? edge - 6 - w : edge + 6, y + metrics.ascent() / 2, tick.label);
        }
        const QString unit = m_scatterMode ? WithUnit(m_scatter.yCaption, axis.unit) : axis.unit;
        // A unit stands beside its axis, the scatter's longer title above the plot.
        const int w = metrics.horizontalAdvance(unit);
        const int x = m_scatterMode ? plot.left() : left ? edge - w - 2 : edge + 2;
        painter.drawText(x, plot.top() - 4, unit);
    }
    // Legend of a time chart.
    if (!m_scatterMode) {
        // The legend starts 40 px in and runs right, one entry per series, without wrapping.
        int x = plot.left() + 40;
        for (const TrendSeries& s : m_series) {
            painter.fillRect(x, 8, 14, 4, s.colour);
            painter.setPen(text);
            const QString label = WithUnit(s.caption, s.unit);
            painter.drawText(x + 18, 8 + metrics.ascent() / 2 + 2, label);
            x += 30 + metrics.horizontalAdvance(label);
        }
    }
}

void TrendChart::PaintTimeSeries(QPainter& painter, const QRect& plot) const {
    for (const TrendSeries& s : m_series) {
        const ValueAxis& axis = m_axes[static_cast<std::size_t>(AxisOf(s))];
        // Limit lines.
        const double limits[] = {Limit(s.limit.redLow), Limit(s.limit.amberLow),
                                 Limit(s.limit.amberHigh), Limit(s.limit.redHigh)};
        for (int k = 0; k < 4; ++k) {
            if (std::isnan(limits[k])) continue;
            // The limits array runs redLow, amberLow, amberHigh, redHigh, so entries 0 and 3 are
            // the red ones.
            const bool red = k == 0 || k == 3;
            QColor c = LimitQColor(red ? view::LimitColour::Red : view::LimitColour::Amber);
            c.setAlpha(150);
            painter.setPen(QPen(c, 1, Qt::DashLine));
            const double y = ToY(limits[k], axis, plot);
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        // One vertical stroke per bucket from its min to its max, joined to the
        // next bucket when no pause lies between them.
        const double join = std::max(kJoinSeconds, 2 * (m_x1 - m_x0) / plot.width());
        // Plain segments: one draw call, no path to stroke.
        std::vector<QLineF> lines;
        lines.reserve(2 * s.buckets.size());
        const archive::SeriesBucket* previous = nullptr;
        QPointF previousEnd;
        for (const archive::SeriesBucket& b : s.buckets) {
            if (b.lastUtc < m_x0 || b.firstUtc > m_x1) {
                // A bucket outside the view breaks the chain, so no line joins across it.
                previous = nullptr;
                continue;
            }
            const double x = ToX((b.firstUtc + b.lastUtc) / 2.0, plot);
            const double yMin = ToY(b.min, axis, plot);
            const double yMax = ToY(b.max, axis, plot);
            if (previous != nullptr &&
                static_cast<double>(b.firstUtc - previous->lastUtc) <= join) {
                // Joins the previous bucket's min end to this bucket's max top.
                lines.emplace_back(previousEnd, QPointF(x, yMax));
            }
            // A bucket whose min and max land on the same pixel gets a half-pixel stroke, so a
            // single value still leaves a mark.
            lines.emplace_back(x, yMax, x, yMin + (yMin == yMax ? 0.5 : 0));
            previous = &b;
            previousEnd = QPointF(x, yMin);
        }
        painter.setPen(QPen(s.colour, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        // Dots are drawn only for a channel that has some limit. Dots outside the plot are removed
        // by the clip.
        if (!s.limit.Any()) continue;
        // Values beyond the limits: a dot in the limit's colour.
        painter.setPen(Qt::NoPen);
        for (const archive::SeriesBucket& b : s.buckets) {
            const double x = ToX((b.firstUtc + b.lastUtc) / 2.0, plot);
            for (const double v : {b.min, b.max}) {
                const view::LimitColour colour = s.limit.Classify(v);
                if (colour != view::LimitColour::Red && colour != view::LimitColour::Amber)
                    continue;
                painter.setBrush(LimitQColor(colour));
                painter.drawEllipse(QPointF(x, ToY(v, axis, plot)), 2.5, 2.5);
            }
        }
    }
}

void TrendChart::SetHover(const QString& text) {
    // Emits only on a real change, so moving the mouse across empty space sends no signal.
    if (text == m_hoverText) return;
    m_hoverText = text;
    emit hoverChanged(text);
}

void TrendChart::HoverAt(QPoint position) {
    const QRect plot = PlotRect(rect());
    QString text;
    std::optional<QPointF> at;
    if (m_scatterMode) {
        if (const auto nearest = NearestScatterPoint(position, kHoverReach)) {
            const QPointF& p = m_scatter.points[*nearest];
            at = QPointF(ToX(p.x(), plot), ToY(p.y(), m_axes.front(), plot));
            text = m_scatter.xCaption + QStringLiteral(": ") + ValueText(p.x(), m_scatter.xUnit) +
                   QStringLiteral(", ") + m_scatter.yCaption + QStringLiteral(": ") +
                   ValueText(p.y(), m_scatter.yUnit);
        }
    } else {
        // The nearest bucket end within reach; then its text.
        double best = kHoverReach * kHoverReach;
        const TrendSeries* series = nullptr;
        const archive::SeriesBucket* bucket = nullptr;
        bool atMax = false;
        for (const TrendSeries& s : m_series) {
            const ValueAxis& axis = m_axes[static_cast<std::size_t>(AxisOf(s))];
            for (const archive::SeriesBucket& b : s.buckets) {
                const double x = ToX((b.firstUtc + b.lastUtc) / 2.0, plot);
                // A cheap column test skips buckets more than 40 px away before the distance is
                // worked out.
                if (std::abs(x - position.x()) > kHoverReach) continue;
                // A single value is its min; of a bucket's two ends the max wins a tie.
                for (const bool isMax : {false, true}) {
                    // A single-value bucket is checked only at its min.
                    if (isMax && b.count == 1) continue;
                    const QPointF p(x, ToY(isMax ? b.max : b.min, axis, plot));
                    const double d =
                        std::pow(p.x() - position.x(), 2) + std::pow(p.y() - position.y(), 2);
                    // Equal distances replace the earlier hit. The max, tried second, therefore
                    // wins a tie, and so does a later series.
                    if (d > best) continue;
                    best = d;
                    series = &s;
                    bucket = &b;
                    atMax = isMax;
                    at = p;
                }
            }
        }
        if (bucket != nullptr) text = BucketText(*series, *bucket, atMax);
    }
    // Repaints only when the ring moves; the text goes through SetHover.
    const bool moved = at != m_hoverPoint;
    m_hoverPoint = at;
    SetHover(text);
    if (moved) update();
}

QString TrendChart::BucketText(const TrendSeries& s, const archive::SeriesBucket& b, bool atMax) {
    // A bucket spanning time shows the full start time and then the end time without its first 11
    // characters.
    const QString when = b.firstUtc == b.lastUtc
                             ? UtcText(static_cast<double>(b.firstUtc))
                             : UtcText(static_cast<double>(b.firstUtc)) + QStringLiteral(" to ") +
                                   UtcText(static_cast<double>(b.lastUtc)).mid(11);
    if (b.count == 1) {
        return s.caption + QStringLiteral(": ") + ValueText(b.min, s.unit) +
               QStringLiteral(" at ") + when + QStringLiteral(" UTC");
    }
    return s.caption + (atMax ? QStringLiteral(": max ") : QStringLiteral(": min ")) +
           ValueText(atMax ? b.max : b.min, s.unit) +
           QStringLiteral(" of %1 values, ").arg(b.count) + when + QStringLiteral(" UTC");
}

void TrendChart::wheelEvent(QWheelEvent* event) {
    const QRect plot = PlotRect(rect());
    // Counts whole notches of 120. A smaller delta from a fine-grained wheel gives zero and is
    // ignored.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0 || plot.width() <= 0 || plot.height() <= 0) return;
    // One notch up gives 0.8 (zoom in) and one notch down gives 1.25. Anchoring at the data under
    // the cursor keeps that point still.
    const double factor = std::pow(kWheelStep, notches);
    const QPointF at = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        ZoomY(factor, (plot.bottom() - at.y()) / plot.height());
    } else {
        ZoomX(factor, m_x0 + (at.x() - plot.left()) * (m_x1 - m_x0) / plot.width());
    }
    event->accept();
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->position().toPoint();
    m_lastDrag = *m_pressAt;
    // The right button, or Shift with the left, draws a band; any other button pans.
    m_banding = event->button() == Qt::RightButton ||
                (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    m_band = QRect(*m_pressAt, QSize(0, 0));
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!m_pressAt) {
        HoverAt(at);
        return;
    }
    if (m_banding) {
        m_band = QRect(*m_pressAt, at);
        update();
        return;
    }
    // Pans by the distance since the last move, not since the press, so each move adds its own
    // step.
    Pan(at - m_lastDrag);
    m_lastDrag = at;
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    // Clears the drag state afterwards; the repaint removes the band rectangle.
    if (m_banding) ZoomToBand(QRect(*m_pressAt, event->position().toPoint()));
    m_banding = false;
    m_pressAt.reset();
    update();
}

void TrendChart::mouseDoubleClickEvent(QMouseEvent*) { ResetView(); }

void TrendChart::leaveEvent(QEvent*) {
    // Leaving the widget removes the ring and the hover text.
    m_hoverPoint.reset();
    SetHover({});
    update();
}

}  // namespace sorvane::ui

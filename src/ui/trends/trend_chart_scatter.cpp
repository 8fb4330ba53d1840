// The trend chart's scatter: one dot per pixel and colour, drawn once per
// view into a picture that repaints show, and the point under the mouse
// found among the pixels near it, so that a million points cost a moving
// mouse no more than a few.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/trends/trend_chart.h"

namespace sorvane::ui {
namespace {

constexpr double kDotRadius = 1.8;     // pixels of a point's dot
constexpr double kMarkedRadius = 2.5;  // pixels of a dot beyond a limit

/// Draws a dot of `radius` (device pixels) at x, y straight into a 32-bit
/// image, within `clip`: a plot of a million points draws as many dots as
/// it has pixels, each a handful of pixel writes rather than a path.
void Stamp(QImage& image, double x, double y, double radius, QRgb colour, const QRect& clip) {
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    const int reach = static_cast<int>(radius);
    const double square = radius * radius;
    for (int dy = -reach; dy <= reach; ++dy) {
        const int py = cy + dy;
        if (py < clip.top() || py > clip.bottom()) continue;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = cx + dx;
            if (px < clip.left() || px > clip.right() || dx * dx + dy * dy > square) continue;
            line[px] = colour;
        }
    }
}

}  // namespace

void TrendChart::PaintScatter(QPainter& painter, const QRect& plot) const {
    if (m_axes.empty()) return;
    const ValueAxis& axis = m_axes.front();
    // Into a plain 32-bit picture the dots are stamped; anything else (an
    // SVG) gets an ellipse per dot.
    auto* image = painter.device()->devType() == QInternal::Image
                      ? static_cast<QImage*>(painter.device())
                      : nullptr;
    if (image != nullptr && (!painter.transform().isIdentity() ||
                             (image->format() != QImage::Format_RGB32 &&
                              image->format() != QImage::Format_ARGB32_Premultiplied))) {
        image = nullptr;
    }
    const double ratio = image != nullptr ? image->devicePixelRatio() : 1.0;
    const QRect clip(
        QPoint(static_cast<int>(plot.left() * ratio), static_cast<int>(plot.top() * ratio)),
        QPoint(static_cast<int>((plot.right() + 1) * ratio) - 1,
               static_cast<int>((plot.bottom() + 1) * ratio) - 1));
    // One dot per pixel and colour: a million points cost no more than the plot has pixels.
    std::vector<std::uint8_t> drawn(
        static_cast<std::size_t>(plot.width() + 1) * static_cast<std::size_t>(plot.height() + 1),
        0);
    painter.setPen(Qt::NoPen);
    for (const QPointF& p : m_scatter.points) {
        const double x = ToX(p.x(), plot);
        const double y = ToY(p.y(), axis, plot);
        if (x < plot.left() || x > plot.right() || y < plot.top() || y > plot.bottom()) continue;
        const view::LimitColour cx = m_scatter.xLimit.Classify(p.x());
        const view::LimitColour cy = m_scatter.yLimit.Classify(p.y());
        const view::LimitColour worst = std::max(cx, cy);
        const std::uint8_t mark = static_cast<std::uint8_t>(1u << static_cast<int>(worst));
        std::uint8_t& cell = drawn[static_cast<std::size_t>(y - plot.top()) *
                                       static_cast<std::size_t>(plot.width() + 1) +
                                   static_cast<std::size_t>(x - plot.left())];
        if (cell & mark) continue;
        cell |= mark;
        const bool marked = worst == view::LimitColour::Red || worst == view::LimitColour::Amber;
        const QColor colour = marked ? LimitQColor(worst) : QColor(30, 90, 200);
        const double radius = marked ? kMarkedRadius : kDotRadius;
        if (image != nullptr) {
            Stamp(*image, x * ratio, y * ratio, radius * ratio, colour.rgb(), clip);
        } else {
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(x, y), radius, radius);
        }
    }
}

TrendChart::ScatterView TrendChart::CurrentScatterView() const {
    const auto [y0, y1] = YRange();
    return {size(), m_x0, m_x1, y0, y1, m_scatterGeneration};
}

const QImage& TrendChart::ScatterPicture() {
    const ScatterView view = CurrentScatterView();
    if (m_pictureView != view) {
        const qreal ratio = devicePixelRatioF();
        m_scatterPicture = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_scatterPicture.setDevicePixelRatio(ratio);
        QPainter painter(&m_scatterPicture);
        Paint(painter, rect());
        m_pictureView = view;
    }
    return m_scatterPicture;
}

std::optional<std::size_t> TrendChart::NearestScatterPoint(QPoint position, int reach) {
    const QRect plot = PlotRect(rect());
    if (m_axes.empty() || plot.width() <= 0 || plot.height() <= 0) return std::nullopt;
    const ScatterView view = CurrentScatterView();
    const auto columns = static_cast<std::size_t>(plot.width());
    if (m_pixelsView != view) {
        m_scatterPixels.assign(columns * static_cast<std::size_t>(plot.height()), -1);
        for (std::size_t i = 0; i < m_scatter.points.size(); ++i) {
            const QPointF& p = m_scatter.points[i];
            // In pixels from the plot's corner; a point far outside a deep
            // zoom is skipped before it could overflow an int.
            const double px = std::floor(ToX(p.x(), plot)) - plot.left();
            const double py = std::floor(ToY(p.y(), m_axes.front(), plot)) - plot.top();
            if (!(px >= 0 && py >= 0 && px < plot.width() && py < plot.height())) continue;
            const auto x = static_cast<int>(px);
            const auto y = static_cast<int>(py);
            std::int32_t& pixel = m_scatterPixels[static_cast<std::size_t>(y) * columns +
                                                  static_cast<std::size_t>(x)];
            if (pixel < 0) pixel = static_cast<std::int32_t>(i);
        }
        m_pixelsView = view;
    }
    std::optional<std::size_t> nearest;
    double best = static_cast<double>(reach) * reach;
    const QRect near = QRect(position - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1))
                           .intersected(plot);
    for (int y = near.top(); y <= near.bottom(); ++y) {
        for (int x = near.left(); x <= near.right(); ++x) {
            const std::int32_t i =
                m_scatterPixels[static_cast<std::size_t>(y - plot.top()) * columns +
                                static_cast<std::size_t>(x - plot.left())];
            if (i < 0) continue;
            const QPointF& p = m_scatter.points[static_cast<std::size_t>(i)];
            const double d = std::pow(ToX(p.x(), plot) - position.x(), 2) +
                             std::pow(ToY(p.y(), m_axes.front(), plot) - position.y(), 2);
            if (d <= best) {
                best = d;
                nearest = static_cast<std::size_t>(i);
            }
        }
    }
    return nearest;
}

}  // namespace sorvane::ui

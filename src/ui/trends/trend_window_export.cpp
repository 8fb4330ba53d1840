// The trend window's exports: the CSV of what is on show, the chart as PNG or SVG.
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "archive/trend_data.h"
#include "export/output_file.h"
#include "ui/latin1.h"
#include "ui/trends/trend_chart.h"
#include "ui/trends/trend_window.h"
#include "ui/with_unit.h"

namespace sorvane::ui {
namespace {

// Writes all of `bytes` through the output file and commits it. A commit error becomes the reason,
// read as text in the local 8-bit encoding; nullopt means the file was written.
std::optional<QString> WriteWhole(const QString& path, std::string_view bytes) {
    exports::OutputFile file(QFile::encodeName(path).toStdString());
    file.Write(bytes);
    if (auto error = file.Commit()) return QString::fromLocal8Bit(error->c_str());
    return std::nullopt;
}

}  // namespace

// In scatter mode the CSV holds the window's pairs under axis titles built from caption and unit.
// Otherwise it holds each chart series with its buckets, bounded by the chart's current view.
// `toLatin1` turns characters outside Latin-1 into '?'.
std::optional<QString> TrendWindow::ExportCsv(const QString& path) const {
    std::string csv;
    if (m_chart->ScatterMode()) {
        const ScatterData& s = m_chart->Scatter();
        auto title = [](const QString& caption, const QString& unit) {
            return WithUnit(caption, unit).toLatin1().toStdString();
        };
        csv = archive::PairsCsv(title(s.xCaption, s.xUnit), title(s.yCaption, s.yUnit), m_pairs);
    } else {
        std::vector<archive::ShownSeries> shown;
        for (const TrendSeries& s : m_chart->Series()) {
            shown.push_back(
                {s.caption.toLatin1().toStdString(), s.unit.toLatin1().toStdString(), s.buckets});
        }
        csv = archive::SeriesCsv(shown, m_chart->ViewFrom(), m_chart->ViewTo());
    }
    return WriteWhole(path, csv);
}

// The whole image is encoded into memory first and written only afterwards. A PNG that fails to
// encode therefore leaves nothing written at `path`.
std::optional<QString> TrendWindow::ExportImage(const QString& path) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QRect area = m_chart->rect();
    // The suffix is compared case-insensitively. Any other path gets PNG bytes, including one
    // ending in ".png", another suffix or none at all.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(area.size());
        // A view box equal to the chart's rectangle makes the SVG's coordinates the chart's own
        // pixels.
        svg.setViewBox(area);
        svg.setTitle(QStringLiteral("Trends"));
        // The painter ends at the close of this block, before the buffer is closed, so the SVG is
        // complete when it is written.
        QPainter painter(&svg);
        m_chart->Paint(painter, area);
    } else {
        QImage image(area.size(), QImage::Format_RGB32);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            m_chart->Paint(painter, area);
        }
        if (!image.save(&buffer, "PNG")) return QStringLiteral("the chart could not be encoded");
    }
    buffer.close();
    return WriteWhole(path,
                      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// An empty path means the dialog was cancelled, and nothing is written or shown.
void TrendWindow::onExportCsvClicked() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                      QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty()) return;
    ShowExported(path, ExportCsv(path));
}

void TrendWindow::onExportImageClicked() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export Chart"), QString(),
                                     QStringLiteral("PNG Images (*.png);;SVG Images (*.svg)"));
    if (path.isEmpty()) return;
    ShowExported(path, ExportImage(path));
}

// The status line shows either the failure reason alone, or the path followed by the written
// suffix.
void TrendWindow::ShowExported(const QString& path, const std::optional<QString>& error) {
    ShowStatus(error ? *error : path + FromLatin1(exports::kWrittenSuffix));
}

}  // namespace sorvane::ui

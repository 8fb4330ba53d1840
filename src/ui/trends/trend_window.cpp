// The trend window's controls and its queries of the archive.
#include "ui/trends/trend_window.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "archive/trend_data.h"
#include "decode/channel_catalogue.h"
#include "export/output_file.h"
#include "ui/latin1.h"
#include "ui/with_unit.h"
#include "ui/trends/trend_axes.h"
#include "ui/trends/trend_chart.h"

namespace sorvane::ui {
namespace {

// Line colours of the chosen channels, in the order they were chosen; none
// of them is a limit colour.
const QColor kSeriesColours[TrendWindow::kMaxChannels] = {
    QColor(31, 100, 200), QColor(120, 60, 170), QColor(0, 150, 160), QColor(90, 90, 90)};

constexpr int kChannelRole = Qt::UserRole;
// Wait after a zoom or pan before the archive is asked again (milliseconds).
constexpr int kRequeryDelayMs = 60;
constexpr qint64 kDaySeconds = 86400;

QString ChannelTitle(int channel) {
    const decode::ChannelInfo& info = decode::Channel(channel);
    return WithUnit(FromLatin1(info.caption).trimmed(), FromLatin1(info.unit));
}

std::optional<QString> WriteWhole(const QString& path, std::string_view bytes) {
    exports::OutputFile file(QFile::encodeName(path).toStdString());
    file.Write(bytes);
    if (auto error = file.Commit()) return QString::fromLocal8Bit(error->c_str());
    return std::nullopt;
}

}  // namespace

TrendWindow::TrendWindow(QString archiveLocation, const QString& limitsPath, QWidget* parent)
    : QWidget(parent, Qt::Window), m_location(std::move(archiveLocation)) {
    m_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    QFile limits(limitsPath);
    if (!limitsPath.isEmpty() && limits.open(QIODevice::ReadOnly)) {
        const QByteArray content = limits.readAll();
        m_limits = view::ParseChannelLimits(
            std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
    }
    BuildControls();
    FillChannelTree();
    if (!m_limits.problems.empty()) {
        ShowStatus(QString::fromStdString(view::LimitsProblemText(
            QFile::encodeName(limitsPath).toStdString(), m_limits.problems.front())));
    }
    ApplyRange();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::BuildControls() {
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(QStringLiteral("Trends"));
    resize(1100, 640);

    m_channels = new QTreeWidget;
    m_channels->setObjectName(QStringLiteral("TrendChannels"));
    m_channels->setHeaderLabel(QStringLiteral("Channels"));
    m_channels->setMinimumWidth(220);

    m_range = new QComboBox;
    m_range->setObjectName(QStringLiteral("TrendRange"));
    m_range->addItems({QStringLiteral("Last pass"), QStringLiteral("24 h"),
                       QStringLiteral("7 days"), QStringLiteral("30 days"), QStringLiteral("All"),
                       QStringLiteral("From-to")});
    m_from = new QDateTimeEdit;
    m_from->setObjectName(QStringLiteral("TrendFrom"));
    m_to = new QDateTimeEdit;
    m_to->setObjectName(QStringLiteral("TrendTo"));
    for (QDateTimeEdit* edit : {m_from, m_to}) {
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
        edit->setEnabled(false);
    }
    m_scatter = new QCheckBox(QStringLiteral("Channel against channel"));
    m_scatter->setObjectName(QStringLiteral("TrendScatter"));
    m_reset = new QPushButton(QStringLiteral("Reset Zoom"));
    m_reset->setObjectName(QStringLiteral("TrendReset"));
    m_exportCsv = new QPushButton(QStringLiteral("Export CSV..."));
    m_exportCsv->setObjectName(QStringLiteral("TrendExportCsv"));
    m_exportImage = new QPushButton(QStringLiteral("Export Chart..."));
    m_exportImage->setObjectName(QStringLiteral("TrendExportImage"));

    m_chart = new TrendChart;
    m_hover = new QLabel;
    m_hover->setObjectName(QStringLiteral("TrendHover"));
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("TrendStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_range);
    controls->addWidget(m_from);
    controls->addWidget(new QLabel(QStringLiteral("to")));
    controls->addWidget(m_to);
    controls->addWidget(m_scatter);
    controls->addStretch();
    controls->addWidget(m_reset);
    controls->addWidget(m_exportCsv);
    controls->addWidget(m_exportImage);

    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(controls);
    column->addWidget(m_chart, 1);
    column->addWidget(m_hover);
    column->addWidget(m_status);

    auto* splitter = new QSplitter;
    splitter->addWidget(m_channels);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    m_requery = new QTimer(this);
    m_requery->setSingleShot(true);
    m_requery->setInterval(kRequeryDelayMs);

    connect(m_channels, &QTreeWidget::itemChanged, this, &TrendWindow::onItemChanged);
    connect(m_range, &QComboBox::currentIndexChanged, this, &TrendWindow::onRangeChosen);
    connect(m_from, &QDateTimeEdit::dateTimeChanged, this, [this] { ApplyRange(); });
    connect(m_to, &QDateTimeEdit::dateTimeChanged, this, [this] { ApplyRange(); });
    connect(m_scatter, &QCheckBox::toggled, this, [this] { ApplyRange(); });
    connect(m_reset, &QPushButton::clicked, m_chart, &TrendChart::ResetView);
    connect(m_exportCsv, &QPushButton::clicked, this, &TrendWindow::onExportCsvClicked);
    connect(m_exportImage, &QPushButton::clicked, this, &TrendWindow::onExportImageClicked);
    connect(m_chart, &TrendChart::hoverChanged, m_hover, &QLabel::setText);
    connect(m_chart, &TrendChart::viewChanged, this, [this] {
        if (!m_chart->ScatterMode()) m_requery->start();
    });
    connect(m_requery, &QTimer::timeout, this, [this] { QueryView(true); });
}

void TrendWindow::FillChannelTree() {
    m_filling = true;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        auto* group = new QTreeWidgetItem(m_channels, {QStringLiteral("Type %1 frames").arg(type)});
        group->setFlags(Qt::ItemIsEnabled);
        for (int channel = 0; channel < decode::kChannelCount; ++channel) {
            if (decode::Channel(channel).group != type) continue;
            auto* item = new QTreeWidgetItem(group, {ChannelTitle(channel)});
            item->setData(0, kChannelRole, channel);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(0, Qt::Unchecked);
        }
        group->setExpanded(type == 1);
    }
    m_filling = false;
}

void TrendWindow::SetChannelChosen(int channel, bool chosen) {
    for (int g = 0; g < m_channels->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_channels->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            if (item->data(0, kChannelRole).toInt() == channel) {
                item->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
}

void TrendWindow::onItemChanged(QTreeWidgetItem* item, int) {
    if (m_filling || !item->data(0, kChannelRole).isValid()) return;
    const int channel = item->data(0, kChannelRole).toInt();
    const bool checked = item->checkState(0) == Qt::Checked;
    const auto at = std::find(m_chosen.begin(), m_chosen.end(), channel);
    if (checked && at == m_chosen.end()) {
        if (static_cast<int>(m_chosen.size()) >= kMaxChannels) {
            m_filling = true;
            item->setCheckState(0, Qt::Unchecked);
            m_filling = false;
            ShowStatus(QStringLiteral("up to %1 channels on one chart").arg(kMaxChannels));
            return;
        }
        m_chosen.push_back(channel);
    } else if (!checked && at != m_chosen.end()) {
        m_chosen.erase(at);
    }
    // The other channels keep their minute caches.
    ApplyRange(true);
}

void TrendWindow::SetRange(Range range) { m_range->setCurrentIndex(static_cast<int>(range)); }

void TrendWindow::SetFromTo(qint64 fromUtc, qint64 toUtc) {
    m_filling = true;
    m_from->setDateTime(QDateTime::fromSecsSinceEpoch(fromUtc, QTimeZone::utc()));
    m_to->setDateTime(QDateTime::fromSecsSinceEpoch(toUtc, QTimeZone::utc()));
    m_filling = false;
    if (m_range->currentIndex() != static_cast<int>(Range::FromTo)) {
        SetRange(Range::FromTo);
    } else {
        ApplyRange();
    }
}

void TrendWindow::onRangeChosen(int index) {
    const bool fromTo = index == static_cast<int>(Range::FromTo);
    m_from->setEnabled(fromTo);
    m_to->setEnabled(fromTo);
    ApplyRange();
}

bool TrendWindow::EnsureArchive() {
    if (m_archive) return true;
    auto opened =
        archive::OpenArchive(QFile::encodeName(m_location).toStdString(), archive::OpenMode::Read);
    if (const auto* error = std::get_if<archive::ArchiveError>(&opened)) {
        ShowStatus(QString::fromStdString(error->message));
        return false;
    }
    m_archive = std::move(std::get<std::unique_ptr<archive::Archive>>(opened));
    return true;
}

void TrendWindow::ApplyRange(bool keepCache) {
    if (m_filling) return;
    m_requery->stop();
    if (!keepCache) m_cache.clear();
    if (m_chosen.empty()) {
        m_chart->Clear();
        m_pairs.clear();
        ShowStatus(QStringLiteral("choose up to %1 channels").arg(kMaxChannels));
        return;
    }
    if (!EnsureArchive()) return;
    const qint64 now = m_clock();
    switch (static_cast<Range>(m_range->currentIndex())) {
        case Range::LastPass: {
            auto pass = archive::LastPass(*m_archive, m_chosen.front());
            if (const auto* error = std::get_if<archive::ArchiveError>(&pass)) {
                ShowStatus(QString::fromStdString(error->message));
                return;
            }
            const auto& span = std::get<std::optional<std::pair<std::int64_t, std::int64_t>>>(pass);
            m_rangeFrom = span ? span->first : now - kDaySeconds;
            m_rangeTo = span ? span->second : now;
            break;
        }
        case Range::Day:
            m_rangeFrom = now - kDaySeconds;
            m_rangeTo = now;
            break;
        case Range::Week:
            m_rangeFrom = now - 7 * kDaySeconds;
            m_rangeTo = now;
            break;
        case Range::Month:
            m_rangeFrom = now - 30 * kDaySeconds;
            m_rangeTo = now;
            break;
        case Range::All: {
            auto stats = m_archive->Stats();
            if (const auto* error = std::get_if<archive::ArchiveError>(&stats)) {
                ShowStatus(QString::fromStdString(error->message));
                return;
            }
            std::optional<std::int64_t> first, last;
            for (const int channel : m_chosen) {
                const auto& t =
                    std::get<archive::ArchiveStats>(stats)
                        .types[static_cast<std::size_t>(decode::Channel(channel).group - 1)];
                if (t.firstUtc) first = std::min(first.value_or(*t.firstUtc), *t.firstUtc);
                if (t.lastUtc) last = std::max(last.value_or(*t.lastUtc), *t.lastUtc);
            }
            m_rangeFrom = first.value_or(now - kDaySeconds);
            m_rangeTo = last.value_or(now);
            break;
        }
        case Range::FromTo:
            m_rangeFrom = m_from->dateTime().toSecsSinceEpoch();
            m_rangeTo = m_to->dateTime().toSecsSinceEpoch();
            break;
    }
    if (m_rangeTo <= m_rangeFrom) m_rangeTo = m_rangeFrom + 1;
    if (m_range->currentIndex() != static_cast<int>(Range::FromTo)) {
        // The from-to boxes show the range on show, as a start for editing.
        m_filling = true;
        m_from->setDateTime(QDateTime::fromSecsSinceEpoch(m_rangeFrom, QTimeZone::utc()));
        m_to->setDateTime(QDateTime::fromSecsSinceEpoch(m_rangeTo, QTimeZone::utc()));
        m_filling = false;
    }
    if (m_scatter->isChecked()) {
        ShowScatter();
    } else {
        QueryView(false);
    }
}

void TrendWindow::QueryView(bool keepView) {
    if (m_chosen.empty() || !EnsureArchive()) return;
    // The range on show, one bucket per pixel column of the plot.
    const double from = keepView ? m_chart->ViewFrom() : static_cast<double>(m_rangeFrom);
    const double to = keepView ? m_chart->ViewTo() : static_cast<double>(m_rangeTo);
    const std::int64_t queryFrom = static_cast<std::int64_t>(std::floor(from));
    const std::int64_t queryTo = std::max(queryFrom, static_cast<std::int64_t>(std::ceil(to)));
    const std::int64_t columns = std::max(1, m_chart->PlotRect(m_chart->rect()).width());
    std::vector<TrendSeries> series;
    std::int64_t values = 0;
    for (std::size_t i = 0; i < m_chosen.size(); ++i) {
        const int channel = m_chosen[i];
        auto buckets = Buckets(channel, queryFrom, queryTo, columns);
        if (const auto* error = std::get_if<archive::ArchiveError>(&buckets)) {
            ShowStatus(QString::fromStdString(error->message));
            return;
        }
        TrendSeries s;
        s.channel = channel;
        s.caption = FromLatin1(decode::Channel(channel).caption).trimmed();
        s.unit = FromLatin1(decode::Channel(channel).unit);
        s.colour = kSeriesColours[i];
        s.limit = m_limits.channels[static_cast<std::size_t>(channel)];
        s.buckets = std::move(std::get<std::vector<archive::SeriesBucket>>(buckets));
        for (const auto& b : s.buckets) values += b.count;
        series.push_back(std::move(s));
    }
    m_chart->SetSeries(std::move(series), static_cast<double>(m_rangeFrom),
                       static_cast<double>(m_rangeTo), keepView);
    ShowStatus(
        QStringLiteral("%1 values from %2 to %3 UTC")
            .arg(values)
            .arg(UtcText(static_cast<double>(queryFrom)), UtcText(static_cast<double>(queryTo))));
}

archive::Result<std::vector<archive::SeriesBucket>> TrendWindow::Buckets(int channel,
                                                                         std::int64_t from,
                                                                         std::int64_t to,
                                                                         std::int64_t columns) {
    constexpr std::int64_t kMinute = 60;
    if ((to - from + 1) / columns < kMinute)
        return m_archive->ChannelSeries({channel, from, to, columns});
    auto cached = std::find_if(m_cache.begin(), m_cache.end(), [&](const MinuteCache& c) {
        return c.channel == channel && c.from <= from && c.to >= to;
    });
    if (cached == m_cache.end()) {
        // The whole chosen range and the view, buckets of a minute or a
        // little more (so that the archive reads them from its minute summary).
        const std::int64_t cacheFrom = std::min<std::int64_t>(from, m_rangeFrom);
        const std::int64_t cacheTo = std::max<std::int64_t>(to, m_rangeTo);
        auto minutes = m_archive->ChannelSeries(
            {channel, cacheFrom, cacheTo,
             std::max<std::int64_t>(1, (cacheTo - cacheFrom + 1) / kMinute)});
        if (std::holds_alternative<archive::ArchiveError>(minutes)) return minutes;
        std::erase_if(m_cache, [&](const MinuteCache& c) { return c.channel == channel; });
        m_cache.push_back({channel, cacheFrom, cacheTo,
                           std::move(std::get<std::vector<archive::SeriesBucket>>(minutes))});
        cached = m_cache.end() - 1;
    }
    return archive::Rebucket(cached->minutes, from, to, columns);
}

void TrendWindow::ShowScatter() {
    if (m_chosen.size() < 2) {
        m_chart->Clear();
        ShowStatus(QStringLiteral("channel against channel needs two channels"));
        return;
    }
    const int x = m_chosen[0];
    const int y = m_chosen[1];
    auto pairs = archive::ChannelPairs(*m_archive, x, y, m_rangeFrom, m_rangeTo);
    if (const auto* error = std::get_if<archive::ArchiveError>(&pairs)) {
        m_chart->Clear();
        ShowStatus(QString::fromStdString(error->message));
        return;
    }
    m_pairs = std::move(std::get<std::vector<std::pair<double, double>>>(pairs));
    ScatterData scatter;
    scatter.xCaption = FromLatin1(decode::Channel(x).caption).trimmed();
    scatter.xUnit = FromLatin1(decode::Channel(x).unit);
    scatter.yCaption = FromLatin1(decode::Channel(y).caption).trimmed();
    scatter.yUnit = FromLatin1(decode::Channel(y).unit);
    scatter.xLimit = m_limits.channels[static_cast<std::size_t>(x)];
    scatter.yLimit = m_limits.channels[static_cast<std::size_t>(y)];
    scatter.points.reserve(m_pairs.size());
    for (const auto& [px, py] : m_pairs) scatter.points.emplace_back(px, py);
    m_chart->SetScatter(std::move(scatter));
    ShowStatus(QStringLiteral("%1 records").arg(m_pairs.size()));
}

void TrendWindow::Refresh() {
    if (m_requery->isActive()) {
        m_requery->stop();
        QueryView(true);
    }
}

void TrendWindow::RecordsArrived() {
    m_cache.clear();
    // A range that ends now grows; a zoom into it stays.
    const auto range = static_cast<Range>(m_range->currentIndex());
    if (range == Range::FromTo || m_chosen.empty()) return;
    const bool zoomed = m_chart->ViewFrom() != static_cast<double>(m_rangeFrom) ||
                        m_chart->ViewTo() != static_cast<double>(m_rangeTo);
    if (zoomed) return;
    ApplyRange();
}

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

std::optional<QString> TrendWindow::ExportImage(const QString& path) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QRect area = m_chart->rect();
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(area.size());
        svg.setViewBox(area);
        svg.setTitle(QStringLiteral("Trends"));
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

void TrendWindow::ShowExported(const QString& path, const std::optional<QString>& error) {
    ShowStatus(error ? *error : path + FromLatin1(exports::kWrittenSuffix));
}

void TrendWindow::ShowStatus(const QString& text) { m_status->setText(text); }

}  // namespace sorvane::ui

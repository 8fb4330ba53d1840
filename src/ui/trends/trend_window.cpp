// The trend window's controls, and what it shows while it asks the archive.
#include "ui/trends/trend_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "decode/channel_catalogue.h"
#include "ui/latin1.h"
#include "ui/trends/trend_axes.h"
#include "ui/trends/trend_chart.h"
#include "ui/with_unit.h"

namespace sorvane::ui {
namespace {

// Line colours of the chosen channels, in the order they were chosen; none
// of them is a limit colour.
const QColor kSeriesColours[TrendWindow::kMaxChannels] = {
    QColor(31, 100, 200), QColor(120, 60, 170), QColor(0, 150, 160), QColor(90, 90, 90)};

// Only channel items carry data in this role; group items have none, which is how onItemChanged
// tells them apart.
constexpr int kChannelRole = Qt::UserRole;
// A read of the archive that takes longer than this (milliseconds) shows its progress.
constexpr int kProgressDelayMs = 150;
constexpr qint64 kDaySeconds = 86400;
// The status while the chart waits for the archive.
QString ReadingText() { return QStringLiteral("reading the archive..."); }
// The channel tree's width when the window opens, and the narrowest the
// window's layout makes it (pixels).
constexpr int kTreeWidth = 220;
constexpr int kTreeMinimumWidth = 150;

// Rounds down even for negative values, where `/` truncates toward zero: FloorTo(-30, 60) gives q
// = 0, 0 > -30, so -60; FloorTo(90, 60) gives 60.
std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
    const std::int64_t q = value / step;
    return (q * step > value ? q - 1 : q) * step;
}

// The tree's label: the channel's caption, trimmed, passed to WithUnit with its unit.
QString ChannelTitle(int channel) {
    const decode::ChannelInfo& info = decode::Channel(channel);
    return WithUnit(FromLatin1(info.caption).trimmed(), FromLatin1(info.unit));
}

}  // namespace

// Order matters: m_queries exists before BuildControls connects to its signals, and the limits
// status comes after ApplyRange, which with nothing chosen shows its prompt and would otherwise
// overwrite it.
TrendWindow::TrendWindow(QString archiveLocation, const QString& limitsPath, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    m_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    // A missing limits file is no fault: the charts then have no limit lines.
    std::optional<std::string> unread;
    // A pipe or a device there is refused unread, so that it cannot hold up
    // the window.
    if (!limitsPath.isEmpty()) {
        // An empty result leaves m_limits as it is; a string in it is shown as the status once the
        // window is built.
        if (auto read = view::ReadFoundLimitsFile(QFile::encodeName(limitsPath).toStdString())) {
            if (auto* limits = std::get_if<view::ChannelLimits>(&*read)) {
                m_limits = std::move(*limits);
            } else {
                unread = std::get<std::string>(*read);
            }
        }
    }
    m_queries = new TrendQueries(archiveLocation, this);
    BuildControls();
    FillChannelTree();
    PlaceOnScreen(parent);
    ApplyRange();
    if (unread) {
        ShowStatus(QString::fromStdString(*unread));
    } else if (!m_limits.problems.empty()) {
        ShowStatus(QString::fromStdString(view::LimitsProblemText(
            QFile::encodeName(limitsPath).toStdString(), m_limits.problems.front())));
    }
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::BuildControls() {
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(QStringLiteral("Trends"));

    m_channels = new QTreeWidget;
    m_channels->setObjectName(QStringLiteral("TrendChannels"));
    m_channels->setHeaderLabel(QStringLiteral("Channels"));
    m_channels->setMinimumWidth(kTreeMinimumWidth);

    m_range = new QComboBox;
    m_range->setObjectName(QStringLiteral("TrendRange"));
    // The items' order must match Range, since the index is cast to it and back in ApplyRange and
    // SetRange.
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
        // Enabled by onRangeChosen only while From-to is chosen.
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
    // Long texts are cut at the window's edge rather than widen it.
    for (QLabel* label : {m_hover, m_status})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("TrendProgress"));
    m_progress->setMaximumWidth(160);
    QSizePolicy keepPlace = m_progress->sizePolicy();
    // The bar keeps its place while hidden, so the status beside it does not shift when the bar
    // shows.
    keepPlace.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepPlace);
    m_progress->hide();

    // Above the chart what it shows; below it what was found, how far a
    // read has come, and what can be done with the chart.
    auto* choice = new QHBoxLayout;
    choice->addWidget(m_range);
    choice->addWidget(m_from);
    choice->addWidget(new QLabel(QStringLiteral("to")));
    choice->addWidget(m_to);
    choice->addStretch();
    auto* found = new QHBoxLayout;
    found->addWidget(m_status, 1);
    found->addWidget(m_progress);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_scatter);
    actions->addStretch();
    actions->addWidget(m_reset);
    actions->addWidget(m_exportCsv);
    actions->addWidget(m_exportImage);

    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(choice);
    column->addWidget(m_chart, 1);
    column->addWidget(m_hover);
    column->addLayout(found);
    column->addLayout(actions);

    auto* splitter = new QSplitter;
    splitter->addWidget(m_channels);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({kTreeWidth, kDefaultWidth - kTreeWidth});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Delays the progress bar: Ask starts it, Drop and onAnswered stop it, so a read answered
    // within kProgressDelayMs never shows a bar.
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(kProgressDelayMs);

    connect(m_channels, &QTreeWidget::itemChanged, this, &TrendWindow::onItemChanged);
    connect(m_range, &QComboBox::currentIndexChanged, this, &TrendWindow::onRangeChosen);
    // Changes made under m_filling are ignored by ApplyRange, so programmatic updates of both
    // boxes ask once, not once per box.
    connect(m_from, &QDateTimeEdit::dateTimeChanged, this, [this] { ApplyRange(); });
    connect(m_to, &QDateTimeEdit::dateTimeChanged, this, [this] { ApplyRange(); });
    connect(m_scatter, &QCheckBox::toggled, this, [this] { ApplyRange(); });
    connect(m_reset, &QPushButton::clicked, m_chart, &TrendChart::ResetView);
    connect(m_exportCsv, &QPushButton::clicked, this, &TrendWindow::onExportCsvClicked);
    connect(m_exportImage, &QPushButton::clicked, this, &TrendWindow::onExportImageClicked);
    connect(m_chart, &TrendChart::hoverChanged, m_hover, &QLabel::setText);
    // A zoom or pan of the time chart asks for buckets fitting the new view; a scatter has no time
    // view.
    connect(m_chart, &TrendChart::viewChanged, this, [this] {
        if (!m_chart->ScatterMode()) ShowView();
    });
    connect(m_queries, &TrendQueries::opened, this, [this](const QString& name) {
        setWindowTitle(QStringLiteral("Trends \u2013 ") + name);
    });
    connect(m_queries, &TrendQueries::failed, this, &TrendWindow::ShowStatus);
    connect(m_queries, &TrendQueries::answered, this, &TrendWindow::onAnswered);
    connect(m_queries, &TrendQueries::progressed, this, [this](int done, int total) {
        // The reader's progress turns the busy indicator into a real bar; total is a thousand
        // parts per channel for Steps and a thousand for Pairs.
        m_progress->setRange(0, total);
        m_progress->setValue(done);
    });
    connect(m_progressDelay, &QTimer::timeout, this, [this] {
        // Shows the bar only if a question is still waiting when the delay runs out.
        if (!m_queries->Busy()) return;
        m_progress->setRange(0, 0);  // busy until the reader tells how far it is
        m_progress->show();
    });
}

// The size is the default bounded by the screen's available area less the frame, yet no smaller
// than minimumSizeHint; e.g. a 1000×700 area and a 0×30 frame allow at most 1000×670 inside the
// frame.
void TrendWindow::PlaceOnScreen(QWidget* parent) {
    const QWidget* anchor = parent != nullptr ? parent->window() : nullptr;
    const QScreen* screen = anchor != nullptr ? anchor->screen() : QGuiApplication::primaryScreen();
    QSize size(kDefaultWidth, kDefaultHeight);
    if (screen == nullptr) {
        resize(size);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The frame the window manager puts around a window, as it did around
    // the parent (nothing is known of it before the window is shown).
    const QSize frame = anchor != nullptr && anchor->isVisible()
                            ? anchor->frameGeometry().size() - anchor->size()
                            : QSize(0, 0);
    size = size.boundedTo(available.size() - frame).expandedTo(minimumSizeHint());
    resize(size);
    // outer is the framed window, so centring and clamping apply to the frame; move places a
    // window by its frame's top left.
    QRect outer(QPoint(0, 0), size + frame);
    outer.moveCenter(anchor != nullptr && anchor->isVisible() ? anchor->frameGeometry().center()
                                                              : available.center());
    // Wholly within the screen's available area; its top left corner
    // first, should the window be larger still.
    if (outer.right() > available.right()) outer.moveRight(available.right());
    if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
    if (outer.left() < available.left()) outer.moveLeft(available.left());
    if (outer.top() < available.top()) outer.moveTop(available.top());
    move(outer.topLeft());
}

// m_filling keeps setCheckState on each new item from reaching onItemChanged. Groups are only
// enabled, never checkable; each channel goes under the group equal to its ChannelInfo group, and
// only type 1 starts expanded.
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

// Goes through the check state, so the change reaches onItemChanged and updates m_chosen and the
// chart as a click would; every item with that channel is set.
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

// m_chosen keeps the order channels were checked in: it sets each series' colour, the scatter's X
// and Y, and the channel LastPass looks at. Any item change lands here, so a change that leaves
// m_chosen as it is still re-applies the range.
void TrendWindow::onItemChanged(QTreeWidgetItem* item, int) {
    if (m_filling || !item->data(0, kChannelRole).isValid()) return;
    const int channel = item->data(0, kChannelRole).toInt();
    const bool checked = item->checkState(0) == Qt::Checked;
    const auto at = std::find(m_chosen.begin(), m_chosen.end(), channel);
    if (checked && at == m_chosen.end()) {
        if (static_cast<int>(m_chosen.size()) >= kMaxChannels) {
            m_filling = true;
            // Undone under m_filling so the reverting change does not come back here.
            item->setCheckState(0, Qt::Unchecked);
            m_filling = false;
            ShowStatus(QStringLiteral("up to %1 channels on one chart").arg(kMaxChannels));
            return;
        }
        m_chosen.push_back(channel);
    } else if (!checked && at != m_chosen.end()) {
        m_chosen.erase(at);
    }
    ApplyRange();
}

// setCurrentIndex signals only when the index changes; onRangeChosen then applies the range.
void TrendWindow::SetRange(Range range) { m_range->setCurrentIndex(static_cast<int>(range)); }

// Both boxes change under m_filling, so one ApplyRange follows: through onRangeChosen when the
// range switches to From-to, else called directly, since setting the same index would not signal.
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

// Called on every change of channels, range, boxes or scatter; it decides which question, if any,
// goes to the reader.
void TrendWindow::ApplyRange() {
    if (m_filling) return;
    // The other channels keep what was read of them; a range or a scatter
    // asked for before is wanted no more.
    m_cache.KeepOnly(m_chosen);
    const TrendRequest* waiting = m_queries->Waiting();
    // A waiting range or Pairs question is dropped; a Steps question keeps running, as its buckets
    // may still serve the new view.
    if (waiting != nullptr && waiting->kind != TrendRequest::Kind::Steps) Drop();
    // Set again below only when a range question goes out; until it is answered, ShowView asks no
    // steps.
    m_rangeAsked = false;
    if (m_chosen.empty()) {
        Drop();
        m_chart->Clear();
        m_pairs.clear();
        ShowStatus(QStringLiteral("choose up to %1 channels").arg(kMaxChannels));
        return;
    }
    const qint64 now = m_clock();
    switch (static_cast<Range>(m_range->currentIndex())) {
        case Range::LastPass:
            // Only the first chosen channel's last pass sets the range; fromUtc and toUtc are both
            // now, and LastPassOf searches back from toUtc.
            Ask({TrendRequest::Kind::LastPass, {m_chosen.front()}, now, now});
            m_rangeAsked = true;
            ShowStatus(ReadingText());
            return;
        case Range::All:
            // ValuesSpan needs only the channels; the span over all of them becomes the range.
            Ask({TrendRequest::Kind::ValuesSpan, m_chosen});
            m_rangeAsked = true;
            ShowStatus(ReadingText());
            return;
        case Range::Day:
            ShowRange(now - kDaySeconds, now);
            return;
        case Range::Week:
            ShowRange(now - 7 * kDaySeconds, now);
            return;
        case Range::Month:
            ShowRange(now - 30 * kDaySeconds, now);
            return;
        case Range::FromTo:
            ShowRange(m_from->dateTime().toSecsSinceEpoch(), m_to->dateTime().toSecsSinceEpoch());
            return;
    }
}

void TrendWindow::ShowRange(qint64 fromUtc, qint64 toUtc) {
    m_rangeFrom = fromUtc;
    // The range is never empty: from 1000 with to 1000, or with to 900 from a From-to set
    // backwards, gives 1000..1001.
    m_rangeTo = std::max(toUtc, fromUtc + 1);
    if (m_range->currentIndex() != static_cast<int>(Range::FromTo)) {
        // The from-to boxes show the range on show, as a start for editing.
        m_filling = true;
        m_from->setDateTime(QDateTime::fromSecsSinceEpoch(m_rangeFrom, QTimeZone::utc()));
        m_to->setDateTime(QDateTime::fromSecsSinceEpoch(m_rangeTo, QTimeZone::utc()));
        m_filling = false;
    }
    if (m_scatter->isChecked()) {
        if (m_chosen.size() < 2) {
            // Pairs reads m_chosen[0] against m_chosen[1]; a third or fourth chosen channel is
            // left out of the scatter.
            Drop();
            m_chart->Clear();
            ShowStatus(QStringLiteral("channel against channel needs two channels"));
            return;
        }
        Ask({TrendRequest::Kind::Pairs, {m_chosen[0], m_chosen[1]}, m_rangeFrom, m_rangeTo});
        ShowStatus(ReadingText());
        return;
    }
    // The new time axis at once, over the buckets on show until better ones are at hand.
    std::vector<TrendSeries> shown;
    for (std::size_t i = 0; i < m_chosen.size(); ++i) shown.push_back(SeriesOf(i, ShownBuckets(i)));
    m_chart->SetSeries(std::move(shown), static_cast<double>(m_rangeFrom),
                       static_cast<double>(m_rangeTo), false);
    // ShowView then picks the bucket step for the chart's view and asks for what the cache lacks.
    ShowView();
}

// The buckets the chart now shows for m_chosen[index]: none in scatter mode or for a channel just
// chosen.
std::vector<archive::SeriesBucket> TrendWindow::ShownBuckets(std::size_t index) const {
    if (m_chart->ScatterMode()) return {};
    for (const TrendSeries& s : m_chart->Series()) {
        if (s.channel == m_chosen[index]) return s.buckets;
    }
    return {};
}

// The colour follows the index in m_chosen, so removing an earlier channel shifts the colours of
// later ones; the limit is looked up by channel number.
TrendSeries TrendWindow::SeriesOf(std::size_t index,
                                  std::vector<archive::SeriesBucket> buckets) const {
    const int channel = m_chosen[index];
    TrendSeries s;
    s.channel = channel;
    s.caption = FromLatin1(decode::Channel(channel).caption).trimmed();
    s.unit = FromLatin1(decode::Channel(channel).unit);
    s.colour = kSeriesColours[index];
    s.limit = m_limits.channels[static_cast<std::size_t>(channel)];
    s.buckets = std::move(buckets);
    return s;
}

// Draws from the cache at once and asks the reader only for what is missing; onAnswered stores the
// answer and, while m_standIn holds, calls this again.
void TrendWindow::ShowView() {
    if (m_chosen.empty() || m_chart->ScatterMode()) return;
    // The range on show, one bucket per pixel column of the plot.
    const auto from = static_cast<std::int64_t>(std::floor(m_chart->ViewFrom()));
    const auto to = std::max(from, static_cast<std::int64_t>(std::ceil(m_chart->ViewTo())));
    // StepFor gets at least one column and a range that never runs backwards.
    const std::int64_t columns = std::max(1, m_chart->PlotRect(m_chart->rect()).width());
    const std::int64_t step = TrendCache::StepFor(from, to, columns);
    std::vector<TrendSeries> series;
    std::vector<int> missing;
    std::int64_t values = 0;
    for (std::size_t i = 0; i < m_chosen.size(); ++i) {
        auto buckets = m_cache.Buckets(m_chosen[i], step, from, to, columns);
        if (!buckets) {
            missing.push_back(m_chosen[i]);
            // Meanwhile the minutes, where seconds are wanted, or the buckets on show.
            buckets = m_cache.Buckets(m_chosen[i], TrendCache::kMinuteStep, from, to, columns);
            if (!buckets) buckets = ShownBuckets(i);
        }
        for (const archive::SeriesBucket& b : *buckets) {
            // Counts only values of buckets that overlap the view, for the status text.
            if (b.lastUtc >= from && b.firstUtc <= to) values += b.count;
        }
        series.push_back(SeriesOf(i, std::move(*buckets)));
    }
    m_chart->SetSeries(std::move(series), static_cast<double>(m_rangeFrom),
                       static_cast<double>(m_rangeTo), true);
    m_standIn = !missing.empty();
    if (m_rangeAsked) return;  // the view changes once the range is known
    if (m_standIn) {
        // Asked skips a new question when the waiting Steps question already covers these channels
        // at this step, so each pan does not supersede and restart the same read.
        if (!Asked(missing, step, from, to)) Ask(StepsFor(missing, step, from, to, false));
        ShowStatus(ReadingText());
        return;
    }
    ShowStatus(QStringLiteral("%1 values from %2 to %3 UTC")
                   .arg(values)
                   .arg(UtcText(static_cast<double>(from)), UtcText(static_cast<double>(to))));
    // Reads ahead only at the seconds step and only when nothing is waiting, so it never
    // supersedes a question the view needs.
    if (step != TrendCache::kSecondStep || m_queries->Busy()) return;
    // Seconds close to an end of those at hand: the next are read ahead.
    const std::int64_t margin = (to - from + 1) / 4;
    for (const int channel : m_chosen) {
        const TrendCache::Entry* seconds = m_cache.Find(channel, TrendCache::kSecondStep);
        if (seconds == nullptr || !seconds->Covers(from - margin, to + margin)) {
            Ask(StepsFor(m_chosen, step, from, to, true));
            return;
        }
    }
}

TrendRequest TrendWindow::StepsFor(const std::vector<int>& channels, std::int64_t step,
                                   std::int64_t fromUtc, std::int64_t toUtc, bool ahead) const {
    TrendRequest request{TrendRequest::Kind::Steps, channels};
    request.step = step;
    const std::int64_t width = toUtc - fromUtc + 1;
    if (step == TrendCache::kMinuteStep) {
        // Minutes of the whole range: zooms and pans within it need no
        // more. A view beyond it gets as much again beyond its edge.
        std::int64_t from = m_rangeFrom;
        std::int64_t to = m_rangeTo;
        // E.g. a range of 0..86399 and a view of -3600..3599 (width 7200): the view starts before
        // the range, so from = -10800, while to stays 86399.
        if (fromUtc < from) from = fromUtc - width;
        if (toUtc > to) to = toUtc + width;
        // Both ends land on step boundaries, as ReadSteps requires fromUtc and toUtc + 1 to be
        // multiples of step: FloorTo(86399, 60) + 59 = 86399.
        request.fromUtc = FloorTo(from, step);
        request.toUtc = FloorTo(to, step) + step - 1;
    } else {
        // Seconds of the view and a little around it, read soon; or, read
        // ahead, as much again as the view on either side.
        const std::int64_t margin = ahead ? width : width / 8;
        request.fromUtc = fromUtc - margin;
        request.toUtc = toUtc + margin;
    }
    return request;
}

// True only when the waiting question is Steps at the same step, spans fromUtc..toUtc and includes
// each of channels; it may hold more channels than these.
bool TrendWindow::Asked(const std::vector<int>& channels, std::int64_t step, std::int64_t fromUtc,
                        std::int64_t toUtc) const {
    const TrendRequest* waiting = m_queries->Waiting();
    if (waiting == nullptr || waiting->kind != TrendRequest::Kind::Steps || waiting->step != step ||
        waiting->fromUtc > fromUtc || waiting->toUtc < toUtc) {
        return false;
    }
    return std::all_of(channels.begin(), channels.end(), [&](int c) {
        return std::find(waiting->channels.begin(), waiting->channels.end(), c) !=
               waiting->channels.end();
    });
}

// A bar already on show turns back to busy for the new question; otherwise the delay starts, or
// restarts if it was running.
void TrendWindow::Ask(TrendRequest request) {
    m_queries->Ask(std::move(request));
    if (m_progress->isVisible()) {
        m_progress->setRange(0, 0);
    } else {
        m_progressDelay->start();
    }
}

// Stops the delay too, so no bar appears for the dropped question.
void TrendWindow::Drop() {
    m_queries->Drop();
    m_progressDelay->stop();
    m_progress->hide();
}

// Only the latest question's answer arrives here, as TrendQueries filters out the rest.
void TrendWindow::onAnswered(TrendAnswerPtr answer) {
    m_progressDelay->stop();
    m_progress->hide();
    const TrendRequest& request = answer->request;
    const bool range = request.kind == TrendRequest::Kind::LastPass ||
                       request.kind == TrendRequest::Kind::ValuesSpan;
    // Cleared before ShowRange, so the ShowView it leads to may ask for steps.
    if (range) m_rangeAsked = false;
    if (answer->error) {
        // On error a scatter is cleared, while a time chart keeps what it shows.
        if (request.kind == TrendRequest::Kind::Pairs) m_chart->Clear();
        ShowStatus(*answer->error);
        return;
    }
    switch (request.kind) {
        case TrendRequest::Kind::LastPass:
        case TrendRequest::Kind::ValuesSpan: {
            // Without values, the day before now.
            const qint64 now = m_clock();
            const TimeSpan span = answer->span.value_or(TimeSpan{now - kDaySeconds, now});
            ShowRange(span.first, span.second);
            break;
        }
        case TrendRequest::Kind::Steps:
            for (std::size_t i = 0; i < request.channels.size(); ++i) {
                const int channel = request.channels[i];
                if (std::find(m_chosen.begin(), m_chosen.end(), channel) == m_chosen.end())
                    continue;
                // answer->steps follows the order of request.channels; a channel unchosen since
                // the question went out is not stored.
                m_cache.Store({channel, request.step, request.fromUtc, request.toUtc,
                               std::move(answer->steps[i])});
            }
            if (m_standIn) ShowView();
            break;
        case TrendRequest::Kind::Pairs:
            ShowScatter(std::move(answer->pairs));
            break;
    }
}

void TrendWindow::ShowScatter(std::vector<std::pair<double, double>> pairs) {
    m_pairs = std::move(pairs);
    // X is m_chosen[0] and Y is m_chosen[1], matching the Pairs question that ShowRange asked.
    const int x = m_chosen[0];
    const int y = m_chosen[1];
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

void TrendWindow::RecordsArrived() {
    // The cache is cleared, as its buckets may lack the new records; ApplyRange then asks afresh,
    // and for LastPass and All it finds the range again.
    m_cache.Clear();
    // A range that ends now grows; a zoom into it stays.
    const auto range = static_cast<Range>(m_range->currentIndex());
    if (range == Range::FromTo || m_chosen.empty()) return;
    const bool zoomed = m_chart->ViewFrom() != static_cast<double>(m_rangeFrom) ||
                        m_chart->ViewTo() != static_cast<double>(m_rangeTo);
    if (zoomed) return;
    ApplyRange();
}

void TrendWindow::ShowStatus(const QString& text) { m_status->setText(text); }

}  // namespace sorvane::ui

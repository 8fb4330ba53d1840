// The trend window: a resizable top-level window over the archive, titled
// with the archive's name. The channels are grouped by frame type (up to
// four on one chart); the range is the last pass, 24 h, 7 days, 30 days,
// all, or from-to (UTC). The chart shows one min/max bucket per pixel column
// of what is on show. The archive is read on a thread of its own
// (TrendQueries); zooms and pans are drawn at once from the minutes and
// seconds read before (TrendCache), and while the archive is read the chart
// shows what it has, with the progress of a long read beside the buttons.
// Channel against channel shows the first two chosen channels (of one frame
// type) as a scatter. The CSV of what is on show and the chart as PNG or SVG
// can be exported.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "archive/archive.h"
#include "ui/trends/trend_cache.h"
#include "ui/trends/trend_queries.h"
#include "view/channel_limits.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorvane::ui {

class TrendChart;
struct TrendSeries;

class TrendWindow : public QWidget {
    Q_OBJECT

  public:
    /// The ranges of the range box, in its order.
    enum class Range { LastPass, Day, Week, Month, All, FromTo };
    /// Channels on one chart at most.
    static constexpr int kMaxChannels = 4;
    /// The window's size when it opens, as far as its screen has room.
    static constexpr int kDefaultWidth = 1100;
    static constexpr int kDefaultHeight = 640;

    /// Reads the archive at `archiveLocation` (for reading only); limits
    /// from `limitsPath` when that file exists. Opens on the screen of
    /// `parent` (over it), within the screen's available area.
    TrendWindow(QString archiveLocation, const QString& limitsPath, QWidget* parent = nullptr);
    ~TrendWindow() override;

    /// The clock the relative ranges end at (seconds since 1970, UTC).
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    /// Chooses a channel as a tick in the channel tree does.
    void SetChannelChosen(int channel, bool chosen);
    /// The chosen channels in the order they were chosen.
    const std::vector<int>& ChosenChannels() const { return m_chosen; }
    void SetRange(Range range);
    /// The from-to range (UTC seconds); chooses it.
    void SetFromTo(qint64 fromUtc, qint64 toUtc);
    /// The time range of the current choice (UTC seconds).
    std::pair<qint64, qint64> RangeSpan() const { return {m_rangeFrom, m_rangeTo}; }

    /// Writes the CSV of what is on show; the reason on failure.
    std::optional<QString> ExportCsv(const QString& path) const;
    /// Writes the chart as SVG (a ".svg" path) or PNG; the reason on failure.
    std::optional<QString> ExportImage(const QString& path) const;

    /// The live link archived new records: the chart follows them.
    void RecordsArrived();
    /// The window waits for an answer of the archive.
    bool Querying() const { return m_queries->Busy(); }

    TrendChart* Chart() const { return m_chart; }

  private slots:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onRangeChosen(int index);
    void onAnswered(sorvane::ui::TrendAnswerPtr answer);
    void onExportCsvClicked();
    void onExportImageClicked();

  private:
    void BuildControls();
    void FillChannelTree();
    void PlaceOnScreen(QWidget* parent);
    /// Computes the range of the choice (asking the archive for the last
    /// pass or all of it) and shows it whole.
    void ApplyRange();
    /// Shows the range fromUtc..toUtc whole: the chart's time axis at once,
    /// its buckets (or the scatter) as soon as they are at hand.
    void ShowRange(qint64 fromUtc, qint64 toUtc);
    /// Shows the buckets of the view on show: from the cache when it holds
    /// them, else what it has meanwhile, and asks the archive for the rest.
    void ShowView();
    /// The question for buckets of `step` seconds of `channels` that the
    /// view fromUtc..toUtc needs: the minutes of the whole range, or the
    /// seconds of the view and a little around it; `ahead`, the seconds
    /// around it that pans will need.
    TrendRequest StepsFor(const std::vector<int>& channels, std::int64_t step, std::int64_t fromUtc,
                          std::int64_t toUtc, bool ahead) const;
    /// The question waiting for its answer covers these buckets.
    bool Asked(const std::vector<int>& channels, std::int64_t step, std::int64_t fromUtc,
               std::int64_t toUtc) const;
    /// The buckets on show of chosen channel `index`.
    std::vector<archive::SeriesBucket> ShownBuckets(std::size_t index) const;
    /// The chart's series of chosen channel `index`, with `buckets`.
    TrendSeries SeriesOf(std::size_t index, std::vector<archive::SeriesBucket> buckets) const;
    /// Asks the archive; the progress shows if the answer is long in coming.
    void Ask(TrendRequest request);
    /// Drops the question asked, and its progress.
    void Drop();
    void ShowScatter(std::vector<std::pair<double, double>> pairs);
    void ShowStatus(const QString& text);
    /// "PATH has been written", or why it was not.
    void ShowExported(const QString& path, const std::optional<QString>& error);

    view::ChannelLimits m_limits;
    TrendQueries* m_queries = nullptr;
    TrendCache m_cache;
    std::function<qint64()> m_clock;
    std::vector<int> m_chosen;
    qint64 m_rangeFrom = 0;
    qint64 m_rangeTo = 1;
    std::vector<std::pair<double, double>> m_pairs;  ///< the scatter on show
    bool m_standIn = false;     ///< the chart shows coarser or older buckets than its view needs
    bool m_rangeAsked = false;  ///< the range waits for the archive's answer

    QTreeWidget* m_channels = nullptr;
    QComboBox* m_range = nullptr;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QCheckBox* m_scatter = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_exportCsv = nullptr;
    QPushButton* m_exportImage = nullptr;
    TrendChart* m_chart = nullptr;
    QLabel* m_hover = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_progressDelay = nullptr;  ///< a read shows its progress after a moment
    bool m_filling = false;
};

}  // namespace sorvane::ui

// The trend window: a resizable top-level window over the archive. The
// channels are grouped by frame type (up to four on one chart); the range is
// the last pass, 24 h, 7 days, 30 days, all, or from-to (UTC). The chart asks
// the archive for one min/max bucket per pixel column of what is on show,
// again after every zoom or pan. Channel against channel shows the first two
// chosen channels (of one frame type) as a scatter. The CSV of what is on
// show and the chart as PNG or SVG can be exported.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "archive/archive.h"
#include "view/channel_limits.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace sorvane::ui {

class TrendChart;

class TrendWindow : public QWidget {
    Q_OBJECT

  public:
    /// The ranges of the range box, in its order.
    enum class Range { LastPass, Day, Week, Month, All, FromTo };
    /// Channels on one chart at most.
    static constexpr int kMaxChannels = 4;

    /// Reads the archive at `archiveLocation`; limits from `limitsPath` when
    /// that file exists.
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
    /// Queries the archive again at once (the zoom's re-query otherwise waits a moment).
    void Refresh();

    TrendChart* Chart() const { return m_chart; }

  private slots:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onRangeChosen(int index);
    void onExportCsvClicked();
    void onExportImageClicked();

  private:
    void BuildControls();
    void FillChannelTree();
    bool EnsureArchive();
    /// Computes the range of the choice and shows it whole; the minute caches
    /// are dropped unless `keepCache` (they cover a range, or are not used).
    void ApplyRange(bool keepCache = false);
    /// Asks for the buckets of the time range on show.
    void QueryView(bool keepView);
    void ShowScatter();
    /// The buckets of one channel over the range, from the minute cache when
    /// the columns are a minute or longer, else from the archive.
    archive::Result<std::vector<archive::SeriesBucket>> Buckets(int channel, std::int64_t from,
                                                                std::int64_t to,
                                                                std::int64_t columns);
    void ShowStatus(const QString& text);
    /// "PATH has been written", or why it was not.
    void ShowExported(const QString& path, const std::optional<QString>& error);

    QString m_location;
    view::ChannelLimits m_limits;
    std::unique_ptr<archive::Archive> m_archive;
    std::function<qint64()> m_clock;
    std::vector<int> m_chosen;
    qint64 m_rangeFrom = 0;
    qint64 m_rangeTo = 1;
    std::vector<std::pair<double, double>> m_pairs;  ///< the scatter on show
    /// Minute buckets of a chosen channel over a time range: zooms and pans
    /// within it need no query. Emptied when the range or the channels change.
    struct MinuteCache {
        int channel = 0;
        std::int64_t from = 0, to = 0;
        std::vector<archive::SeriesBucket> minutes;
    };
    std::vector<MinuteCache> m_cache;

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
    QTimer* m_requery = nullptr;
    bool m_filling = false;
};

}  // namespace sorvane::ui

// What the chart frame draws: the rows, row labels, label spacing and series
// of the chart of one channel and of the pair chart, taken from the record
// store. Pure functions without Qt; the chart panel turns the result into
// series and axes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/record_store.h"

namespace sorvane::view {

/// Up to this many rows the chart of one channel labels its rows automatically.
inline constexpr int kChannelAutoLabelRows = 100;
/// Above kChannelAutoLabelRows the chart of one channel shows about this many labels.
inline constexpr int kChannelLabelsPerChart = 50;
/// Up to this many rows the pair chart labels its rows automatically.
inline constexpr int kPairAutoLabelRows = 40;
/// Above kPairAutoLabelRows the pair chart shows about this many labels.
inline constexpr int kPairLabelsPerChart = 40;
/// The pair chart always takes its rows and values from the type-2 table.
inline constexpr int kPairFrameType = 2;

/// Label of a chart row: characters 12 to 19 of the record's reception time
/// (its last eight); a shorter text gives what it has from character 12 on,
/// a text of fewer than 12 characters gives "".
std::string RowLabel(std::string_view rxTime);

/// rows / divisor rounded to a whole number, halves to the even neighbour.
/// Precondition: rows >= 0, divisor > 0.
int RoundedQuotient(int rows, int divisor);

/// Every how many rows the chart of one channel puts a label and a tick mark:
/// nothing (automatic labels) up to 100 rows, rows / 50 rounded above.
std::optional<int> ChannelLabelStep(int rows);
/// The same for the pair chart: automatic up to 40 rows, rows / 40 rounded above.
std::optional<int> PairLabelStep(int rows);

/// The pair of channels charted together when channel is selected with Shift
/// or the right mouse button held down: (2,4), (3,5), (6,8), (7,9), (12,13),
/// (14,15) or (16,17), either member selecting its pair; nothing for others.
std::optional<std::pair<int, int>> ChannelPair(int channel);

/// Number of rows charted for a record count: the count while it lies within
/// the 1000 stored records, the 1000 stored records for a larger count (also
/// one beyond 32767, which does not fit the chart's 16-bit row count), and 0
/// for a count of 0 or without value.
int ChartRowCount(const decode::RecordCount& count);

/// One series of a chart: its legend text and one value per row.
struct ChartSeries {
    std::string name;            ///< channel caption (8-bit Latin-1, as in the catalogue)
    std::vector<double> values;  ///< slot `Values(channel)` of records 1 to rows
    int channel = 0;             ///< the channel charted
    friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

/// A whole chart: rows, their labels, the label step and the series.
struct ChartData {
    int rows = 0;                     ///< categories; 0 draws the series without data
    std::vector<std::string> labels;  ///< one per row (Latin-1)
    std::optional<int> labelStep;     ///< label and tick every k-th row; nothing = automatic
    std::vector<ChartSeries> series;  ///< one for a channel, two for a pair
};

/// The chart of one channel over the records of its table. Nothing for an
/// index outside 0 to 68. A table without records gives 0 rows and one empty
/// series, still named.
std::optional<ChartData> ChannelChart(const decode::RecordStore& store, int channel);

/// The pair chart of channels first and second (series 1 and 2), always over
/// the records of the type-2 table, whatever the pair. Nothing when either
/// index lies outside 0 to 68.
std::optional<ChartData> PairChart(const decode::RecordStore& store, int first, int second);

/// What the chart tells about row `row` (0-based) under the mouse: the record
/// number and the row's time label, then each series' name and value as the
/// value boxes show it. Empty for a row outside the chart.
std::string ChartPointText(const ChartData& chart, int row, char decimalSeparator);

}  // namespace sorvane::view

// Chart rows, labels and series over the record store.
#include "view/chart_data.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "decode/channel_catalogue.h"
#include "view/record_view.h"

namespace sorvane::view {

namespace {

/// Characters 12 to 19 of the reception time: 0-based offset 11, length 8.
constexpr std::size_t kRowLabelOffset = 11;
constexpr std::size_t kRowLabelLength = 8;

/// The seven channel pairs of the pair chart; the first member is series 1.
constexpr std::array<std::pair<int, int>, 7> kChannelPairs = {
    {{2, 4}, {3, 5}, {6, 8}, {7, 9}, {12, 13}, {14, 15}, {16, 17}}};

bool IsChannel(int channel) { return channel >= 0 && channel < decode::kChannelCount; }

// Table rows are 1-based, so row r supplies label index r - 1; chart.rows is the stored count, not
// the full count.
ChartData Rows(const decode::RecordStore& store, int frameType) {
    ChartData chart;
    chart.rows = ChartRowCount(store.Count(frameType));
    chart.labels.reserve(static_cast<std::size_t>(chart.rows));
    const decode::HkTable& table = store.Table(frameType);
    for (int row = 1; row <= chart.rows; ++row)
        chart.labels.push_back(RowLabel(table.At(row)->RxTime));
    return chart;
}

ChartSeries Series(const decode::RecordStore& store, int frameType, int channel, int rows) {
    ChartSeries series;
    series.name = std::string(decode::Channel(channel).caption);
    series.channel = channel;
    series.values.reserve(static_cast<std::size_t>(rows));
    const decode::HkTable& table = store.Table(frameType);
    for (int row = 1; row <= rows; ++row) {
        // The channel index is known to be valid here: ChannelChart only gets here when
        // ChannelGroup accepts it, PairChart when IsChannel does.
        series.values.push_back(table.At(row)->Values[static_cast<std::size_t>(channel)]);
    }
    return series;
}

}  // namespace

std::string RowLabel(std::string_view rxTime) {
    // substr clamps to the text's end: a 19-character time gives characters 12 to 19, a
    // 15-character one only 12 to 15.
    if (rxTime.size() <= kRowLabelOffset) return {};
    return std::string(rxTime.substr(kRowLabelOffset, kRowLabelLength));
}

// Examples with divisor 50: 120 rows give 2 (remainder 20), 130 give 3 (twice the remainder, 60,
// is above 50), 125 give 2 (a tie, 2 is even), and 175 give 4 (a tie above 3, which is odd).
int RoundedQuotient(int rows, int divisor) {
    assert(rows >= 0 && divisor > 0);
    const int quotient = rows / divisor;
    const int twiceRemainder = 2 * (rows % divisor);
    if (twiceRemainder > divisor) return quotient + 1;
    // On a tie, quotient % 2 is 1 only for an odd quotient, which moves it up to the even
    // neighbour.
    if (twiceRemainder == divisor) return quotient + (quotient % 2);
    return quotient;
}

std::optional<int> ChannelLabelStep(int rows) {
    // 100 rows still label themselves; 101 rows give a step of 2 (101 / 50 = 2 remainder 1).
    if (rows <= kChannelAutoLabelRows) return std::nullopt;
    return RoundedQuotient(rows, kChannelLabelsPerChart);
}

std::optional<int> PairLabelStep(int rows) {
    if (rows <= kPairAutoLabelRows) return std::nullopt;
    return RoundedQuotient(rows, kPairLabelsPerChart);
}

std::optional<std::pair<int, int>> ChannelPair(int channel) {
    for (const auto& pair : kChannelPairs) {
        // The pairs do not overlap, so a channel belongs to at most one pair.
        if (channel == pair.first || channel == pair.second) return pair;
    }
    return std::nullopt;
}

int ChartRowCount(const decode::RecordCount& count) { return count.Stored(); }

std::optional<ChartData> ChannelChart(const decode::RecordStore& store, int channel) {
    // ChannelGroup picks the frame type whose table holds the channel; a channel it does not know
    // gives no chart.
    const std::optional<int> group = decode::ChannelGroup(channel);
    if (!group) return std::nullopt;
    ChartData chart = Rows(store, *group);
    chart.labelStep = ChannelLabelStep(chart.rows);
    chart.series.push_back(Series(store, *group, channel, chart.rows));
    return chart;
}

std::optional<ChartData> PairChart(const decode::RecordStore& store, int first, int second) {
    if (!IsChannel(first) || !IsChannel(second)) return std::nullopt;
    ChartData chart = Rows(store, kPairFrameType);
    chart.labelStep = PairLabelStep(chart.rows);
    chart.series.push_back(Series(store, kPairFrameType, first, chart.rows));
    chart.series.push_back(Series(store, kPairFrameType, second, chart.rows));
    return chart;
}

std::string ChartPointText(const ChartData& chart, int row, char decimalSeparator) {
    // row is 0-based; the text shows row + 1 as the record number, with labels[row] as the time.
    if (row < 0 || row >= chart.rows) return {};
    const auto index = static_cast<std::size_t>(row);
    std::string text = "#" + std::to_string(row + 1) + "  " + chart.labels[index];
    for (const ChartSeries& series : chart.series) {
        // A series with fewer values than rows leaves those rows out rather than reading past its
        // end.
        if (index >= series.values.size()) continue;
        text += "\n" + series.name + ": " +
                ChannelValueText(series.channel, series.values[index], decimalSeparator);
    }
    return text;
}

}  // namespace sorvane::view

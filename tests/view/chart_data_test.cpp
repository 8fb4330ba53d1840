// Chart rows, labels, label steps, channel pairs and series.
#include "view/chart_data.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::view {
namespace {

using decode::RecordStore;

// RowLabel takes up to eight characters starting at index 11. A shorter string gives what lies
// from there on, 11 characters or fewer give "", and anything after the 19th character is dropped.
TEST(RowLabel, TakesCharactersTwelveToNineteen) {
    const struct {
        std::string rxTime;
        std::string label;
    } cases[] = {
        {"2019/01/22 08:05:09", "08:05:09"},  // 19 characters: the last eight
        {"2019/01/22 08:05", "08:05"},        // shorter: what there is from 12 on
        {"2019/01/22 0", "0"},                // exactly 12 characters
        {"2019/01/22 ", ""},                  // 11 characters
        {"short", ""},
        {"", ""},
        {"2019/01/22 08:05:09 extra", "08:05:09"},
    };
    for (const auto& c : cases) EXPECT_EQ(RowLabel(c.rxTime), c.label) << '"' << c.rxTime << '"';
}

TEST(LabelStep, RoundsHalvesToEven) {
    const struct {
        int rows;
        int divisor;
        int quotient;
    } cases[] = {
        {101, 50, 2},   {124, 50, 2}, {125, 50, 2}, {126, 50, 3}, {175, 50, 4}, {225, 50, 4},
        {1000, 50, 20}, {60, 40, 2},  {100, 40, 2}, {140, 40, 4}, {41, 40, 1},  {0, 40, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundedQuotient(c.rows, c.divisor), c.quotient) << c.rows << " / " << c.divisor;
    }
}

// A channel chart keeps automatic labels up to 100 rows, then steps by rows/50 rounded (101 gives
// 2, 1000 gives 20). A pair chart switches above 40 rows and steps by rows/40 (41 gives 1, 1000
// gives 25).
TEST(LabelStep, AutomaticUpToTheThresholdThenEveryKthRow) {
    const struct {
        int rows;
        std::optional<int> channel;
        std::optional<int> pair;
    } cases[] = {
        {0, std::nullopt, std::nullopt},
        {40, std::nullopt, std::nullopt},
        {41, std::nullopt, 1},
        {60, std::nullopt, 2},
        {100, std::nullopt, 2},
        {101, 2, 3},
        {125, 2, 3},
        {175, 4, 4},
        {1000, 20, 25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChannelLabelStep(c.rows), c.channel) << c.rows;
        EXPECT_EQ(PairLabelStep(c.rows), c.pair) << c.rows;
    }
}

// The seven pairs are (2,4), (3,5), (6,8), (7,9), (12,13), (14,15) and (16,17). Any other channel,
// including the out-of-range -1 and 69, has no pair.
TEST(ChannelPair, EitherMemberSelectsItsPair) {
    const struct {
        int channel;
        std::optional<std::pair<int, int>> pair;
    } cases[] = {
        {2, {{2, 4}}},      {4, {{2, 4}}},      {3, {{3, 5}}},      {5, {{3, 5}}},
        {6, {{6, 8}}},      {8, {{6, 8}}},      {7, {{7, 9}}},      {9, {{7, 9}}},
        {12, {{12, 13}}},   {13, {{12, 13}}},   {14, {{14, 15}}},   {15, {{14, 15}}},
        {16, {{16, 17}}},   {17, {{16, 17}}},   {0, std::nullopt},  {1, std::nullopt},
        {10, std::nullopt}, {11, std::nullopt}, {18, std::nullopt}, {68, std::nullopt},
        {-1, std::nullopt}, {69, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelPair(c.channel), c.pair) << c.channel;
}

/// Appends a record of a frame type with a reception time and one value.
void AppendRecord(RecordStore& store, int frameType, const std::string& rxTime, int channel,
                  double value) {
    // ASSERT_NE in a void helper returns only from the helper. The calling test goes on, with the
    // failure recorded.
    decode::HkRecord* record = store.Append(frameType);
    ASSERT_NE(record, nullptr);
    record->RxTime = rxTime;
    record->Values[static_cast<std::size_t>(channel)] = value;
}

/// Raises the count of a frame type to n, storing what fits.
void AppendRecords(RecordStore& store, int frameType, int n) {
    // ResetCounts comes before the appends, so the count equals n even where n is larger than the
    // records the table stores.
    store.ResetCounts();
    for (int i = 0; i < n; ++i) store.Append(frameType);
}

// The row count is capped at the 1000 stored records. Counts of 32768 and 40000 still give 1000,
// not a wrapped or negative figure.
TEST(ChartRowCount, ChartsTheStoredRecords) {
    const struct {
        int count;
        int rows;
    } cases[] = {{0, 0},        {1, 1},        {1000, 1000}, {1001, 1000},
                 {32767, 1000}, {32768, 1000}, {40000, 1000}};
    for (const auto& c : cases) {
        RecordStore store;
        AppendRecords(store, 4, c.count);
        EXPECT_EQ(ChartRowCount(store.Count(4)), c.rows) << c.count;
    }
    EXPECT_EQ(ChartRowCount(RecordStore().Count(1)), 0);  // no value yet
}

// Channel 42 is charted from the type 3 table, so the type 1 record is not used. An empty RxTime
// gives an empty label. Two rows is below the threshold, so there is no label step.
TEST(ChannelChart, OneSeriesOverTheChannelsTable) {
    RecordStore store;
    store.ResetCounts();
    AppendRecord(store, 3, "2019/01/22 08:05:09", 42, 7.25);
    AppendRecord(store, 3, "", 42, -1.5);
    AppendRecord(store, 1, "2019/01/22 09:00:00", 42, 99.0);  // another table

    const auto chart = ChannelChart(store, 42);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->rows, 2);
    EXPECT_EQ(chart->labels, (std::vector<std::string>{"08:05:09", ""}));
    EXPECT_EQ(chart->labelStep, std::nullopt);
    ASSERT_EQ(chart->series.size(), 1u);
    EXPECT_EQ(chart->series[0], (ChartSeries{"Motor Volt", {7.25, -1.5}, 42}));
}

// The caption is used as it stands, including its trailing blank.
TEST(ChannelChart, KeepsTheCaptionsTrailingBlank) {
    RecordStore store;
    store.ResetCounts();
    AppendRecord(store, 1, "", 2, 1.0);
    EXPECT_EQ(ChannelChart(store, 2)->series.at(0).name, "HK Data Time ");
}

// With or without ResetCounts, an empty group still yields a chart, with the channel's caption and
// no rows.
TEST(ChannelChart, EmptyGroupGivesANamedSeriesWithoutRows) {
    for (const bool opened : {false, true}) {
        RecordStore store;
        if (opened) store.ResetCounts();
        const auto chart = ChannelChart(store, 5);
        ASSERT_TRUE(chart);
        EXPECT_EQ(chart->rows, 0);
        EXPECT_TRUE(chart->labels.empty());
        ASSERT_EQ(chart->series.size(), 1u);
        EXPECT_EQ(chart->series[0].name, "Battery Status");
        EXPECT_TRUE(chart->series[0].values.empty());
    }
}

// 1000 rows give a channel label step of 1000/50 = 20.
TEST(ChannelChart, CountBeyondTheCapacityChartsTheStoredRecords) {
    for (const int count : {1001, 32768}) {
        RecordStore store;
        AppendRecords(store, 1, count);
        const auto chart = ChannelChart(store, 3);
        ASSERT_TRUE(chart);
        EXPECT_EQ(chart->rows, 1000) << count;
        EXPECT_EQ(chart->labels.size(), 1000u);
        EXPECT_EQ(chart->series.at(0).values.size(), 1000u);
        EXPECT_EQ(chart->labelStep, 20);
    }
}

TEST(ChannelChart, NoChartForAnIndexOutsideTheCatalogue) {
    RecordStore store;
    EXPECT_FALSE(ChannelChart(store, -1));
    EXPECT_FALSE(ChannelChart(store, 69));
}

// Both members of a pair come from the type 2 table. The value 11.0 set on channel 4 in type 1
// records is ignored. Channels 2 and 4 show 0 because the only type 2 record set channel 17.
TEST(PairChart, TakesRowsAndValuesFromTheTypeTwoTable) {
    RecordStore store;
    store.ResetCounts();
    AppendRecord(store, 1, "2019/01/22 08:00:00", 4, 11.0);  // ignored: group 1 table
    AppendRecord(store, 1, "2019/01/22 08:00:01", 4, 12.0);
    AppendRecord(store, 2, "2019/01/22 08:05:09", 17, 3.5);

    const auto pair = PairChart(store, 2, 4);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->rows, 1);
    EXPECT_EQ(pair->labels, std::vector<std::string>{"08:05:09"});
    ASSERT_EQ(pair->series.size(), 2u);
    EXPECT_EQ(pair->series[0], (ChartSeries{"HK Data Time ", {0.0}, 2}));
    EXPECT_EQ(pair->series[1], (ChartSeries{"Battery Curr", {0.0}, 4}));

    const auto solar = PairChart(store, 16, 17);
    ASSERT_TRUE(solar);
    EXPECT_EQ(solar->series[0], (ChartSeries{"Solar +X Curr", {0.0}, 16}));
    EXPECT_EQ(solar->series[1], (ChartSeries{"Solar -X Curr", {3.5}, 17}));
}

// 1001 counted records give 1000 rows, and 1000/40 = 25.
TEST(PairChart, LabelStepAboveFortyRows) {
    const struct {
        int count;
        std::optional<int> step;
    } cases[] = {{0, std::nullopt}, {40, std::nullopt}, {41, 1}, {100, 2}, {1001, 25}};
    for (const auto& c : cases) {
        RecordStore store;
        AppendRecords(store, 2, c.count);
        const auto pair = PairChart(store, 16, 17);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->rows, std::min(c.count, 1000));
        EXPECT_EQ(pair->labelStep, c.step) << c.count;
    }
}

TEST(PairChart, NoChartForAnIndexOutsideTheCatalogue) {
    RecordStore store;
    EXPECT_FALSE(PairChart(store, 16, 69));
    EXPECT_FALSE(PairChart(store, -1, 17));
}

}  // namespace
}  // namespace sorvane::view

namespace sorvane::view {
namespace {

// The row index counts from 0 and the text counts from 1, so index 1 prints "#2". The time follows
// after two blanks. Each series is formatted by its channel: channels 6 and 8 as "0x" hexadecimal,
// channel 3 with two decimals and the given separator. An index outside 0 to rows-1 gives "".
TEST(ChartPointText, RecordTimeAndEachSeriesAsTheValueBoxesShowIt) {
    ChartData pair;
    pair.rows = 2;
    pair.labels = {"08:05:09", "08:05:39"};
    pair.series = {{"EPS Switch Status", {0x8000, 0x2A}, 6}, {"Stellate Mode", {1.0, 3.0}, 8}};
    EXPECT_EQ(ChartPointText(pair, 1, ','),
              "#2  08:05:39\nEPS Switch Status: 0x2A\nStellate Mode: 0x3");
    ChartData volts;
    volts.rows = 1;
    volts.labels = {""};
    volts.series = {{"Battery Volt", {7.5}, 3}};
    EXPECT_EQ(ChartPointText(volts, 0, ','), "#1  \nBattery Volt: 7,50");
    EXPECT_EQ(ChartPointText(volts, 1, ','), "");
    EXPECT_EQ(ChartPointText(volts, -1, ','), "");
}

}  // namespace
}  // namespace sorvane::view

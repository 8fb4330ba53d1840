// Record view: value texts, lamps, time labels and position text, including
// positions outside the tables.
#include "view/record_view.h"

#include <gtest/gtest.h>

namespace sorvane::view {
namespace {

using decode::RecordStore;

// Builds a store holding one record of the given frame type, with each listed channel set to its
// value and every other channel left as Append created it. ResetCounts runs first so the store
// counts as loaded.
RecordStore StoreWith(int frameType, std::initializer_list<std::pair<int, double>> values) {
    RecordStore store;
    store.ResetCounts();
    auto* record = store.Append(frameType);
    for (const auto& [channel, value] : values) record->Values[static_cast<std::size_t>(channel)] = value;
    return store;
}

// A default-built store with no ResetCounts and no records stands for "no file yet". Hex channels
// read "0x0", the integer channels 1, 2 and 5 read "0", channels 11 to 15 read "NO" and all others
// "0.00". Lamps 0 to 3 are red and the rest green. The RX label keeps its caption with no time,
// and both time labels are empty.
TEST(RecordView, BeforeAnyFileAtPositionFive) {
    const RecordStore store;
    RecordView view;
    view.ShowRecord(store, 5, '.');
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        std::string expected = "0.00";
        if (channel == 0 || channel == 6 || channel == 7 || channel == 8 || channel == 40 || channel == 41) {
            expected = "0x0";
        } else if (channel == 1 || channel == 2 || channel == 5) {
            expected = "0";
        } else if (channel >= 11 && channel <= 15) {
            expected = "NO";
        }
        EXPECT_EQ(view.valueTexts[static_cast<std::size_t>(channel)], expected) << channel;
    }
    for (int light = 0; light < decode::kStatusLightCount; ++light) {
        EXPECT_EQ(view.lamps[static_cast<std::size_t>(light)], light < 4 ? kLampRed : kLampGreen) << light;
    }
    EXPECT_EQ(view.rxTimestampText, "RX Timestamp: ");
    EXPECT_EQ(view.timeSpanText, "");
    EXPECT_EQ(view.hkDataTimeText, "");
}

// Position 2000 lies past every table. Each value text keeps what it held, except channels 11 to
// 15, which turn "YES". The lamps invert the empty case, with 0 to 3 green and the rest red, and
// the RX label is emptied rather than captioned.
TEST(RecordView, OutsideTheTablesTextsStayAndTestsPass) {
    const RecordStore store;
    RecordView view;
    view.valueTexts.fill("old");
    view.ShowRecord(store, 2000, '.');
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        EXPECT_EQ(view.valueTexts[static_cast<std::size_t>(channel)],
                  channel >= 11 && channel <= 15 ? "YES" : "old")
            << channel;
    }
    for (int light = 0; light < decode::kStatusLightCount; ++light) {
        EXPECT_EQ(view.lamps[static_cast<std::size_t>(light)], light < 4 ? kLampGreen : kLampRed) << light;
    }
    EXPECT_EQ(view.rxTimestampText, "");
}

TEST(RecordView, TimeLabelsOfATableThatKeptOnlyPartOfItsRecords) {
    struct Case {
        const char* name;
        int type1Count;
        const char* timeSpan;
        const char* hkTime;
    };
    // The labels showed an earlier batch first ("old").
    const Case cases[] = {
        {"all kept", 1000, "time span: t1 -> t1000", "HK Data Time: hk-t1000"},
        {"latest not kept: emptied", 1001, "", ""},
        {"no record: the earlier text stays", 0, "old", "old"},
    };
    // Each case runs once through ShowRecord and once through ShowUnkept, and both must leave the
    // same labels. With 1001 appends the newest record is not kept, so both labels are emptied.
    // With 0 records the "old" text must survive.
    for (const Case& c : cases) {
        RecordStore store;
        store.ResetCounts();
        for (int i = 1; i <= c.type1Count; ++i) {
            if (auto* record = store.Append(1)) {
                record->RxTime = "t" + std::to_string(i);
                record->HkTime = "hk-t" + std::to_string(i);
            }
        }
        RecordView view;
        // Seeding "old" is what lets the no-record case prove the labels are left untouched rather
        // than rewritten.
        view.timeSpanText = view.hkDataTimeText = "old";
        view.ShowRecord(store, 1, '.');
        EXPECT_EQ(view.timeSpanText, c.timeSpan) << c.name;
        EXPECT_EQ(view.hkDataTimeText, c.hkTime) << c.name;
        // Reseeded so that the ShowUnkept results cannot come from the earlier ShowRecord call.
        view.timeSpanText = view.hkDataTimeText = "old";
        view.ShowUnkept(store);
        EXPECT_EQ(view.timeSpanText, c.timeSpan) << c.name;
        EXPECT_EQ(view.hkDataTimeText, c.hkTime) << c.name;
    }
}

TEST(RecordView, LampsShowStatusBits) {
    struct Case {
        int frameType, channel;
        double value;
        std::vector<std::pair<int, Rgb>> lamps;
    };
    // Channel 41 of a type-3 record, read as bits: 5 (binary 101) makes lamps 0 and 2 green and 1
    // and 3 red, while 8 (1000) leaves only lamp 3 green. On channel 6, 0x8000 gives lamp 5 red
    // and 6, 11 and 12 green, and 0x7FFF flips all of them. On channel 7, the non-zero 0x13 makes
    // lamps 4, 13 and 14 red, and 0 makes them green.
    const Case cases[] = {
        {3, 41, 5, {{0, kLampGreen}, {1, kLampRed}, {2, kLampGreen}, {3, kLampRed}}},
        {3, 41, 8, {{0, kLampRed}, {1, kLampRed}, {2, kLampRed}, {3, kLampGreen}}},
        {1, 6, 0x8000, {{5, kLampRed}, {6, kLampGreen}, {12, kLampGreen}, {11, kLampGreen}}},
        {1, 6, 0x7FFF, {{5, kLampGreen}, {6, kLampRed}, {7, kLampRed}, {8, kLampRed}, {9, kLampRed},
                        {10, kLampRed}, {11, kLampRed}, {12, kLampRed}}},
        {1, 7, 0x13, {{4, kLampRed}, {13, kLampRed}, {14, kLampRed}}},
        {1, 7, 0, {{4, kLampGreen}, {13, kLampGreen}, {14, kLampGreen}}},
    };
    for (const auto& c : cases) {
        const RecordStore store = StoreWith(c.frameType, {{c.channel, c.value}});
        for (const auto& [light, colour] : c.lamps) {
            EXPECT_EQ(LampColour(store, light, 1), colour) << "channel " << c.channel << " value "
                                                           << c.value << " light " << light;
        }
    }
}

TEST(RecordView, ValueTextRules) {
    // With ',' as the separator, channel 0 value 31 prints as "0x1F" and channel 6 value 65535 as
    // "0xFFFF". 4294967295 prints whole, with no decimals, and -2.5 prints as "-2,50". Of the
    // yes/no channels, only channel 11 with 2 reads "YES"; 2.5 on 12, 1 on 13 and the unset 14
    // read "NO".
    const RecordStore store = StoreWith(1, {{0, 31}, {2, 4294967295.0}, {3, -2.5}, {6, 65535},
                                            {11, 2}, {12, 2.5}, {13, 1}});
    const struct {
        int channel;
        const char* text;
    } cases[] = {{0, "0x1F"}, {2, "4294967295"}, {3, "-2,50"}, {6, "0xFFFF"},
                 {11, "YES"}, {12, "NO"},        {13, "NO"},   {14, "NO"}};
    for (const auto& c : cases) EXPECT_EQ(*ValueText(store, c.channel, 1, ','), c.text) << c.channel;
}

TEST(RecordView, TimeLabelsUseTheLatestTypeOneRecord) {
    RecordStore store;
    store.ResetCounts();
    for (const char* t : {"t1", "t2", "t3"}) {
        auto* record = store.Append(1);
        record->RxTime = t;
        record->HkTime = std::string("hk-") + t;
    }
    // Whatever the position, the span runs from the first to the latest type-1 record and the HK
    // time comes from the latest. Only the RX timestamp follows the shown record, so position 1
    // gives "t1".
    for (int position = 1; position <= 3; ++position) {
        RecordView view;
        view.ShowRecord(store, position, '.');
        EXPECT_EQ(view.timeSpanText, "time span: t1 -> t3");
        EXPECT_EQ(view.hkDataTimeText, "HK Data Time: hk-t3");
        EXPECT_EQ(view.rxTimestampText, "RX Timestamp: t" + std::to_string(position));
    }
}

TEST(RecordView, PositionText) {
    // Before ResetCounts, the count of type 1 renders as an empty total, while type 4 renders as
    // "0".
    const RecordStore fresh;
    EXPECT_EQ(PositionText(5, fresh.Count(1)), "#5 / ");
    EXPECT_EQ(PositionText(5, fresh.Count(4)), "#5 / 0");
    const RecordStore loaded = StoreWith(2, {});
    EXPECT_EQ(PositionText(12, loaded.Count(2)), "#12 / 1");
}

// ClearValues blanks every value box but leaves the RX timestamp label as ShowRecord set it.
TEST(RecordView, ClearValuesEmptiesOnlyTheBoxes) {
    RecordView view;
    view.ShowRecord(RecordStore{}, 1, '.');
    view.ClearValues();
    for (const auto& text : view.valueTexts) EXPECT_EQ(text, "");
    EXPECT_EQ(view.rxTimestampText, "RX Timestamp: ");
}

}  // namespace
}  // namespace sorvane::view

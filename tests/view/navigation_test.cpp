// Navigation: the scroll range that a selection sets, the value kept within
// it, the position texts, and the refresh after a file.
#include "view/navigation.h"

#include <gtest/gtest.h>

namespace sorvane::view {
namespace {

using decode::RecordStore;

/// Counts `n` records of a frame type, each with its position in channel `channel`.
void Count(RecordStore& store, int frameType, int n, int channel) {
    store.Count(frameType).Reset();
    for (int i = 1; i <= n; ++i) {
        if (auto* record = store.Append(frameType)) {
            record->Values[static_cast<std::size_t>(channel)] = i;
        }
    }
}

TEST(Navigation, StartsAsTheWindowStarts) {
    const RecordStore store;
    const Navigation navigation(store, '.');
    EXPECT_EQ(navigation.SelectedChannel(), 0);
    EXPECT_EQ(navigation.ScrollMinimum(), 1);
    EXPECT_EQ(navigation.ScrollMaximum(), kScrollStartMaximum);
    EXPECT_EQ(navigation.ScrollValue(), 1);
    EXPECT_EQ(navigation.Shown().valueTexts[0], "");
}

TEST(Navigation, SelectionSetsTheRangeOfTheChannelsGroup) {
    struct Case {
        const char* name;
        int type1Count;  // records of type 1 (channel 3's group)
        int startValue;  // where the bar stands before the selection
        int minimum, maximum, value;
        bool moved;
        const char* positionText;
    };
    const Case cases[] = {
        {"value within the range stays", 20, 7, 1, 20, 7, false, "#7 / 20"},
        {"value above the range moves to the maximum", 5, 9, 1, 5, 5, true, "#5 / 5"},
        {"empty group lets the bar stand at 0", 0, 3, 0, 0, 0, true, "#0 / 0"},
    };
    for (const Case& c : cases) {
        RecordStore store;
        store.ResetCounts();
        Count(store, 1, c.type1Count, 3);
        Navigation navigation(store, '.');
        navigation.MoveTo(c.startValue);
        EXPECT_EQ(navigation.SelectChannel(3), c.moved) << c.name;
        EXPECT_EQ(navigation.SelectedChannel(), 3) << c.name;
        EXPECT_EQ(navigation.ScrollMinimum(), c.minimum) << c.name;
        EXPECT_EQ(navigation.ScrollMaximum(), c.maximum) << c.name;
        EXPECT_EQ(navigation.ScrollValue(), c.value) << c.name;
        EXPECT_EQ(navigation.PositionText(), c.positionText) << c.name;
    }
}

TEST(Navigation, MovedValueShowsTheRecordAtTheNewPosition) {
    RecordStore store;
    store.ResetCounts();
    Count(store, 1, 4, 1);
    Navigation navigation(store, '.');
    navigation.MoveTo(30);
    navigation.SelectChannel(1);
    EXPECT_EQ(navigation.Shown().valueTexts[1], "4");
}

TEST(Navigation, CountAboveTheBarsRangeReachesAsFarAsTheBar) {
    RecordStore store;
    store.ResetCounts();
    Count(store, 1, 20, 5);
    Navigation navigation(store, '.');
    navigation.RefreshAfterFile();
    navigation.MoveTo(7);
    ASSERT_EQ(navigation.ScrollMaximum(), 20);

    // The next batch counts more records than the 16-bit bar reaches: its
    // range ends at 32767 instead of keeping the previous batch's 20.
    Count(store, 1, 120499, 5);
    EXPECT_FALSE(navigation.SelectChannel(kChannelAfterFile));
    EXPECT_EQ(navigation.ScrollMinimum(), 1);
    EXPECT_EQ(navigation.ScrollMaximum(), kScrollStartMaximum);
    EXPECT_EQ(navigation.ScrollValue(), 7);
    EXPECT_EQ(navigation.PositionText(), "#7 / 120499");
    navigation.MoveTo(40000);  // End
    EXPECT_EQ(navigation.ScrollValue(), kScrollStartMaximum);
    EXPECT_EQ(navigation.PositionText(), "#32767 / 120499");
    EXPECT_TRUE(navigation.PastKeptRecords());

    // A group of 32768 records of another type gets the same range.
    Count(store, 2, 32768, 20);
    navigation.SelectChannel(20);
    EXPECT_EQ(navigation.ScrollMaximum(), kScrollStartMaximum);
    EXPECT_EQ(navigation.PositionText(), "#32767 / 32768");
}

TEST(Navigation, PositionsPastTheKeptRecordsShowNoRecordAndSaySo) {
    struct Case {
        const char* name;
        int position;
        bool pastKept;
        const char* value5;  // channel 5 holds the record's position
        const char* rxTime;
    };
    // 1200 type-1 records counted, positions 1 to 1000 kept.
    const Case cases[] = {
        {"first record", 1, false, "1", "RX Timestamp: t1"},
        {"last kept record", 1000, false, "1000", "RX Timestamp: t1000"},
        {"first record not kept", 1001, true, "", ""},
        {"last record counted", 1200, true, "", ""},
        {"back within the kept records", 999, false, "999", "RX Timestamp: t999"},
    };
    RecordStore store;
    store.ResetCounts();
    for (int i = 1; i <= 1200; ++i) {
        if (decode::HkRecord* record = store.Append(1)) {
            record->Values[kChannelAfterFile] = i;
            record->Values[11] = 2;  // a yes/no channel saying YES
            record->RxTime = "t" + std::to_string(i);
        }
    }
    Navigation navigation(store, '.');
    navigation.RefreshAfterFile();
    for (const Case& c : cases) {
        navigation.MoveTo(c.position);
        EXPECT_EQ(navigation.PastKeptRecords(), c.pastKept) << c.name;
        EXPECT_EQ(navigation.PositionText(), "#" + std::to_string(c.position) + " / 1200")
            << c.name;
        const RecordView& shown = navigation.Shown();
        EXPECT_EQ(shown.valueTexts[kChannelAfterFile], c.value5) << c.name;
        EXPECT_EQ(shown.valueTexts[11], c.pastKept ? "" : "YES") << c.name;
        EXPECT_EQ(shown.valueTexts[40], c.pastKept ? "" : "0x0") << c.name;  // another group
        EXPECT_EQ(shown.rxTimestampText, c.rxTime) << c.name;
        for (const Rgb& lamp : shown.lamps) {
            EXPECT_EQ(lamp == kLampGrey, c.pastKept) << c.name;
        }
        EXPECT_EQ(navigation.PositionNote(),
                  c.pastKept ? "record #" + std::to_string(c.position) +
                                   " is not kept here: the window keeps the first 1000 of each "
                                   "type; Archive > Trends has them all"
                             : "")
            << c.name;
    }
}

TEST(Navigation, PositionsBeyondTheTablesWithoutRecordsKeepTheirRule) {
    // Before any file the bar reaches 32767 and no record was counted: a
    // position past 1000 is no record that was left out, and the boxes keep
    // their texts while the yes/no tests count as passed.
    const RecordStore store;
    Navigation navigation(store, '.');
    navigation.MoveTo(5);
    navigation.MoveTo(2000);
    EXPECT_FALSE(navigation.PastKeptRecords());
    EXPECT_EQ(navigation.PositionNote(), "");
    EXPECT_EQ(navigation.Shown().valueTexts[0], "0x0");
    EXPECT_EQ(navigation.Shown().valueTexts[11], "YES");
    EXPECT_EQ(navigation.Shown().lamps[0], kLampGreen);
}

TEST(Navigation, MoveKeepsTheValueWithinTheRangeAndNamesTheGroupsCount) {
    RecordStore store;
    store.ResetCounts();
    Count(store, 4, 12, 60);
    Navigation navigation(store, ',');
    navigation.SelectChannel(60);
    navigation.MoveTo(99);
    EXPECT_EQ(navigation.ScrollValue(), 12);
    EXPECT_EQ(navigation.PositionText(), "#12 / 12");
    EXPECT_EQ(navigation.Shown().valueTexts[60], "12,00");
    navigation.MoveTo(-5);
    EXPECT_EQ(navigation.ScrollValue(), 1);
}

TEST(Navigation, RefreshAfterFileSelectsChannelFiveAndShowsTheRecord) {
    RecordStore store;
    store.ResetCounts();
    Count(store, 1, 3, 5);
    Navigation navigation(store, '.');
    navigation.SelectChannel(40);  // an empty group: the bar stands at 0
    navigation.RefreshAfterFile();
    EXPECT_EQ(navigation.SelectedChannel(), kChannelAfterFile);
    EXPECT_EQ(navigation.ScrollValue(), 1);
    EXPECT_EQ(navigation.PositionText(), "#1 / 3");
    EXPECT_EQ(navigation.Shown().valueTexts[5], "1");
}

TEST(Navigation, BeforeAnyFileThePositionTextHasNoCount) {
    const RecordStore store;
    Navigation navigation(store, '.');
    navigation.MoveTo(5);
    EXPECT_EQ(navigation.PositionText(), "#5 / ");
    navigation.ShowRecordAt(2000);  // out of the tables: the yes/no boxes say YES
    EXPECT_EQ(navigation.Shown().valueTexts[11], "YES");
    EXPECT_EQ(navigation.ScrollValue(), 5);
}

TEST(Navigation, ARecordAddedWhileListeningFollowsTheBarOnlyFromTheEnd) {
    struct Case {
        const char* name;
        int before;      // type-1 records when listening started
        int moveTo;      // where the user put the bar (0: left at the end)
        int addedType;   // frame type of the new record
        int value;       // the bar after the record was added
        int maximum;
        const char* positionText;
    };
    const Case cases[] = {
        {"first record moves the bar from 0 to 1", 0, 0, 1, 1, 1, "#1 / 1"},
        {"bar at the last record moves to the new one", 4, 0, 1, 5, 5, "#5 / 5"},
        {"bar moved back by the user stays", 4, 2, 1, 2, 5, "#2 / 5"},
        {"record of another group leaves range and bar", 4, 0, 2, 4, 4, "#4 / 4"},
    };
    for (const Case& c : cases) {
        RecordStore store;
        store.ResetCounts();
        Navigation navigation(store, '.');
        navigation.SelectChannel(kChannelAfterFile);
        navigation.StartListening();
        for (int i = 1; i <= c.before; ++i) {
            store.Append(1)->Values[kChannelAfterFile] = i;
            navigation.RecordAdded();
        }
        if (c.moveTo > 0) navigation.MoveTo(c.moveTo);
        decode::HkRecord* added = store.Append(c.addedType);
        added->Values[kChannelAfterFile] = static_cast<double>(store.Count(c.addedType).Number());
        navigation.RecordAdded();
        EXPECT_EQ(navigation.ScrollValue(), c.value) << c.name;
        EXPECT_EQ(navigation.ScrollMaximum(), c.maximum) << c.name;
        EXPECT_EQ(navigation.PositionText(), c.positionText) << c.name;
        EXPECT_EQ(navigation.Shown().valueTexts[kChannelAfterFile], std::to_string(c.value))
            << c.name;
    }
}

TEST(Navigation, StartingToListenEmptiesTheRangeWithoutShowingARecord) {
    RecordStore store;
    store.ResetCounts();
    Count(store, 1, 3, 5);
    Navigation navigation(store, '.');
    navigation.RefreshAfterFile();
    store.ResetCounts();
    navigation.ClearValues();
    navigation.StartListening();
    EXPECT_EQ(navigation.ScrollMaximum(), 0);
    EXPECT_EQ(navigation.ScrollValue(), 0);
    EXPECT_EQ(navigation.PositionText(), "#0 / 0");
    EXPECT_EQ(navigation.Shown().valueTexts[5], "");
}

}  // namespace
}  // namespace sorvane::view

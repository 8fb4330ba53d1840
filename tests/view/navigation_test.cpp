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

TEST(Navigation, CountAboveTheBarsRangeKeepsTheOldRange) {
    RecordStore store;
    store.ResetCounts();
    for (int i = 0; i < 32768; ++i) store.Append(2);
    Navigation navigation(store, '.');
    navigation.MoveTo(40);
    navigation.SelectChannel(20);
    EXPECT_EQ(navigation.ScrollMaximum(), kScrollStartMaximum);
    EXPECT_EQ(navigation.ScrollValue(), 40);
    EXPECT_EQ(navigation.PositionText(), "#40 / 32767");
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

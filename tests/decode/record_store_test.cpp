// Record store: counts with and without a value, reloading over old records.
#include "decode/record_store.h"

#include <gtest/gtest.h>

namespace sorvane::decode {
namespace {

TEST(RecordStore, CountsBeforeAndAfterTheFirstOpen) {
    RecordStore store;
    for (int type = 1; type <= 3; ++type) {
        EXPECT_EQ(store.Count(type).Text(), "");
        EXPECT_EQ(store.Count(type).Number(), 0);
    }
    EXPECT_EQ(store.Count(4).Text(), "0");
    store.ResetCounts();
    for (int type = 1; type <= 4; ++type) EXPECT_EQ(store.Count(type).Text(), "0");
}

TEST(RecordStore, ANewLoadOverwritesOnlyItsPositions) {
    RecordStore store;
    store.ResetCounts();
    for (const char* time : {"a", "b", "c"}) store.Append(1)->RxTime = time;
    store.ResetCounts();
    store.Append(1)->RxTime = "new";
    EXPECT_EQ(store.Count(1).Number(), 1);
    EXPECT_EQ(store.Table(1).At(1)->RxTime, "new");
    EXPECT_EQ(store.Table(1).At(2)->RxTime, "b");
    EXPECT_EQ(store.Table(1).At(3)->RxTime, "c");
}

TEST(RecordStore, RefusesPositionsOutsideTheTable) {
    RecordStore store;
    for (std::int64_t position : {-1, 0, 1001, 40000}) {
        EXPECT_EQ(store.Table(2).At(position), nullptr) << position;
    }
    EXPECT_NE(store.Table(2).At(1000), nullptr);
}

TEST(RecordCount, SixteenBitViewAndStoredRecords) {
    RecordStore store;
    store.ResetCounts();
    for (int i = 0; i < 32768; ++i) store.Append(4);
    EXPECT_EQ(store.Count(4).Number(), 32768);
    EXPECT_FALSE(store.Count(4).AsInt16().has_value());
    EXPECT_EQ(store.Count(4).Stored(), 1000);
    EXPECT_EQ(store.Count(1).AsInt16(), std::int16_t{0});
}

}  // namespace
}  // namespace sorvane::decode

// Record store: counts with and without a value, reloading over old records.
#include "decode/record_store.h"

#include <gtest/gtest.h>

#include <array>

namespace sorvane::decode {
namespace {

// Before ResetCounts the counts of types 1 to 3 have no value, which reads as empty text and
// number 0, while type 4 already reads "0"; after ResetCounts all four read "0".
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

// ResetCounts sets the count back to zero but keeps what the table holds. Here "a", "b" and "c"
// fill positions 1 to 3, and after the reset one append writes position 1, so the count is 1 and
// positions 2 and 3 still read "b" and "c".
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
    // Positions run from 1 to 1000, so -1, 0, 1001 and 40000 each give null.
    for (std::int64_t position : {-1, 0, 1001, 40000}) {
        EXPECT_EQ(store.Table(2).At(position), nullptr) << position;
    }
    EXPECT_NE(store.Table(2).At(1000), nullptr);
}

// Positions never written read as empty records, through a table and its
// copies; a record stays where it is while the table fills, in the original
// and in a copy.
TEST(RecordStore, UnwrittenPositionsReadEmptyAndRecordsStayPut) {
    RecordStore store;
    store.ResetCounts();
    HkRecord* first = store.Append(3);
    first->RxTime = "first";
    first->Values[5] = 1.5;
    // Each of positions 2 to 999 gets its own position number in channel 0, so position 1000 is
    // never written.
    for (int i = 2; i <= 999; ++i) store.Append(3)->Values[0] = i;
    EXPECT_EQ(store.Table(3).At(1), first);
    EXPECT_EQ(first->RxTime, "first");
    // Both copy construction and assignment are checked, and each copy must hold the same records
    // as the original.
    const RecordStore copy = store;
    RecordStore assigned;
    assigned = store;
    for (const RecordStore* kept : std::array<const RecordStore*, 3>{&store, &copy, &assigned}) {
        const HkTable& table = kept->Table(3);
        EXPECT_EQ(table.At(1)->RxTime, "first");
        EXPECT_EQ(table.At(1)->Values[5], 1.5);
        EXPECT_EQ(table.At(999)->Values[0], 999);
        ASSERT_NE(table.At(1000), nullptr);
        EXPECT_EQ(table.At(1000)->RxTime, "");
        EXPECT_EQ(table.At(1000)->Values[0], 0);
        // Type 2 was never appended, so even its channel 68 reads zero.
        EXPECT_EQ(kept->Table(2).At(7)->Values[68], 0);
    }
    // Writing position 1000 in this copy must not move position 1. It must also leave the copy it
    // was made from unchanged.
    RecordStore grown = copy;
    HkRecord* copied = grown.Table(3).At(1);
    grown.Table(3).At(1000)->RxTime = "last";
    EXPECT_EQ(grown.Table(3).At(1), copied);
    EXPECT_EQ(copied->RxTime, "first");
    EXPECT_EQ(copy.Table(3).At(1000)->RxTime, "");
}

// 32768 appends go one past the int16 maximum of 32767, so AsInt16 has no value. Stored stops at
// the table's 1000 positions.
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

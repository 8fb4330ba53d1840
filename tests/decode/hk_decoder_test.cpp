// HK frame decoder: acceptance of frames, field positions, formulas evaluated
// left to right, failing conversions and the table capacity.
#include "decode/hk_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_support.h"

namespace sorvane::decode {
namespace {

using sorvane::testing::Bytes;
using sorvane::testing::HkFrame;
using sorvane::testing::SetU16;

/// The frame as the reader leaves it in the frame buffer: positions 1 to 51.
std::array<std::uint8_t, kFrameBufferSize> Buffer(const Bytes& frame) {
    std::array<std::uint8_t, kFrameBufferSize> buffer{};
    std::copy(frame.begin(), frame.end(), buffer.begin() + 1);
    return buffer;
}

void Decode(const Bytes& frame, RecordStore& store, std::string_view rx = "2019-01-22 10:00:00") {
    DecodeHkFrame(Buffer(frame), rx, store);
}

TEST(DecodeHkFrame, IgnoresFramesWithBadTypeBytes) {
    RecordStore store;
    store.ResetCounts();
    Bytes mixed = HkFrame(1);
    mixed[19] = 2;  // type bytes 1, 1, 2
    for (const Bytes& frame : {mixed, HkFrame(0), HkFrame(5), HkFrame(255)}) Decode(frame, store);
    for (int type = 1; type <= 4; ++type) EXPECT_EQ(store.Count(type).Number(), 0) << type;
}

TEST(DecodeHkFrame, Type1TimeAndFields) {
    RecordStore store;
    store.ResetCounts();
    Bytes frame = HkFrame(1, {{21, 7}, {22, 3}, {23, 19}, {24, 1}, {25, 22}, {26, 8}, {27, 5},
                              {28, 9}, {33, 4}, {36, 0x13}, {37, 2}});
    SetU16(frame, 29, 400);
    SetU16(frame, 34, 0x8000);
    SetU16(frame, 40, 19);
    SetU16(frame, 50, 2);
    Decode(frame, store, "2019-01-22 10:00:00");
    ASSERT_EQ(store.Count(1).Number(), 1);
    const HkRecord& r = *store.Table(1).At(1);
    EXPECT_EQ(r.RxTime, "2019-01-22 10:00:00");
    EXPECT_EQ(r.HkTime, "2019/01/22 08:05:09");
    EXPECT_EQ(r.Values[0], 7);
    EXPECT_EQ(r.Values[1], 3);
    EXPECT_EQ(r.Values[2], 369624329);  // 22 * 2^24 + 8 * 2^16 + 5 * 2^8 + 9
    EXPECT_EQ(r.Values[3], 400 * 0.009971);
    EXPECT_EQ(r.Values[5], 4);
    EXPECT_EQ(r.Values[6], 0x8000);
    EXPECT_EQ(r.Values[7], 0x13);
    EXPECT_EQ(r.Values[8], 2);
    EXPECT_EQ(r.Values[10], 278.592383);  // (19 * 0.014662757) * 1000, not 19 * 14.662757
    EXPECT_EQ(r.Values[15], 2);
    for (int channel = 16; channel < kChannelCount; ++channel) EXPECT_EQ(r.Values[channel], 0);
}

TEST(DecodeHkFrame, OnBoardTimeTakesBytesAsTheyCome) {
    RecordStore store;
    store.ResetCounts();
    Decode(HkFrame(1, {{23, 255}, {24, 100}, {25, 0}, {26, 7}, {27, 59}, {28, 13}}), store);
    EXPECT_EQ(store.Table(1).At(1)->HkTime, "2255/100/00 07:59:13");
}

TEST(DecodeHkFrame, Type2Formulas) {
    RecordStore store;
    store.ResetCounts();
    Bytes frame = HkFrame(2, {{28, 0xFF}, {29, 0xFE}, {30, 200}, {31, 0}, {32, 59}, {44, 0x80}, {45, 0x00}});
    SetU16(frame, 22, 21);
    SetU16(frame, 36, 1023);
    Decode(frame, store);
    const HkRecord& r = *store.Table(2).At(1);
    EXPECT_EQ(r.Values[17], 20.5275);
    EXPECT_EQ(r.Values[20], -273.894868);       // -2 * 0.372434 - 273.15
    EXPECT_EQ(r.Values[21], 10.14240469208211);  // (200 * 2493 / 1023 - 424) / 6.25
    EXPECT_EQ(r.Values[22], -67.84);             // -424 / 6.25
    EXPECT_NEAR(r.Values[23], 25.1, 0.05);
    EXPECT_NEAR(r.Values[27], -81.0, 0.5);
    EXPECT_EQ(r.Values[34], -16.000488296151616);  // 16 * -32768 / 32767
    EXPECT_EQ(r.HkTime, "");
    EXPECT_EQ(r.Values[16], 0);
}

TEST(DecodeHkFrame, Type3And4Formulas) {
    RecordStore store;
    store.ResetCounts();
    Bytes type3 = HkFrame(3, {{24, 0x1F}, {25, 5}});
    SetU16(type3, 22, 32767);
    Decode(type3, store);
    const HkRecord& r3 = *store.Table(3).At(1);
    EXPECT_EQ(r3.Values[39], 3200);
    EXPECT_EQ(r3.Values[40], 31);
    EXPECT_EQ(r3.Values[41], 5);
    EXPECT_EQ(r3.Values[38], 0);

    Bytes type4 = HkFrame(4);
    SetU16(type4, 46, 5);
    Decode(type4, store);
    EXPECT_EQ(store.Table(4).At(1)->Values[68], 0.00196383611810483);  // ((3.3 * 5) / 65535) * 7.8
    SetU16(type4, 46, 0xFFFF);
    Decode(type4, store);
    EXPECT_EQ(store.Table(4).At(2)->Values[68], 25.74);
    EXPECT_EQ(store.Table(4).At(2)->Values[55], 0);
}

TEST(DecodeHkFrame, FailingConversionKeepsTheEarlierValue) {
    RecordStore store;
    store.ResetCounts();
    Bytes good = HkFrame(2, {{32, 100}, {33, 100}});
    SetU16(good, 36, 512);
    Decode(good, store);
    const HkRecord before = *store.Table(2).At(1);

    // A new load overwrites position 1; readings that cannot be converted keep their slots.
    for (const std::uint16_t badReading : {0, 1024, 40000}) {
        store.ResetCounts();
        Bytes bad = HkFrame(2, {{32, badReading == 0 ? 0 : 255}, {33, 59}});
        SetU16(bad, 36, badReading);
        Decode(bad, store);
        const HkRecord& after = *store.Table(2).At(1);
        EXPECT_EQ(after.Values[23], before.Values[23]) << badReading;
        EXPECT_EQ(after.Values[27], before.Values[27]) << badReading;
        EXPECT_NEAR(after.Values[24], 25.1, 0.05) << "the rest of the frame is stored";
        for (double v : after.Values) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(DecodeHkFrame, CountsBeyondTheCapacityWithoutStoring) {
    RecordStore store;
    store.ResetCounts();
    for (int i = 0; i < kTableCapacity; ++i) {
        Decode(HkFrame(3, {{24, static_cast<std::uint8_t>(i % 200)}}), store, "first");
    }
    Decode(HkFrame(3, {{24, 250}}), store, "overflow");
    EXPECT_EQ(store.Count(3).Number(), 1001);
    EXPECT_EQ(store.Table(3).At(1000)->RxTime, "first");
    EXPECT_EQ(store.Table(3).At(1000)->Values[40], 999 % 200);
}

}  // namespace
}  // namespace sorvane::decode

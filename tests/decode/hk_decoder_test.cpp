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
    // Index 0 stays unused so that buffer[p] is frame position p; positions past 51 stay zero.
    std::array<std::uint8_t, kFrameBufferSize> buffer{};
    std::copy(frame.begin(), frame.end(), buffer.begin() + 1);
    return buffer;
}

void Decode(const Bytes& frame, RecordStore& store, std::string_view rx = "2019-01-22 10:00:00") {
    DecodeHkFrame(Buffer(frame), rx, store);
}

// The three type bytes at positions 18 to 20 must agree and name a type from 1 to 4. mixed[19] is
// position 20, which gives 1, 1, 2. No refused frame is counted for any type.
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
    // Positions 23 to 28 give the on-board time, and 25 to 28 are read again as one big-endian
    // number for channel 2. Channels 16 and above are not type 1's and stay 0.
    Bytes frame = HkFrame(1, {{21, 7}, {22, 3}, {23, 19}, {24, 1}, {25, 22}, {26, 8}, {27, 5},
                              {28, 9}, {33, 4}, {36, 0x13}, {37, 2}});
    // SetU16 places the value so that the U16BE readers see it: at 29 for channel 3, at 34 for
    // channel 6, at 40 for channel 10 and at 50 for channel 15.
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

// Each time byte is written as its decimal value, with '20' before the year, padded to two digits
// but never range-checked: 255 gives '2255', 100 stays '100' and 0 becomes '00'.
TEST(DecodeHkFrame, OnBoardTimeTakesBytesAsTheyCome) {
    RecordStore store;
    store.ResetCounts();
    Decode(HkFrame(1, {{23, 255}, {24, 100}, {25, 0}, {26, 7}, {27, 59}, {28, 13}}), store);
    EXPECT_EQ(store.Table(1).At(1)->HkTime, "2255/100/00 07:59:13");
}

// Channel 17 reads 21 at 22 (21 * 0.9775 = 20.5275). Channel 20 reads FF FE at 28 as -2, and
// channel 22 reads 0 at 31. Channel 23 turns 59 at 32 into about 25.1 degrees, and channel 27
// turns 1023 at 36 into about -81. Channel 34 reads 80 00 at 44 as -32768.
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
    // Type 2 carries no on-board time, and channel 16 is read by no type's table.
    EXPECT_EQ(r.HkTime, "");
    EXPECT_EQ(r.Values[16], 0);
}

TEST(DecodeHkFrame, Type3And4Formulas) {
    RecordStore store;
    store.ResetCounts();
    Bytes type3 = HkFrame(3, {{24, 0x1F}, {25, 5}});
    // Channel 39 reads the S16BE value 32767 at 22, and channels 40 and 41 read the bytes at 24
    // and 25; channel 38 lies in no field table.
    SetU16(type3, 22, 32767);
    Decode(type3, store);
    const HkRecord& r3 = *store.Table(3).At(1);
    EXPECT_EQ(r3.Values[39], 3200);
    EXPECT_EQ(r3.Values[40], 31);
    EXPECT_EQ(r3.Values[41], 5);
    EXPECT_EQ(r3.Values[38], 0);

    Bytes type4 = HkFrame(4);
    // Channel 68 reads the U16BE at 46. The second frame lands at position 2, where 0xFFFF gives
    // 3.3 * 7.8 = 25.74.
    SetU16(type4, 46, 5);
    Decode(type4, store);
    EXPECT_EQ(store.Table(4).At(1)->Values[68], 0.00196383611810483);  // ((3.3 * 5) / 65535) * 7.8
    SetU16(type4, 46, 0xFFFF);
    Decode(type4, store);
    EXPECT_EQ(store.Table(4).At(2)->Values[68], 25.74);
    EXPECT_EQ(store.Table(4).At(2)->Values[55], 0);
}

// The first frame stores convertible readings at position 1. After ResetCounts, each bad frame is
// written to that same position.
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
        // Reading 0 sets byte 32 and the 10-bit reading to 0, where the logarithm's argument is 0.
        // Readings 1024 and 40000 pair with byte 32 at 255, where the 8-bit division is by zero.
        // Byte 33 = 59 still converts.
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

// The assertions take kTableCapacity as 1000: the 1001st frame is counted but not stored, so
// position 1000 keeps 'first' and channel 40 the byte 999 % 200 = 199.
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

TEST(DecodeHkFrame, ReturnsTheRecordOfThisFrameAloneKeptOrNot) {
    RecordStore store;
    store.ResetCounts();
    // A refused frame gives no record at all.
    EXPECT_FALSE(DecodeHkFrame(Buffer(HkFrame(5)), "x", store).has_value());

    Bytes good = HkFrame(2, {{32, 100}, {33, 100}});
    SetU16(good, 36, 512);
    Decode(good, store);
    // The table keeps channel 23's earlier value; the record made says it has none.
    store.ResetCounts();
    Bytes bad = HkFrame(2, {{32, 0}, {33, 59}});
    // ResetCounts puts this frame at position 1 again. Byte 32 = 0 fails to convert, so the
    // returned record holds NaN in channel 23 while the table keeps the earlier value. Channels
    // outside type 2's table are NaN too.
    const std::optional<DecodedHk> made = DecodeHkFrame(Buffer(bad), "later", store);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->type, 2);
    EXPECT_EQ(made->position, 1);
    EXPECT_TRUE(std::isnan(made->values[23]));
    EXPECT_FALSE(std::isnan(store.Table(2).At(1)->Values[23]));
    EXPECT_EQ(made->values[24], store.Table(2).At(1)->Values[24]);
    EXPECT_TRUE(std::isnan(made->values[5])) << "a channel of another type";

    // Beyond the capacity the record is still made, with its position.
    for (int i = 0; i < kTableCapacity; ++i) Decode(HkFrame(1), store);
    // After kTableCapacity more type-1 frames the type-1 table is full, yet the record still comes
    // back with position 1001 and its on-board time.
    const auto beyond = DecodeHkFrame(Buffer(HkFrame(1, {{23, 19}})), "x", store);
    ASSERT_TRUE(beyond.has_value());
    EXPECT_EQ(beyond->position, kTableCapacity + 1);
    EXPECT_EQ(beyond->hkTime.substr(0, 4), "2019");
}

// DecodeHkFrameInto fills a caller's record and also stores into the table: the type-2 frame takes
// position 1, and the DecodeHkFrame after it takes position 2.
TEST(DecodeHkFrameInto, ReusedRecordHoldsThisFrameAlone) {
    RecordStore store;
    store.ResetCounts();
    DecodedHk made;
    ASSERT_TRUE(DecodeHkFrameInto(Buffer(HkFrame(1, {{21, 7}, {23, 19}})), "a", store, &made));
    EXPECT_EQ(made.hkTime.substr(0, 4), "2019");
    EXPECT_EQ(made.values[0], 7);

    // A type-2 frame in the same record: nothing of the type-1 frame is left.
    Bytes two = HkFrame(2, {{32, 100}});
    SetU16(two, 36, 512);
    ASSERT_TRUE(DecodeHkFrameInto(Buffer(two), "b", store, &made));
    const std::optional<DecodedHk> fresh = DecodeHkFrame(Buffer(two), "b", store);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(made.type, 2);
    EXPECT_EQ(made.position, 1);
    EXPECT_EQ(fresh->position, 2);
    EXPECT_TRUE(made.hkTime.empty());
    // Channels are compared with NaN in mind, since NaN never equals itself; none of the type-1
    // values written before may remain.
    for (std::size_t channel = 0; channel < made.values.size(); ++channel) {
        if (std::isnan(fresh->values[channel])) {
            EXPECT_TRUE(std::isnan(made.values[channel])) << channel;
        } else {
            EXPECT_EQ(made.values[channel], fresh->values[channel]) << channel;
        }
    }

    // A frame refused leaves the record as it was.
    EXPECT_FALSE(DecodeHkFrameInto(Buffer(HkFrame(7)), "c", store, &made));
    EXPECT_EQ(made.type, 2);
}

// DecodeHkFrameAlone decodes without a table and leaves position as the caller set it. Its values
// and time must match DecodeHkFrame's, channel for channel.
TEST(DecodeHkFrameAlone, MakesTheRecordDecodeHkFrameMakesWithoutATable) {
    RecordStore store;
    store.ResetCounts();
    DecodedHk alone;
    alone.position = 77;
    for (int type = 1; type <= 4; ++type) {
        // Every byte set, so that every field of the type converts something.
        Bytes frame = HkFrame(static_cast<std::uint8_t>(type));
        // Positions 21 onward get i * 37 + type * 11, cut to a byte, so the fields hold varied
        // bytes while the type bytes stay untouched.
        for (std::size_t i = 20; i < frame.size(); ++i)
            frame[i] = static_cast<std::uint8_t>(i * 37 + type * 11);
        const std::optional<DecodedHk> made = DecodeHkFrame(Buffer(frame), "rx", store);
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(DecodeHkFrameAlone(Buffer(frame), alone)) << type;
        EXPECT_EQ(alone.type, type);
        EXPECT_EQ(alone.position, 77) << "the position is the caller's";
        EXPECT_EQ(alone.hkTime, made->hkTime);
        for (std::size_t channel = 0; channel < alone.values.size(); ++channel) {
            if (std::isnan(made->values[channel])) {
                EXPECT_TRUE(std::isnan(alone.values[channel])) << type << ' ' << channel;
            } else {
                EXPECT_EQ(alone.values[channel], made->values[channel]) << type << ' ' << channel;
            }
        }
    }
    EXPECT_EQ(store.Count(4).Number(), 1) << "the table counts only DecodeHkFrame's frames";
    EXPECT_FALSE(DecodeHkFrameAlone(Buffer(HkFrame(5)), alone));
    EXPECT_EQ(alone.type, 4) << "a frame refused changes nothing";
}

// Passing nullptr as the record stores exactly as DecodeHkFrame does. Types 2 and 3 alternate over
// 2006 frames, 1003 of each, so three of each are counted past the table.
TEST(DecodeHkFrameInto, WithoutARecordStoresAsDecodeHkFrameAndCountsBeyond) {
    RecordStore withRecord;
    RecordStore without;
    withRecord.ResetCounts();
    without.ResetCounts();
    for (int i = 0; i < 2 * kTableCapacity + 6; ++i) {
        Bytes frame =
            HkFrame(static_cast<std::uint8_t>(2 + i % 2),
                    {{24, static_cast<std::uint8_t>(i)}, {32, static_cast<std::uint8_t>(i)}});
        SetU16(frame, 36, static_cast<std::uint16_t>(i));
        const std::string rx = "rx " + std::to_string(i);
        DecodeHkFrame(Buffer(frame), rx, withRecord);
        ASSERT_TRUE(DecodeHkFrameInto(Buffer(frame), rx, without, nullptr));
    }
    for (int type : {2, 3}) {
        EXPECT_EQ(without.Count(type).Number(), withRecord.Count(type).Number());
        for (int position = 1; position <= kTableCapacity; ++position) {
            const HkRecord& a = *withRecord.Table(type).At(position);
            const HkRecord& b = *without.Table(type).At(position);
            ASSERT_EQ(a.RxTime, b.RxTime) << position;
            ASSERT_EQ(a.Values, b.Values) << position;
        }
    }
    // The last frames counted beyond the capacity left the kept records alone.
    EXPECT_EQ(without.Count(2).Number(), kTableCapacity + 3);
    // Type-2 frames are the even i, so the 1000th of them is i = 1998; frames 2000, 2002 and 2004
    // are only counted, which gives kTableCapacity + 3.
    EXPECT_EQ(without.Table(2).At(kTableCapacity)->RxTime, "rx 1998");
}

/// A field of the telemetry format: where it lies and how it is read.
struct Layout {
    // firstByte is the 1-based frame position of the field's first byte, and the reader fixes its
    // width and signedness.
    int type;
    int channel;
    int firstByte;
    FieldReader reader;
};

/// The field tables of the four frame types, written out from the telemetry
/// format independently of the decoder's own table.
std::vector<Layout> FormatLayout() {
    using enum FieldReader;
    // Runs of equally spaced fields are added by the loops below: type 1 channels 11 to 15 from
    // 42, type 2 runs from 22, 32, 38 and 44, type 3 from 26 and type 4 from 22.
    std::vector<Layout> rows = {
        {1, 0, 21, U8},    {1, 1, 22, U8},    {1, 2, 25, U32BE},  {1, 3, 29, U16BE},
        {1, 4, 31, U16BE}, {1, 5, 33, U8},    {1, 6, 34, U16BE},  {1, 7, 36, U8},
        {1, 8, 37, U8},    {1, 9, 38, U16BE}, {1, 10, 40, U16BE}, {2, 20, 28, S16BE},
        {2, 21, 30, U8},   {2, 22, 31, U8},   {2, 27, 36, U16BE}, {3, 39, 22, S16BE},
        {3, 40, 24, U8},   {3, 41, 25, U8},
    };
    for (int channel = 11; channel <= 15; ++channel)
        rows.push_back({1, channel, 42 + 2 * (channel - 11), U16BE});
    for (int channel = 17; channel <= 19; ++channel)
        rows.push_back({2, channel, 22 + 2 * (channel - 17), U16BE});
    for (int channel = 23; channel <= 26; ++channel)
        rows.push_back({2, channel, 32 + (channel - 23), U8});
    for (int channel = 28; channel <= 33; ++channel)
        rows.push_back({2, channel, 38 + (channel - 28), U8});
    for (int channel = 34; channel <= 37; ++channel)
        rows.push_back({2, channel, 44 + 2 * (channel - 34), S16BE});
    for (int channel = 42; channel <= 54; ++channel)
        rows.push_back({3, channel, 26 + 2 * (channel - 42), U16BE});
    for (int channel = 56; channel <= 68; ++channel)
        rows.push_back({4, channel, 22 + 2 * (channel - 56), U16BE});
    return rows;
}

// True for the same type with intersecting half-open byte ranges [firstByte, firstByte + width).
bool Overlap(const Layout& a, const Layout& b) {
    return a.type == b.type && a.firstByte < b.firstByte + FieldWidth(b.reader) &&
           b.firstByte < a.firstByte + FieldWidth(a.reader);
}

// A fresh store makes the frame land at position 1; frame[17] is position 18, the first type byte.
HkRecord DecodeOne(const Bytes& frame) {
    RecordStore store;
    store.ResetCounts();
    Decode(frame, store);
    return *store.Table(frame[17]).At(1);
}

TEST(HkFields, EachRowReadsItsOwnBytesIntoItsChannel) {
    const std::vector<Layout> layout = FormatLayout();
    // Each type's decoder table must hold exactly as many rows as the layout written out here, and
    // types 0 and 5 must hold none.
    for (int type = 1; type <= kFrameTypeCount; ++type) {
        const auto rows = std::count_if(layout.begin(), layout.end(),
                                        [type](const Layout& l) { return l.type == type; });
        EXPECT_EQ(HkFields(type).size(), static_cast<std::size_t>(rows)) << "type " << type;
    }
    EXPECT_TRUE(HkFields(0).empty());
    EXPECT_TRUE(HkFields(5).empty());

    for (const Layout& field : layout) {
        const std::string where =
            "type " + std::to_string(field.type) + " channel " + std::to_string(field.channel);
        const auto fields = HkFields(field.type);
        const auto row = std::find_if(fields.begin(), fields.end(),
                                      [&](const HkField& f) { return f.channel == field.channel; });
        ASSERT_NE(row, fields.end()) << where;
        EXPECT_EQ(row->firstByte, field.firstByte) << where;
        EXPECT_EQ(row->reader, field.reader) << where;

        // Decoding an all-zero frame of the type gives the value each channel has when its bytes
        // are clear.
        const HkRecord baseline = DecodeOne(HkFrame(static_cast<std::uint8_t>(field.type)));
        bool converted = false;
        // Two patterns, so that each byte of the field and the sign bit of its
        // first byte are seen both set and clear.
        for (const Bytes& pattern :
             {Bytes{0x01, 0x82, 0x03, 0x84}, Bytes{0x81, 0x02, 0x83, 0x04}}) {
            Bytes frame = HkFrame(static_cast<std::uint8_t>(field.type));
            const int width = FieldWidth(field.reader);
            double raw = 0;
            // raw is the field read big-endian by hand: 01 82 gives 1 * 256 + 130 = 386 for a
            // 16-bit field.
            for (int i = 0; i < width; ++i) {
                frame[static_cast<std::size_t>(field.firstByte - 1 + i)] = pattern[i];
                raw = raw * 256 + pattern[i];
            }
            // For a signed field with its top bit set, 81 02 gives 33026 - 65536 = -32510.
            if (field.reader == FieldReader::S16BE && raw >= 32768) raw -= 65536;
            const HkRecord record = DecodeOne(frame);

            // Where the conversion fails, the test expects the slot to hold the baseline's value.
            const std::optional<double> expected = Convert(row->formula, raw);
            converted = converted || expected.has_value();
            EXPECT_EQ(record.Values[field.channel],
                      expected.value_or(baseline.Values[field.channel]))
                << where;
            for (int channel = 0; channel < kChannelCount; ++channel) {
                const bool shares = std::any_of(layout.begin(), layout.end(), [&](const Layout& l) {
                    return l.channel == channel && Overlap(l, field);
                });
                if (shares) continue;  // the field itself, or one over the same bytes
                EXPECT_EQ(record.Values[channel], baseline.Values[channel])
                    << where << " changed channel " << channel;
            }
        }
        // At least one of the two patterns must convert, or the check above would compare only
        // baselines.
        EXPECT_TRUE(converted) << where << ": no pattern gave a value";
    }
}

}  // namespace
}  // namespace sorvane::decode

// Field readers: the general integer assembler, the big-endian readers and the
// thermistor conversions.
#include "decode/field_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace sorvane::decode {
namespace {

// lowerBound is the index the first array element stands for: 1 for a 1-based array, 0 for a
// zero-based one. first and last are positions on that scale, and message says whether exactly one
// error message is expected.
struct AssembleCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t lowerBound, first, last;
    bool isUnsigned;
    double expected;
    bool message;
};

// Bytes are little-endian, and a signed result takes its sign only from the top byte: FE FF is -2
// signed and 65534 unsigned, and one byte is always unsigned. last 0 reaches the top position, so
// {1, 2, 3} gives 1 + 2*256 + 3*65536 = 197121. first after last, or a negative first, gives -1
// with the message; positions past the array give 0 with none.
TEST(AssembleInteger, FollowsItsRules) {
    const AssembleCase cases[] = {
        {"little-endian unsigned", {0x34, 0x12}, 1, 1, 2, true, 0x1234, false},
        {"sign on the last byte", {0xFE, 0xFF}, 1, 1, 2, false, -2, false},
        {"same bytes unsigned", {0xFE, 0xFF}, 1, 1, 2, true, 65534, false},
        {"only the top byte is signed", {0xFF, 0x7F}, 1, 1, 2, false, 32767, false},
        {"last 0 means the upper position", {1, 2, 3}, 1, 1, 0, true, 1 + 2 * 256 + 3 * 65536, false},
        {"single byte is unsigned whatever asked", {200}, 1, 1, 1, false, 200, false},
        {"first after last", {1, 2, 3}, 1, 3, 2, true, -1, true},
        {"negative first", {1, 2, 3}, 0, -1, 2, true, -1, true},
        {"first outside the array", {1, 2}, 1, 5, 6, true, 0, false},
        {"last outside the array", {1, 2}, 1, 1, 3, true, 0, false},
        {"zero-based array", {7, 1}, 0, 0, 1, true, 7 + 256, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> messages;
        const double result = AssembleInteger(c.bytes, c.lowerBound, c.first, c.last, c.isUnsigned,
                                              [&](std::string_view m) { messages.emplace_back(m); });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(messages.size(), c.message ? 1u : 0u) << c.name;
        if (c.message && !messages.empty()) {
            EXPECT_EQ(messages[0], "Start record can not be greater then End record...!");
        }
    }
}

// A span of 33000 positions, beyond 32767, yields 0 rather than any sum of the bytes.
TEST(AssembleInteger, LoopCounterBeyond16BitsGivesZero) {
    const std::vector<std::uint8_t> big(40000, 1);
    EXPECT_EQ(AssembleInteger(big, 1, 1, 33000, true), 0.0);
}

// The big-endian readers take an index straight into the frame buffer: FF FE reads 65534 unsigned
// and -2 signed.
TEST(FieldReaders, ReadBigEndianFields) {
    std::array<std::uint8_t, kFrameBufferSize> frame{};
    frame[30] = 0xFF;
    frame[31] = 0xFE;
    frame[40] = 0x12;
    frame[41] = 0x34;
    frame[42] = 0x56;
    frame[43] = 0x78;
    EXPECT_EQ(ReadU8(frame, 30), 0xFF);
    EXPECT_EQ(ReadU16BE(frame, 30), 65534);
    EXPECT_EQ(ReadS16BE(frame, 30), -2);
    EXPECT_EQ(ReadU32BE(frame, 40), 0x12345678);
    frame[40] = 0xFF;
    EXPECT_EQ(ReadU32BE(frame, 40), 4281620088.0);  // unsigned: 0xFF345678
}

// All 65536 two-byte values are checked. The assembler gets the same bytes in reverse order, since
// it reads little-endian with the first element at position 1.
TEST(FieldReaders, GiveWhatTheGeneralAssemblerGives) {
    std::array<std::uint8_t, kFrameBufferSize> frame{};
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        frame[100] = static_cast<std::uint8_t>(value >> 8);
        frame[101] = static_cast<std::uint8_t>(value);
        const std::array<std::uint8_t, 2> le = {frame[101], frame[100]};
        ASSERT_EQ(ReadU16BE(frame, 100), AssembleInteger(le, 1, 1, 2, true)) << value;
        ASSERT_EQ(ReadS16BE(frame, 100), AssembleInteger(le, 1, 1, 2, false)) << value;
        // Four bytes: the value above, and its bytes turned around below it.
        frame[102] = frame[101];
        frame[103] = frame[100];
        const std::array<std::uint8_t, 4> le4 = {frame[103], frame[102], frame[101], frame[100]};
        ASSERT_EQ(ReadU32BE(frame, 100), AssembleInteger(le4, 1, 1, 4, true)) << value;
    }
}

// Reference temperatures with their tolerances; the 8-bit reading 1 is allowed a whole degree.
TEST(Thermistor, ReferenceValues) {
    const struct {
        int x;
        double celsius;
        double tolerance;
    } t8[] = {{1, 150.0, 1.0}, {59, 25.1, 0.05}, {60, 24.7, 0.05}, {128, 2.5, 0.05}, {254, -68.5, 0.05}};
    for (const auto& c : t8) {
        const auto value = ThermistorTemp8(static_cast<std::uint8_t>(c.x));
        ASSERT_TRUE(value.has_value()) << c.x;
        EXPECT_NEAR(*value, c.celsius, c.tolerance) << c.x;
    }
    const struct {
        int x;
        double celsius;
        double tolerance;
    } t10[] = {{238, 25.0, 0.1}, {512, 2.6, 0.05}, {1023, -81.0, 0.5}};
    for (const auto& c : t10) {
        const auto value = ThermistorTemp10(static_cast<std::int16_t>(c.x));
        ASSERT_TRUE(value.has_value()) << c.x;
        EXPECT_NEAR(*value, c.celsius, c.tolerance) << c.x;
    }
}

// Equality, not nearness, is required: the decoder must do the same operations in the same order,
// since a different order can change the last bits of a double.
TEST(Thermistor, EvaluatesInTheDocumentedOrder) {
    const double a = 1.0 / 4390;
    const double b = 1.0 / 298.15;
    const double expected = 1 / (a * std::log(330.0 * 100 / (255 - 100) / 100) + b) - 273.15;
    EXPECT_EQ(*ThermistorTemp8(100), expected);
}

// The same equation serves both: the 8-bit reading uses a full scale of 255 and the 10-bit one a
// full scale of 1024.
TEST(Thermistor, EveryReadingIsTheBetaEquationsValue) {
    const double a = 1.0 / 4390;
    const double b = 1.0 / 298.15;
    const auto equation = [&](double x, double fullScale) {
        return 1 / (a * std::log(330.0 * x / (fullScale - x) / 100) + b) - 273.15;
    };
    for (int x = 1; x <= 254; ++x) {
        ASSERT_EQ(ThermistorTemp8(static_cast<std::uint8_t>(x)), equation(x, 255)) << x;
    }
    for (int x = 1; x <= 1023; ++x) {
        ASSERT_EQ(ThermistorTemp10(static_cast<std::int16_t>(x)), equation(x, 1024)) << x;
    }
}

// At 0 the logarithm's argument is 0, and at 255 the division is by zero, so neither gives a
// finite value. 10-bit readings outside 1..1023, negatives included, are refused likewise.
TEST(Thermistor, FailingReadingsGiveNothing) {
    EXPECT_FALSE(ThermistorTemp8(0));
    EXPECT_FALSE(ThermistorTemp8(255));
    for (int x = 1; x <= 254; ++x) {
        const auto value = ThermistorTemp8(static_cast<std::uint8_t>(x));
        ASSERT_TRUE(value && std::isfinite(*value)) << x;
    }
    for (int x : {0, 1024, 1025, 32767, -1, -32768}) {
        EXPECT_FALSE(ThermistorTemp10(static_cast<std::int16_t>(x))) << x;
    }
    EXPECT_TRUE(ThermistorTemp10(1));
}

}  // namespace
}  // namespace sorvane::decode

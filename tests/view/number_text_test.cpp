// Number texts: "0.00", the CSV's 15 significant digits, whole and hexadecimal digits.
#include "view/number_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace sorvane::view {
namespace {

TEST(NumberText, FixedTwoDecimals) {
    const struct {
        double value;
        char separator;
        const char* text;
    } cases[] = {
        {-2.5, '.', "-2.50"},   {7.5, '.', "7.50"},     {1000, '.', "1000.00"},
        {0, '.', "0.00"},       {7.5, ',', "7,50"},     {0.125, '.', "0.13"},
        {-0.125, '.', "-0.13"}, {2.675, '.', "2.67"},   {0.005, '.', "0.01"},
        {9.995, '.', "9.99"},   {99.995, '.', "100.00"}, {1.875, '.', "1.88"},
        {-273.894868, ',', "-273,89"}, {4294967295.0, '.', "4294967295.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed2(c.value, c.separator), c.text) << c.value;
}

// At most 15 significant digits are kept, and trailing zeros are dropped, so the noise in
// 278.59238300000004 disappears. Negative zero prints "0". Plain notation holds from 0.0001 up to
// 15 integer digits. Beyond that an "E" form with a sign and at least two exponent digits is used,
// such as 1E+15 and 1E-05.
TEST(NumberText, GeneralFifteenDigits) {
    const struct {
        double value;
        char separator;
        const char* text;
    } cases[] = {
        {42, '.', "42"},
        {12.5, ',', "12,5"},
        {12.5, '.', "12.5"},
        {0.5, '.', "0.5"},
        {-3.25, '.', "-3.25"},
        {0, '.', "0"},
        {-0.0, '.', "0"},
        {1.0 / 3, '.', "0.333333333333333"},
        {278.59238300000004, '.', "278.592383"},
        {-16.000488296151616, '.', "-16.0004882961516"},
        {123456789012345.0, '.', "123456789012345"},
        {1e15, '.', "1E+15"},
        {0.0001, '.', "0.0001"},
        {0.00001, '.', "1E-05"},
        {1.5e-5, ',', "1,5E-05"},
        {0.00196383611810483, '.', "0.00196383611810483"},
        {1e100, '.', "1E+100"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGeneral15(c.value, c.separator), c.text) << c.value;
}

TEST(NumberText, IndependentOfTheCLocale) {
    // The C numeric locale is switched to one that may write a decimal comma, and the results must
    // still use the separator passed in. The locale is set back to "C" at the end so later tests
    // are unaffected.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (old == nullptr) old = std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_EQ(FormatFixed2(7.5, '.'), "7.50");
    EXPECT_EQ(FormatGeneral15(12.5, '.'), "12.5");
    std::setlocale(LC_NUMERIC, "C");
}

// FormatHex gives upper-case digits with no prefix. FormatWhole prints 4294967295 in full, without
// an exponent.
TEST(NumberText, WholeAndHexadecimal) {
    EXPECT_EQ(FormatWhole(4294967295.0), "4294967295");
    EXPECT_EQ(FormatWhole(0), "0");
    EXPECT_EQ(FormatHex(0), "0");
    EXPECT_EQ(FormatHex(31), "1F");
    EXPECT_EQ(FormatHex(65535), "FFFF");
}

}  // namespace
}  // namespace sorvane::view

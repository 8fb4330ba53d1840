// The limits file of the trend charts and the colours it gives.
#include "view/channel_limits.h"

#include <gtest/gtest.h>

namespace sorvane::view {
namespace {

TEST(ChannelLimits, LinesByCaptionOrNumber) {
    const ChannelLimits limits = ParseChannelLimits(
        "# battery\r\nbattery volt = 6.0, 6.6, 8.2, 8.4\r\n"
        "  HK Data Time=1,2,3,4\n20= -, -20, 60 ,70\rnonsense\n"
        "Nobody = 1,2,3,4\n69 = 1,2,3,4\nRX Temp = 1, 2, 3\nTX Temp = 1, x, 3, 4");
    EXPECT_EQ(limits.channels[3].redLow, 6.0);
    EXPECT_EQ(limits.channels[3].redHigh, 8.4);
    EXPECT_EQ(limits.channels[2].amberHigh, 3.0);  // "HK Data Time " ends in a blank
    EXPECT_FALSE(limits.channels[20].redLow);
    EXPECT_EQ(limits.channels[20].amberLow, -20.0);
    EXPECT_FALSE(limits.channels[26].Any());
    EXPECT_FALSE(limits.channels[25].Any());
    const std::vector<std::string> problems = {
        "line 5: no \"=\"", "line 6: no channel \"Nobody\"", "line 7: no channel \"69\"",
        "line 8: four limits are needed", "line 9: a limit is no number"};
    EXPECT_EQ(limits.problems, problems);
}

TEST(ChannelLimits, Colours) {
    const ChannelLimit battery{6.0, 6.6, 8.2, 8.4};
    const ChannelLimit upperOnly{std::nullopt, std::nullopt, 60.0, 70.0};
    const struct {
        const ChannelLimit& limit;
        double value;
        LimitColour colour;
    } cases[] = {
        {battery, 7.4, LimitColour::Green},   {battery, 6.6, LimitColour::Green},
        {battery, 6.5, LimitColour::Amber},   {battery, 8.3, LimitColour::Amber},
        {battery, 5.9, LimitColour::Red},     {battery, 8.5, LimitColour::Red},
        {upperOnly, -99, LimitColour::Green}, {upperOnly, 65, LimitColour::Amber},
        {upperOnly, 71, LimitColour::Red},    {ChannelLimit{}, 1, LimitColour::None},
    };
    for (const auto& c : cases) EXPECT_EQ(c.limit.Classify(c.value), c.colour) << c.value;
}

}  // namespace
}  // namespace sorvane::view

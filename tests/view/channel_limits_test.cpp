// The limits file of the trend charts and the alarms, and the states and
// colours it gives.
#include "view/channel_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace sorvane::view {
namespace {

TEST(ChannelLimits, LinesByCaptionOrNumber) {
    const ChannelLimits limits = ParseChannelLimits(
        "# battery\r\nbattery volt = 6.0, 6.6, 8.2, 8.4\r\n"
        "  HK Data Time=1,2,3,4\n20= -, -20, 60 ,70\rnonsense\n"
        "Nobody = 1,2,3,4\n69 = 1,2,3,4\nRX Temp = 1, 2, 3\nTX Temp = 1, x, 3, 4");
    EXPECT_EQ(limits.channels[3].redLow, 6.0);
    EXPECT_EQ(limits.channels[3].redHigh, 8.4);
    // A line with only four limits gets a persistence of 1.
    EXPECT_EQ(limits.channels[3].persistence, 1);
    EXPECT_EQ(limits.channels[2].amberHigh, 3.0);  // "HK Data Time " ends in a blank
    // A "-" leaves that limit unset instead of failing the line.
    EXPECT_FALSE(limits.channels[20].redLow);
    EXPECT_EQ(limits.channels[20].amberLow, -20.0);
    // These channels are checked to show that a refused line sets none of its limits.
    EXPECT_FALSE(limits.channels[26].Any());
    EXPECT_FALSE(limits.channels[25].Any());
    // No "stale after" line leaves the value empty.
    EXPECT_FALSE(limits.staleAfterSeconds);
    // Each refused line is named by its line number. The comment line and the good lines give no
    // problem. "69" is refused because the channels end at 68.
    const std::vector<std::string> problems = {
        "line 5: no \"=\"", "line 6: no channel \"Nobody\"", "line 7: no channel \"69\"",
        "line 8: four limits are needed", "line 9: a limit is no number"};
    EXPECT_EQ(limits.problems, problems);
}

// Persistence, "stale after" and the lines that are refused: each is told
// with its line number, and the lines around it are used.
TEST(ChannelLimits, PersistenceStaleAfterAndRefusedLines) {
    const ChannelLimits limits = ParseChannelLimits(
        "Battery Volt = 6.0, 6.6, 8.2, 8.4, 3\n"  // 1
        "EPS Temp = -30, -20, 60, 70, 0\n"        // 2
        "OBC Temp #1 = -30, -20, 60, 70, -2\n"    // 3
        "OBC Temp #2 = -30, -20, 60, 70, 1.5\n"   // 4
        "TX Temp = -30, -20, 60, 70, x\n"         // 5
        "RX Temp = -20, -30, 60, 70\n"            // 6
        "CI Board Temp = -30, -20, 70, 60\n"      // 7
        "Panel +Y Temp = -, 10, 5, -\n"           // 8
        "Panel +X Temp = 5, -, -, 4\n"            // 9
        "stale after = 0\n"                       // 10
        "stale after = soon\n"                    // 11
        "Stale After = -3\n"                      // 12
        "Batt MB Temp = 0, 0, 45, 45, 2\n"        // 13
        "STALE AFTER = 12.5\n"                    // 14
        "Panel -X Temp = 1, 2, 3, 4, 5, 6\n"      // 15
        "OBC GPU Temp = -, -, 60, -,\n");         // 16
    EXPECT_EQ(limits.channels[3].persistence, 3);
    EXPECT_EQ(limits.channels[3].redLow, 6.0);
    EXPECT_EQ(limits.channels[27].persistence, 2);  // Batt MB Temp: equal limits are in order
    EXPECT_EQ(limits.channels[27].amberHigh, 45.0);
    EXPECT_EQ(limits.staleAfterSeconds, 12.5);
    const std::vector<std::string> problems = {
        "line 2: the persistence must be a whole number of 1 or more, not \"0\"",
        "line 3: the persistence must be a whole number of 1 or more, not \"-2\"",
        "line 4: the persistence must be a whole number of 1 or more, not \"1.5\"",
        "line 5: the persistence must be a whole number of 1 or more, not \"x\"",
        "line 6: limits out of order: they must run red low <= amber low <= amber high <= red "
        "high",
        "line 7: limits out of order: they must run red low <= amber low <= amber high <= red "
        "high",
        "line 8: limits out of order: they must run red low <= amber low <= amber high <= red "
        "high",
        "line 9: limits out of order: they must run red low <= amber low <= amber high <= red "
        "high",
        "line 10: \"stale after\" needs a number of seconds above 0, not \"0\"",
        "line 11: \"stale after\" needs a number of seconds above 0, not \"soon\"",
        "line 12: \"stale after\" needs a number of seconds above 0, not \"-3\"",
        "line 15: four limits and a persistence at most",
        "line 16: the persistence must be a whole number of 1 or more, not \"\""};
    EXPECT_EQ(limits.problems, problems);
    // Refused lines leave their channels without limits.
    for (const int channel : {20, 21, 22, 25, 26, 28, 29, 30, 31, 32}) {
        EXPECT_FALSE(limits.channels[static_cast<std::size_t>(channel)].Any()) << channel;
    }
    // AnyChannel asks only whether some channel has a limit. A text with just "stale after" and a
    // comment sets none.
    EXPECT_TRUE(limits.AnyChannel());
    EXPECT_FALSE(ParseChannelLimits("stale after = 5\n# nothing else").AnyChannel());
}

TEST(ChannelLimits, StatesInTheirOrder) {
    const ChannelLimit battery{6.0, 6.6, 8.2, 8.4};
    const ChannelLimit upperOnly{std::nullopt, std::nullopt, 60.0, 70.0};
    const ChannelLimit redOnly{-5.0, std::nullopt, std::nullopt, 5.0};
    // Equal amber and red limits: the red check comes first, equality is inside.
    const ChannelLimit tight{0.0, 0.0, 45.0, 45.0};
    const struct {
        const ChannelLimit& limit;
        double value;
        LimitState state;
        LimitColour colour;
    } cases[] = {
        {battery, 7.4, LimitState::Green, LimitColour::Green},
        {battery, 6.6, LimitState::Green, LimitColour::Green},
        {battery, 8.2, LimitState::Green, LimitColour::Green},
        {battery, 6.0, LimitState::AmberLow, LimitColour::Amber},
        {battery, 6.5, LimitState::AmberLow, LimitColour::Amber},
        {battery, 8.3, LimitState::AmberHigh, LimitColour::Amber},
        {battery, 8.4, LimitState::AmberHigh, LimitColour::Amber},
        {battery, 5.9, LimitState::RedLow, LimitColour::Red},
        {battery, 8.5, LimitState::RedHigh, LimitColour::Red},
        {upperOnly, -99, LimitState::Green, LimitColour::Green},
        {upperOnly, 65, LimitState::AmberHigh, LimitColour::Amber},
        {upperOnly, 71, LimitState::RedHigh, LimitColour::Red},
        {redOnly, -5, LimitState::Green, LimitColour::Green},
        {redOnly, -5.5, LimitState::RedLow, LimitColour::Red},
        {tight, 0, LimitState::Green, LimitColour::Green},
        {tight, -0.1, LimitState::RedLow, LimitColour::Red},
        {tight, 45.1, LimitState::RedHigh, LimitColour::Red},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.limit.State(c.value), c.state) << c.value;
        EXPECT_EQ(c.limit.Classify(c.value), c.colour) << c.value;
    }
    // A limit with nothing set gives None, not Green.
    EXPECT_EQ(ChannelLimit{}.Classify(1), LimitColour::None);
    EXPECT_EQ(LimitStateText(LimitState::AmberHigh), "amber high");
    EXPECT_EQ(LimitStateText(LimitState::RedLow), "red low");
}

// The file is written in binary so its CRLF line ends reach the reader unchanged. A file with a
// refused line still yields the limits of its other lines, together with the problem.
// LimitsProblemText puts the file's path before the problem text.
TEST(ChannelLimits, ReadsTheFile) {
    const auto folder = std::filesystem::temp_directory_path() / "sorvane_limits_test";
    std::filesystem::create_directories(folder);
    const auto path = folder / "limits.ini";
    std::ofstream(path, std::ios::binary) << "Battery Volt = 6, 6.6, 8.2, 8.4\r\nwhat\r\n";
    const auto read = ReadChannelLimitsFile(path);
    ASSERT_TRUE(std::holds_alternative<ChannelLimits>(read));
    const auto& limits = std::get<ChannelLimits>(read);
    EXPECT_EQ(limits.channels[3].amberLow, 6.6);
    ASSERT_EQ(limits.problems.size(), 1u);
    EXPECT_EQ(LimitsProblemText(path, limits.problems[0]),
              (folder / "limits.ini").string() + " line 2: no \"=\"");
    // A missing file and a folder both give an error text instead of limits.
    EXPECT_TRUE(std::holds_alternative<std::string>(ReadChannelLimitsFile(folder / "none.ini")));
    EXPECT_TRUE(std::holds_alternative<std::string>(ReadChannelLimitsFile(folder)));
    std::filesystem::remove_all(folder);
}

TEST(ChannelLimits, AFileThatNeverEndsIsRefusedOnceItPassesTheBound) {
    // /dev/zero never ends. The read is refused once it passes the 1 MiB bound rather than growing
    // without end.
    const auto read = ReadChannelLimitsFile("/dev/zero");
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read),
              "the limits file /dev/zero is larger than 1 MiB; it is not used");
}

TEST(ChannelLimits, ManyBadLinesAreToldUpToABoundThenCounted) {
    // Line 1 is good; lines 2 to 31 are not understood.
    std::string text = "Battery Volt = 6, 6.6, 8.2, 8.4\n";
    for (int i = 0; i < 30; ++i) text += "what\n";
    const ChannelLimits limits = ParseChannelLimits(text);
    EXPECT_EQ(limits.channels[3].redLow, 6);
    ASSERT_EQ(limits.problems.size(), kMaxToldLimitsProblems + 1);
    EXPECT_EQ(limits.problems[0], "line 2: no \"=\"");
    EXPECT_EQ(limits.problems[kMaxToldLimitsProblems - 1], "line 21: no \"=\"");
    EXPECT_EQ(limits.problems.back(), "after line 21: 10 more lines not understood or refused");
}

}  // namespace
}  // namespace sorvane::view

namespace sorvane::view {
namespace {

// Numbers are read with a decimal point even when the process locale writes commas. The test is
// skipped where no such locale exists.
TEST(ChannelLimits, ReadWithADecimalPointOnADesktopThatWritesCommas) {
    testing::CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma";
    const ChannelLimits limits =
        ParseChannelLimits("Battery Volt = 6.0, 6.6, 8.2, 8.4\nstale after = 2.5\n");
    EXPECT_TRUE(limits.problems.empty());
    EXPECT_EQ(limits.channels[3].amberLow, 6.6);
    EXPECT_EQ(limits.staleAfterSeconds, 2.5);
}

}  // namespace
}  // namespace sorvane::view

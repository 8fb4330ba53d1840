// Options of the command-line program.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace sorvane::cli {
namespace {

Options Parse(std::vector<std::string> args) {
    auto parsed = ParseOptions(args);
    EXPECT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
    return std::get<Options>(parsed);
}

TEST(CliOptions, ParsesOutputsAndCaptures) {
    const Options o = Parse({"--csv", "--tlm=/tmp/r.tlm", "--position", "12", "--debug-listing", "-",
                             "--no-side-files", "--decimal-dot", "b.kss", "--", "--odd.kss"});
    EXPECT_TRUE(o.writeCsv);
    EXPECT_FALSE(o.csvPath);
    EXPECT_TRUE(o.writeReport);
    EXPECT_EQ(o.reportPath, std::filesystem::path("/tmp/r.tlm"));
    EXPECT_EQ(o.position, 12);
    EXPECT_EQ(o.debugListing, "-");
    EXPECT_FALSE(o.sideFiles);
    EXPECT_TRUE(o.forceDecimalDot);
    EXPECT_EQ(o.captures, (std::vector<std::filesystem::path>{"b.kss", "--odd.kss"}));
    EXPECT_EQ(Parse({"--position=0", "a.kss"}).position, 0);
    EXPECT_EQ(Parse({"--position=-5", "a.kss"}).position, -5);
    EXPECT_EQ(Parse({"--archive", "postgresql://ops@db/hk", "a.kss"}).archive, "postgresql://ops@db/hk");
    EXPECT_EQ(Parse({"--archive=hk.db", "a.kss"}).archive, "hk.db");
    EXPECT_FALSE(Parse({"a.kss"}).archive);
}

TEST(CliOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--csv"},
        {"--bogus", "a.kss"},
        {"--position", "x", "a.kss"},
        {"--position", "40000", "a.kss"},
        {"a.kss", "--position"},
        {"--debug-listing"},
        {"--csv=", "a.kss"},
        {"--no-side-files=1", "a.kss"},
        {"a.kss", "--archive"},
        {"--archive=", "a.kss"},
    };
    for (const auto& args : bad) {
        EXPECT_TRUE(std::holds_alternative<UsageError>(ParseOptions(args))) << ::testing::PrintToString(args);
    }
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
}

}  // namespace
}  // namespace sorvane::cli

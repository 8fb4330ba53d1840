// Options of the command-line program.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace sorvane::cli {
namespace {

// Fails the current test and prints the usage message when ParseOptions gives a UsageError;
// std::get then throws std::bad_variant_access, so a refused argument list cannot pass unnoticed.
Options Parse(std::vector<std::string> args) {
    auto parsed = ParseOptions(args);
    EXPECT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
    return std::get<Options>(parsed);
}

TEST(CliOptions, ParsesOutputsAndCaptures) {
    // Options and captures mix freely: a bare --csv takes no value, '-' after --debug-listing is
    // its value, and after '--' every argument, even one starting with '--', is a capture.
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
    // Position accepts 0 and negative numbers in the '=' form, while a non-number and 40000 are
    // usage errors in the list below.
    EXPECT_EQ(Parse({"--position=0", "a.kss"}).position, 0);
    EXPECT_EQ(Parse({"--position=-5", "a.kss"}).position, -5);
    EXPECT_EQ(Parse({"--archive", "postgresql://ops@db/hk", "a.kss"}).archive, "postgresql://ops@db/hk");
    EXPECT_EQ(Parse({"--archive=hk.db", "a.kss"}).archive, "hk.db");
    EXPECT_FALSE(Parse({"a.kss"}).archive);
}

TEST(CliOptions, FormatAndStandardInput) {
    EXPECT_FALSE(Parse({"a.kss"}).standardKiss);
    // Only the exact text 'kiss' selects standard KISS; 'kss' is accepted and keeps the default,
    // and 'KISS' is refused below.
    EXPECT_FALSE(Parse({"--format", "kss", "a.kss"}).standardKiss);
    const Options o = Parse({"--format=kiss", "--side-file", "s.bin", "-"});
    EXPECT_TRUE(o.standardKiss);
    EXPECT_EQ(o.sideFile, std::filesystem::path("s.bin"));
    EXPECT_EQ(o.captures, (std::vector<std::filesystem::path>{"-"}));
}

TEST(CliOptions, UsageErrors) {
    // Refused here: no capture, an option whose value is missing at the end, an empty value after
    // '=', a value given to a flag, an unknown option, a non-numeric or too large position and an
    // unknown or missing format.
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
        {"--format", "KISS", "a.kss"},
        {"--format"},
        {"--side-file="},
    };
    for (const auto& args : bad) {
        EXPECT_TRUE(std::holds_alternative<UsageError>(ParseOptions(args))) << ::testing::PrintToString(args);
    }
    // --help and --version stand alone without any capture, though an empty argument list is
    // refused.
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(CliOptions, LiveSessions) {
    // A live source takes the place of captures, and --duration takes a fractional number of
    // seconds.
    const Options tcp = Parse({"--listen", "127.0.0.1:8001", "--record=p.kss", "--duration", "2.5",
                               "--once", "--csv"});
    EXPECT_EQ(tcp.listen, "127.0.0.1:8001");
    EXPECT_EQ(tcp.recordPath, std::filesystem::path("p.kss"));
    EXPECT_EQ(tcp.durationSeconds, 2.5);
    EXPECT_TRUE(tcp.once);
    EXPECT_TRUE(IsLive(tcp));
    EXPECT_EQ(Parse({"--serial=/dev/ttyUSB0:9600"}).serial, "/dev/ttyUSB0:9600");
    EXPECT_EQ(Parse({"--listen", "h:1", "--archive", "hk.db"}).archive, "hk.db");

    // Besides the commented cases, --once is accepted with --listen but refused with --serial, and
    // --duration must be a number above 0.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "h:1", "a.kss"},              // captures and a live session
        {"--listen", "h:1", "--serial", "/dev/x"},  // two sources
        {"--record", "p.kss", "a.kss"},             // live options without a source
        {"--once", "a.kss"},
        {"--listen", "h:1", "--duration", "0"},
        {"--listen", "h:1", "--duration", "x"},
        {"--serial", "/dev/x", "--once"},
        {"--listen"},
    };
    for (const auto& args : bad) {
        EXPECT_TRUE(std::holds_alternative<UsageError>(ParseOptions(args))) << ::testing::PrintToString(args);
    }
    // 1e308 parses as a double but lies outside the accepted range; the message names both bounds
    // and quotes the argument as typed.
    const auto tooLong = ParseOptions({"--listen", "h:1", "--duration", "1e308"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(tooLong));
    EXPECT_EQ(std::get<UsageError>(tooLong).message,
              "--duration takes a number of seconds above 0 and below 1000000000, not '1e308'");
}

TEST(CliOptions, Alarms) {
    // Both options take a path in the separate or the '=' form; a live session may log alarms
    // without a limits file, which leaves limitsPath empty.
    const Options batch = Parse({"--limits", "my.ini", "--alarm-log=alarms.csv", "a.kss"});
    EXPECT_EQ(batch.limitsPath, std::filesystem::path("my.ini"));
    EXPECT_EQ(batch.alarmLogPath, std::filesystem::path("alarms.csv"));
    const Options live = Parse({"--listen", "h:1", "--alarm-log", "a.csv"});
    EXPECT_EQ(live.alarmLogPath, std::filesystem::path("a.csv"));
    EXPECT_FALSE(live.limitsPath);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"a.kss", "--limits"}, {"--limits=", "a.kss"}, {"a.kss", "--alarm-log"}}) {
        EXPECT_TRUE(std::holds_alternative<UsageError>(ParseOptions(args)))
            << ::testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace sorvane::cli

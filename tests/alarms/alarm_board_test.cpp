// The operator's alarm list: latching until acknowledged, "returned",
// shelving on a fake clock, the value boxes' states and the session's log.
#include "alarms/alarm_board.h"

#include <gtest/gtest.h>

#include "alarms/alarm_history.h"
#include "ingest/frame_handler.h"

namespace sorvane::alarms {
namespace {

// Channel indices, used as indices into the Watching array; the comments give the frame type
// ChannelGroup maps them to.
constexpr int kBatteryVolt = 3;  // type 1
constexpr int kEpsTemp = 20;     // type 2
constexpr std::int64_t kHourMs = 3'600'000;

// A per-channel event; its frame type comes from decode::ChannelGroup, 0 when the channel has
// none, and the final flag is false, unlike in Type.
AlarmEvent Channel(int channel, const char* caption, AlarmState state, double value,
                   const char* time) {
    return {time, caption, channel, decode::ChannelGroup(channel).value_or(0), state, value, false};
}

// A whole-type event: channel index -1, no value, the caption from TypeChannelName and the final
// flag true.
AlarmEvent Type(int type, AlarmState state, const char* time) {
    return {time, TypeChannelName(type), -1, type, state, std::nullopt, true};
}

// Value-initialised, so every channel not listed stays unwatched.
std::array<bool, decode::kChannelCount> Watching(std::initializer_list<int> channels) {
    std::array<bool, decode::kChannelCount> watched{};
    for (const int c : channels) watched[static_cast<std::size_t>(c)] = true;
    return watched;
}

// In these cases Add returns true only when a red state comes in; amber, green and stale events
// give false.
TEST(AlarmBoard, LatchesUntilAcknowledged) {
    AlarmBoard board(Watching({kBatteryVolt, kEpsTemp}));
    EXPECT_TRUE(board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::RedLow, 5.9, "t1")));
    EXPECT_FALSE(board.Add(Channel(kEpsTemp, "EPS Temp", AlarmState::AmberHigh, 61, "t2")));
    EXPECT_EQ(board.Box(kBatteryVolt), BoxAlarm::Red);
    EXPECT_EQ(board.Box(kEpsTemp), BoxAlarm::Amber);
    EXPECT_EQ(board.Unacknowledged(), 2);
    EXPECT_EQ(UnacknowledgedText(board.Unacknowledged()), "2 unacknowledged alarms");

    // Back to green: the box shows it, the alarm stays listed as returned.
    EXPECT_FALSE(board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::Green, 7, "t3")));
    // The box follows the newest state, while the list keeps the latched red state and its first
    // time.
    EXPECT_EQ(board.Box(kBatteryVolt), BoxAlarm::None);
    ASSERT_EQ(board.Active().size(), 2u);
    EXPECT_TRUE(board.Active()[0].Returned());
    EXPECT_EQ(board.Active()[0].state, AlarmState::RedLow);
    EXPECT_EQ(board.Active()[0].since, "t1");

    // Red again before anyone looked: the same line, counted twice.
    EXPECT_TRUE(board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::RedLow, 5.8, "t4")));
    ASSERT_EQ(board.Active().size(), 2u);
    // A repeat on a line that has not been acknowledged raises its count and takes the newest
    // value, but keeps its first time.
    EXPECT_EQ(board.Active()[0].count, 2);
    EXPECT_EQ(board.Active()[0].value, 5.8);
    EXPECT_FALSE(board.Active()[0].Returned());

    // Acknowledged while still red: it stays, acknowledged, until it returns.
    const auto made = board.Acknowledge("Battery Volt", "ops", 1000, "known");
    // Acknowledge returns one entry for each alarm it acknowledged, with the alarm's since time
    // and the user and note given.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].since, "t1");
    EXPECT_EQ(made[0].user, "ops");
    EXPECT_EQ(made[0].note, "known");
    EXPECT_EQ(board.Unacknowledged(), 1);
    EXPECT_EQ(UnacknowledgedText(1), "1 unacknowledged alarm");
    // Returned and acknowledged, so the line leaves the list.
    board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::Green, 7, "t5"));
    ASSERT_EQ(board.Active().size(), 1u);
    EXPECT_EQ(board.Active()[0].channel, "EPS Temp");

    // Acknowledge all: EPS Temp is still amber, so it stays; returned ones go.
    board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::AmberLow, 6.3, "t6"));
    board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::Green, 7, "t7"));
    // An empty caption acknowledges every unacknowledged line: here the EPS Temp line and the
    // Battery Volt line latched at t6, which is 2.
    EXPECT_EQ(board.Acknowledge("", "ops", 2000, "").size(), 2u);
    ASSERT_EQ(board.Active().size(), 1u);
    EXPECT_TRUE(board.Active()[0].acknowledged);
    EXPECT_EQ(board.Unacknowledged(), 0);
    EXPECT_EQ(UnacknowledgedText(0), "");

    // A new batch starts green: unacknowledged alarms stay as returned.
    board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::RedHigh, 9, "t8"));
    // Reset sets every box to None; the unacknowledged red line stays and is now counted as
    // returned.
    board.Reset();
    EXPECT_EQ(board.Box(kBatteryVolt), BoxAlarm::None);
    ASSERT_EQ(board.Active().size(), 1u);
    EXPECT_EQ(board.Active()[0].channel, "Battery Volt");
    EXPECT_TRUE(board.Active()[0].Returned());
}

TEST(AlarmBoard, StaleTypesGreyTheirWatchedBoxes) {
    AlarmBoard board(Watching({kBatteryVolt, kEpsTemp}));
    board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::RedLow, 5.9, "t1"));
    // A type-1 stale event greys only the watched channels of type 1; EPS Temp is type 2 and
    // channel 4 is not watched.
    EXPECT_FALSE(board.Add(Type(1, AlarmState::Stale, "t2")));
    EXPECT_EQ(board.Box(kBatteryVolt), BoxAlarm::Stale);
    EXPECT_EQ(board.Box(4), BoxAlarm::None);  // not watched
    EXPECT_EQ(board.Box(kEpsTemp), BoxAlarm::None);
    EXPECT_EQ(board.Active().back().channel, "type 1");
    board.Add(Type(1, AlarmState::Fresh, "t3"));
    // Fresh brings back the box of the state the channel held before it went stale.
    EXPECT_EQ(board.Box(kBatteryVolt), BoxAlarm::Red);
    EXPECT_TRUE(board.Active().back().Returned());
}

TEST(AlarmBoard, ShelvingOnAFakeClock) {
    AlarmBoard board(Watching({kBatteryVolt, kEpsTemp}));
    const std::int64_t t0 = 1'797'150'000'000;
    board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::RedLow, 5.9, "t1"));
    board.Add(Channel(kEpsTemp, "EPS Temp", AlarmState::AmberHigh, 61, "t2"));
    // Shelving takes an end time in milliseconds; std::nullopt means until EndLink.
    board.Shelve("Battery Volt", t0 + kHourMs);
    board.Shelve("EPS Temp", std::nullopt);  // until the link ends
    EXPECT_TRUE(board.Active().empty());
    EXPECT_EQ(board.Unacknowledged(), 0);
    ASSERT_EQ(board.Shelved().size(), 2u);

    // Shelved: a new red alarm is neither listed nor called attention to, but
    // the value box still shows it.
    EXPECT_FALSE(board.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::RedHigh, 9, "t3")));
    EXPECT_TRUE(board.Active().empty());
    EXPECT_EQ(board.Box(kBatteryVolt), BoxAlarm::Red);

    // Expiry happens at exactly the end time, not one millisecond before, and Expire returns true
    // only when it ended a shelving.
    EXPECT_FALSE(board.Expire(t0 + kHourMs - 1));
    EXPECT_TRUE(board.Expire(t0 + kHourMs));
    // Still in alarm when the shelving ends: listed again, to be acknowledged.
    ASSERT_EQ(board.Active().size(), 1u);
    EXPECT_EQ(board.Active()[0].channel, "Battery Volt");
    EXPECT_EQ(board.Active()[0].state, AlarmState::RedHigh);
    // The line's time is the moment the shelving ended, given by UtcTimestampText, not t3, when
    // the red state came in.
    EXPECT_EQ(board.Active()[0].since, ingest::UtcTimestampText(t0 + kHourMs));

    // EPS Temp returned while shelved: the link's end lists nothing for it.
    board.Add(Channel(kEpsTemp, "EPS Temp", AlarmState::Green, 40, "t4"));
    board.EndLink("t5");
    EXPECT_TRUE(board.Shelved().empty());
    EXPECT_EQ(board.Active().size(), 1u);

    // Shelving for 8 hours, ended by hand.
    board.Shelve("Battery Volt", t0 + 8 * kHourMs);
    EXPECT_FALSE(board.Expire(t0 + 2 * kHourMs));
    // Ending a shelving by hand lists the alarm that is still red, using the time passed in.
    board.Unshelve("Battery Volt", "t6");
    ASSERT_EQ(board.Active().size(), 1u);
    EXPECT_EQ(board.Active()[0].since, "t6");
}

TEST(SessionAlarmHistory, FindsByTimeAndChannelAndKeepsAcknowledgements) {
    SessionAlarmHistory history;
    history.Add(
        Channel(kBatteryVolt, "Battery Volt", AlarmState::RedLow, 5.9, "2026-12-13 04:21:33"));
    history.Add(Channel(kEpsTemp, "EPS Temp", AlarmState::AmberHigh, 61, "2026-12-13 04:22:00"));
    history.Add(Type(1, AlarmState::Stale, "2026-12-14 00:00:00"));
    history.Add(Channel(kBatteryVolt, "Battery Volt", AlarmState::Green, 7, "2026-12-14 01:00:00"));

    // Each case gives two time bounds, which may be date-only, and a channel text, which is
    // matched case-insensitively; the expected times come in the order they were added.
    const struct {
        AlarmQuery query;
        std::vector<std::string> times;
    } cases[] = {
        {{},
         {"2026-12-13 04:21:33", "2026-12-13 04:22:00", "2026-12-14 00:00:00",
          "2026-12-14 01:00:00"}},
        {{std::nullopt, std::nullopt, "battery"}, {"2026-12-13 04:21:33", "2026-12-14 01:00:00"}},
        {{"2026-12-13 04:22:00", "2026-12-13", ""}, {"2026-12-13 04:22:00"}},
        {{"2026-12-14", std::nullopt, "TYPE"}, {"2026-12-14 00:00:00"}},
        {{std::nullopt, "2026-12-13 04:21:32", ""}, {}},
    };
    // The bound 04:21:32 lies before the first event, so the last case finds nothing.
    for (const auto& c : cases) {
        // std::get throws if Find returns the other alternative, which fails the test.
        const auto found = std::get<std::vector<LoggedAlarm>>(history.Find(c.query));
        std::vector<std::string> times;
        for (const LoggedAlarm& event : found) times.push_back(event.time);
        EXPECT_EQ(times, c.times) << c.query.channel;
    }
    // Both Battery Volt entries, 0 and 3, carry the acknowledgement afterwards, and the EPS Temp
    // entry does not; states are logged as text such as "red low".
    EXPECT_FALSE(history.Acknowledge({"Battery Volt", "2026-12-13 04:21:33", "ops", 5, "seen"}));
    const auto all = std::get<std::vector<LoggedAlarm>>(history.Find({}));
    EXPECT_EQ(all[0].acknowledgement->user, "ops");
    EXPECT_EQ(all[0].state, "red low");
    EXPECT_FALSE(all[1].acknowledgement);
    EXPECT_EQ(all[3].acknowledgement->note, "seen");
}

}  // namespace
}  // namespace sorvane::alarms

// The alarm engine: persistence, open limits, values on a limit, values that
// could not be converted, the stale watch on a fake clock, and the sink that
// carries states across the files of a batch.
#include "alarms/alarm_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "alarms/alarm_sink.h"
#include "ingest/frame_handler.h"

namespace sorvane::alarms {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kBatteryVolt = 3;  // type 1
constexpr int kEpsTemp = 20;     // type 2

decode::DecodedHk Record(int type, std::initializer_list<std::pair<int, double>> values) {
    decode::DecodedHk record;
    record.type = type;
    record.values.fill(kNaN);
    for (const auto& [channel, value] : values)
        record.values[static_cast<std::size_t>(channel)] = value;
    return record;
}

struct Expected {
    std::size_t record;  ///< index of the value that made the change
    AlarmState state;
};

struct PersistenceCase {
    const char* name;
    const char* limits;
    std::vector<double> values;  ///< Battery Volt of one type-1 record each
    std::vector<Expected> events;
};

TEST(AlarmEngine, StatesChangeAfterTheirPersistence) {
    const PersistenceCase cases[] = {
        {"persistence 1: every change at once; a limit's own value is inside",
         "Battery Volt = 6, 6.6, 8.2, 8.4",
         {7, 5.9, 5.9, 6.3, 6.6, 8.3, 8.5, 8.4, 6.0},
         {{1, AlarmState::RedLow},
          {3, AlarmState::AmberLow},
          {4, AlarmState::Green},
          {5, AlarmState::AmberHigh},
          {6, AlarmState::RedHigh},
          {7, AlarmState::AmberHigh},
          {8, AlarmState::AmberLow}}},
        {"persistence 2: a record back in the old state starts the count again",
         "Battery Volt = 6, 6.6, 8.2, 8.4, 2",
         {5.9, 7, 5.9, 5.9, 5.9, 7, 6.3, 7, 7},
         {{3, AlarmState::RedLow}, {8, AlarmState::Green}}},
        {"persistence 3: a record in a third state starts the count again",
         "Battery Volt = 6, 6.6, 8.2, 8.4, 3",
         {5.9, 5.9, 6.3, 5.9, 5.9, 5.9, 7, 7, 7},
         {{5, AlarmState::RedLow}, {8, AlarmState::Green}}},
        {"persistence 3: values that could not be converted neither count nor break a run",
         "Battery Volt = 6, 6.6, 8.2, 8.4, 3",
         {5.9, kNaN, 5.9, kNaN, kNaN, 5.9, kNaN},
         {{5, AlarmState::RedLow}}},
        {"open limits: only the amber high limit is set",
         "Battery Volt = -, -, 8.2, -",
         {0, -1e9, 8.2, 8.21, 1e9, 8.2},
         {{3, AlarmState::AmberHigh}, {5, AlarmState::Green}}},
        {"open limits: red only, persistence 2",
         "Battery Volt = 6, -, -, 8.4, 2",
         {6, 8.4, 8.5, 5.9, 5.9, 8.5, 8.5},
         {{4, AlarmState::RedLow}, {6, AlarmState::RedHigh}}},
        {"equal amber and red limits: the value on them is inside",
         "Battery Volt = 6, 6, 8, 8",
         {6, 8, 5.999, 8.001, 8},
         {{2, AlarmState::RedLow}, {3, AlarmState::RedHigh}, {4, AlarmState::Green}}},
        {"only unconverted values: nothing", "Battery Volt = 6, 6.6, 8.2, 8.4", {kNaN, kNaN}, {}},
    };
    for (const PersistenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const view::ChannelLimits limits = view::ParseChannelLimits(c.limits);
        ASSERT_TRUE(limits.problems.empty());
        AlarmEngine engine(limits);
        std::vector<AlarmEvent> events;
        std::vector<Expected> seen;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const std::size_t before = events.size();
            engine.Check(Record(1, {{kBatteryVolt, c.values[i]}}), "t" + std::to_string(i),
                         std::nullopt, events);
            for (std::size_t k = before; k < events.size(); ++k) {
                seen.push_back({i, events[k].state});
                EXPECT_EQ(events[k].time, "t" + std::to_string(i));
                EXPECT_EQ(events[k].channel, "Battery Volt");
                EXPECT_EQ(events[k].channelIndex, kBatteryVolt);
                EXPECT_EQ(events[k].value, c.values[i]);
            }
        }
        ASSERT_EQ(seen.size(), c.events.size());
        for (std::size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(seen[k].record, c.events[k].record) << k;
            EXPECT_EQ(seen[k].state, c.events[k].state) << k;
        }
        const AlarmState last = c.events.empty() ? AlarmState::Green : c.events.back().state;
        EXPECT_EQ(engine.State(kBatteryVolt), last);
    }
}

// Only the channels the record's frame type carries are checked; captions
// lose their outer blanks; a record's changes come in channel order.
TEST(AlarmEngine, ChecksTheChannelsOfTheRecordsType) {
    const view::ChannelLimits limits = view::ParseChannelLimits(
        "HK Data Time = 0, 0, 10, 10\nBattery Volt = 6, 6.6, 8.2, 8.4\nEPS Temp = -30, -20, 60, "
        "70\n"
        "16 = 0, 0, 1, 1\n");
    AlarmEngine engine(limits);
    EXPECT_TRUE(engine.Watched(2));
    EXPECT_TRUE(engine.Watched(kEpsTemp));
    EXPECT_FALSE(engine.Watched(16));  // no frame carries channel 16
    EXPECT_FALSE(engine.Watched(4));
    EXPECT_EQ(engine.WatchedCount(), 3);
    std::vector<AlarmEvent> events;
    // A type-2 record with a type-1 channel's slot filled: the slot is not looked at.
    engine.Check(Record(2, {{kBatteryVolt, 1.0}, {kEpsTemp, 25}, {16, 5}}), "a", std::nullopt,
                 events);
    EXPECT_TRUE(events.empty());
    engine.Check(Record(1, {{kBatteryVolt, 9}, {2, 11}, {kEpsTemp, 99}}), "b", std::nullopt,
                 events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].channel, "HK Data Time");
    EXPECT_EQ(events[0].state, AlarmState::RedHigh);
    EXPECT_EQ(events[1].channel, "Battery Volt");
    EXPECT_EQ(events[1].frameType, 1);
    EXPECT_EQ(engine.State(kEpsTemp), AlarmState::Green);

    // A reset starts green without events; the same values then change it again.
    events.clear();
    engine.Reset();
    EXPECT_EQ(engine.State(kBatteryVolt), AlarmState::Green);
    engine.Check(Record(1, {{kBatteryVolt, 9}}), "c", std::nullopt, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].state, AlarmState::RedHigh);
}

TEST(AlarmEngine, StaleAndFreshOnAFakeClock) {
    const view::ChannelLimits limits =
        view::ParseChannelLimits("Battery Volt = 6, 6.6, 8.2, 8.4\nstale after = 10\n");
    AlarmEngine engine(limits);
    std::vector<AlarmEvent> events;
    const std::int64_t t0 = 1'797'150'000'000;  // 2026-12-13 around 08:00 UTC

    // Captures are not watched: no stale event however much time passes.
    engine.Check(Record(1, {{kBatteryVolt, 7}}), "x", t0, events);
    engine.Tick(t0 + 60'000, events);
    EXPECT_TRUE(events.empty());

    engine.WatchForStale(true);
    engine.Tick(t0 + 60'000, events);  // nothing seen on the link yet
    EXPECT_TRUE(events.empty());
    engine.Check(Record(1, {{kBatteryVolt, 7}}), "first", t0 + 1'000, events);
    engine.Check(Record(2, {}), "two", t0 + 2'000, events);
    engine.Tick(t0 + 10'999, events);
    EXPECT_TRUE(events.empty());
    engine.Tick(t0 + 11'000, events);  // type 1: ten seconds without a record
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].channel, "type 1");
    EXPECT_EQ(events[0].state, AlarmState::Stale);
    EXPECT_EQ(events[0].time, ingest::UtcTimestampText(t0 + 11'000));
    EXPECT_FALSE(events[0].value);
    EXPECT_TRUE(engine.Stale(1));
    EXPECT_FALSE(engine.Stale(2));
    engine.Tick(t0 + 12'000, events);  // type 2; type 1 is not told twice
    engine.Tick(t0 + 30'000, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].channel, "type 2");

    // The next record of type 1: "fresh" first, then its channel's change.
    events.clear();
    engine.Check(Record(1, {{kBatteryVolt, 5}}), "back", t0 + 31'000, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].channel, "type 1");
    EXPECT_EQ(events[0].state, AlarmState::Fresh);
    EXPECT_EQ(events[0].time, "back");
    EXPECT_EQ(events[1].state, AlarmState::RedLow);
    EXPECT_FALSE(engine.Stale(1));
    EXPECT_TRUE(engine.Stale(2));

    // The link ends: no more stale events.
    events.clear();
    engine.WatchForStale(false);
    engine.Tick(t0 + 100'000, events);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(engine.Stale(2));

    // Without "stale after" there is no stale watch at all.
    AlarmEngine noWatch(view::ParseChannelLimits("Battery Volt = 6, 6.6, 8.2, 8.4"));
    noWatch.WatchForStale(true);
    noWatch.Check(Record(1, {{kBatteryVolt, 7}}), "x", t0, events);
    noWatch.Tick(t0 + 1'000'000'000, events);
    EXPECT_TRUE(events.empty());
}

TEST(AlarmEngine, StaleTimesBeyondTheClockNeverFall) {
    // Finite in the file but past what milliseconds in 64 bits hold.
    for (const char* seconds : {"30e38", "1e300", "9.3e15"}) {
        SCOPED_TRACE(seconds);
        const view::ChannelLimits limits = view::ParseChannelLimits(
            std::string("Battery Volt = 6, 6.6, 8.2, 8.4\nstale after = ") + seconds + "\n");
        ASSERT_TRUE(limits.staleAfterSeconds);
        AlarmEngine engine(limits);
        engine.WatchForStale(true);
        std::vector<AlarmEvent> events;
        const std::int64_t t0 = 1'797'150'000'000;
        const std::int64_t millennium = std::int64_t{1000} * 366 * 24 * 3600 * 1000;
        engine.Check(Record(1, {{kBatteryVolt, 7}}), "x", t0, events);
        engine.Tick(t0 + millennium, events);
        EXPECT_TRUE(events.empty());
        EXPECT_FALSE(engine.Stale(1));
    }
}

class Recorder final : public AlarmListener {
  public:
    void OnAlarmsReset() override { lines.push_back("reset"); }
    void OnAlarm(const AlarmEvent& event) override {
        lines.push_back(event.time + ' ' + event.channel + ' ' +
                        std::string(AlarmStateText(event.state)));
    }
    void OnLinkEnded() override { lines.push_back("link ended"); }
    std::vector<std::string> lines;
};

/// A type-1 reception whose Battery Volt field reads about `volts`, in its
/// values and in its frame.
// A record checked by its frame alone gives the events of its values, for
// limits of every kind: on values a frame gives exactly, on thermistors
// whose conversion fails at the ends, open on one side, and crossed on most
// records, or crossed now and then. Frames are random, so every raw value
// range is met.
TEST(AlarmEngine, FramesAloneGiveTheEventsOfTheirValues) {
    std::mt19937 random(7);
    std::vector<std::array<std::uint8_t, decode::kFrameBufferSize>> frames(20'000);
    for (auto& frame : frames) {
        frame.fill(0);
        for (std::size_t i = 1; i <= ingest::kHkFrameBytes; ++i)
            frame[i] = static_cast<std::uint8_t>(random() & 0xFF);
        const auto type = static_cast<std::uint8_t>(1 + random() % decode::kFrameTypeCount);
        frame[18] = frame[19] = frame[20] = type;
    }
    const auto decoded = [](const std::array<std::uint8_t, decode::kFrameBufferSize>& frame) {
        decode::DecodedHk record;
        EXPECT_TRUE(decode::DecodeHkFrameAlone(frame, record));
        return record;
    };
    // Limits on the very values of one frame of each type: both ends of each band.
    std::string onValues;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        const auto& frame = *std::find_if(frames.begin(), frames.end(),
                                          [&](const auto& f) { return f[18] == type; });
        const decode::DecodedHk record = decoded(frame);
        for (const decode::HkField& field : decode::HkFields(type)) {
            const double v = record.values[static_cast<std::size_t>(field.channel)];
            if (std::isnan(v)) continue;
            char line[160];
            std::snprintf(line, sizeof line, "%d = %.17g, %.17g, %.17g, %.17g, %d\n", field.channel,
                          v, v, v, v, 1 + field.channel % 2);
            onValues += line;
        }
    }
    std::string crossed, oneSided;
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        crossed += std::to_string(channel) + " = 10, 20, 200, 400, " +
                   std::to_string(channel % 3 + 1) + "\n";
        oneSided +=
            std::to_string(channel) + (channel % 2 ? " = -, -, 50, -\n" : " = 5, -, -, -\n");
    }
    const std::string thermistors =
        "28 = -10, 0, 30, 40\n23 = -20, -5, 35, 60, 2\n27 = 0, 10, 20, 30\n";
    // Limits most records keep, so most frames are settled: each value leaves
    // its band on about one record in a hundred. Every third channel has
    // limits no value reaches, and is never read while its type is settled.
    std::vector<std::vector<double>> seen(decode::kChannelCount);
    for (const auto& frame : frames) {
        const decode::DecodedHk record = decoded(frame);
        for (const decode::HkField& field : decode::HkFields(record.type)) {
            const double v = record.values[static_cast<std::size_t>(field.channel)];
            if (!std::isnan(v)) seen[static_cast<std::size_t>(field.channel)].push_back(v);
        }
    }
    std::string rare;
    std::vector<std::pair<double, double>> rareGreen(decode::kChannelCount, {-1e11, 1e11});
    for (int channel = 0; channel < decode::kChannelCount; ++channel) {
        std::vector<double>& values = seen[static_cast<std::size_t>(channel)];
        if (values.empty()) continue;
        std::sort(values.begin(), values.end());
        const auto at = [&](double share) {
            return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
        };
        char line[200];
        if (channel % 3 == 0) {
            std::snprintf(line, sizeof line, "%d = -1e12, -1e11, 1e11, 1e12\n", channel);
        } else {
            std::snprintf(line, sizeof line, "%d = %.17g, %.17g, %.17g, %.17g, %d\n", channel,
                          at(0.002), at(0.005), at(0.995), at(0.998), 1 + channel % 2);
            rareGreen[static_cast<std::size_t>(channel)] = {at(0.005), at(0.995)};
        }
        rare += line;
    }
    // Every value of each one-byte field, each after two frames whose values
    // are all green under those limits, so the type is settled before it.
    std::vector<std::array<std::uint8_t, decode::kFrameBufferSize>> swept;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        const auto green = std::find_if(frames.begin(), frames.end(), [&](const auto& frame) {
            if (frame[18] != type) return false;
            const decode::DecodedHk record = decoded(frame);
            return std::all_of(decode::HkFields(type).begin(), decode::HkFields(type).end(),
                               [&](const decode::HkField& field) {
                                   const auto c = static_cast<std::size_t>(field.channel);
                                   return !(record.values[c] < rareGreen[c].first) &&
                                          !(record.values[c] > rareGreen[c].second);
                               });
        });
        ASSERT_NE(green, frames.end());
        for (const decode::HkField& field : decode::HkFields(type)) {
            if (field.reader != decode::FieldReader::U8) continue;
            for (int raw = 0; raw <= 0xFF; ++raw) {
                swept.push_back(*green);
                swept.push_back(*green);
                swept.push_back(*green);
                swept.back()[static_cast<std::size_t>(field.firstByte)] =
                    static_cast<std::uint8_t>(raw);
            }
        }
    }
    frames.insert(frames.end(), swept.begin(), swept.end());
    for (const std::string& text : {onValues, crossed, oneSided, thermistors, rare}) {
        const view::ChannelLimits limits = view::ParseChannelLimits(text);
        ASSERT_TRUE(limits.problems.empty()) << limits.problems.front();
        AlarmEngine byValues(limits);
        AlarmEngine byFrames(limits);
        std::vector<AlarmEvent> fromValues, fromFrames;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::string time = "t" + std::to_string(i);
            byValues.Check(decoded(frames[i]), time, std::nullopt, fromValues);
            byFrames.CheckFrame(std::span(frames[i]).subspan(1, ingest::kHkFrameBytes),
                                frames[i][18], time, std::nullopt, fromFrames);
        }
        EXPECT_GT(fromValues.size(), 10u);
        ASSERT_EQ(fromFrames.size(), fromValues.size());
        for (std::size_t k = 0; k < fromValues.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(fromFrames[k].time, fromValues[k].time);
            EXPECT_EQ(fromFrames[k].channelIndex, fromValues[k].channelIndex);
            EXPECT_EQ(fromFrames[k].state, fromValues[k].state);
            EXPECT_EQ(fromFrames[k].value, fromValues[k].value);
        }
    }
}

ingest::HkReception Reception(double volts, std::string time,
                              std::optional<std::int64_t> arrived = std::nullopt) {
    constexpr double kVoltsPerCount = 0.009971;  // the channel's conversion
    constexpr std::size_t kTypeAt = 17;          // frame positions 18 to 20, from 0
    constexpr std::size_t kVoltsAt = 28;         // positions 29 and 30
    ingest::HkReception reception;
    const auto counts = static_cast<unsigned>(std::lround(volts / kVoltsPerCount));
    reception.frame[kTypeAt] = reception.frame[kTypeAt + 1] = reception.frame[kTypeAt + 2] = 1;
    reception.frame[kVoltsAt] = static_cast<std::uint8_t>(counts >> 8);
    reception.frame[kVoltsAt + 1] = static_cast<std::uint8_t>(counts & 0xFF);
    reception.record = Record(1, {{kBatteryVolt, counts * kVoltsPerCount}});
    reception.rxTimestamp = std::move(time);
    reception.arrivedMs = arrived;
    return reception;
}

// States carry on across the files of a batch; a new batch starts green; the
// stale watch runs while a live link is the source.
TEST(AlarmSink, CarriesStatesAcrossABatchAndWatchesLiveLinks) {
    AlarmSink sink(view::ParseChannelLimits("Battery Volt = 6, 6.6, 8.2, 8.4, 2\nstale after = 5"));
    Recorder recorder;
    sink.AddListener(recorder);
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'150'000));
    const std::int64_t t0Ms = 1'797'150'000'000;

    sink.BeginRun();
    sink.BeginSource({engine::Source::Kind::File, "a.kss"});
    sink.OnRecord(Reception(5, "a1"));
    sink.EndSource(true);
    sink.BeginSource({engine::Source::Kind::File, "b.kss"});
    sink.OnRecord(Reception(5, "b1"));  // the second of a run that began in a.kss
    sink.OnRecord(Reception(5, "b2"));
    sink.Tick(t0 + std::chrono::hours(1));  // not live: no stale watch
    sink.EndSource(true);
    sink.EndRun();

    sink.BeginRun();
    sink.BeginSource({engine::Source::Kind::Live, "127.0.0.1:8001"});
    sink.OnRecord(Reception(5, "l1", t0Ms));
    sink.OnRecord(Reception(5, "l2", t0Ms + 1'000));
    sink.Tick(t0 + std::chrono::seconds(5));
    sink.Tick(t0 + std::chrono::seconds(6));
    sink.OnRecord(Reception(7, "l3", t0Ms + 7'000));
    sink.EndSource(true);
    sink.EndRun();

    const std::vector<std::string> expected = {
        "reset",
        "b1 Battery Volt red low",
        "reset",
        "l2 Battery Volt red low",
        ingest::UtcTimestampText(t0Ms + 6'000) + " type 1 stale",
        "l3 type 1 fresh",
        "link ended",
    };
    EXPECT_EQ(recorder.lines, expected);
}

}  // namespace
}  // namespace sorvane::alarms

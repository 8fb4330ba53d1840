// libFuzzer target of the texts an operator writes or hands over: the limits
// file, with two alarm engines made from it, and the settings file, the
// sharing locations and the station's fields. The input is the text up to
// its first zero byte, then HK frames of 51 bytes. What must hold after any
// input, however odd:
// - the limits file's problems are told up to their bound; every limit kept
//   is a number, in order, with a persistence of 1 or more;
// - the alarm engine finds the same events and states by a frame's raw bytes
//   (as captures are checked, skipping what Quiet passes) as by its
//   converted values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alarms/alarm_engine.h"
#include "archive/archive_record.h"
#include "decode/hk_decoder.h"
#include "ingest/hk_reception.h"
#include "settings/conf_ini.h"
#include "share/destination.h"
#include "share/station.h"
#include "view/channel_limits.h"

namespace {

using namespace sorvane;

/// Frames checked at most per input: enough for persistence runs.
constexpr std::size_t kMaxFrames = 256;
/// Frame position of the three type bytes.
constexpr std::size_t kTypePosition = 18;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "limits_fuzzer: invariant broken: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

void CheckLimits(const view::ChannelLimits& limits) {
    Check(limits.problems.size() <= view::kMaxToldLimitsProblems + 1, "problems past the bound");
    for (const view::ChannelLimit& limit : limits.channels) {
        Check(limit.persistence >= 1, "persistence below 1");
        std::optional<double> below;
        for (const auto& value : {limit.redLow, limit.amberLow, limit.amberHigh, limit.redHigh}) {
            if (!value) continue;
            Check(!std::isnan(*value), "a limit is NaN");
            Check(!below || *below <= *value, "limits out of order");
            below = value;
        }
    }
    if (limits.staleAfterSeconds) {
        Check(std::isfinite(*limits.staleAfterSeconds) && *limits.staleAfterSeconds > 0,
              "stale after not above 0");
    }
}

bool SameValue(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

void CheckEngines(const view::ChannelLimits& limits, std::span<const std::uint8_t> frames) {
    alarms::AlarmEngine byValues(limits);
    alarms::AlarmEngine byFrames(limits);
    std::vector<alarms::AlarmEvent> fromValues;
    std::vector<alarms::AlarmEvent> fromFrames;
    decode::DecodedHk record;
    std::array<std::uint8_t, decode::kFrameBufferSize> buffer{};
    const std::size_t count = std::min(frames.size() / ingest::kHkFrameBytes, kMaxFrames);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(i * ingest::kHkFrameBytes),
                    ingest::kHkFrameBytes, buffer.begin() + 1);
        // The three type bytes agree, so that every frame is an HK record.
        const auto type = static_cast<std::uint8_t>(buffer[kTypePosition] % 4 + 1);
        std::fill_n(buffer.begin() + kTypePosition, 3, type);
        Check(decode::DecodeHkFrameAlone(buffer, record), "frame not decoded");
        const std::string time = "t" + std::to_string(i);
        fromValues.clear();
        fromFrames.clear();
        byValues.Check(record, time, std::nullopt, fromValues);
        const auto frame = std::span<const std::uint8_t>(buffer).subspan(1, ingest::kHkFrameBytes);
        if (!byFrames.Quiet(frame, type, std::nullopt)) {
            byFrames.CheckFrame(frame, type, time, std::nullopt, fromFrames);
        }
        Check(fromFrames.size() == fromValues.size(), "event counts differ");
        for (std::size_t k = 0; k < fromValues.size(); ++k) {
            const alarms::AlarmEvent& a = fromValues[k];
            const alarms::AlarmEvent& b = fromFrames[k];
            Check(a.time == b.time && a.channel == b.channel, "event time or channel differs");
            Check(a.channelIndex == b.channelIndex && a.state == b.state, "event state differs");
            Check(SameValue(a.value, b.value), "event value differs");
        }
        for (int channel = 0; channel < decode::kChannelCount; ++channel) {
            Check(byValues.State(channel) == byFrames.State(channel), "channel states differ");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto zero = std::find(input.begin(), input.end(), std::uint8_t{0});
    const std::string_view text(reinterpret_cast<const char*>(data),
                                static_cast<std::size_t>(zero - input.begin()));
    const std::span<const std::uint8_t> frames =
        zero == input.end() ? std::span<const std::uint8_t>()
                            : input.subspan(static_cast<std::size_t>(zero - input.begin()) + 1);

    const view::ChannelLimits limits = view::ParseChannelLimits(text);
    CheckLimits(limits);
    CheckEngines(limits, frames);

    // The other texts an operator types or a settings file holds: any input
    // is refused or taken, never a crash.
    settings::ParseConfIni(text, settings::Settings{});
    share::ParseSidsUrl(text);
    share::ParseMqttUrl(text);
    share::ParseCallsign(text);
    share::ParseLocation(text);
    share::ParseNoradId(text);
    archive::ParseUtc(text);
    return 0;
}

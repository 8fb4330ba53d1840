// The alarm engine's checks.
#include "alarms/alarm_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ingest/frame_handler.h"

namespace sorvane::alarms {
namespace {

// Green, and any value outside the enum, map to Green.
AlarmState FromLimitState(view::LimitState state) {
    switch (state) {
        case view::LimitState::AmberLow:
            return AlarmState::AmberLow;
        case view::LimitState::AmberHigh:
            return AlarmState::AmberHigh;
        case view::LimitState::RedLow:
            return AlarmState::RedLow;
        case view::LimitState::RedHigh:
            return AlarmState::RedHigh;
        case view::LimitState::Green:
            break;
    }
    return AlarmState::Green;
}

constexpr double kMillisecondsPerSecond = 1000.0;

// The quick byte checks read the raw HK frame, so their frame size must be the same.
static_assert(NarrowBands::kFrameBytes == ingest::kHkFrameBytes);

/// True when the formula's value never falls as its field's value rises:
/// each step is a multiplication or division by a positive constant or a
/// subtraction of one, and each of those keeps the order of its input in
/// floating point too.
bool RisesWithValue(const decode::Formula& formula) {
    using enum decode::Formula::Kind;
    const auto [kind, a, b, c, d] = formula;
    switch (kind) {
        case Raw:
            return true;
        case Times:
        case TimesMinus:
            return a > 0;
        case TimesTimes:
        case ScaleOver:
            return a > 0 && b > 0;
        case ScaleOverTimes:
            return a > 0 && b > 0 && c > 0;
        case TimesOverMinusOver:
            return a > 0 && b > 0 && d > 0;
        // Thermistor curves fall outside this rule and return false, so their fields take the
        // value-by-value way in GreenRawValues.
        case Thermistor8:
        case Thermistor10:
            break;
    }
    return false;
}

/// The smallest and largest value of a field's reader.
std::pair<std::int64_t, std::int64_t> RawRange(decode::FieldReader reader) {
    switch (reader) {
        case decode::FieldReader::U8:
            return {0, 0xFF};
        case decode::FieldReader::U16BE:
            return {0, 0xFFFF};
        case decode::FieldReader::S16BE:
            return {-0x8000, 0x7FFF};
        case decode::FieldReader::U32BE:
            return {0, 0xFFFFFFFF};
    }
    // An unknown reader gets an empty range, first above last.
    return {0, -1};
}

/// The first of low..high for which `holds` is true, where it is false up to
/// some point and true from there on; high + 1 when it is never true.
template <class Predicate>
std::int64_t FirstHolding(std::int64_t low, std::int64_t high, const Predicate& holds) {
    // Binary search over a half-open range ending past high: with low 0, high 255 and holds true
    // from 100 on, the tries at 128 and 64 narrow it to 65..128 and it ends at 100; never true
    // leaves 256. Taking the middle as low plus half the distance cannot overflow.
    std::int64_t end = high + 1;
    while (low < end) {
        const std::int64_t middle = low + (end - low) / 2;
        if (holds(middle)) {
            end = middle;
        } else {
            low = middle + 1;
        }
    }
    return end;
}

/// Raw ranges up to this size are worked out value by value when the
/// formula is not known to rise with its input.
constexpr std::int64_t kLargestMask = 0x10000;

/// The largest reading a 10-bit thermistor converts (ThermistorTemp10).
constexpr std::int64_t kThermistor10LastReading = 1023;

}  // namespace

std::string_view AlarmStateText(AlarmState state) {
    switch (state) {
        case AlarmState::AmberLow:
            return view::LimitStateText(view::LimitState::AmberLow);
        case AlarmState::AmberHigh:
            return view::LimitStateText(view::LimitState::AmberHigh);
        case AlarmState::RedLow:
            return view::LimitStateText(view::LimitState::RedLow);
        case AlarmState::RedHigh:
            return view::LimitStateText(view::LimitState::RedHigh);
        case AlarmState::Stale:
            return "stale";
        case AlarmState::Fresh:
            return "fresh";
        case AlarmState::Green:
            break;
    }
    return view::LimitStateText(view::LimitState::Green);
}

// Fresh is not an alarm but Stale is, so a stale type stays listed on the board until
// acknowledged.
bool IsAlarm(AlarmState state) { return state != AlarmState::Green && state != AlarmState::Fresh; }

bool IsRed(AlarmState state) { return state == AlarmState::RedLow || state == AlarmState::RedHigh; }

std::string TypeChannelName(int type) { return "type " + std::to_string(type); }

// A channel is watched when its limit sets any value; channels in no frame type's fields stay
// false.
std::array<bool, decode::kChannelCount> WatchedChannels(const view::ChannelLimits& limits) {
    std::array<bool, decode::kChannelCount> watched{};
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        for (const decode::HkField& field : decode::HkFields(type)) {
            const auto channel = static_cast<std::size_t>(field.channel);
            watched[channel] = limits.channels[channel].Any();
        }
    }
    return watched;
}

AlarmEngine::AlarmEngine(const view::ChannelLimits& limits) {
    if (limits.staleAfterSeconds) {
        // A time too long for the millisecond clock (the file only bounds it
        // by what a double holds) is as good as never.
        const double ms = std::ceil(*limits.staleAfterSeconds * kMillisecondsPerSecond);
        constexpr auto kLongest = std::numeric_limits<std::int64_t>::max();
        // The largest int64 as a double is 2^63; anything at or above it would not convert, so it
        // is clamped.
        m_staleAfterMs = ms < static_cast<double>(kLongest) ? static_cast<std::int64_t>(ms)
                                                             : kLongest;
    }
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        for (const decode::HkField& field : decode::HkFields(type)) {
            const view::ChannelLimit& limit =
                limits.channels[static_cast<std::size_t>(field.channel)];
            // Channels without any limit get no watch and cost nothing per frame.
            if (!limit.Any()) continue;
            Watch watch;
            watch.channel = field.channel;
            watch.limit = limit;
            // Green is neither below a low limit nor above a high one.
            constexpr double kInfinity = std::numeric_limits<double>::infinity();
            // The tighter of each pair bounds green: red low 10 and amber low 20 give greenLow 20;
            // a missing limit counts as infinite, so a side without limits stays open.
            watch.greenLow =
                std::max(limit.redLow.value_or(-kInfinity), limit.amberLow.value_or(-kInfinity));
            watch.greenHigh =
                std::min(limit.redHigh.value_or(kInfinity), limit.amberHigh.value_or(kInfinity));
            watch.caption = std::string(view::TrimmedCaption(field.channel));
            watch.field = field;
            watch.rawGreen = GreenRawValues(watch);
            ForType(type)->channels.push_back(std::move(watch));
        }
    }
    // Quick paths are built only once every watch of the type exists, since MakeQuick looks at all
    // of them.
    for (TypeWatch& type : m_types) {
        MakeQuick(type);
        Settle(type);
    }
}

// Sorts each watch into the cheapest raw check: none when it can never leave green, the type's one
// wide band for a 32-bit field, up to two arcs for 8- and 16-bit fields, a byte table for an 8-bit
// field, else the quick list of watch indexes read one by one. One watch without a band makes the
// whole type convert every value.
void AlarmEngine::MakeQuick(TypeWatch& type) {
    type.narrow = NarrowBands();
    type.tables.clear();
    type.wide = WideBand();
    type.quick.clear();
    type.quickable = true;
    bool wideTaken = false;
    for (const Watch& watch : type.channels) {
        const RawBand& band = watch.rawGreen;
        // Also the case when no raw value is green: the binary searches then leave low above high.
        if (band.low > band.high) {  // not worked out: every value is converted
            type.quickable = false;
            type.narrow = NarrowBands();
            type.tables.clear();
            type.wide = WideBand();
            type.quick.clear();
            return;
        }
        const decode::FieldReader reader = watch.field.reader;
        // firstByte counts from 1; at is the offset into the raw frame.
        const auto at = static_cast<std::uint16_t>(watch.field.firstByte - 1);
        if (reader == decode::FieldReader::U32BE) {
            const auto [first, last] = RawRange(reader);
            const auto low = static_cast<std::int64_t>(band.low);
            const auto high = static_cast<std::int64_t>(band.high);
            if (low <= first && high >= last && band.mask.empty()) continue;  // never leaves green
            // Only the first maskless 32-bit band becomes the wide band, stored as start and
            // width; later ones go to the quick list.
            if (band.mask.empty() && !wideTaken) {
                type.wide = {at, static_cast<std::uint32_t>(low),
                             static_cast<std::uint32_t>(high - low)};
                wideTaken = true;
            } else {
                type.quick.push_back(static_cast<std::size_t>(&watch - type.channels.data()));
            }
            continue;
        }
        const std::optional<std::vector<NarrowBands::Arc>> arcs = GreenArcs(band, reader);
        // An empty arc list means every raw value is green, so the field needs no check at all.
        if (arcs && arcs->empty()) continue;  // no value leaves green
        if (arcs) {
            // The flags tell a two-byte field from a byte, and a signed one from an unsigned.
            type.narrow.Add(at, reader != decode::FieldReader::U8,
                            reader == decode::FieldReader::S16BE, *arcs);
        } else if (reader == decode::FieldReader::U8) {
            ByteTable table;
            table.at = at;
            // A green that does not fit two arcs is looked up per byte value instead.
            for (std::size_t raw = 0; raw < table.green.size(); ++raw)
                table.green[raw] = band.Holds(static_cast<double>(raw)) ? 1 : 0;
            type.tables.push_back(table);
        } else {
            // A 16-bit field whose green is not at most two arcs is read and tested against its
            // band frame by frame.
            type.quick.push_back(static_cast<std::size_t>(&watch - type.channels.data()));
        }
    }
}

void AlarmEngine::Settle(TypeWatch& type) {
    // An empty type is settled and, being quickable with no quick list, quiet.
    type.settled = std::all_of(type.channels.begin(), type.channels.end(), [](const Watch& watch) {
        return watch.state == view::LimitState::Green && watch.pendingCount == 0;
    });
    // With nothing pending, a green raw check proves no event can follow, which lets CheckFrame
    // skip conversion.
    type.quiet = type.settled && type.quickable && type.quick.empty();
}

void AlarmEngine::Reset() {
    for (TypeWatch& type : m_types) {
        for (Watch& watch : type.channels) {
            watch.state = view::LimitState::Green;
            watch.pendingCount = 0;
        }
        Settle(type);
        type.lastArrivedMs.reset();
        type.stale = false;
    }
    // Stale watching is switched off as well; WatchForStale must turn it on again.
    m_watchStale = false;
}

void AlarmEngine::WatchForStale(bool on) {
    // It turns on only with a stale time set. Arrival times are cleared, so a type can go stale
    // only after one of its frames has arrived since.
    m_watchStale = on && m_staleAfterMs.has_value();
    for (TypeWatch& type : m_types) {
        type.lastArrivedMs.reset();
        type.stale = false;
    }
}

AlarmEngine::RawBand AlarmEngine::GreenRawValues(const Watch& watch) {
    const decode::Formula& formula = watch.field.formula;
    const auto [first, last] = RawRange(watch.field.reader);
    const auto value = [&](std::int64_t raw) {
        return decode::Convert(formula, static_cast<double>(raw));
    };
    RawBand band;
    // A band the limits leave open to doubt: every value is converted.
    if (std::isnan(watch.greenLow) || std::isnan(watch.greenHigh)) return band;
    // For a rising formula the two searches bound green: were the value raw times 0.5, green
    // 10..20 over a byte would give 20, the first raw at 10 or more, and 41, the first above 20,
    // less one: band 20..40.
    if (RisesWithValue(formula)) {  // the value is never missing then
        const std::int64_t low = FirstHolding(
            first, last, [&](std::int64_t raw) { return *value(raw) >= watch.greenLow; });
        const std::int64_t high =
            FirstHolding(first, last,
                         [&](std::int64_t raw) { return *value(raw) > watch.greenHigh; }) -
            1;
        band.low = static_cast<double>(low);
        band.high = static_cast<double>(high);
        return band;
    }
    // A 16-bit reader's range still fits, signed or not; only a 32-bit field is too wide, and its
    // whole type then goes without quick checks.
    if (last - first >= kLargestMask) return band;  // no band: every value is converted
    // A 10-bit thermistor converts readings up to 1023 only; larger raw
    // values fail, which changes nothing either, but they are converted.
    const std::int64_t end = formula.kind == decode::Formula::Kind::Thermistor10
                                 ? std::min(last, kThermistor10LastReading)
                                 : last;
    // The mask starts at first and counts raw values upward.
    band.low = static_cast<double>(first);
    band.high = static_cast<double>(end);
    band.mask.resize(static_cast<std::size_t>(end - first + 1));
    for (std::int64_t raw = first; raw <= end; ++raw) {
        const std::optional<double> v = value(raw);
        // A value that fails to convert counts as green, since the checks skip a missing value and
        // nothing changes.
        band.mask[static_cast<std::size_t>(raw - first)] =
            !v || (*v >= watch.greenLow && *v <= watch.greenHigh);
    }
    return band;
}

std::optional<std::vector<NarrowBands::Arc>> AlarmEngine::GreenArcs(const RawBand& band,
                                                                    decode::FieldReader reader) {
    const auto [first, last] = RawRange(reader);
    const auto low = static_cast<std::int64_t>(band.low);
    const auto high = static_cast<std::int64_t>(band.high);
    using Arc = NarrowBands::Arc;
    if (band.mask.empty()) {
        // Without a mask the band is one arc clamped to the reader's range, or none when it covers
        // all of it.
        if (low <= first && high >= last) return std::vector<Arc>();
        return std::vector<Arc>{{static_cast<std::int32_t>(std::max(low, first)),
                                 static_cast<std::int32_t>(std::min(high, last))}};
    }
    // The runs of green values; there are none outside the mask.
    std::vector<Arc> runs;
    bool inRun = false;
    const auto maskLast = low + static_cast<std::int64_t>(band.mask.size()) - 1;
    for (std::int64_t raw = std::max(low, first); raw <= std::min(maskLast, last); ++raw) {
        const bool green = band.mask[static_cast<std::size_t>(raw - low)] != 0;
        if (green && !inRun) runs.push_back({static_cast<std::int32_t>(raw), 0});
        if (green) runs.back().high = static_cast<std::int32_t>(raw);
        inRun = green;
    }
    // No green run cannot be described by arcs, so the caller falls back to a table or the quick
    // list.
    if (runs.empty()) return std::nullopt;
    if (runs.size() == 1 && runs[0].low == first && runs[0].high == last) return std::vector<Arc>();
    // A run at each end is one arc that runs round.
    if (runs.size() > 1 && runs.front().low == first && runs.back().high == last) {
        runs.front().low = runs.back().low;
        runs.pop_back();
    }
    // More than two arcs are not kept as arcs.
    if (runs.size() > 2) return std::nullopt;
    return runs;
}

// A frame of a stale type ends its staleness with one Fresh event before its limits are checked,
// then becomes the time Tick measures from.
void AlarmEngine::Arrived(TypeWatch& watch, int type, std::string_view time, std::int64_t arrivedMs,
                          std::vector<AlarmEvent>& events) {
    if (watch.stale) {
        watch.stale = false;
        events.push_back(
            {std::string(time), TypeChannelName(type), -1, type, AlarmState::Fresh, std::nullopt});
    }
    watch.lastArrivedMs = arrivedMs;
}

// A state is taken only after persistence readings in a row: with persistence 3, AmberHigh,
// AmberHigh, RedHigh restarts the count at the third, so no event yet; a reading in the current
// state clears what was pending.
void AlarmEngine::Apply(Watch& watch, double value, int type, std::string_view time,
                        std::vector<AlarmEvent>& events) {
    // Most values stay green: two comparisons, and no call.
    const bool green = value >= watch.greenLow && value <= watch.greenHigh;
    if (green && watch.state == view::LimitState::Green && watch.pendingCount == 0) return;
    // Only a value outside green needs the limit's own state, amber or red.
    const view::LimitState state = green ? view::LimitState::Green : watch.limit.State(value);
    if (state == watch.state) {
        watch.pendingCount = 0;
        return;
    }
    if (watch.pendingCount > 0 && state == watch.pending) {
        ++watch.pendingCount;
    } else {
        watch.pending = state;
        watch.pendingCount = 1;
    }
    // With persistence 1 the first differing reading makes the event at once.
    if (watch.pendingCount < watch.limit.persistence) return;
    watch.state = state;
    watch.pendingCount = 0;
    events.push_back(
        {std::string(time), watch.caption, watch.channel, type, FromLimitState(state), value});
}

void AlarmEngine::Check(const decode::DecodedHk& record, std::string_view time,
                        std::optional<std::int64_t> arrivedMs, std::vector<AlarmEvent>& events) {
    TypeWatch* type = ForType(record.type);
    // A type ForType gives no watches for is ignored.
    if (type == nullptr) return;
    if (m_watchStale && arrivedMs) Arrived(*type, record.type, time, *arrivedMs, events);
    for (Watch& watch : type->channels) {
        const double value = record.values[static_cast<std::size_t>(watch.channel)];
        // A NaN value is left out, so it neither raises nor clears a pending state.
        if (!std::isnan(value)) Apply(watch, value, record.type, time, events);
    }
    Settle(*type);
}

void AlarmEngine::CheckFrame(std::span<const std::uint8_t> frame, int type, std::string_view time,
                             std::optional<std::int64_t> arrivedMs,
                             std::vector<AlarmEvent>& events) {
    TypeWatch* watches = ForType(type);
    // A frame shorter than an HK frame is ignored.
    if (watches == nullptr || frame.size() < ingest::kHkFrameBytes) return;
    if (m_watchStale && arrivedMs) Arrived(*watches, type, time, *arrivedMs, events);
    // Most frames of a pass leave every channel green: their raw values are
    // compared, and nothing is converted.
    const bool quiet = watches->settled && watches->quickable && QuietBytes(*watches, frame.data());
    if (quiet && watches->quick.empty()) return;
    // The frame goes one byte in, matching firstByte counting from 1, which is less one on the raw
    // frame above.
    std::copy_n(frame.begin(), ingest::kHkFrameBytes, m_frame.begin() + 1);
    const decode::FrameBytes bytes(m_frame);
    // Quick-list fields are read and tested one by one; all green keeps the quiet verdict, and
    // Settle is not needed as nothing changed.
    if (quiet && std::ranges::all_of(watches->quick, [&](std::size_t index) {
            const Watch& watch = watches->channels[index];
            return watch.rawGreen.Holds(
                decode::ReadField(bytes, watch.field.reader, watch.field.firstByte));
        })) {
        return;
    }
    // The full pass still skips a channel whose raw value is green while it is settled; a value
    // that fails to convert or is NaN is dropped, as in Check.
    for (Watch& watch : watches->channels) {
        const double raw = decode::ReadField(bytes, watch.field.reader, watch.field.firstByte);
        if (watch.rawGreen.Holds(raw) && watch.state == view::LimitState::Green &&
            watch.pendingCount == 0) {
            continue;
        }
        const std::optional<double> value = decode::Convert(watch.field.formula, raw);
        if (value && !std::isnan(*value)) Apply(watch, *value, type, time, events);
    }
    Settle(*watches);
}

// Each type goes stale once per gap: stale stays set, with no further event, until Arrived clears
// it. With 5000 ms and the last frame at 10000, a tick at 15000 makes the event, stamped with the
// tick's time.
void AlarmEngine::Tick(std::int64_t nowMs, std::vector<AlarmEvent>& events) {
    if (!m_watchStale) return;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        TypeWatch& watch = *ForType(type);
        // A type with no frame since watching began is never called stale.
        if (watch.stale || !watch.lastArrivedMs) continue;
        if (nowMs - *watch.lastArrivedMs < *m_staleAfterMs) continue;
        watch.stale = true;
        events.push_back({ingest::UtcTimestampText(nowMs), TypeChannelName(type), -1, type,
                          AlarmState::Stale, std::nullopt});
    }
}

// Looks only in the watches of the channel's group; null for a channel in no group or without
// limits.
const AlarmEngine::Watch* AlarmEngine::Find(int channel) const {
    const auto group = decode::ChannelGroup(channel);
    if (!group) return nullptr;
    for (const Watch& watch : m_types[static_cast<std::size_t>(*group - 1)].channels) {
        if (watch.channel == channel) return &watch;
    }
    return nullptr;
}

AlarmState AlarmEngine::State(int channel) const {
    const Watch* watch = Find(channel);
    // Only limit states are told here; staleness is per type, in Stale.
    return watch ? FromLimitState(watch->state) : AlarmState::Green;
}

bool AlarmEngine::Stale(int type) const {
    // Types out of range are never stale.
    if (type < 1 || type > decode::kFrameTypeCount) return false;
    return m_types[static_cast<std::size_t>(type - 1)].stale;
}

bool AlarmEngine::Watched(int channel) const { return Find(channel) != nullptr; }

int AlarmEngine::WatchedCount() const {
    int count = 0;
    for (const TypeWatch& type : m_types) count += static_cast<int>(type.channels.size());
    return count;
}

}  // namespace sorvane::alarms

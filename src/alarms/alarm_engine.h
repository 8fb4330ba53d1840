// The alarm engine: checks the values of every record against its channels'
// limits, changing a channel's state only after `persistence` records in a
// row fall in the same new state, and watches a live link for frame types
// that fall silent. It is pure: times come in as arguments and the events
// it finds go out into a vector the caller hands it, so tests drive it on a
// fake clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alarms/narrow_bands.h"
#include "decode/channel_catalogue.h"
#include "decode/hk_decoder.h"
#include "ingest/hk_reception.h"
#include "view/channel_limits.h"

namespace sorvane::alarms {

/// A channel's state against its limits, or (Stale, Fresh) the state of a
/// frame type's telemetry on a live link.
enum class AlarmState { Green, AmberLow, AmberHigh, RedLow, RedHigh, Stale, Fresh };

/// "green", "amber low", "amber high", "red low", "red high", "stale", "fresh".
std::string_view AlarmStateText(AlarmState state);

/// True for the states that are an alarm: amber, red and stale.
bool IsAlarm(AlarmState state);
bool IsRed(AlarmState state);

/// The channel name of a frame type's stale and fresh events: "type 1" … "type 4".
std::string TypeChannelName(int type);

/// One change of state.
struct AlarmEvent {
    std::string time;       ///< the record's reception time text; stale: the machine's UTC time
    std::string channel;    ///< the channel's caption, outer blanks trimmed; or "type N"
    int channelIndex = -1;  ///< 0 to 68; -1 for stale and fresh
    int frameType = 0;      ///< 1 to 4
    AlarmState state = AlarmState::Green;
    std::optional<double> value;  ///< the value that made the change; none for stale and fresh
    bool live = false;            ///< from a live link (set by the sink)
    /// The frame of the record that raised it (set by the sink); none for stale.
    std::optional<std::array<std::uint8_t, ingest::kHkFrameBytes>> frame{};
};

/// The channels the engine checks: those with a limit that a frame type carries.
std::array<bool, decode::kChannelCount> WatchedChannels(const view::ChannelLimits& limits);

class AlarmEngine {
  public:
    /// Watches the channels that have a limit; `limits.staleAfterSeconds`
    /// sets the stale watch of live links (none: no stale watch).
    explicit AlarmEngine(const view::ChannelLimits& limits);

    /// A new batch or session: every channel green, no frame type seen.
    void Reset();

    /// Turns the stale watch on (a live link begins) or off (it ends, or
    /// captures are read). Turning it on forgets the frame types seen.
    void WatchForStale(bool on);

    /// Checks one record. `time` is its reception time text; `arrivedMs` its
    /// arrival on a live link (milliseconds since 1970 UTC). Only the channels
    /// of the record's frame type are checked; a NaN value (a conversion that
    /// failed) changes nothing, not even a run of records toward a new state.
    /// Events are appended to `events`: "fresh" first, then channel changes.
    void Check(const decode::DecodedHk& record, std::string_view time,
               std::optional<std::int64_t> arrivedMs, std::vector<AlarmEvent>& events);

    /// Checks one record by its frame alone: `frame` holds positions 1 to
    /// 51 (HkReception::frame) of a frame of `type`. The same events as
    /// Check with the record's values; a channel's value is converted only
    /// when its field's raw value is not one the limits call green.
    void CheckFrame(std::span<const std::uint8_t> frame, int type, std::string_view time,
                    std::optional<std::int64_t> arrivedMs, std::vector<AlarmEvent>& events);

    /// True when CheckFrame would find nothing and change nothing for this
    /// frame: its type is settled and its raw values are green, and no stale
    /// watch waits for it. Inline and quick, for every frame of a capture;
    /// CheckFrame may be skipped then.
    bool Quiet(std::span<const std::uint8_t> frame, int type,
               std::optional<std::int64_t> arrivedMs) const {
        if (type < 1 || type > decode::kFrameTypeCount) return true;
        const TypeWatch& watches = m_types[static_cast<std::size_t>(type - 1)];
        if (!watches.quiet || (m_watchStale && arrivedMs) ||
            frame.size() < NarrowBands::kFrameBytes) {
            return false;
        }
        return QuietBytes(watches, frame.data());
    }

    /// Time passes on a live link: every frame type seen whose last record
    /// arrived `stale after` seconds or more before `nowMs` becomes stale.
    void Tick(std::int64_t nowMs, std::vector<AlarmEvent>& events);

    /// The state of a channel now; Green for channels that are not watched.
    AlarmState State(int channel) const;
    /// True while frame type 1 to 4 is stale.
    bool Stale(int type) const;
    /// True when channel i has a limit and its frame type carries it.
    bool Watched(int channel) const;
    /// How many channels are checked.
    int WatchedCount() const;

  private:
    /// The raw values of a field whose value is green, or whose conversion
    /// fails (which changes nothing either): low to high, or, when `mask` is
    /// not empty, mask[raw - low]. Empty (low > high) when not worked out.
    struct RawBand {
        double low = 1;
        double high = 0;
        std::vector<std::uint8_t> mask;
        bool Holds(double raw) const {
            if (mask.empty()) return raw >= low && raw <= high;
            const double at = raw - low;
            return at >= 0 && at < static_cast<double>(mask.size()) &&
                   mask[static_cast<std::size_t>(at)] != 0;
        }
    };
    struct Watch {
        int channel = 0;
        view::ChannelLimit limit;
        /// The values the limits call green: greenLow <= value <= greenHigh.
        double greenLow = 0;
        double greenHigh = 0;
        decode::HkField field{};  ///< where the value lies in the frame, and its conversion
        RawBand rawGreen;
        std::string caption;  ///< trimmed
        view::LimitState state = view::LimitState::Green;
        view::LimitState pending = view::LimitState::Green;
        int pendingCount = 0;  ///< records in a row in `pending`
    };
    /// A watched field of one byte whose green values are known one by one
    /// and lie on more than two arcs: green when green[byte] is set.
    struct ByteTable {
        std::uint16_t at = 0;  ///< the byte in CheckFrame's frame (position - 1)
        std::array<std::uint8_t, 256> green{};
    };
    /// A watched four-byte field with a band of green raw values: green when
    /// its big-endian value less `low` is at most `span`. The band a type has
    /// without such a field holds every value.
    struct WideBand {
        std::uint16_t at = 0;  ///< the field's first byte in CheckFrame's frame
        std::uint32_t low = 0;
        std::uint32_t span = 0xFFFFFFFF;
    };
    struct TypeWatch {
        std::vector<Watch> channels;
        /// What a frame of a settled type is read for: the fields of its
        /// channels, less those no raw value can take out of green.
        NarrowBands narrow;  ///< one- and two-byte fields with one or two arcs of green values
        std::vector<ByteTable> tables;
        /// One four-byte field, always compared: no branch depends on
        /// whether the type has one. Others are read one by one (`quick`).
        WideBand wide;
        /// The other fields read while settled, by their channel's index in
        /// `channels`: checked against its green raw values one by one.
        std::vector<std::size_t> quick;
        bool quickable = true;  ///< false when a channel's green raw values are not worked out
        bool settled = true;    ///< every channel green, and none counting toward a change
        /// settled and quickable, and no field is read one by one: a frame
        /// whose narrow, table and wide fields are green changes nothing.
        bool quiet = true;
        std::optional<std::int64_t> lastArrivedMs;  ///< set once a record arrived on the link
        bool stale = false;
    };

    TypeWatch* ForType(int type) {
        if (type < 1 || type > decode::kFrameTypeCount) return nullptr;
        return &m_types[static_cast<std::size_t>(type - 1)];
    }
    /// Lays out `type.narrow`, `type.tables`, `type.wide` and `type.quick`
    /// from its channels' green raw values.
    static void MakeQuick(TypeWatch& type);
    /// True when the narrow, table and wide fields of `frame` (positions 1
    /// to 51) are green.
    static bool QuietBytes(const TypeWatch& type, const std::uint8_t* frame) {
        bool leaves = false;
        for (const ByteTable& table : type.tables) leaves |= table.green[frame[table.at]] == 0;
        const std::uint8_t* at = frame + type.wide.at;
        const std::uint32_t raw = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                  (std::uint32_t{at[2]} << 8) | at[3];
        leaves |= raw - type.wide.low > type.wide.span;
        // The vector compare last, so that it ends the check without a way back.
        return !leaves && type.narrow.AllGreen(frame);
    }
    /// Sets `type.settled` from its channels' states, and `type.quiet`.
    static void Settle(TypeWatch& type);
    /// The raw values of `watch`'s field that give a green value.
    static RawBand GreenRawValues(const Watch& watch);
    /// The green raw values of a one- or two-byte field as arcs: none when
    /// every value is green; nothing when no value is, or when they need
    /// more than two arcs.
    static std::optional<std::vector<NarrowBands::Arc>> GreenArcs(const RawBand& band,
                                                                  decode::FieldReader reader);
    /// Takes a value of a record of `type` (not NaN) into a channel's state.
    static void Apply(Watch& watch, double value, int type, std::string_view time,
                      std::vector<AlarmEvent>& events);
    /// A record of `type` arrived on a live link at `arrivedMs`: the stale
    /// watch notes it, and a stale type becomes fresh.
    void Arrived(TypeWatch& watch, int type, std::string_view time, std::int64_t arrivedMs,
                 std::vector<AlarmEvent>& events);
    const Watch* Find(int channel) const;

    std::array<TypeWatch, decode::kFrameTypeCount> m_types{};
    std::optional<std::int64_t> m_staleAfterMs;
    bool m_watchStale = false;
    std::array<std::uint8_t, decode::kFrameBufferSize> m_frame{};  ///< CheckFrame's frame buffer
};

}  // namespace sorvane::alarms

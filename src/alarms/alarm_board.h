// What the operator's alarm list holds: every alarm (amber, red, stale) stays
// listed, latched, until it is acknowledged, also once its channel is back
// to green ("returned"). An acknowledged alarm that has returned leaves the
// list. A shelved channel is not listed until its shelving ends; it is then
// listed again if it is still in alarm. The board also keeps each watched
// channel's state now, which the value boxes show. Times are handed in
// (milliseconds since 1970 UTC), so tests run it on a fake clock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alarms/alarm_engine.h"
#include "view/record_view.h"

namespace sorvane::alarms {

/// One line of the alarm list.
struct ActiveAlarm {
    std::string channel;                     ///< caption or "type N"
    int channelIndex = -1;                   ///< -1 for a frame type's staleness
    AlarmState state = AlarmState::Green;    ///< the alarm's latest state: amber, red or stale
    AlarmState current = AlarmState::Green;  ///< the channel's state now
    std::optional<double> value;             ///< the latest value
    std::string since;                       ///< time text of the event that listed it
    int count = 0;                           ///< alarm events since it was listed
    bool acknowledged = false;

    /// The channel is back to green (or fresh) and the alarm only waits for acknowledgement.
    bool Returned() const { return !IsAlarm(current); }
};

/// How a value box shows its channel.
enum class BoxAlarm { None, Amber, Red, Stale };

/// The background of a value box in alarm: amber, red, grey when stale;
/// none for BoxAlarm::None (the box keeps its own).
std::optional<view::Rgb> BoxBackground(BoxAlarm alarm);

/// The acknowledgement of one listed alarm, as the archive keeps it.
struct Acknowledgement {
    std::string channel;
    std::string since;      ///< time text of the event that listed the alarm
    std::string user;       ///< who acknowledged
    std::int64_t atMs = 0;  ///< when, milliseconds since 1970 UTC
    std::string note;       ///< may be empty
};

/// A channel that is shelved.
struct Shelving {
    std::string channel;
    std::optional<std::int64_t> untilMs;  ///< none: until the live link ends
};

/// "" for none, "1 unacknowledged alarm", "3 unacknowledged alarms".
std::string UnacknowledgedText(int count);

class AlarmBoard {
  public:
    /// The value boxes of `watched` channels show their state.
    explicit AlarmBoard(const std::array<bool, decode::kChannelCount>& watched);

    /// A new batch or live session: every channel is green again; what is
    /// listed and not acknowledged stays, as returned.
    void Reset();
    /// Takes an event; true when it listed a new red alarm (one to call attention to).
    bool Add(const AlarmEvent& event);

    /// The listed alarms, oldest first; shelved channels are left out.
    const std::vector<ActiveAlarm>& Active() const { return m_active; }
    int Unacknowledged() const;

    /// Acknowledges the alarm of `channel` (all of them when empty); returns
    /// the acknowledgements made. Returned alarms leave the list.
    std::vector<Acknowledgement> Acknowledge(const std::string& channel, const std::string& user,
                                             std::int64_t nowMs, const std::string& note);

    /// Shelves `channel` until `untilMs` (none: until the live link ends).
    void Shelve(const std::string& channel, std::optional<std::int64_t> untilMs);
    /// Ends the shelving of `channel`.
    void Unshelve(const std::string& channel, const std::string& time);
    /// Ends the shelvings that have run out by `nowMs`; true when one ended.
    bool Expire(std::int64_t nowMs);
    /// The live link ended: shelvings until then end.
    void EndLink(const std::string& time);
    const std::vector<Shelving>& Shelved() const { return m_shelved; }
    bool IsShelved(const std::string& channel) const;

    /// How the value box of channel i shows its state.
    BoxAlarm Box(int channel) const;

  private:
    struct Now {
        AlarmState state = AlarmState::Green;
        std::optional<double> value;
        int channelIndex = -1;
    };
    void List(const std::string& channel, const Now& now, const std::string& time);

    std::array<bool, decode::kChannelCount> m_watched;
    std::array<AlarmState, decode::kChannelCount> m_channelStates{};
    std::array<bool, decode::kFrameTypeCount> m_typeStale{};
    std::map<std::string, Now> m_now;  ///< by channel name: its state now
    std::vector<ActiveAlarm> m_active;
    std::vector<Shelving> m_shelved;
};

}  // namespace sorvane::alarms

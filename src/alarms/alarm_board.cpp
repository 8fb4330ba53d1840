// The operator's alarm list.
#include "alarms/alarm_board.h"

#include <algorithm>

#include "ingest/frame_handler.h"

namespace sorvane::alarms {

// Only the three alarm kinds get a colour; None, and any value outside the enum, fall through to
// no background.
std::optional<view::Rgb> BoxBackground(BoxAlarm alarm) {
    switch (alarm) {
        case BoxAlarm::Amber:
            return view::Rgb{255, 200, 60};
        case BoxAlarm::Red:
            return view::Rgb{255, 110, 110};
        case BoxAlarm::Stale:
            return view::Rgb{176, 176, 176};
        case BoxAlarm::None:
            break;
    }
    return std::nullopt;
}

std::string UnacknowledgedText(int count) {
    // Zero or a negative count gives the empty string; 1 takes the singular.
    if (count <= 0) return {};
    return std::to_string(count) +
           (count == 1 ? " unacknowledged alarm" : " unacknowledged alarms");
}

AlarmBoard::AlarmBoard(const std::array<bool, decode::kChannelCount>& watched)
    : m_watched(watched) {}

// Box states, type staleness and each name's state in m_now go back to green, with last values
// kept; acknowledged lines leave, and unacknowledged ones stay latched but marked as returned.
void AlarmBoard::Reset() {
    m_channelStates.fill(AlarmState::Green);
    m_typeStale.fill(false);
    for (auto& [channel, now] : m_now) now.state = AlarmState::Green;
    std::erase_if(m_active, [](const ActiveAlarm& alarm) { return alarm.acknowledged; });
    for (ActiveAlarm& alarm : m_active) alarm.current = AlarmState::Green;
}

bool AlarmBoard::Add(const AlarmEvent& event) {
    // A channel event sets its box state; an event without a valid channel index but with a frame
    // type in range sets that type's staleness on Stale and clears it on any other state.
    if (event.channelIndex >= 0 && event.channelIndex < decode::kChannelCount) {
        m_channelStates[static_cast<std::size_t>(event.channelIndex)] = event.state;
    } else if (event.frameType >= 1 && event.frameType <= decode::kFrameTypeCount) {
        m_typeStale[static_cast<std::size_t>(event.frameType - 1)] =
            event.state == AlarmState::Stale;
    }
    // The state now is kept even for a shelved channel, so Unshelve can list it again if it is
    // still in alarm; an event without a value keeps the last one.
    Now& now = m_now[event.channel];
    now.state = event.state;
    now.channelIndex = event.channelIndex;
    if (event.value) now.value = event.value;
    if (IsShelved(event.channel)) return false;

    const auto listed = std::find_if(m_active.begin(), m_active.end(), [&](const ActiveAlarm& a) {
        return a.channel == event.channel;
    });
    // Green or fresh: an unacknowledged line only records that it has returned, while an
    // acknowledged one leaves the list because nothing keeps it there.
    if (!IsAlarm(event.state)) {
        if (listed == m_active.end()) return false;
        listed->current = event.state;
        if (event.value) listed->value = event.value;
        if (listed->acknowledged) m_active.erase(listed);
        return false;
    }
    // A channel already listed is raised again on its own line: its count grows and it must be
    // acknowledged anew, so each channel has at most one line.
    if (listed == m_active.end()) {
        List(event.channel, now, event.time);
    } else {
        listed->state = event.state;
        listed->current = event.state;
        if (event.value) listed->value = event.value;
        ++listed->count;
        listed->acknowledged = false;
    }
    // True for any red event on an unshelved channel, whether it listed a new line or raised an
    // existing one.
    return IsRed(event.state);
}

void AlarmBoard::List(const std::string& channel, const Now& now, const std::string& time) {
    ActiveAlarm alarm;
    alarm.channel = channel;
    alarm.channelIndex = now.channelIndex;
    alarm.state = now.state;
    alarm.current = now.state;
    alarm.value = now.value;
    alarm.since = time;
    alarm.count = 1;
    m_active.push_back(std::move(alarm));
}

int AlarmBoard::Unacknowledged() const {
    return static_cast<int>(std::count_if(m_active.begin(), m_active.end(),
                                          [](const ActiveAlarm& a) { return !a.acknowledged; }));
}

std::vector<Acknowledgement> AlarmBoard::Acknowledge(const std::string& channel,
                                                     const std::string& user, std::int64_t nowMs,
                                                     const std::string& note) {
    std::vector<Acknowledgement> made;
    for (ActiveAlarm& alarm : m_active) {
        // An empty channel matches every line; lines already acknowledged are skipped, so no
        // acknowledgement is made twice.
        if (alarm.acknowledged || (!channel.empty() && alarm.channel != channel)) continue;
        alarm.acknowledged = true;
        made.push_back({alarm.channel, alarm.since, user, nowMs, note});
    }
    // Acknowledged lines still in alarm stay until Add sees their channel return.
    std::erase_if(m_active, [](const ActiveAlarm& a) { return a.acknowledged && a.Returned(); });
    return made;
}

bool AlarmBoard::IsShelved(const std::string& channel) const {
    return std::any_of(m_shelved.begin(), m_shelved.end(),
                       [&](const Shelving& s) { return s.channel == channel; });
}

void AlarmBoard::Shelve(const std::string& channel, std::optional<std::int64_t> untilMs) {
    // Shelving again replaces the earlier shelving, so a channel has at most one; its line leaves
    // the list whether or not it was acknowledged.
    std::erase_if(m_shelved, [&](const Shelving& s) { return s.channel == channel; });
    m_shelved.push_back({channel, untilMs});
    std::erase_if(m_active, [&](const ActiveAlarm& a) { return a.channel == channel; });
}

void AlarmBoard::Unshelve(const std::string& channel, const std::string& time) {
    if (!IsShelved(channel)) return;
    std::erase_if(m_shelved, [&](const Shelving& s) { return s.channel == channel; });
    // A channel still in alarm is listed again, to be acknowledged anew.
    const auto now = m_now.find(channel);
    if (now != m_now.end() && IsAlarm(now->second.state)) List(channel, now->second, time);
}

bool AlarmBoard::Expire(std::int64_t nowMs) {
    // The channels are gathered first because Unshelve erases from m_shelved, which would break
    // this loop. A shelving ends once nowMs reaches untilMs exactly.
    std::vector<std::string> ended;
    for (const Shelving& s : m_shelved) {
        if (s.untilMs && *s.untilMs <= nowMs) ended.push_back(s.channel);
    }
    for (const std::string& channel : ended) Unshelve(channel, ingest::UtcTimestampText(nowMs));
    return !ended.empty();
}

void AlarmBoard::EndLink(const std::string& time) {
    std::vector<std::string> ended;
    for (const Shelving& s : m_shelved) {
        // Only shelvings without an end time are tied to the link.
        if (!s.untilMs) ended.push_back(s.channel);
    }
    for (const std::string& channel : ended) Unshelve(channel, time);
}

BoxAlarm AlarmBoard::Box(int channel) const {
    if (channel < 0 || channel >= decode::kChannelCount) return BoxAlarm::None;
    if (!m_watched[static_cast<std::size_t>(channel)]) return BoxAlarm::None;
    const auto type = decode::ChannelGroup(channel);
    // A stale frame type outranks the channel's own state: its box shows grey even while red.
    if (type && m_typeStale[static_cast<std::size_t>(*type - 1)]) return BoxAlarm::Stale;
    const AlarmState state = m_channelStates[static_cast<std::size_t>(channel)];
    if (IsRed(state)) return BoxAlarm::Red;
    if (state == AlarmState::AmberLow || state == AlarmState::AmberHigh) return BoxAlarm::Amber;
    return BoxAlarm::None;
}

}  // namespace sorvane::alarms

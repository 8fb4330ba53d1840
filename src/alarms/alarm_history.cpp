// The alarm log of the running program.
#include "alarms/alarm_history.h"

#include <algorithm>
#include <cctype>

namespace sorvane::alarms {
namespace {

std::string Lower(std::string text) {
    // Casts each char to unsigned char first, so std::tolower never receives a negative value.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "yyyy-mm-dd" as an upper end takes in the whole day.
constexpr std::size_t kDateLength = 10;

}  // namespace

bool Matches(const AlarmQuery& query, const std::string& time, const std::string& channel) {
    // Plain text comparison orders these fixed-width "yyyy-mm-dd hh:mm:ss" texts as times.
    if (query.from && time < *query.from) return false;
    if (query.to) {
        // A bare date would cut off its own day, because "2000-01-01 08:00:00" sorts after
        // "2000-01-01". The date is padded to 23:59:59 so the whole day is included.
        const std::string to =
            query.to->size() == kDateLength ? *query.to + " 23:59:59" : *query.to;
        if (time > to) return false;
    }
    // An empty channel matches every event. Otherwise the match is a case-blind substring test.
    return query.channel.empty() || Lower(channel).find(Lower(query.channel)) != std::string::npos;
}

void SessionAlarmHistory::Add(const AlarmEvent& event) {
    m_events.push_back({event.time, event.channel, std::string(AlarmStateText(event.state)),
                        event.value, std::nullopt});
}

std::variant<std::vector<LoggedAlarm>, std::string> SessionAlarmHistory::Find(
    const AlarmQuery& query) {
    std::vector<LoggedAlarm> found;
    for (const LoggedAlarm& event : m_events) {
        if (Matches(query, event.time, event.channel)) found.push_back(event);
    }
    // The sort is stable, so events with equal times keep the order they were added in.
    std::stable_sort(found.begin(), found.end(),
                     [](const LoggedAlarm& a, const LoggedAlarm& b) { return a.time < b.time; });
    return found;
}

std::optional<std::string> SessionAlarmHistory::Acknowledge(
    const Acknowledgement& acknowledgement) {
    for (LoggedAlarm& event : m_events) {
        // Only events that have no acknowledgement yet take this one; earlier acknowledgements are
        // kept.
        if (event.channel == acknowledgement.channel && event.time >= acknowledgement.since &&
            !event.acknowledgement) {
            event.acknowledgement = acknowledgement;
        }
    }
    return std::nullopt;
}

}  // namespace sorvane::alarms

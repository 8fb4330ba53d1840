// The alarm log as the Alarms window searches it: the events with their
// acknowledgements, found by time range and channel. The archive keeps them
// for good (its alarm_events table); SessionAlarmHistory keeps those of the
// running program, for a window without an archive.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "alarms/alarm_board.h"
#include "alarms/alarm_engine.h"

namespace sorvane::alarms {

/// What the log panel asks for. Times are UTC texts "yyyy-mm-dd hh:mm:ss"
/// (or "yyyy-mm-dd"), both ends included; the channel matches any caption
/// that contains it, ignoring case; empty: every channel.
struct AlarmQuery {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::string channel;
};

/// One logged event and, once given, its acknowledgement.
struct LoggedAlarm {
    std::string time;
    std::string channel;
    std::string state;  ///< as in the log: "red low", "stale" …
    std::optional<double> value;
    std::optional<Acknowledgement> acknowledgement;
};

/// Where the Alarms window's log comes from and its acknowledgements go.
class AlarmHistory {
  public:
    virtual ~AlarmHistory() = default;
    /// Adds an event as it happens.
    virtual void Add(const AlarmEvent& event) = 0;
    /// The logged events of `query`, in time order; the reason when the log cannot be read.
    virtual std::variant<std::vector<LoggedAlarm>, std::string> Find(const AlarmQuery& query) = 0;
    /// Keeps an acknowledgement: it belongs to the events of its channel
    /// from its `since` time on that have none yet. The reason on failure.
    virtual std::optional<std::string> Acknowledge(const Acknowledgement& acknowledgement) = 0;
};

/// True when the time text lies in the query's range and the channel matches.
bool Matches(const AlarmQuery& query, const std::string& time, const std::string& channel);

/// The events of the running program, in memory.
class SessionAlarmHistory final : public AlarmHistory {
  public:
    void Add(const AlarmEvent& event) override;
    std::variant<std::vector<LoggedAlarm>, std::string> Find(const AlarmQuery& query) override;
    std::optional<std::string> Acknowledge(const Acknowledgement& acknowledgement) override;

  private:
    std::deque<LoggedAlarm> m_events;  ///< grows without moving what it holds
};

}  // namespace sorvane::alarms

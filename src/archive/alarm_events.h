// Alarm events as the archive keeps them: the lines of the alarm log, with
// the time they parse to and the frame type of the record that raised them,
// and the operator's acknowledgement of each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_record.h"

namespace sorvane::archive {

/// One alarm event: a channel entering a new state.
struct AlarmEvent {
    /// The record's reception time text as the capture gives it; live, the
    /// machine's UTC time "YYYY-MM-DD HH:MM:SS". Any bytes.
    std::string timeText;
    std::optional<std::int64_t> timeUtc;  ///< timeText in seconds since 1970 UTC, when it parses
    std::string channel;                  ///< the channel's caption
    std::string state;                    ///< the new state ("red low", "stale" …)
    std::optional<double> value;          ///< the value that raised it; none for stale and fresh
    std::optional<int> frameType;         ///< 1 to 4, where the event comes from a record
    /// The frame of the record that raised it, handed to the archive just
    /// before. Not stored: it lets the archive leave out the events of a
    /// capture read again, whose records it has already.
    std::optional<std::array<std::uint8_t, kFrameLength>> frame{};
};

/// An operator's acknowledgement of an archived event.
struct AlarmAcknowledgement {
    std::int64_t eventId = 0;  ///< ArchivedAlarmEvent::id
    std::string who;           ///< the user name
    std::int64_t atUtc = 0;    ///< seconds since 1970 UTC
    std::string note;          ///< may be empty
};

/// An event as the archive gives it back.
struct ArchivedAlarmEvent {
    std::int64_t id = 0;  ///< the archive's number of the event
    AlarmEvent event;
    std::optional<AlarmAcknowledgement> acknowledgement;  ///< the latest one
};

/// Which events to list.
struct AlarmEventQuery {
    std::optional<std::int64_t> fromUtc;  ///< seconds, included; events without a time are left out
    std::optional<std::int64_t> toUtc;    ///< seconds, included; events without a time are left out
    /// Part of the channel caption, ASCII letters in either case; empty for every channel.
    std::string channelText;
};

}  // namespace sorvane::archive

// One HK frame as the outbox keeps it until every destination has it: the
// frame, its reception time and the station that received it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ingest/hk_reception.h"
#include "share/station.h"

namespace sorvane::share {

struct ShareItem {
    std::int64_t id = 0;   ///< the outbox's number; rising in reception order
    std::int64_t key = 0;  ///< the ledger's key: frame bytes and reception time text
    int type = 0;          ///< frame type 1 to 4
    std::array<std::uint8_t, ingest::kHkFrameBytes> frame{};  ///< frame positions 1 to 51
    std::string rxText;                      ///< the reception timestamp text as received
    std::optional<std::int64_t> receivedMs;  ///< reception time, ms since 1970 UTC, when readable
    /// The on-board time text (type 1) and the values of the frame type's
    /// channels in the order of its field table (decode::HkFields), NaN where
    /// the frame gives none. The outbox keeps neither: both are made from the
    /// frame when a message needs them. An item that carries values (as
    /// outboxes written by earlier versions do) is sent with its own.
    std::string hkTime;
    std::vector<double> values;
    std::optional<Station>
        station;          ///< who received it; none when sharing only to MQTT without one
    std::string version;  ///< the program's version at reception
};

}  // namespace sorvane::share

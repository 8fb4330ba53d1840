// One HK record as the frame handling hands it on: what the decoder made of
// the frame, the frame itself and its reception time. Every consumer of
// records (archive, sharing, alarms) takes them from here, so nothing decodes
// a frame twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "decode/hk_decoder.h"

namespace sorvane::ingest {

/// Bytes of an HK frame, KISS command byte included.
inline constexpr std::size_t kHkFrameBytes = 51;

struct HkReception {
    /// Type, position and values; the values are NaN and the on-board time
    /// empty when no sink reads them (RecordSink::NeedsValues).
    decode::DecodedHk record;
    std::array<std::uint8_t, kHkFrameBytes> frame{};  ///< frame positions 1 to 51
    std::string rxTimestamp;  ///< the reception timestamp text in force, as received
    /// Live links only: when the frame's closing FEND arrived, in
    /// milliseconds since 1970-01-01 UTC. Captures carry their time as text.
    std::optional<std::int64_t> arrivedMs;
};

/// Takes every HK record a reading makes, in order.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void OnRecord(const HkReception& reception) = 0;
    /// False when the sink takes only the frames and reception times: the
    /// records it is handed then carry their type and position, no values.
    /// Asked once, when a reading begins.
    virtual bool NeedsValues() const { return true; }
};

}  // namespace sorvane::ingest

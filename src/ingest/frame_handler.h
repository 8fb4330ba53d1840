// The one handling of a frame, whichever form it came in: the frame buffer,
// the reception timestamp, the debug listing, the side file and the decoded
// HK record. The capture reader and live links hand it their frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ingest/decoder_state.h"
#include "ingest/hk_reception.h"
#include "ingest/kiss_deframer.h"
#include "ingest/read_types.h"

namespace sorvane::ingest {

inline constexpr std::uint8_t kTimestampCommand = 9;  ///< KISS command byte of a timestamp frame
inline constexpr int kPayloadStart = 18;              ///< first payload position of a frame
inline constexpr int kHkFrameLength = 51;             ///< length of an HK frame
inline constexpr std::size_t kMaxTimestampLength = 19;
/// Bytes of a binary timestamp after the command byte: milliseconds since 1970, big-endian.
inline constexpr std::size_t kBinaryTimestampBytes = 8;

/// Handles the frames of one reading in order; keeps nothing between readings.
class FrameHandler {
  public:
    /// `debug`, `payloads` and `records` may be null (no listing, no side
    /// file, records only in the store).
    FrameHandler(DecoderState& state, KissFraming framing, DebugSink* debug, PayloadSink* payloads,
                 ReadStats& stats, RecordSink* records = nullptr);

    /// The arrival time given to the records of the frames handled from now
    /// on (live links; milliseconds since 1970 UTC), or none (captures).
    void SetArrival(std::optional<std::int64_t> arrivedMs) { m_arrivedMs = arrivedMs; }
    /// Where the payloads go from now on (may be null).
    void SetPayloadSink(PayloadSink* payloads) { m_payloads = payloads; }
    /// The frame type of the HK record the last Handle made, or 0.
    int LastRecordType() const { return m_lastRecordType; }

    /// Takes the frame into the frame buffer, then a timestamp frame sets
    /// RxTimestamp and any other frame is listed, written to the side file
    /// and, at 51 bytes, decoded. A frame longer than 512 bytes (capture form
    /// only) or a failing side file gives an error that ends the reading.
    std::optional<ReadError> Handle(const KissFrame& frame);

  private:
    bool IsTimestamp(std::size_t length) const;
    void TakeTimestamp(std::size_t length);
    void NoteStandardLookalike(std::size_t length);

    DecoderState& m_state;
    KissFraming m_framing;
    DebugSink* m_debug;
    PayloadSink* m_payloads;
    ReadStats& m_stats;
    RecordSink* m_records;
    bool m_values;  ///< the records handed on carry their values
    std::optional<std::int64_t> m_arrivedMs;
    int m_lastRecordType = 0;
    HkReception m_reception;     ///< reused for every record handed on
    bool m_blankRecord = false;  ///< its record holds no values (none were wanted)
    /// RxTimestamp may differ from the reception's text: it is copied over
    /// with the next record only. Timestamp frames are far fewer than HK
    /// frames in most captures.
    bool m_newTimestamp = true;
};

/// Sets RxTimestamp from the current frame: positions 2 to FrameLength, cut to 19 chars.
void ReadRxTimestamp(DecoderState& state);

/// "YYYY-MM-DD HH:MM:SS" in UTC of milliseconds since 1970-01-01 00:00:00 UTC
/// (rounded down to the second). Years beyond 9999 or before 0 keep all their
/// digits and a sign; RxTimestamp then holds the first 19 characters.
std::string UtcTimestampText(std::int64_t millisecondsSinceEpoch);

}  // namespace sorvane::ingest

// What the archive keeps of one HK frame, and the rules that say when two
// receptions of a frame are the same one: equal type and payload bytes with
// reception times at most 60 s apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode/channel_catalogue.h"
#include "decode/field_readers.h"
#include "decode/record_store.h"
#include "ingest/hk_reception.h"

namespace sorvane::archive {

inline constexpr int kFrameLength = 51;   ///< bytes of an HK frame, KISS command byte included
inline constexpr int kPayloadStart = 18;  ///< frame position of the first payload byte (type)
/// Two equal frames received at most this many seconds apart are one reception.
inline constexpr std::int64_t kSameReceptionSeconds = 60;

/// One archived HK record: the raw frame and what the decoder made of it.
struct ArchiveRecord {
    int frameType = 0;                               ///< 1 to 4
    std::array<std::uint8_t, kFrameLength> frame{};  ///< frame positions 1 to 51
    std::string rxTime;                 ///< reception timestamp text as received (may be empty)
    std::optional<std::int64_t> rxUtc;  ///< rxTime in seconds since 1970-01-01 UTC, when it parses
    std::string hkTime;                 ///< on-board time text; type 1 only
    /// Values by channel index; only the channels of the frame type are used.
    /// NaN where the frame gives no value (a failing conversion, or a channel
    /// that no frame carries).
    std::array<double, decode::kChannelCount> values{};
};

/// The archive record of a record the pipeline hands on.
ArchiveRecord RecordOf(const ingest::HkReception& reception);

/// Decodes frames for the archive with the program's own decoder, into a
/// scratch store of its own: for tools and tests that have frames rather than
/// records (the pipeline's records go through RecordOf).
class RecordDecoder {
  public:
    /// The record of the 51-byte frame at positions 1 to 51, or nothing when
    /// the decoder does not accept it (type bytes that differ, type not 1 to 4).
    std::optional<ArchiveRecord> Decode(decode::FrameBytes frame, std::string_view rxTimestamp);

  private:
    decode::RecordStore m_scratch;
};

/// Seconds since 1970-01-01 of a UTC time text "yyyy-mm-dd hh:mm:ss" ("/" may
/// stand for "-", "T" for the blank), or of a date "yyyy-mm-dd" at 00:00:00.
/// Nothing for other texts, impossible dates and times before 1970.
std::optional<std::int64_t> ParseUtc(std::string_view text);

/// "yyyy-mm-dd hh:mm:ss" of seconds since 1970-01-01 UTC.
std::string FormatUtc(std::int64_t seconds);

/// 64-bit FNV-1a hash of the payload (positions 18 to 51, type bytes included).
std::int64_t PayloadHash(const ArchiveRecord& record);

/// The time bucket of a reception: whole minutes since 1970 for a parsed
/// time; for a reception without one, a negative number made from its time
/// text, so that only receptions with the same text can meet.
std::int64_t DedupBucket(const ArchiveRecord& record);

/// What a back end knows of an archived candidate when it checks a new reception.
struct ReceptionKey {
    std::optional<std::int64_t> rxUtc;
    std::string_view rxTime;
    std::span<const std::uint8_t> frame;  ///< 51 bytes
};

/// True when `incoming` is a second reception of the archived frame: equal
/// payload bytes, and reception times at most 60 s apart (or, without a
/// parsed time on both sides, equal time texts).
bool SameReception(const ReceptionKey& archived, const ArchiveRecord& incoming);

}  // namespace sorvane::archive

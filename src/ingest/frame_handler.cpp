// The frame handling shared by every form of KISS input.
#include "ingest/frame_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "decode/hk_decoder.h"

namespace sorvane::ingest {
namespace {

constexpr int kLastBufferPosition = decode::kFrameBufferSize - 1;  // 512
constexpr std::uint64_t kMaxFrameLength = 32767;  // FrameLength is a 16-bit signed integer
constexpr std::uint8_t kPortNibbleMask =
    0x0F;  ///< standard KISS: low nibble command, high nibble port
/// A 51-byte HK frame read in the capture form loses its last byte.
constexpr std::size_t kLookalikeLength = kHkFrameLength - 1;
constexpr int kTypePositions[] = {18, 19, 20};  ///< the frame type, three times

bool AllPrintable(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

FrameHandler::FrameHandler(DecoderState& state, KissFraming framing, DebugSink* debug,
                           PayloadSink* payloads, ReadStats& stats, RecordSink* records)
    : m_state(state),
      m_framing(framing),
      m_debug(debug),
      m_payloads(payloads),
      m_stats(stats),
      m_records(records),
      m_values(records != nullptr && records->NeedsValues()) {}

std::optional<ReadError> FrameHandler::Handle(const KissFrame& frame) {
    m_lastRecordType = 0;
    const std::uint64_t length = frame.length;
    if (length > kMaxFrameLength) {
        return ReadError{
            {},
            frame.offset,
            "frame of " + std::to_string(length) + " bytes does not fit the 16-bit frame length"};
    }
    m_state.FrameLength = static_cast<std::int16_t>(length);
    if (!frame.bytes.empty())
        std::memcpy(&m_state.FrameBuffer[1], frame.bytes.data(), frame.bytes.size());
    if (length > static_cast<std::uint64_t>(kLastBufferPosition)) {
        return ReadError{{}, frame.offset, "frame longer than 512 bytes"};
    }
    const auto frameLength = static_cast<std::size_t>(length);

    if (IsTimestamp(frameLength)) {
        TakeTimestamp(frameLength);
        ++m_stats.timestampFrames;
        return std::nullopt;
    }
    ++m_stats.receivedFrames;
    NoteStandardLookalike(frameLength);
    const std::size_t payloadLength = frameLength >= static_cast<std::size_t>(kPayloadStart)
                                          ? frameLength - kPayloadStart + 1
                                          : 0;
    // The payload is taken from the frame as handed in, the same bytes as in
    // the frame buffer; reading back what was just copied there stalls.
    const std::span<const std::uint8_t> payload =
        frame.bytes.subspan(payloadLength > 0 ? kPayloadStart - 1 : 0, payloadLength);
    if (m_debug != nullptr) m_debug->AppendFrame(m_state.FrameLength, payload);
    if (m_payloads != nullptr && !payload.empty()) {
        if (auto reason = m_payloads->Write(payload)) {
            return ReadError{{}, frame.offset, std::string(kSideFileFailure) + ": " + *reason};
        }
    }
    if (frameLength == static_cast<std::size_t>(kHkFrameLength)) {
        ++m_stats.hkFrames;
        // The frame is copied for the sinks before it is decoded: a sink that
        // reads it at once would otherwise wait for the copy to land.
        if (m_records != nullptr) {
            std::memcpy(m_reception.frame.data(), frame.bytes.data(), kHkFrameBytes);
        }
        // The record is made in the reception handed on, and only when one is
        // handed on to sinks that read its values.
        decode::DecodedHk* made = m_values ? &m_reception.record : nullptr;
        if (!decode::DecodeHkFrameInto(m_state.FrameBuffer, m_state.RxTimestamp, m_state.Store,
                                       made)) {
            return std::nullopt;
        }
        m_lastRecordType = m_state.FrameBuffer[kPayloadStart];
        if (m_records != nullptr && !m_values) {
            decode::DecodedHk& record = m_reception.record;
            if (!m_blankRecord) {
                record.values.fill(std::numeric_limits<double>::quiet_NaN());
                record.hkTime.clear();
                m_blankRecord = true;
            }
            record.type = m_lastRecordType;
            record.position = m_state.Store.Count(m_lastRecordType).Number();
        } else {
            m_blankRecord = false;
        }
        if (m_records != nullptr) {
            if (m_newTimestamp) {
                m_reception.rxTimestamp = m_state.RxTimestamp;
                m_newTimestamp = false;
            }
            m_reception.arrivedMs = m_arrivedMs;
            m_records->OnRecord(m_reception);
        }
    }
    return std::nullopt;
}

bool FrameHandler::IsTimestamp(std::size_t length) const {
    if (length < 1) return false;
    const std::uint8_t command = m_state.FrameBuffer[1];
    // A standard stream's command byte carries the port in its high nibble.
    if (m_framing == KissFraming::Standard) return (command & kPortNibbleMask) == kTimestampCommand;
    return command == kTimestampCommand;
}

void FrameHandler::TakeTimestamp(std::size_t length) {
    m_newTimestamp = true;
    const std::uint8_t* const text = &m_state.FrameBuffer[2];
    if (m_framing == KissFraming::Standard && length == 1 + kBinaryTimestampBytes &&
        !AllPrintable(text, kBinaryTimestampBytes)) {
        std::uint64_t ms = 0;
        for (std::size_t i = 0; i < kBinaryTimestampBytes; ++i) ms = (ms << 8) | text[i];
        m_state.RxTimestamp = UtcTimestampText(static_cast<std::int64_t>(ms));
        if (m_state.RxTimestamp.size() > kMaxTimestampLength)
            m_state.RxTimestamp.resize(kMaxTimestampLength);
        return;
    }
    ReadRxTimestamp(m_state);
}

void FrameHandler::NoteStandardLookalike(std::size_t length) {
    if (m_framing != KissFraming::Capture || length != kLookalikeLength) return;
    const std::uint8_t type = m_state.FrameBuffer[kTypePositions[0]];
    if (type < 1 || type > decode::kFrameTypeCount) return;
    if (m_state.FrameBuffer[kTypePositions[1]] == type &&
        m_state.FrameBuffer[kTypePositions[2]] == type) {
        ++m_stats.standardLookalikes;
    }
}

void ReadRxTimestamp(DecoderState& state) {
    const std::size_t length = std::clamp<int>(state.FrameLength, 0, kLastBufferPosition);
    const std::size_t textLength = length >= 2 ? length - 1 : 0;  // positions 2 to FrameLength
    const std::size_t kept = std::min(textLength, kMaxTimestampLength);
    state.RxTimestamp.assign(reinterpret_cast<const char*>(&state.FrameBuffer[2]), kept);
}

std::string UtcTimestampText(std::int64_t millisecondsSinceEpoch) {
    constexpr std::int64_t kSecondsPerDay = 86400;
    const std::int64_t seconds = FloorDiv(millisecondsSinceEpoch, 1000);
    const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    // Civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Month, day and the time of day are small and not negative.
    const auto small = [](std::int64_t v) { return static_cast<unsigned>(v) % 100u; };
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u",
                  static_cast<long long>(year), small(month), small(day), small(secondOfDay / 3600),
                  small(secondOfDay / 60 % 60), small(secondOfDay % 60));
    return text;
}

}  // namespace sorvane::ingest

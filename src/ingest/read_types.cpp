// Debug lines, error messages and counts of a reading.
#include "ingest/read_types.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <system_error>

namespace sorvane::ingest {

std::string ErrnoText(int error) { return std::generic_category().message(error); }
namespace {

/// Each byte's listing text, "XY " and one spare byte: a byte is written
/// with one four-byte copy, the spare one overwritten by the next.
constexpr auto kByteTexts = [] {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::array<std::array<char, 4>, 256> texts{};
    for (std::size_t b = 0; b < texts.size(); ++b) {
        texts[b] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F], ' ', ' '};
    }
    return texts;
}();

}  // namespace

ReadStats& ReadStats::operator+=(const ReadStats& other) {
    timestampFrames += other.timestampFrames;
    receivedFrames += other.receivedFrames;
    hkFrames += other.hkFrames;
    skippedFrames += other.skippedFrames;
    anomalies += other.anomalies;
    droppedPartial += other.droppedPartial;
    standardLookalikes += other.standardLookalikes;
    return *this;
}

std::size_t FormatDebugLine(std::int16_t frameLength, std::span<const std::uint8_t> payload,
                            char* out) {
    char* const start = out;
    if (frameLength >= 0 && frameLength <= 999) {
        *out++ = static_cast<char>('0' + frameLength / 100);
        *out++ = static_cast<char>('0' + frameLength / 10 % 10);
        *out++ = static_cast<char>('0' + frameLength % 10);
    } else {
        const auto digits = std::to_string(frameLength);
        out = std::fill_n(out, digits.size() < 3 ? 3 - digits.size() : 0, '0');
        out = std::copy(digits.begin(), digits.end(), out);
    }
    out = std::copy_n(" | ", 3, out);
    // Every payload byte of a capture passes here, three characters each:
    // one four-byte copy per byte, its spare byte overwritten by the next.
    for (const std::uint8_t b : payload) {
        std::memcpy(out, kByteTexts[b].data(), 4);
        out += 3;
    }
    *out++ = '\r';
    *out++ = '\n';
    return static_cast<std::size_t>(out - start);
}

void FormatDebugLine(std::int16_t frameLength, std::span<const std::uint8_t> payload,
                     std::string& line) {
    line.resize(DebugLineRoom(payload.size()));
    line.resize(FormatDebugLine(frameLength, payload, line.data()));
}

std::string ReadError::Message() const {
    std::string text = path.string();
    if (!text.empty()) text += ": ";
    text += reason;
    if (offset) text += " at byte " + std::to_string(*offset);
    return text;
}

bool ReadError::SideFileFailed() const { return reason.starts_with(kSideFileFailure); }

}  // namespace sorvane::ingest

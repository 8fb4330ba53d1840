// Debug lines, error messages and counts of a reading.
#include "ingest/read_types.h"

#include <array>
#include <cstring>

namespace sorvane::ingest {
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

void FormatDebugLine(std::int16_t frameLength, std::span<const std::uint8_t> payload,
                     std::string& line) {
    line.clear();
    const auto digits = std::to_string(frameLength);
    line.append(digits.size() < 3 ? 3 - digits.size() : 0, '0');
    line += digits;
    line += " | ";
    // Sized once and filled in place: this loop formats every payload byte of
    // a capture, three characters each (and the spare byte of the last).
    const std::size_t start = line.size();
    line.resize(start + 3 * payload.size() + 1);
    char* out = line.data() + start;
    for (const std::uint8_t b : payload) {
        std::memcpy(out, kByteTexts[b].data(), 4);
        out += 3;
    }
    line.resize(start + 3 * payload.size());
    line += "\r\n";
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

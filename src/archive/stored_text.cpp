// Texts of any bytes in UTF-8 text columns.
#include "archive/stored_text.h"

#include <cstdint>

namespace sorvane::archive {
namespace {

constexpr char32_t kNulStandIn = 0xFDD1;  ///< stands for the byte 0 after the mark

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// The length of the well-formed UTF-8 sequence at `pos`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t pos, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms and 0x80–0xBF only continue
    // one, so they fall to the failing branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    // Longer forms are checked after decoding: E0 80 80 gives 0, below 0x800, and F4 90 80 80
    // gives 0x110000, past the limit; both are rejected.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (overlong || surrogate || c > 0x10FFFF) return 0;
    return length;
}

}  // namespace

bool IsStorableUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        const std::size_t length = SequenceLength(text, pos, c);
        // An empty text passes; a NUL byte decodes as 0 and fails.
        if (length == 0 || c == 0) return false;
        pos += length;
    }
    return true;
}

std::string ToStoredText(std::string_view bytes) {
    // A valid text that already starts with the mark is still marked, so reading it back strips
    // only the added mark and returns it whole.
    if (!bytes.starts_with(kStoredTextMark) && IsStorableUtf8(bytes)) return std::string(bytes);
    std::string stored(kStoredTextMark);
    for (const char b : bytes) {
        const auto byte = static_cast<std::uint8_t>(b);
        AppendUtf8(stored, byte == 0 ? kNulStandIn : char32_t{byte});
    }
    return stored;
}

std::string FromStoredText(std::string_view stored) {
    if (!stored.starts_with(kStoredTextMark)) return std::string(stored);
    std::string bytes;
    for (std::size_t pos = kStoredTextMark.size(); pos < stored.size();) {
        char32_t c = 0;
        const std::size_t length = SequenceLength(stored, pos, c);
        if (length == 0) {  // not written by ToStoredText: kept as it is
            bytes += stored[pos++];
            continue;
        }
        if (c == kNulStandIn) {
            bytes += '\0';
        } else if (c <= 0xFF) {
            bytes += static_cast<char>(c);
        } else {
            // Any other character above 0xFF is copied as its UTF-8 bytes.
            bytes.append(stored.substr(pos, length));
        }
        pos += length;
    }
    return bytes;
}

}  // namespace sorvane::archive

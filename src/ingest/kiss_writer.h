// The KISS writer beside the reader: encodes frames as standard KISS
// (FEND, escaped bytes, FEND) or in the capture form that ReadKissFile reads
// (one opening FEND, then per frame the escaped frame, one extra byte and FEND).
// Tests, benchmarks and recorders all encode through these functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::ingest {

/// The extra byte that the capture form carries after each frame, unless told otherwise.
inline constexpr std::uint8_t kDefaultExtraByte = 0x00;

/// Appends `bytes` with 0xC0 as FESC TFEND and 0xDB as FESC TFESC; no FEND.
void AppendKissEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
void AppendKissEscaped(std::string& out, std::span<const std::uint8_t> bytes);

/// Appends a standard KISS frame: FEND, the escaped frame, FEND.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);
void AppendKissFrame(std::string& out, std::span<const std::uint8_t> frame);

/// Appends one chunk of the capture form: the escaped frame, the escaped extra
/// byte, FEND. A capture is one FEND followed by such chunks.
void AppendCaptureChunk(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame,
                        std::uint8_t extra = kDefaultExtraByte);
void AppendCaptureChunk(std::string& out, std::span<const std::uint8_t> frame,
                        std::uint8_t extra = kDefaultExtraByte);

/// A timestamp frame in text: command byte 9, then the text's bytes (Latin-1).
std::vector<std::uint8_t> TextTimestampFrame(std::string_view text);

/// A binary timestamp frame: command byte 9, then exactly 8 bytes of
/// milliseconds since 1970-01-01 00:00:00 UTC, big-endian (two's complement
/// for times before 1970).
std::vector<std::uint8_t> BinaryTimestampFrame(std::int64_t millisecondsSinceEpoch);

/// How a KissWriter frames its output.
enum class KissForm {
    Standard,  ///< FEND, escaped frame, FEND for each frame
    Capture,   ///< one opening FEND, then escaped frame, escaped extra byte, FEND
};

/// Writes KISS frames one after another to a byte sink. Each frame is encoded
/// whole and handed to the sink in one call.
class KissWriter {
  public:
    /// Takes encoded bytes; returns the reason when they could not be written.
    using ByteSink = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

    KissWriter(ByteSink sink, KissForm form, std::uint8_t extraByte = kDefaultExtraByte);
    /// Writes to an open stdio stream, which the caller keeps and closes.
    KissWriter(std::FILE* file, KissForm form, std::uint8_t extraByte = kDefaultExtraByte);

    /// Writes one frame (in the capture form with the writer's extra byte).
    std::optional<std::string> WriteFrame(std::span<const std::uint8_t> frame);
    /// Writes one frame of the capture form with its own extra byte; in the
    /// standard form the extra byte is not written.
    std::optional<std::string> WriteFrame(std::span<const std::uint8_t> frame,
                                          std::uint8_t extraByte);
    std::optional<std::string> WriteTextTimestamp(std::string_view text);
    std::optional<std::string> WriteBinaryTimestamp(std::int64_t millisecondsSinceEpoch);

    /// Frames written so far.
    std::uint64_t FrameCount() const { return m_frames; }

  private:
    ByteSink m_sink;
    KissForm m_form;
    std::uint8_t m_extraByte;
    bool m_opened = false;  ///< capture form: the opening FEND has been written
    std::uint64_t m_frames = 0;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace sorvane::ingest

// What a reading of KISS frames talks to and reports: the debug listing and
// side-file sinks, the error that ends a reading and the counts of a reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvane::ingest {

/// The system's text of an errno value, e.g. "No space left on device".
std::string ErrnoText(int error);

/// Receives the debug listing, one entry per received frame. A sink that shows
/// or writes the lines formats them with FormatDebugLine, at once or on demand.
class DebugSink {
  public:
    virtual ~DebugSink() = default;
    /// One received frame: its length and its payload (positions 18 to length,
    /// empty for frames of 17 bytes or fewer).
    virtual void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) = 0;
};

/// The debug line of a frame: the length with at least three digits, " | ",
/// each payload byte as two hexadecimal digits and a blank, then CR LF.
void FormatDebugLine(std::int16_t frameLength, std::span<const std::uint8_t> payload,
                     std::string& line);

/// Room FormatDebugLine's `out` form needs for a payload of `payloadBytes`.
constexpr std::size_t DebugLineRoom(std::size_t payloadBytes) {
    return 6 + 3 + 3 * payloadBytes + 1 + 2;  // "-32768", " | ", bytes, a spare byte, CR LF
}

/// The same line written at `out`, which has DebugLineRoom(payload.size())
/// bytes; returns its length.
std::size_t FormatDebugLine(std::int16_t frameLength, std::span<const std::uint8_t> payload,
                            char* out);

/// Receives the payload bytes of received frames (the side file).
class PayloadSink {
  public:
    virtual ~PayloadSink() = default;
    /// Appends bytes; returns the reason when they could not be written.
    virtual std::optional<std::string> Write(std::span<const std::uint8_t> bytes) = 0;
};

/// Why the reading of a capture stopped early.
struct ReadError {
    std::filesystem::path path;           ///< the capture file
    std::optional<std::uint64_t> offset;  ///< byte offset in the capture, where one applies
    std::string reason;                   ///< e.g. "frame longer than 512 bytes"
    /// "<path>: <reason>" with " at byte <offset>" where an offset applies.
    std::string Message() const;
    /// True when the side file, not the capture, failed.
    bool SideFileFailed() const;
};

/// How the reason of a side file that failed starts.
inline constexpr std::string_view kSideFileFailure = "cannot write side file";

/// Counts of what a reading saw.
struct ReadStats {
    std::uint64_t timestampFrames = 0;
    std::uint64_t receivedFrames = 0;  ///< listed frames (every frame that is not a timestamp)
    std::uint64_t hkFrames = 0;        ///< received frames of 51 bytes handed to the decoder
    std::uint64_t skippedFrames = 0;   ///< standard stream: frames longer than 512 bytes, skipped
    std::uint64_t anomalies = 0;       ///< framing anomalies: FESC before neither TFEND nor TFESC
    std::uint64_t droppedPartial = 0;  ///< unfinished frames at the end of a stream, dropped
    /// Capture form: 50-byte received frames with the same frame type 1 to 4 at
    /// positions 18, 19 and 20, as HK frames of a standard stream read in this form look.
    std::uint64_t standardLookalikes = 0;
    ReadStats& operator+=(const ReadStats& other);
};

}  // namespace sorvane::ingest

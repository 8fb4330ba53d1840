// The KISS capture reader: splits a capture at its frame ends, unescapes each
// chunk into the frame buffer, takes reception timestamps from command-9
// frames, and for every other frame appends a line to the debug listing, its
// payload to the side file and, for 51-byte frames, a decoded HK record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ingest/decoder_state.h"
#include "ingest/kiss_deframer.h"

namespace sorvane::ingest {

inline constexpr std::uint8_t kTimestampCommand = 9;  ///< KISS command byte of a timestamp frame
inline constexpr int kPayloadStart = 18;              ///< first payload position of a frame
inline constexpr int kHkFrameLength = 51;             ///< length of an HK frame
inline constexpr std::size_t kMaxTimestampLength = 19;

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

/// Receives the payload bytes of received frames (the side file).
class PayloadSink {
public:
    virtual ~PayloadSink() = default;
    /// Appends bytes; returns the reason when they could not be written.
    virtual std::optional<std::string> Write(std::span<const std::uint8_t> bytes) = 0;
};

/// Why the reading of a capture stopped early.
struct ReadError {
    std::filesystem::path path;          ///< the capture file
    std::optional<std::uint64_t> offset;  ///< byte offset in the capture, where one applies
    std::string reason;                   ///< e.g. "frame longer than 512 bytes"
    /// "<path>: <reason>" with " at byte <offset>" where an offset applies.
    std::string Message() const;
};

/// Counts of what a reading saw.
struct ReadStats {
    std::uint64_t timestampFrames = 0;
    std::uint64_t receivedFrames = 0;  ///< listed frames (every frame that is not a timestamp)
    std::uint64_t hkFrames = 0;        ///< received frames of 51 bytes handed to the decoder
    ReadStats& operator+=(const ReadStats& other);
};

struct ReadOptions {
    bool writeSideFile = true;  ///< write the payloads beside the capture
};

/// Reads the capture at `path` whole and processes its frames. The side file is
/// written anew beside the capture (see SideFilePath). Stops at the first
/// failure: a missing or unreadable capture, a side file that cannot be opened
/// or written, or a frame longer than 512 bytes. What was done before stays.
std::optional<ReadError> ReadKissFile(DecoderState& state, const std::filesystem::path& path,
                                      DebugSink* debug, const ReadOptions& options,
                                      ReadStats* stats = nullptr);

/// Processes the frames of a capture already in memory. Errors carry the
/// offset but no path. Used by ReadKissFile and by the fuzzer.
std::optional<ReadError> ProcessCapture(DecoderState& state,
                                        std::span<const std::uint8_t> content,
                                        DebugSink* debug, PayloadSink* payloads,
                                        ReadStats* stats = nullptr);

/// Sets RxTimestamp from the current frame: positions 2 to FrameLength, cut to 19 chars.
void ReadRxTimestamp(DecoderState& state);

/// Side file of a capture: in the file name (never the folders) every "kss"
/// becomes "bin"; a name without "kss" gets ".bin" appended.
std::filesystem::path SideFilePath(const std::filesystem::path& capture);

}  // namespace sorvane::ingest

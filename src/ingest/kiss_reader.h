// The KISS capture reader: reads a capture file (or standard input) in blocks
// through the deframer, in the capture form or as a standard KISS stream, and
// hands every frame to the frame handling: reception timestamps from
// timestamp frames, and for every other frame a line of the debug listing,
// its payload in the side file and, for 51-byte frames, a decoded HK record.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ingest/decoder_state.h"
#include "ingest/frame_handler.h"
#include "ingest/kiss_deframer.h"
#include "ingest/read_types.h"

namespace sorvane::ingest {

struct ReadOptions {
    bool writeSideFile = true;  ///< write the payloads beside the capture
    KissFraming framing = KissFraming::Capture;  ///< the form the captures are read in
    /// The path "-" names standard input, read as a stream; it gets a side
    /// file only at `standardInputSideFile`.
    bool dashIsStandardInput = false;
    std::optional<std::filesystem::path> standardInputSideFile;
    /// Takes every HK record besides the store (the pipeline's sinks); may be null.
    RecordSink* records = nullptr;
    /// When given, set by another thread to end the reading after the block
    /// being read: the reading then fails with "reading cancelled".
    const std::atomic<bool>* cancel = nullptr;
    /// When given, the bytes of the current capture read so far (another
    /// thread may watch it).
    std::atomic<std::uint64_t>* bytesRead = nullptr;
};

/// The capture path that names standard input when ReadOptions allow it.
inline constexpr std::string_view kStandardInputPath = "-";

/// Reads the capture at `path` in blocks and processes its frames in the form
/// of `options.framing`. The side file is written anew beside the capture (see
/// SideFilePath), aside, and put in place at the end, with the payloads read
/// before a failure of the capture; a side file that cannot be written leaves
/// the old one as it was. Stops at the first failure: a missing capture, one that is
/// no regular file (checked before any read that could block), a read error,
/// a side file that cannot be opened or written, or (capture form) a frame
/// longer than 512 bytes. What was done before stays.
std::optional<ReadError> ReadKissFile(DecoderState& state, const std::filesystem::path& path,
                                      DebugSink* debug, const ReadOptions& options,
                                      ReadStats* stats = nullptr);

/// Processes the frames of a stream already in memory, fed to the deframer
/// in blocks of `blockSize` bytes (0: whole) as ReadKissFile feeds a file;
/// the HK records also go to `records` when given. Errors carry the offset
/// but no path. Used by the tests and the fuzzer.
std::optional<ReadError> ProcessStream(DecoderState& state, KissFraming framing,
                                       std::span<const std::uint8_t> content, DebugSink* debug,
                                       PayloadSink* payloads, ReadStats* stats = nullptr,
                                       std::size_t blockSize = 0, RecordSink* records = nullptr);

/// ProcessStream of a capture in the capture form.
std::optional<ReadError> ProcessCapture(DecoderState& state,
                                        std::span<const std::uint8_t> content,
                                        DebugSink* debug, PayloadSink* payloads,
                                        ReadStats* stats = nullptr);

/// Side file of a capture: in the file name (never the folders) every "kss"
/// becomes "bin"; a name without "kss" gets ".bin" appended.
std::filesystem::path SideFilePath(const std::filesystem::path& capture);

}  // namespace sorvane::ingest

// The decoder's whole working state: the current frame, the reception
// timestamp, the record store and the path of the capture read last. The main
// window owns exactly one; tests and the command-line program make their own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "decode/field_readers.h"
#include "decode/record_store.h"

namespace sorvane::ingest {

struct DecoderState {
    /// Current frame at positions 1 to FrameLength; position 0 is unused. Never
    /// cleared: cells beyond a frame keep the bytes of earlier, longer frames.
    std::array<std::uint8_t, decode::kFrameBufferSize> FrameBuffer{};
    std::int16_t FrameLength = 0;  ///< bytes of the current frame
    std::string RxTimestamp;       ///< last timestamp text, at most 19 Latin-1 chars
    decode::RecordStore Store;     ///< the four tables and their counts
    std::filesystem::path InputPath;  ///< capture being read or read last; empty until the first
};

}  // namespace sorvane::ingest

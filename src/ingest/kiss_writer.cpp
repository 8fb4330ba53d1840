// KISS encoding: escaping, standard frames, capture chunks and timestamp frames.
#include "ingest/kiss_writer.h"

#include <cerrno>
#include <cstring>

#include "ingest/kiss_reader.h"

namespace sorvane::ingest {
namespace {

// Casts to the container's own element type, so the same templates fill both a byte vector and a
// std::string of char.
template <typename Out>
void Put(Out& out, std::uint8_t b) {
    out.push_back(static_cast<typename Out::value_type>(b));
}

template <typename Out>
void Escape(Out& out, std::span<const std::uint8_t> bytes) {
    // Each 0xC0 becomes FESC TFEND and each 0xDB becomes FESC TFESC, so the output grows by one
    // byte per special byte: {0x01, 0xC0} gives 01 DB DC.
    for (const std::uint8_t b : bytes) {
        if (b == kFend) {
            Put(out, kFesc);
            Put(out, kTfend);
        } else if (b == kFesc) {
            Put(out, kFesc);
            Put(out, kTfesc);
        } else {
            Put(out, b);
        }
    }
}

template <typename Out>
void Frame(Out& out, std::span<const std::uint8_t> frame) {
    // An empty frame gives C0 C0, which the deframer reads as FENDs in a row and hands out as
    // nothing.
    Put(out, kFend);
    Escape(out, frame);
    Put(out, kFend);
}

template <typename Out>
void Chunk(Out& out, std::span<const std::uint8_t> frame, std::uint8_t extra) {
    Escape(out, frame);
    // The extra byte is escaped too, so an extra byte of 0xC0 cannot close the chunk early; the
    // capture reader drops this last unescaped byte from the frame's length.
    Escape(out, std::span<const std::uint8_t>(&extra, 1));
    Put(out, kFend);
}

}  // namespace

void AppendKissEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    Escape(out, bytes);
}
void AppendKissEscaped(std::string& out, std::span<const std::uint8_t> bytes) {
    Escape(out, bytes);
}

void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
    Frame(out, frame);
}
void AppendKissFrame(std::string& out, std::span<const std::uint8_t> frame) { Frame(out, frame); }

void AppendCaptureChunk(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame,
                        std::uint8_t extra) {
    Chunk(out, frame, extra);
}
void AppendCaptureChunk(std::string& out, std::span<const std::uint8_t> frame, std::uint8_t extra) {
    Chunk(out, frame, extra);
}

std::vector<std::uint8_t> TextTimestampFrame(std::string_view text) {
    std::vector<std::uint8_t> frame{kTimestampCommand};
    for (const char c : text) frame.push_back(static_cast<std::uint8_t>(c));
    return frame;
}

std::vector<std::uint8_t> BinaryTimestampFrame(std::int64_t millisecondsSinceEpoch) {
    const auto bits = static_cast<std::uint64_t>(millisecondsSinceEpoch);
    std::vector<std::uint8_t> frame{kTimestampCommand};
    // Shifts go from 56 down to 0, most significant byte first: 1000 ms gives 00 00 00 00 00 00 03
    // E8 after the command byte.
    for (int shift = 56; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return frame;
}

KissWriter::KissWriter(ByteSink sink, KissForm form, std::uint8_t extraByte)
    : m_sink(std::move(sink)), m_form(form), m_extraByte(extraByte) {}

KissWriter::KissWriter(std::FILE* file, KissForm form, std::uint8_t extraByte)
    : KissWriter(
          [file](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
              // The stream is only borrowed; when fwrite fails but errno is 0, the reason falls
              // back to "write failed".
              if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                  const int error = errno;
                  return error != 0 ? std::string(std::strerror(error)) : "write failed";
              }
              return std::nullopt;
          },
          form, extraByte) {}

std::optional<std::string> KissWriter::WriteFrame(std::span<const std::uint8_t> frame) {
    return WriteFrame(frame, m_extraByte);
}

std::optional<std::string> KissWriter::WriteFrame(std::span<const std::uint8_t> frame,
                                                  std::uint8_t extraByte) {
    // The buffer is reused across frames, so each frame is handed to the sink alone.
    m_buffer.clear();
    if (m_form == KissForm::Standard) {
        AppendKissFrame(m_buffer, frame);
    } else {
        // The capture form's opening FEND goes only before the first frame.
        if (!m_opened) m_buffer.push_back(kFend);
        AppendCaptureChunk(m_buffer, frame, extraByte);
    }
    if (auto error = m_sink(m_buffer)) return error;
    // Set only after the sink accepts the bytes, so a failed first write sends the opening FEND
    // again with the next frame.
    m_opened = true;
    ++m_frames;
    return std::nullopt;
}

std::optional<std::string> KissWriter::WriteTextTimestamp(std::string_view text) {
    return WriteFrame(TextTimestampFrame(text));
}

std::optional<std::string> KissWriter::WriteBinaryTimestamp(std::int64_t millisecondsSinceEpoch) {
    return WriteFrame(BinaryTimestampFrame(millisecondsSinceEpoch));
}

}  // namespace sorvane::ingest

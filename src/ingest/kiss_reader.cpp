// KISS capture reader.
#include "ingest/kiss_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "decode/hk_decoder.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sorvane::ingest {
namespace {

constexpr int kLastBufferPosition = decode::kFrameBufferSize - 1;  // 512
constexpr std::size_t kMaxFrameLength = 32767;  // FrameLength is a 16-bit signed integer
constexpr std::size_t kSideBufferSize = 1 << 20;

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string ErrnoText(int error) { return std::generic_category().message(error); }

/// Closes a C stream when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// The side file: payloads gathered in a large buffer and written in blocks.
class SideFileWriter final : public PayloadSink {
public:
    explicit SideFileWriter(FilePtr file) : m_file(std::move(file)) {
        m_buffer.reserve(kSideBufferSize);
    }

    std::optional<std::string> Write(std::span<const std::uint8_t> bytes) override {
        if (m_buffer.size() + bytes.size() > kSideBufferSize) {
            if (auto error = Flush()) return error;
        }
        if (bytes.size() > kSideBufferSize) return WriteRaw(bytes);
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        return std::nullopt;
    }

    /// Writes what is buffered and closes the file.
    std::optional<std::string> Close() {
        if (auto error = Flush()) return error;
        std::FILE* file = m_file.release();
        if (std::fclose(file) != 0) return ErrnoText(errno);
        return std::nullopt;
    }

private:
    std::optional<std::string> Flush() {
        auto error = WriteRaw(m_buffer);
        m_buffer.clear();
        return error;
    }

    std::optional<std::string> WriteRaw(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return std::nullopt;
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size()) {
            return errno != 0 ? ErrnoText(errno) : std::string("write failed");
        }
        return std::nullopt;
    }

    FilePtr m_file;
    std::vector<std::uint8_t> m_buffer;
};

/// Makes a new, empty side file at `path`. What stands there is removed first:
/// an old side file is removed rather than truncated (ext4 writes a truncated
/// file's new content to disk when it is closed, which made reading a batch
/// again many times slower than reading it first), and a symbolic link is
/// removed itself, so nothing is written through it into another file. The
/// file is then created with O_EXCL | O_NOFOLLOW: should a new link appear at
/// the path in between, the creation fails instead of following it. Null on
/// failure, with errno set.
FilePtr CreateSideFile(const std::filesystem::path& path, std::filesystem::file_status status) {
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
        ::unlink(path.c_str());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FilePtr file(::fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

struct Content {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

/// Asks for huge pages behind a large buffer: a capture of 100 MB otherwise
/// costs some 25,000 page faults before a byte of it is read. Only advice.
void AdviseHugePages([[maybe_unused]] std::uint8_t* bytes, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;  // 2 MiB on x86-64
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const auto first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (start + size) & ~(kHugePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

/// Reads a whole file into memory.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, Content& out) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return std::string("file not found");
    if (std::filesystem::is_directory(status)) return std::string("is a folder, not a capture file");

    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return "cannot open: " + ErrnoText(errno);

    std::size_t capacity = 0;
    if (std::filesystem::is_regular_file(status)) {
        capacity = static_cast<std::size_t>(std::filesystem::file_size(path, ec));
        if (ec) capacity = 0;
    }
    capacity = std::max<std::size_t>(capacity + 1, 4096);  // +1 to see the end in one pass
    out.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    AdviseHugePages(out.bytes.get(), capacity);
    out.size = 0;
    for (;;) {
        const std::size_t got =
            std::fread(out.bytes.get() + out.size, 1, capacity - out.size, file.get());
        out.size += got;
        if (got == 0 || out.size < capacity) {
            if (std::ferror(file.get())) return "cannot read: " + ErrnoText(errno);
            if (std::feof(file.get())) break;
        }
        if (out.size == capacity) {  // the file grew, or its size is unknown
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            AdviseHugePages(larger.get(), capacity);
            std::memcpy(larger.get(), out.bytes.get(), out.size);
            out.bytes = std::move(larger);
        }
    }
    return std::nullopt;
}

/// Reads frames chunk by chunk; keeps the scratch buffers of one capture.
class FrameProcessor {
public:
    FrameProcessor(DecoderState& state, DebugSink* debug, PayloadSink* payloads, ReadStats& stats)
        : m_state(state), m_debug(debug), m_payloads(payloads), m_stats(stats) {}

    /// Handles one non-empty chunk that starts at `offset` in the capture.
    std::optional<ReadError> Chunk(std::span<const std::uint8_t> chunk, std::uint64_t offset) {
        std::span<const std::uint8_t> frame = chunk;
        if (const void* fesc = std::memchr(chunk.data(), kFesc, chunk.size())) {
            frame = Unescape(chunk, static_cast<std::size_t>(
                                        static_cast<const std::uint8_t*>(fesc) - chunk.data()));
        }

        // The last unescaped byte follows the frame and is not part of it.
        const std::size_t length = frame.size() - 1;
        if (length > kMaxFrameLength) {
            return ReadError{{}, offset,
                             "frame of " + std::to_string(length) +
                                 " bytes does not fit the 16-bit frame length"};
        }
        m_state.FrameLength = static_cast<std::int16_t>(length);
        const std::size_t stored = std::min<std::size_t>(length, kLastBufferPosition);
        if (stored > 0) std::memcpy(&m_state.FrameBuffer[1], frame.data(), stored);
        if (length > static_cast<std::size_t>(kLastBufferPosition)) {
            return ReadError{{}, offset, "frame longer than 512 bytes"};
        }

        if (length >= 1 && m_state.FrameBuffer[1] == kTimestampCommand) {
            ReadRxTimestamp(m_state);
            ++m_stats.timestampFrames;
            return std::nullopt;
        }
        ++m_stats.receivedFrames;
        if (m_debug != nullptr) AppendDebugLine(length);
        if (m_payloads != nullptr && length >= static_cast<std::size_t>(kPayloadStart)) {
            const std::span<const std::uint8_t> payload(&m_state.FrameBuffer[kPayloadStart],
                                                        length - kPayloadStart + 1);
            if (auto reason = m_payloads->Write(payload)) {
                return ReadError{{}, offset, "cannot write side file: " + *reason};
            }
        }
        if (length == static_cast<std::size_t>(kHkFrameLength)) {
            ++m_stats.hkFrames;
            decode::DecodeHkFrame(m_state.FrameBuffer, m_state.RxTimestamp, m_state.Store);
            if (m_state.OnHkFrame) m_state.OnHkFrame(m_state);
        }
        return std::nullopt;
    }

private:
    /// The chunk unescaped; `first` is the position of its first FESC.
    std::span<const std::uint8_t> Unescape(std::span<const std::uint8_t> chunk, std::size_t first) {
        // Unescaping never lengthens a chunk, so the scratch buffer is sized
        // once and filled through a pointer: this loop sees most payload bytes.
        if (m_unescaped.size() < chunk.size()) m_unescaped.resize(chunk.size());
        std::uint8_t* const begin = m_unescaped.data();
        std::memcpy(begin, chunk.data(), first);
        std::uint8_t* out = begin + first;
        const std::size_t n = chunk.size();
        for (std::size_t i = first; i < n;) {
            const std::uint8_t b = chunk[i];
            if (b == kFesc && i + 1 < n) {
                if (chunk[i + 1] == kTfend) {
                    *out++ = kFend;
                    i += 2;
                    continue;
                }
                if (chunk[i + 1] == kTfesc) {
                    *out++ = kFesc;
                    i += 2;
                    continue;
                }
            }
            *out++ = b;
            ++i;
        }
        return {begin, static_cast<std::size_t>(out - begin)};
    }

    void AppendDebugLine(std::size_t length) {
        const std::size_t payloadLength =
            length >= static_cast<std::size_t>(kPayloadStart) ? length - kPayloadStart + 1 : 0;
        m_debug->AppendFrame(static_cast<std::int16_t>(length),
                             std::span<const std::uint8_t>(&m_state.FrameBuffer[kPayloadStart],
                                                           payloadLength));
    }

    DecoderState& m_state;
    DebugSink* m_debug;
    PayloadSink* m_payloads;
    ReadStats& m_stats;
    std::vector<std::uint8_t> m_unescaped;
};

}  // namespace

ReadStats& ReadStats::operator+=(const ReadStats& other) {
    timestampFrames += other.timestampFrames;
    receivedFrames += other.receivedFrames;
    hkFrames += other.hkFrames;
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
    // a capture, three characters each.
    const std::size_t start = line.size();
    line.resize(start + 3 * payload.size());
    char* out = line.data() + start;
    for (const std::uint8_t b : payload) {
        out[0] = kHexDigits[b >> 4];
        out[1] = kHexDigits[b & 0x0F];
        out[2] = ' ';
        out += 3;
    }
    line += "\r\n";
}

std::string ReadError::Message() const {
    std::string text = path.string();
    if (!text.empty()) text += ": ";
    text += reason;
    if (offset) text += " at byte " + std::to_string(*offset);
    return text;
}

void ReadRxTimestamp(DecoderState& state) {
    const std::size_t length = std::clamp<int>(state.FrameLength, 0, kLastBufferPosition);
    const std::size_t textLength = length >= 2 ? length - 1 : 0;  // positions 2 to FrameLength
    const std::size_t kept = std::min(textLength, kMaxTimestampLength);
    state.RxTimestamp.assign(reinterpret_cast<const char*>(&state.FrameBuffer[2]), kept);
}

std::filesystem::path SideFilePath(const std::filesystem::path& capture) {
    const std::string name = capture.filename().string();
    std::string replaced;
    replaced.reserve(name.size() + 4);
    bool found = false;
    for (std::size_t i = 0; i < name.size();) {
        if (name.compare(i, 3, "kss") == 0) {
            replaced += "bin";
            i += 3;
            found = true;
        } else {
            replaced += name[i++];
        }
    }
    if (!found) replaced = name + ".bin";
    return capture.parent_path() / replaced;
}

std::optional<ReadError> ProcessCapture(DecoderState& state,
                                        std::span<const std::uint8_t> content,
                                        DebugSink* debug, PayloadSink* payloads,
                                        ReadStats* stats) {
    ReadStats local;
    FrameProcessor processor(state, debug, payloads, stats != nullptr ? *stats : local);
    const std::uint8_t* const base = content.data();
    const std::size_t size = content.size();
    std::size_t start = 0;
    while (start < size) {
        const void* fend = std::memchr(base + start, kFend, size - start);
        if (fend == nullptr) break;  // bytes after the last FEND belong to no chunk
        const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(fend) - base);
        if (end > start) {
            if (auto error = processor.Chunk(content.subspan(start, end - start), start)) {
                return error;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<ReadError> ReadKissFile(DecoderState& state, const std::filesystem::path& path,
                                      DebugSink* debug, const ReadOptions& options,
                                      ReadStats* stats) {
    Content content;
    if (auto reason = ReadWholeFile(path, content)) return ReadError{path, std::nullopt, *reason};

    std::optional<SideFileWriter> side;
    if (options.writeSideFile) {
        const auto sidePath = SideFilePath(path);
        std::error_code ec;
        const auto sideStatus = std::filesystem::symlink_status(sidePath, ec);
        // A link at the side file's path is replaced, never written through,
        // so only a real file there can be the capture itself.
        if (!std::filesystem::is_symlink(sideStatus) &&
            std::filesystem::equivalent(sidePath, path, ec)) {
            return ReadError{path, std::nullopt,
                             "side file " + sidePath.string() + " is the capture itself"};
        }
        FilePtr file = CreateSideFile(sidePath, sideStatus);
        if (!file) {
            return ReadError{path, std::nullopt,
                             "cannot write side file " + sidePath.string() + ": " + ErrnoText(errno)};
        }
        side.emplace(std::move(file));
    }

    auto error = ProcessCapture(state, std::span(content.bytes.get(), content.size), debug,
                                side ? &*side : nullptr, stats);
    if (error) {
        error->path = path;
        if (side) side->Close();  // payloads written before the failure stay in the side file
        return error;
    }
    if (side) {
        if (auto reason = side->Close()) {
            return ReadError{path, std::nullopt, "cannot write side file: " + *reason};
        }
    }
    return std::nullopt;
}

}  // namespace sorvane::ingest

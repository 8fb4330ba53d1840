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

#include <sys/stat.h>

namespace sorvane::ingest {
namespace {

constexpr std::size_t kSideBufferSize = 1 << 20;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

/// Closes a C stream when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// The side file: payloads gathered in a large buffer and written in blocks.
class SideFileWriter final : public PayloadSink {
public:
    explicit SideFileWriter(FilePtr file)
        : m_file(std::move(file)),
          m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kSideBufferSize)) {}

    std::optional<std::string> Write(std::span<const std::uint8_t> bytes) override {
        if (bytes.empty()) return std::nullopt;
        if (bytes.size() > kSideBufferSize - m_used) {
            if (auto error = Flush()) return error;
            if (bytes.size() > kSideBufferSize) return WriteRaw(bytes);
        }
        std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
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
        auto error = WriteRaw({m_buffer.get(), m_used});
        m_used = 0;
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
    std::unique_ptr<std::uint8_t[]> m_buffer;  ///< kSideBufferSize bytes
    std::size_t m_used = 0;                    ///< bytes of m_buffer not yet written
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

/// Closes a file descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

/// Opens a capture for reading. Only a regular file is opened: a FIFO, a
/// device or a socket is refused before any read (or open) that could block.
std::optional<std::string> OpenCapture(const std::filesystem::path& path, int& fd) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return std::string("file not found");
    if (std::filesystem::is_directory(status)) return std::string("is a folder, not a capture file");
    if (!std::filesystem::is_regular_file(status)) return std::string("not a regular file");
    // O_NONBLOCK: should a FIFO have taken the file's place since, opening it
    // does not wait for a writer; fstat below then refuses it.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot open: " + ErrnoText(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::string("not a regular file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::nullopt;
}

/// One reading of a stream: the deframer feeding the frame handling, up to
/// the first failure; the deframer's counts go to the reading's counts.
class StreamReading {
public:
    StreamReading(DecoderState& state, KissFraming framing, DebugSink* debug, PayloadSink* payloads,
                  ReadStats& stats, RecordSink* records)
        : m_deframer(framing),
          m_handler(state, framing, debug, payloads, stats, records),
          m_stats(stats) {
        m_onFrame = [this](const KissFrame& frame) {
            m_error = m_handler.Handle(frame);
            return !m_error;
        };
    }

    StreamReading(const StreamReading&) = delete;
    StreamReading& operator=(const StreamReading&) = delete;

    void Feed(std::span<const std::uint8_t> block) { m_deframer.Feed(block, m_onFrame); }
    bool Error() const { return m_error.has_value(); }
    std::uint64_t Offset() const { return m_deframer.StreamOffset(); }
    void Fail(ReadError error) { m_error = std::move(error); }

    /// Ends the reading: an unfinished frame at the end is dropped.
    std::optional<ReadError> Finish() {
        if (!m_error) m_deframer.DropPartial();
        const DeframerCounts& counts = m_deframer.Counts();
        m_stats.anomalies += counts.anomalies;
        m_stats.skippedFrames += counts.skippedFrames;
        m_stats.droppedPartial += counts.droppedPartial;
        return std::move(m_error);
    }

private:
    KissDeframer m_deframer;
    FrameHandler m_handler;
    ReadStats& m_stats;
    KissDeframer::FrameCallback m_onFrame;
    std::optional<ReadError> m_error;
};

/// Reads the stream at `fd` block by block through the deframer into the
/// frame handling, up to its end or the first failure.
std::optional<ReadError> ReadFrames(DecoderState& state, int fd, const ReadOptions& options,
                                    DebugSink* debug, PayloadSink* payloads, ReadStats& stats) {
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    // One block buffer for the whole run, reused: a fresh one per file would
    // be faulted in again and again.
    static thread_local std::unique_ptr<std::uint8_t[]> block;
    if (!block) block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);

    StreamReading reading(state, options.framing, debug, payloads, stats, options.records);
    std::uint64_t total = 0;
    while (!reading.Error()) {
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            reading.Fail(ReadError{{}, reading.Offset(), "reading cancelled"});
            break;
        }
        const ssize_t got = ::read(fd, block.get(), kBlockSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            reading.Fail(ReadError{{}, reading.Offset(), "cannot read: " + ErrnoText(errno)});
            break;
        }
        if (got == 0) break;
        reading.Feed(std::span(block.get(), static_cast<std::size_t>(got)));
        total += static_cast<std::uint64_t>(got);
        if (options.bytesRead != nullptr) options.bytesRead->store(total, std::memory_order_relaxed);
    }
    return reading.Finish();
}

/// Opens the side file at `sidePath` for the capture at `capture` (empty for
/// standard input, which cannot be its own side file).
std::optional<ReadError> OpenSideFile(const std::filesystem::path& capture,
                                      const std::filesystem::path& sidePath,
                                      std::optional<SideFileWriter>& side) {
    std::error_code ec;
    const auto sideStatus = std::filesystem::symlink_status(sidePath, ec);
    // A link at the side file's path is replaced, never written through,
    // so only a real file there can be the capture itself.
    if (!capture.empty() && !std::filesystem::is_symlink(sideStatus) &&
        std::filesystem::equivalent(sidePath, capture, ec)) {
        return ReadError{capture, std::nullopt,
                         "side file " + sidePath.string() + " is the capture itself"};
    }
    FilePtr file = CreateSideFile(sidePath, sideStatus);
    if (!file) {
        return ReadError{capture, std::nullopt,
                         "cannot write side file " + sidePath.string() + ": " + ErrnoText(errno)};
    }
    side.emplace(std::move(file));
    return std::nullopt;
}

}  // namespace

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

std::optional<ReadError> ProcessStream(DecoderState& state, KissFraming framing,
                                       std::span<const std::uint8_t> content, DebugSink* debug,
                                       PayloadSink* payloads, ReadStats* stats,
                                       std::size_t blockSize, RecordSink* records) {
    ReadStats local;
    StreamReading reading(state, framing, debug, payloads, stats != nullptr ? *stats : local,
                          records);
    const std::size_t step = blockSize == 0 ? std::max<std::size_t>(content.size(), 1) : blockSize;
    for (std::size_t at = 0; at < content.size() && !reading.Error(); at += step) {
        reading.Feed(content.subspan(at, std::min(step, content.size() - at)));
    }
    return reading.Finish();
}

std::optional<ReadError> ProcessCapture(DecoderState& state,
                                        std::span<const std::uint8_t> content,
                                        DebugSink* debug, PayloadSink* payloads,
                                        ReadStats* stats) {
    return ProcessStream(state, KissFraming::Capture, content, debug, payloads, stats);
}

std::optional<ReadError> ReadKissFile(DecoderState& state, const std::filesystem::path& path,
                                      DebugSink* debug, const ReadOptions& options,
                                      ReadStats* stats) {
    ReadStats local;
    ReadStats& counts = stats != nullptr ? *stats : local;
    std::optional<SideFileWriter> side;
    std::optional<Descriptor> capture;  // standard input stays open
    int fd = STDIN_FILENO;
    if (options.dashIsStandardInput && path == kStandardInputPath) {
        if (options.writeSideFile && options.standardInputSideFile) {
            if (auto error = OpenSideFile({}, *options.standardInputSideFile, side)) {
                error->path = path;
                return error;
            }
        }
    } else {
        fd = -1;
        auto reason = OpenCapture(path, fd);
        capture.emplace(fd);
        if (reason) return ReadError{path, std::nullopt, *reason};
        if (options.writeSideFile) {
            if (auto error = OpenSideFile(path, SideFilePath(path), side)) return error;
        }
    }

    auto error = ReadFrames(state, fd, options, debug, side ? &*side : nullptr, counts);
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

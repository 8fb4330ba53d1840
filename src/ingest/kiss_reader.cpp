// KISS capture reader.
#include "ingest/kiss_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include "ingest/read_ahead.h"
#include "ingest/side_file.h"

namespace sorvane::ingest {
namespace {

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
    if (std::filesystem::is_directory(status))
        return std::string("is a folder, not a capture file");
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

/// True for a regular file longer than `bytes`: one worth reading ahead,
/// whose reads always end soon.
bool LongRegularFile(int fd, std::size_t bytes) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_size) > bytes;
}

/// Reads the stream at `fd` block by block through the deframer into the
/// frame handling, up to its end or the first failure. A long file is read
/// ahead on a thread of its own while the block before is handled.
std::optional<ReadError> ReadFrames(DecoderState& state, int fd, const ReadOptions& options,
                                    DebugSink* debug, PayloadSink* payloads, ReadStats& stats) {
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;
    static constexpr std::size_t kBlocksAhead = 4;
    // One buffer for the whole run, reused: a fresh one per file would be
    // faulted in again and again.
    static thread_local std::unique_ptr<std::uint8_t[]> buffer;
    if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize * kBlocksAhead);

    std::optional<ReadAhead> ahead;
    if (LongRegularFile(fd, kBlockSize)) {
        ahead.emplace(fd, std::span(buffer.get(), kBlockSize * kBlocksAhead), kBlocksAhead);
    }
    const auto next = [&] {
        return ahead ? ahead->Next() : ReadAhead::ReadOnce(fd, std::span(buffer.get(), kBlockSize));
    };

    StreamReading reading(state, options.framing, debug, payloads, stats, options.records);
    std::uint64_t total = 0;
    while (!reading.Error()) {
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            reading.Fail(ReadError{{}, reading.Offset(), "reading cancelled"});
            break;
        }
        const ReadAhead::Block block = next();
        if (block.error != 0) {
            reading.Fail(ReadError{{}, reading.Offset(), "cannot read: " + ErrnoText(block.error)});
            break;
        }
        if (block.bytes.empty()) break;
        reading.Feed(block.bytes);
        total += block.bytes.size();
        if (options.bytesRead != nullptr)
            options.bytesRead->store(total, std::memory_order_relaxed);
    }
    return reading.Finish();
}

/// Prepares the side file at `sidePath` for the capture at `capture` (empty
/// for standard input, which cannot be its own side file).
std::optional<ReadError> OpenSideFile(const std::filesystem::path& capture,
                                      const std::filesystem::path& sidePath,
                                      std::unique_ptr<SideFile>& side) {
    std::error_code ec;
    const auto sideStatus = std::filesystem::symlink_status(sidePath, ec);
    // A link at the side file's path is replaced, never written through,
    // so only a real file there can be the capture itself.
    if (!capture.empty() && !std::filesystem::is_symlink(sideStatus) &&
        std::filesystem::equivalent(sidePath, capture, ec)) {
        return ReadError{capture, std::nullopt,
                         "side file " + sidePath.string() + " is the capture itself"};
    }
    auto created = SideFile::Create(sidePath);
    if (auto* reason = std::get_if<std::string>(&created)) {
        return ReadError{capture, std::nullopt,
                         std::string(kSideFileFailure) + " " + sidePath.string() + ": " + *reason};
    }
    side = std::move(std::get<std::unique_ptr<SideFile>>(created));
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

std::optional<ReadError> ProcessCapture(DecoderState& state, std::span<const std::uint8_t> content,
                                        DebugSink* debug, PayloadSink* payloads, ReadStats* stats) {
    return ProcessStream(state, KissFraming::Capture, content, debug, payloads, stats);
}

std::optional<ReadError> ReadKissFile(DecoderState& state, const std::filesystem::path& path,
                                      DebugSink* debug, const ReadOptions& options,
                                      ReadStats* stats) {
    ReadStats local;
    ReadStats& counts = stats != nullptr ? *stats : local;
    std::unique_ptr<SideFile> side;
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

    auto error = ReadFrames(state, fd, options, debug, side.get(), counts);
    // The payloads received before a failure of the capture stay in its side
    // file; a side file that failed itself is dropped and the old one kept.
    if (side && !side->Failed()) {
        if (auto reason = side->Commit(); reason && !error) {
            error = ReadError{path, std::nullopt, std::string(kSideFileFailure) + ": " + *reason};
        }
    }
    if (error) error->path = path;
    return error;
}

}  // namespace sorvane::ingest

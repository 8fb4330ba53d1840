// The recorder of a live session: writes every received frame to a new
// capture file, each preceded by a command-9 timestamp frame with its
// reception time, in the capture form that "Open KISS File" reads, and keeps
// the side file beside it as reading the recording would write it. The
// writing and the syncing run on the recorder's own thread, so a slow or
// stalled disk never holds up reception.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "ingest/kiss_reader.h"

namespace sorvane::live {

/// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    int Release();
    /// Closes the descriptor; returns the reason when closing failed.
    std::optional<std::string> Close();

  private:
    int m_fd = -1;
};

class CaptureRecorder {
  public:
    /// Bytes written to the recorder but not yet to the disk, at most: a disk
    /// that is this far behind stops the recording (with a message) rather
    /// than holding up reception or filling memory.
    static constexpr std::size_t kMaxPendingBytes = std::size_t{64} << 20;

    /// Starts a recording at `path`, with its side file unless `withSideFile`
    /// is false. An existing file (or link) at `path` is never replaced: that
    /// is an error, as is a folder that cannot be written.
    static std::variant<std::unique_ptr<CaptureRecorder>, std::string> Create(
        const std::filesystem::path& path, bool withSideFile = true);

    /// Starts a recording in `folder` named after `fileName`; when that name is
    /// taken, "-2", "-3" … are put before the extension.
    static std::variant<std::unique_ptr<CaptureRecorder>, std::string> CreateInFolder(
        const std::filesystem::path& folder, const std::string& fileName, bool withSideFile = true);

    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    const std::filesystem::path& SidePath() const { return m_sidePath; }

    /// Hands chunks of the capture form (AppendCaptureChunk) to the
    /// recorder's thread, which writes them, the file's opening FEND before
    /// the first. Never waits for the disk.
    void WriteChunks(std::span<const std::uint8_t> chunks);

    /// The side file, for the frame handling to append payloads to; written
    /// by the recorder's thread as the capture is.
    ingest::PayloadSink& SideFile() { return m_side; }

    /// Asks the recorder's thread to put what was handed over on the disk
    /// (both files) and returns at once; requests made meanwhile are joined.
    void RequestSync();
    /// Why writing or syncing failed, once: the recording is useless from
    /// there on (nothing more is written).
    std::optional<std::string> TakeError();
    /// Waits until everything handed over is written (not synced), at most
    /// `timeout`; true when it is.
    bool Flush(std::chrono::milliseconds timeout);
    /// Writes what is left, syncs and closes both files; returns the first
    /// failure. A disk that does not finish within `timeout` is left to it:
    /// the files are closed when it does, and the reason says what may be
    /// missing.
    std::optional<std::string> Close(
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  private:
    struct Shared;
    struct SideSink final : ingest::PayloadSink {
        Shared* shared = nullptr;
        std::optional<std::string> Write(std::span<const std::uint8_t> bytes) override;
    };

    CaptureRecorder(std::filesystem::path path, FileDescriptor capture,
                    std::filesystem::path sidePath, FileDescriptor side);

    std::filesystem::path m_path;
    std::filesystem::path m_sidePath;
    std::shared_ptr<Shared> m_shared;
    SideSink m_side;
    std::thread m_thread;
    bool m_closed = false;
};

}  // namespace sorvane::live

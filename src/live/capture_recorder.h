// The recorder of a live session: writes every received frame to a new
// capture file, each preceded by a command-9 timestamp frame with its
// reception time, in the capture form that "Open KISS File" reads, and keeps
// the side file beside it as reading the recording would write it. Every
// chunk reaches the operating system as soon as it is handed over; Sync puts
// it on the disk.
#pragma once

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

    /// Writes chunks of the capture form (AppendCaptureChunk), the file's
    /// opening FEND before the first. Returns the reason when the recording
    /// could not be written.
    std::optional<std::string> WriteChunks(std::span<const std::uint8_t> chunks);

    /// The side file, for the frame handling to append payloads to. A failed
    /// write is not passed back to the frame handling (decoding goes on); it
    /// is kept and reported by SideFileError.
    ingest::PayloadSink& SideFile() { return m_side; }
    const std::optional<std::string>& SideFileError() const { return m_side.error; }

    /// Puts what was written on the disk (both files), waiting for the disk.
    std::optional<std::string> Sync();
    /// Asks for a Sync on the recorder's own thread and returns at once, so
    /// a slow disk never holds up the frames; requests made while one runs
    /// are joined into the next.
    void RequestSync();
    /// Why a requested Sync failed, once.
    std::optional<std::string> TakeSyncError();
    /// Syncs and closes both files; returns the first failure.
    std::optional<std::string> Close();

  private:
    struct SideSink final : ingest::PayloadSink {
        FileDescriptor fd;
        std::optional<std::string> error;
        std::optional<std::string> Write(std::span<const std::uint8_t> bytes) override;
    };

    CaptureRecorder(std::filesystem::path path, FileDescriptor capture,
                    std::filesystem::path sidePath, FileDescriptor side);
    void SyncLoop();
    void StopSyncThread();

    std::filesystem::path m_path;
    std::filesystem::path m_sidePath;
    FileDescriptor m_capture;
    SideSink m_side;
    bool m_opened = false;  ///< the opening FEND is written
    std::mutex m_syncMutex;
    std::condition_variable m_syncWake;
    bool m_syncWanted = false;
    bool m_syncStopping = false;
    std::optional<std::string> m_syncError;
    std::thread m_syncThread;
    bool m_closed = false;
};

}  // namespace sorvane::live

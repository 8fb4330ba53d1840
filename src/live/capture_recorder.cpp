// The recorder of a live session.
#include "live/capture_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace sorvane::live {
namespace {

/// Names tried after the first one when it is taken ("-2" … "-99").
constexpr int kMaxNameSuffix = 99;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

/// Writes all of `bytes`; returns the reason when that failed.
std::optional<std::string> WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return ErrnoText(errno);
        }
        if (written == 0) return std::string("nothing could be written");
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

/// Permissions of a recording and its side file: read and write for the
/// owner, read for the group (0640), less the umask.
constexpr mode_t kRecordingMode = 0640;

/// A new file at `path`: never an existing file, never through a link.
FileDescriptor CreateNew(const std::filesystem::path& path) {
    return FileDescriptor(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordingMode));
}

/// The side file as reading the recording would make it: whatever stands at
/// its path (an old side file, a link) is removed, and the file made anew.
FileDescriptor CreateSideFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) {
        ::unlink(path.c_str());
    }
    return CreateNew(path);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() { return std::exchange(m_fd, -1); }

std::optional<std::string> FileDescriptor::Close() {
    if (m_fd < 0) return std::nullopt;
    const int fd = Release();
    if (::close(fd) != 0 && errno != EINTR) return ErrnoText(errno);
    return std::nullopt;
}

std::optional<std::string> CaptureRecorder::SideSink::Write(std::span<const std::uint8_t> bytes) {
    if (error || fd.Get() < 0) return std::nullopt;
    error = WriteAll(fd.Get(), bytes);
    return std::nullopt;
}

std::variant<std::unique_ptr<CaptureRecorder>, std::string> CaptureRecorder::Create(
    const std::filesystem::path& path, bool withSideFile) {
    FileDescriptor capture = CreateNew(path);
    if (capture.Get() < 0) {
        const int error = errno;
        if (error == EEXIST) return path.string() + " already exists and is not replaced";
        return "cannot create " + path.string() + ": " + ErrnoText(error);
    }
    if (!withSideFile) {
        return std::unique_ptr<CaptureRecorder>(
            new CaptureRecorder(path, std::move(capture), {}, FileDescriptor()));
    }
    const std::filesystem::path sidePath = ingest::SideFilePath(path);
    FileDescriptor side = CreateSideFile(sidePath);
    if (side.Get() < 0) {
        const int error = errno;
        capture.Close();
        ::unlink(path.c_str());
        return "cannot create " + sidePath.string() + ": " + ErrnoText(error);
    }
    return std::unique_ptr<CaptureRecorder>(
        new CaptureRecorder(path, std::move(capture), sidePath, std::move(side)));
}

std::variant<std::unique_ptr<CaptureRecorder>, std::string> CaptureRecorder::CreateInFolder(
    const std::filesystem::path& folder, const std::string& fileName, bool withSideFile) {
    const std::filesystem::path first = folder / fileName;
    auto result = Create(first, withSideFile);
    const std::string stem = first.stem().string();
    const std::string extension = first.extension().string();
    for (int suffix = 2; suffix <= kMaxNameSuffix; ++suffix) {
        if (std::holds_alternative<std::unique_ptr<CaptureRecorder>>(result)) break;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(first, ec))) break;
        result = Create(folder / (stem + "-" + std::to_string(suffix) + extension), withSideFile);
    }
    return result;
}

CaptureRecorder::CaptureRecorder(std::filesystem::path path, FileDescriptor capture,
                                 std::filesystem::path sidePath, FileDescriptor side)
    : m_path(std::move(path)), m_sidePath(std::move(sidePath)), m_capture(std::move(capture)) {
    m_side.fd = std::move(side);
    m_syncThread = std::thread([this] { SyncLoop(); });
}

void CaptureRecorder::SyncLoop() {
    std::unique_lock lock(m_syncMutex);
    for (;;) {
        m_syncWake.wait(lock, [this] { return m_syncWanted || m_syncStopping; });
        if (m_syncStopping) return;
        m_syncWanted = false;
        lock.unlock();
        auto error = Sync();
        lock.lock();
        if (error && !m_syncError) m_syncError = std::move(error);
    }
}

void CaptureRecorder::RequestSync() {
    {
        const std::lock_guard lock(m_syncMutex);
        m_syncWanted = true;
    }
    m_syncWake.notify_one();
}

std::optional<std::string> CaptureRecorder::TakeSyncError() {
    const std::lock_guard lock(m_syncMutex);
    return std::exchange(m_syncError, std::nullopt);
}

void CaptureRecorder::StopSyncThread() {
    if (!m_syncThread.joinable()) return;
    {
        const std::lock_guard lock(m_syncMutex);
        m_syncStopping = true;
    }
    m_syncWake.notify_one();
    m_syncThread.join();
}

CaptureRecorder::~CaptureRecorder() { Close(); }

std::optional<std::string> CaptureRecorder::WriteChunks(std::span<const std::uint8_t> chunks) {
    if (m_closed) return std::string("the recording is closed");
    if (!m_opened) {
        const std::uint8_t fend = ingest::kFend;
        if (auto error = WriteAll(m_capture.Get(), std::span(&fend, 1))) return error;
        m_opened = true;
    }
    return WriteAll(m_capture.Get(), chunks);
}

std::optional<std::string> CaptureRecorder::Sync() {
    if (m_closed) return std::nullopt;
    if (::fdatasync(m_capture.Get()) != 0) return ErrnoText(errno);
    if (m_side.fd.Get() >= 0 && ::fdatasync(m_side.fd.Get()) != 0) return ErrnoText(errno);
    return std::nullopt;
}

std::optional<std::string> CaptureRecorder::Close() {
    if (m_closed) return std::nullopt;
    StopSyncThread();
    std::optional<std::string> error = TakeSyncError();
    if (auto syncError = Sync(); syncError && !error) error = syncError;
    m_closed = true;
    if (auto closeError = m_capture.Close(); closeError && !error) error = closeError;
    if (auto closeError = m_side.fd.Close(); closeError && !error) error = closeError;
    return error;
}

}  // namespace sorvane::live

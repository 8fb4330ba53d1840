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

using ingest::ErrnoText;

/// Names tried after the first one when it is taken ("-2" … "-99").
constexpr int kMaxNameSuffix = 99;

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

/// What the recorder's thread shares with it: the files, the bytes waiting
/// for them, and the outcome. Kept alive by the thread too, so a recorder
/// that gave up on a stalled disk can go while the thread still waits on it.
struct CaptureRecorder::Shared {
    FileDescriptor capture;
    FileDescriptor side;

    std::mutex mutex;
    std::condition_variable wake;            ///< the thread: bytes, a sync, or the end
    std::condition_variable settled;         ///< callers: written, or the thread ended
    std::vector<std::uint8_t> captureBytes;  ///< handed over, not yet written
    std::vector<std::uint8_t> sideBytes;
    bool writing = false;  ///< the thread is writing or syncing
    bool syncWanted = false;
    bool stopping = false;
    bool done = false;
    bool failed = false;               ///< nothing more is taken or written
    std::optional<std::string> error;  ///< not yet taken by TakeError
    std::optional<std::string> firstError;

    /// Takes bytes for one of the files; false once the recording failed.
    void Take(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes);
    void Fail(std::string reason);
    void Run();
};

void CaptureRecorder::Shared::Fail(std::string reason) {
    if (failed) return;
    failed = true;
    error = reason;
    firstError = std::move(reason);
    captureBytes.clear();
    sideBytes.clear();
}

void CaptureRecorder::Shared::Take(std::vector<std::uint8_t>& to,
                                   std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex);
        if (failed || stopping) return;
        if (captureBytes.size() + sideBytes.size() + bytes.size() > kMaxPendingBytes) {
            Fail("the disk did not keep up: " + std::to_string(kMaxPendingBytes >> 20) +
                 " MiB waited to be written");
            return;
        }
        to.insert(to.end(), bytes.begin(), bytes.end());
    }
    wake.notify_one();
}

void CaptureRecorder::Shared::Run() {
    std::vector<std::uint8_t> captureOut;
    std::vector<std::uint8_t> sideOut;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] {
            return stopping || syncWanted || !captureBytes.empty() || !sideBytes.empty();
        });
        const bool last = stopping;
        const bool sync = std::exchange(syncWanted, false) || last;
        captureOut.swap(captureBytes);
        sideOut.swap(sideBytes);
        writing = true;
        lock.unlock();
        std::optional<std::string> failure;
        if (!captureOut.empty()) failure = WriteAll(capture.Get(), captureOut);
        if (!failure && !sideOut.empty() && side.Get() >= 0) {
            if (auto sideFailure = WriteAll(side.Get(), sideOut)) {
                failure = "side file: " + *sideFailure;
            }
        }
        if (!failure && sync) {
            if (::fdatasync(capture.Get()) != 0 ||
                (side.Get() >= 0 && ::fdatasync(side.Get()) != 0)) {
                failure = ErrnoText(errno);
            }
        }
        captureOut.clear();
        sideOut.clear();
        if (last) {
            if (auto closeError = capture.Close(); closeError && !failure) failure = closeError;
            if (auto closeError = side.Close(); closeError && !failure) failure = closeError;
        }
        lock.lock();
        writing = false;
        if (failure) Fail(std::move(*failure));
        settled.notify_all();
        if (last && captureBytes.empty() && sideBytes.empty()) break;
    }
    done = true;
    settled.notify_all();
}

CaptureRecorder::CaptureRecorder(std::filesystem::path path, FileDescriptor capture,
                                 std::filesystem::path sidePath, FileDescriptor side)
    : m_path(std::move(path)),
      m_sidePath(std::move(sidePath)),
      m_shared(std::make_shared<Shared>()) {
    m_shared->capture = std::move(capture);
    m_shared->side = std::move(side);
    // The capture form opens with a FEND.
    m_shared->captureBytes.push_back(ingest::kFend);
    m_side.shared = m_shared.get();
    m_thread = std::thread([shared = m_shared] { shared->Run(); });
}

CaptureRecorder::~CaptureRecorder() { Close(); }

void CaptureRecorder::WriteChunks(std::span<const std::uint8_t> chunks) {
    if (m_closed) return;
    m_shared->Take(m_shared->captureBytes, chunks);
}

std::optional<std::string> CaptureRecorder::SideSink::Write(std::span<const std::uint8_t> bytes) {
    // A failure is the recording's, told by TakeError; the decoding goes on.
    if (shared != nullptr && shared->side.Get() >= 0) shared->Take(shared->sideBytes, bytes);
    return std::nullopt;
}

void CaptureRecorder::RequestSync() {
    if (m_closed) return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->syncWanted = true;
    }
    m_shared->wake.notify_one();
}

std::optional<std::string> CaptureRecorder::TakeError() {
    std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->error, std::nullopt);
}

bool CaptureRecorder::Flush(std::chrono::milliseconds timeout) {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    return s.settled.wait_for(lock, timeout, [&s] {
        return s.done || (s.captureBytes.empty() && s.sideBytes.empty() && !s.writing);
    });
}

std::optional<std::string> CaptureRecorder::Close(
    std::optional<std::chrono::milliseconds> timeout) {
    if (m_closed) return std::nullopt;
    m_closed = true;
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.wake.notify_one();
    const auto ended = [&s] { return s.done; };
    if (timeout && !s.settled.wait_for(lock, *timeout, ended)) {
        lock.unlock();
        m_thread.detach();  // the disk is stuck; the thread closes the files when it returns
        return "the disk did not finish writing within " + std::to_string(timeout->count()) +
               " ms; the last frames may be missing from the recording";
    }
    s.settled.wait(lock, ended);
    lock.unlock();
    m_thread.join();
    return s.firstError;
}

}  // namespace sorvane::live

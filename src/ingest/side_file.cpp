// The side file, written aside and put in place once complete.
#include "ingest/side_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace sorvane::ingest {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
/// Attempts at a free temporary name: one is taken only by a leftover of an
/// earlier run with the same process id, or by a planted file.
constexpr int kTemporaryNameAttempts = 100;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

}  // namespace

std::variant<std::unique_ptr<SideFile>, std::string> SideFile::Create(
    const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_directory(status)) return ErrnoText(EISDIR);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_symlink(status)) {
        return ErrnoText(EEXIST);
    }
    const std::string stem = path.string() + ".tmp" + std::to_string(::getpid());
    int error = 0;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::filesystem::path temporary =
            attempt == 0 ? stem : stem + '-' + std::to_string(attempt);
        // O_EXCL makes a new file or fails; with O_NOFOLLOW it never follows a link.
        const int fd = ::open(temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSideFileMode);
        if (fd >= 0) {
            return std::unique_ptr<SideFile>(new SideFile(path, std::move(temporary), fd));
        }
        error = errno;
        if (error != EEXIST) break;
    }
    return ErrnoText(error);
}

SideFile::SideFile(std::filesystem::path path, std::filesystem::path temporary, int fd)
    : m_path(std::move(path)), m_temporary(std::move(temporary)), m_fd(fd) {
    m_buffer.reserve(kBufferSize);
}

SideFile::~SideFile() { Discard(); }

std::optional<std::string> SideFile::Write(std::span<const std::uint8_t> bytes) {
    if (m_error) return m_error;
    if (m_buffer.size() + bytes.size() > kBufferSize) {
        // A full buffer is written on a thread of its own while the next
        // fills; a side file smaller than one buffer never starts it.
        if (!m_behind) m_behind = std::make_unique<WriteBehind>(m_fd);
        m_error = m_behind->Hand(m_buffer);
        if (m_error) return m_error;
        m_buffer.reserve(kBufferSize);
    }
    Append(m_buffer, bytes);
    return std::nullopt;
}

std::optional<std::string> SideFile::Flush() {
    if (m_behind && !m_error) m_error = m_behind->Wait();
    m_behind.reset();
    if (!m_error) m_error = WriteAll(m_fd, m_buffer);
    m_buffer.clear();
    return m_error;
}

std::optional<std::string> SideFile::Commit() {
    if (!Flush()) {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) m_error = ErrnoText(errno);
    }
    if (!m_error) {
        // rename replaces the old side file, or a link at its place, in one
        // step: there is never a moment without a side file, and a link's
        // target is never written through.
        if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) m_error = ErrnoText(errno);
    }
    if (m_error) {
        Discard();
        return m_error;
    }
    m_temporary.clear();
    return std::nullopt;
}

void SideFile::Discard() {
    m_behind.reset();  // its thread writes to the descriptor until it ends
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_buffer.clear();
}

}  // namespace sorvane::ingest

// The file written aside and put in place once complete.
#include "ingest/aside_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "ingest/read_types.h"

namespace sorvane::ingest {
namespace {

/// Attempts at a free temporary name before giving up: a name is taken only
/// by a leftover of an earlier run with the same process id, or a planted one.
constexpr int kTemporaryNameAttempts = 100;

}  // namespace

AsideFile::AsideFile(std::filesystem::path path, unsigned mode, std::optional<std::string> refusal)
    : m_path(std::move(path)), m_error(std::move(refusal)) {
    if (m_error) return;
    const std::string stem = m_path.string() + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        m_temporary = attempt == 0 ? stem : stem + '-' + std::to_string(attempt);
        // O_EXCL makes a new file or fails, and with O_NOFOLLOW it never
        // follows a link at the temporary name either.
        m_fd =
            ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_fd >= 0) return;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    m_temporary.clear();
    Fail(error);
}

AsideFile::~AsideFile() { Discard(); }

void AsideFile::Write(std::span<const std::uint8_t> bytes) {
    if (m_error) return;
    if (m_block.size() + bytes.size() > kBlockSize) HandOver();
    if (bytes.size() >= kBlockSize) {
        WaitBehind();
        WriteThrough(bytes);
        return;
    }
    if (m_block.capacity() == 0) m_block.reserve(kBlockSize);
    Append(m_block, bytes);
}

std::uint8_t* AsideFile::Room(std::size_t bytes) {
    if (m_block.size() + bytes > kBlockSize) HandOver();
    if (m_block.capacity() == 0) m_block.reserve(kBlockSize);
    m_roomAt = m_block.size();
    m_block.resize(m_roomAt + bytes);
    return m_block.data() + m_roomAt;
}

void AsideFile::Wrote(std::size_t bytes) { m_block.resize(m_roomAt + bytes); }

std::optional<std::string> AsideFile::Commit() {
    Flush();
    if (!m_error && ::close(std::exchange(m_fd, -1)) != 0) Fail(errno);
    // rename replaces what stands at the path (an older file, a link) in one
    // step: there is never a moment without a file there, and a link's
    // target is never written through.
    if (!m_error && std::rename(m_temporary.c_str(), m_path.c_str()) != 0) Fail(errno);
    if (m_error) {
        Discard();
        return m_error;
    }
    m_temporary.clear();
    return std::nullopt;
}

void AsideFile::HandOver() {
    if (m_error) m_block.clear();  // nothing more is written
    if (m_block.empty()) return;
    // A full block is written on a thread of its own while the next fills; a
    // file smaller than one block never starts it.
    if (!m_behind) m_behind = std::make_unique<WriteBehind>(m_fd);
    if (auto error = m_behind->Hand(m_block)) m_error = std::move(error);
    m_block.reserve(kBlockSize);
}

void AsideFile::WaitBehind() {
    if (!m_behind) return;
    if (auto error = m_behind->Wait(); error && !m_error) m_error = std::move(error);
    m_behind.reset();
}

void AsideFile::Flush() {
    WaitBehind();
    if (!m_block.empty()) WriteThrough(m_block);
    m_block.clear();
}

void AsideFile::WriteThrough(std::span<const std::uint8_t> bytes) {
    if (m_error) return;
    m_error = WriteAll(m_fd, bytes);
}

void AsideFile::Fail(int error) {
    if (!m_error) m_error = ErrnoText(error);
}

void AsideFile::Discard() {
    m_behind.reset();  // its thread writes to the descriptor until it ends
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_block.clear();
}

}  // namespace sorvane::ingest

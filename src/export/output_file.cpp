// Export file naming and the write-aside-then-rename output file.
#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>

namespace sorvane::exports {
namespace {

/// Attempts at a free temporary name before giving up: a name is taken only
/// by a leftover of an earlier run with the same process id, or a planted one.
constexpr int kTemporaryNameAttempts = 100;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

}  // namespace

std::filesystem::path ExportPath(const std::filesystem::path& capture, std::string_view extension) {
    std::string name = capture.filename().string();
    const auto dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    name += extension;
    return capture.parent_path() / name;
}

OutputFile::OutputFile(std::filesystem::path path) : m_path(std::move(path)) {
    // A device, a pipe or a socket at the path would be replaced by the
    // rename: the node is kept, and nothing is written.
    struct stat existing {};
    if (::lstat(m_path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        m_error = std::string(kNotRegularFileText);
        return;
    }
    const std::string stem = m_path.string() + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        m_temporary = attempt == 0 ? stem : stem + '-' + std::to_string(attempt);
        // O_EXCL makes a new file or fails, and with O_NOFOLLOW it never
        // follows a link at the temporary name either.
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kOutputFileMode);
        if (m_fd >= 0) return;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    m_temporary.clear();
    Fail(error);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Write(std::string_view bytes) {
    if (m_error) return;
    if (m_block.size() + bytes.size() > kBufferSize) HandOver();
    if (bytes.size() >= kBufferSize) {
        WaitBehind();
        WriteThrough(bytes);
        return;
    }
    if (m_block.capacity() == 0) m_block.reserve(kBufferSize);
    ingest::Append(m_block,
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::string> OutputFile::Commit() {
    Flush();
    if (!m_error) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) Fail(errno);
    }
    // rename replaces a link at the path, not the file it points to.
    if (!m_error && std::rename(m_temporary.c_str(), m_path.c_str()) != 0) Fail(errno);
    if (m_error) {
        Discard();
        return m_error;
    }
    m_temporary.clear();
    return std::nullopt;
}

char* OutputFile::Room(std::size_t bytes) {
    if (m_block.size() + bytes > kBufferSize) HandOver();
    if (m_block.capacity() == 0) m_block.reserve(kBufferSize);
    m_roomAt = m_block.size();
    m_block.resize(m_roomAt + bytes);
    return reinterpret_cast<char*>(m_block.data() + m_roomAt);
}

void OutputFile::Wrote(std::size_t bytes) { m_block.resize(m_roomAt + bytes); }

void OutputFile::HandOver() {
    if (m_error) m_block.clear();  // nothing more is written
    if (m_block.empty()) return;
    // A full block is written on a thread of its own while the next fills; a
    // file smaller than one block never starts it.
    if (!m_behind) m_behind = std::make_unique<ingest::WriteBehind>(m_fd);
    if (auto error = m_behind->Hand(m_block)) m_error = std::move(error);
    m_block.reserve(kBufferSize);
}

void OutputFile::WaitBehind() {
    if (!m_behind) return;
    if (auto error = m_behind->Wait(); error && !m_error) m_error = std::move(error);
    m_behind.reset();
}

void OutputFile::Flush() {
    WaitBehind();
    if (!m_block.empty()) {
        WriteThrough(
            std::string_view(reinterpret_cast<const char*>(m_block.data()), m_block.size()));
    }
    m_block.clear();
}

void OutputFile::WriteThrough(std::string_view bytes) {
    if (m_error) return;
    m_error = ingest::WriteAll(
        m_fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void OutputFile::Fail(int error) {
    if (!m_error) m_error = ErrnoText(error);
}

void OutputFile::Discard() {
    m_behind.reset();  // its thread writes to the descriptor until it ends
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_block.clear();
}

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path,
                                               std::string_view content) {
    OutputFile file(path);
    file.Write(content);
    return file.Commit();
}

std::string StatusText(const ExportResult& result) {
    if (result.noInput) return std::string(kNoInputFileText);
    if (result.error) return result.path.string() + " could not be written: " + *result.error;
    return result.path.string() + std::string(kWrittenSuffix);
}

}  // namespace sorvane::exports

// The side file of a capture: the payloads of its frames back to back, beside
// it. It is written under a temporary name and put in place once complete, so
// a reading whose side file cannot be written (a full disk, a file size
// limit) leaves the old side file as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "ingest/aside_file.h"
#include "ingest/read_types.h"

namespace sorvane::ingest {

/// Permissions of a side file (0644), less the umask.
inline constexpr unsigned kSideFileMode = 0644;

class SideFile final : public PayloadSink {
  public:
    /// Prepares the side file at `path`: a folder or anything else that is no
    /// file or link there is refused at once (nothing is read then); the
    /// temporary file is created new beside it, never through a link. Returns
    /// the reason on failure.
    static std::variant<std::unique_ptr<SideFile>, std::string> Create(
        const std::filesystem::path& path);

    /// Appends payload bytes (gathered in large blocks). Returns the reason of
    /// the first failure, and again for every write after it.
    std::optional<std::string> Write(std::span<const std::uint8_t> bytes) override {
        m_file.Write(bytes);
        return m_file.Error();
    }

    /// True once a write failed: the side file is then never put in place.
    bool Failed() const { return m_file.Error().has_value(); }

    /// Writes what is gathered and puts the file at its path: the rename
    /// replaces what stands there (the old side file, a link) in one step.
    /// Returns the reason on failure; the temporary file is then removed.
    std::optional<std::string> Commit() { return m_file.Commit(); }

  private:
    explicit SideFile(const std::filesystem::path& path) : m_file(path, kSideFileMode) {}

    AsideFile m_file;  ///< removed unless committed
};

}  // namespace sorvane::ingest

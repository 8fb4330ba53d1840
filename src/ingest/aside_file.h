// A file written aside and put in place once complete: the side file of a
// capture and every file the program writes whole (exports, listings,
// logs, screenshots). Its bytes go to a temporary file made new beside the
// path, never opened through a link and never an older file; they are
// gathered in 1 MiB blocks that a thread of their own writes while the next
// fills. Commit renames the temporary file over the path in one step, so a
// failed write never destroys an earlier file, and a link at the path is
// replaced itself, its target never written through. Without Commit the
// temporary file is removed and the path stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ingest/write_behind.h"

namespace sorvane::ingest {

class AsideFile {
  public:
    /// Writes are gathered in blocks of this size (bytes).
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

    /// Creates the temporary file beside `path`, with the permissions `mode`
    /// less the umask. With a `refusal` nothing is made: the path holds what
    /// its writer must not replace, and Error() says why from the start. A
    /// failure to create the file is kept in Error() too.
    AsideFile(std::filesystem::path path, unsigned mode,
              std::optional<std::string> refusal = std::nullopt);
    ~AsideFile();
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    /// Why the file cannot be written, once something failed.
    const std::optional<std::string>& Error() const { return m_error; }

    /// Appends bytes. After a failure it does nothing; Commit reports it.
    void Write(std::span<const std::uint8_t> bytes);

    /// Room for `bytes` (at most kBlockSize) at the end of what is written,
    /// to be filled in place and then confirmed with Wrote before the next
    /// call. After a failure the room is still given; nothing is written.
    std::uint8_t* Room(std::size_t bytes);
    /// Confirms the first `bytes` of the last Room as written.
    void Wrote(std::size_t bytes);

    /// Writes what is gathered, closes the file and renames it over the path.
    /// Returns the reason on failure; the path is then unchanged.
    std::optional<std::string> Commit();

  private:
    void HandOver();
    void WaitBehind();
    void Flush();
    void WriteThrough(std::span<const std::uint8_t> bytes);
    void Fail(int error);
    void Discard();

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    WriteBlock m_block;                     ///< reserved on the first gathered write
    std::size_t m_roomAt = 0;               ///< where the last Room began
    std::unique_ptr<WriteBehind> m_behind;  ///< started once the first block is full
    std::optional<std::string> m_error;
};

}  // namespace sorvane::ingest

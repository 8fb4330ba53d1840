// Naming and writing of output files. Every file the program writes whole (the
// exports, the debug listing, the screenshots) goes through OutputFile: it is
// written completely aside and then renamed over an older file, so a failed
// write never destroys an earlier one, and a symbolic link planted at the path
// is replaced by the new file instead of being written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ingest/aside_file.h"

namespace sorvane::exports {

inline constexpr std::string_view kNoInputFileText = "no input file";

/// Permissions of every output file: read and write for the owner, read for
/// the others (0644), less what the umask takes away; never more, whatever
/// the umask.
inline constexpr unsigned kOutputFileMode = 0644;
inline constexpr std::string_view kWrittenSuffix = " has been written";
/// Why nothing is written at a path that holds a device, a pipe or a socket.
inline constexpr std::string_view kNotRegularFileText =
    "it is no regular file; it is left as it is";

/// The export file of a capture: in the capture's folder, its file name cut at
/// the first "." and followed by `extension` (".csv", ".tlm"). A name without
/// "." gets the extension appended whole.
std::filesystem::path ExportPath(const std::filesystem::path& capture, std::string_view extension);

/// A new file at `path` (kOutputFileMode), written through a temporary file beside it. The
/// temporary file is created new (never opened through a link, never an older
/// file) and renamed over `path` by Commit. A link at `path` is then replaced
/// itself; its target is never touched. Without Commit the temporary file is
/// removed and `path` stays as it was. A device, a pipe or a socket at `path`
/// is never replaced: nothing is written (kNotRegularFileText).
class OutputFile {
  public:
    /// Writes are gathered in blocks of this size (bytes).
    static constexpr std::size_t kBufferSize = ingest::AsideFile::kBlockSize;

    /// Creates the temporary file; a failure is kept in Error().
    explicit OutputFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return m_file.Path(); }
    /// Why the file cannot be written, once something failed.
    const std::optional<std::string>& Error() const { return m_file.Error(); }

    /// Appends bytes. After a failure it does nothing; Commit reports it.
    void Write(std::string_view bytes) {
        m_file.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    /// Room for `bytes` (at most kBufferSize) at the end of what is written,
    /// to be filled in place and then confirmed with Wrote before the next
    /// call. After a failure the room is still given; nothing is written.
    char* Room(std::size_t bytes) { return reinterpret_cast<char*>(m_file.Room(bytes)); }
    /// Confirms the first `bytes` of the last Room as written.
    void Wrote(std::size_t bytes) { m_file.Wrote(bytes); }

    /// Writes what is buffered, closes the file and renames it over the path.
    /// Returns the reason on failure; the path is then unchanged.
    std::optional<std::string> Commit() { return m_file.Commit(); }

  private:
    ingest::AsideFile m_file;
};

/// Writes `content` to a new file beside `path` and renames it over `path`.
/// Returns the reason on failure; `path` is then unchanged.
std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path,
                                               std::string_view content);

/// Outcome of an export.
struct ExportResult {
    std::filesystem::path path;        ///< the file written or attempted; empty without input
    std::optional<std::string> error;  ///< why it was not written
    bool noInput = false;              ///< no capture had been read
};

/// The status-line text of an export: "no input file", "<path> has been
/// written", or "<path> could not be written: <reason>".
std::string StatusText(const ExportResult& result);

}  // namespace sorvane::exports

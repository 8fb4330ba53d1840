// Writing what the command line decodes into the archive (--archive): one
// transaction per capture file, so an import that is cut short keeps the
// files it completed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "archive/archive.h"
#include "ingest/decoder_state.h"

namespace sorvane::cli {

class ArchiveImport {
  public:
    /// Opens the archive and hooks it to the decoder's state; the reason on failure.
    static std::variant<std::unique_ptr<ArchiveImport>, std::string> Open(
        const std::string& location, ingest::DecoderState& state);

    ArchiveImport(const ArchiveImport&) = delete;
    ArchiveImport& operator=(const ArchiveImport&) = delete;

    /// Starts the transaction of a capture file.
    void BeforeFile(const std::filesystem::path& path);
    /// Commits the transaction of the file read last.
    void AfterFile();
    /// Ends the import: the records of a file that could not be read to its end
    /// are kept as far as they were decoded (a file that gave none leaves no
    /// trace, not even its source). Writes the outcome to `err`;
    /// false when anything failed.
    bool Finish(std::ostream& err);

  private:
    explicit ArchiveImport(std::unique_ptr<archive::Archive> archive)
        : m_archive(std::move(archive)) {}
    void AddFrame(const ingest::DecoderState& state);
    void Commit();

    std::unique_ptr<archive::Archive> m_archive;
    archive::RecordDecoder m_decoder;
    bool m_inFile = false;
    std::int64_t m_fileRecords = 0;      ///< records handed over in the current file
    std::optional<std::string> m_error;  ///< the first failure; nothing is written after it
    archive::WriteCounts m_counts;
};

}  // namespace sorvane::cli

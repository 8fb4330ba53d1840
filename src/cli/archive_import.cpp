// Import of decoded records into the archive.
#include "cli/archive_import.h"

namespace sorvane::cli {

std::variant<std::unique_ptr<ArchiveImport>, std::string> ArchiveImport::Open(
    const std::string& location, ingest::DecoderState& state) {
    auto opened = archive::ArchiveFeed::Open(location);
    if (const auto* error = std::get_if<archive::ArchiveError>(&opened)) return error->message;
    std::unique_ptr<ArchiveImport> import(
        new ArchiveImport(std::move(std::get<std::unique_ptr<archive::ArchiveFeed>>(opened))));
    import->m_feed->Attach(state);
    return import;
}

bool ArchiveImport::Finish(std::ostream& err) {
    m_feed->CloseFile();
    if (const auto& error = m_feed->Error()) {
        err << "sorvane-hk-cli: " << *error << '\n';
        return false;
    }
    const archive::WriteCounts& counts = m_feed->Counts();
    err << "archive " << m_feed->Name() << ": " << counts.added << " records added, "
        << counts.duplicates << " already archived\n";
    return true;
}

}  // namespace sorvane::cli

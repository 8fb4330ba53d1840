// Import of decoded records into the archive.
#include "cli/archive_import.h"

namespace sorvane::cli {

std::variant<std::unique_ptr<ArchiveImport>, std::string> ArchiveImport::Open(
    const std::string& location, ingest::DecoderState& state) {
    auto opened = archive::OpenArchive(location, archive::OpenMode::Write);
    if (const auto* error = std::get_if<archive::ArchiveError>(&opened)) return error->message;
    std::unique_ptr<ArchiveImport> import(
        new ArchiveImport(std::move(std::get<std::unique_ptr<archive::Archive>>(opened))));
    ArchiveImport* self = import.get();
    // The hook holds a raw pointer, so the DecoderState must not call it after this import is
    // destroyed.
    state.OnHkFrame = [self](const ingest::DecoderState& s) { self->AddFrame(s); };
    return import;
}

void ArchiveImport::BeforeFile(const std::filesystem::path& path) {
    // After the first failure no further file begins a transaction.
    if (m_error) return;
    std::error_code ec;
    // Falls back to the path as given when it cannot be made absolute. Normalising makes spellings
    // such as "a/./b" and "a/b" give the same source name.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    const archive::Source source{archive::SourceKind::File, absolute.lexically_normal().string()};
    if (auto error = m_archive->Begin(source)) {
        m_error = error->message;
        return;
    }
    m_inFile = true;
    m_fileRecords = 0;
}

void ArchiveImport::AddFrame(const ingest::DecoderState& state) {
    if (!m_inFile || m_error) return;
    const auto record = m_decoder.Decode(state.FrameBuffer, state.RxTimestamp);
    // Frames the decoder refuses are skipped and not counted.
    if (!record) return;
    ++m_fileRecords;
    // A failed add rolls back the current file's transaction and keeps the error, so the rest of
    // the file and all later files are ignored.
    if (auto error = m_archive->Add(*record)) {
        m_error = error->message;
        m_archive->Rollback();
        m_inFile = false;
    }
}

void ArchiveImport::AfterFile() { Commit(); }

void ArchiveImport::Commit() {
    if (!m_inFile) return;
    m_inFile = false;
    auto committed = m_archive->Commit();
    if (const auto* error = std::get_if<archive::ArchiveError>(&committed)) {
        // A commit error is kept only if nothing failed earlier; the first failure is the one
        // reported.
        if (!m_error) m_error = error->message;
        return;
    }
    const auto& counts = std::get<archive::WriteCounts>(committed);
    m_counts.added += counts.added;
    m_counts.duplicates += counts.duplicates;
}

bool ArchiveImport::Finish(std::ostream& err) {
    // A file that handed over no record is rolled back instead of committed, so not even its
    // source stays in the archive.
    if (m_inFile && m_fileRecords == 0) {
        m_archive->Rollback();
        m_inFile = false;
    }
    Commit();
    if (m_error) {
        err << "sorvane-hk-cli: " << *m_error << '\n';
        return false;
    }
    err << "archive " << m_archive->Name() << ": " << m_counts.added << " records added, "
        << m_counts.duplicates << " already archived\n";
    return true;
}

}  // namespace sorvane::cli

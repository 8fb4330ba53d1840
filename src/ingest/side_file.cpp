// The side file, written aside and put in place once complete.
#include "ingest/side_file.h"

#include <cerrno>
#include <system_error>

namespace sorvane::ingest {

// Refuses a folder or any other entry that is neither a file nor a link before anything is made,
// then builds the SideFile, whose temporary file reports a creation failure through Error().
std::variant<std::unique_ptr<SideFile>, std::string> SideFile::Create(
    const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::is_directory(status)) return ErrnoText(EISDIR);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_symlink(status)) {
        return ErrnoText(EEXIST);
    }
    // new rather than make_unique, since the constructor is private.
    std::unique_ptr<SideFile> file(new SideFile(path));
    if (const auto& error = file->m_file.Error()) return *error;
    return file;
}

}  // namespace sorvane::ingest

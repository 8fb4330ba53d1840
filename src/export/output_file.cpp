// Export file naming and the write-aside-then-rename output file.
#include "export/output_file.h"

#include <sys/stat.h>

namespace sorvane::exports {
namespace {

/// A device, a pipe or a socket at the path would be replaced by the rename:
/// the node is kept, and nothing is written.
std::optional<std::string> Refusal(const std::filesystem::path& path) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        return std::string(kNotRegularFileText);
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path ExportPath(const std::filesystem::path& capture, std::string_view extension) {
    std::string name = capture.filename().string();
    const auto dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    name += extension;
    return capture.parent_path() / name;
}

OutputFile::OutputFile(std::filesystem::path path) : m_file(path, kOutputFileMode, Refusal(path)) {}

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

// Export file naming and atomic replacement.
#include "export/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace sorvane::exports {

std::filesystem::path ExportPath(const std::filesystem::path& capture, std::string_view extension) {
    std::string name = capture.filename().string();
    const auto dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    name += extension;
    return capture.parent_path() / name;
}

std::optional<std::string> WriteFileAtomically(const std::filesystem::path& path,
                                               std::string_view content) {
    const auto errnoText = [] { return std::generic_category().message(errno); };
    std::filesystem::path temporary = path;
    temporary += ".tmp" + std::to_string(::getpid());

    errno = 0;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return errnoText();
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const std::string reason =
            std::generic_category().message(!written && writeErrno != 0 ? writeErrno : errno);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return reason;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return ec.message();
    }
    return std::nullopt;
}

std::string StatusText(const ExportResult& result) {
    if (result.noInput) return std::string(kNoInputFileText);
    if (result.error) return result.path.string() + " could not be written: " + *result.error;
    return result.path.string() + std::string(kWrittenSuffix);
}

}  // namespace sorvane::exports

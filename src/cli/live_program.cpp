// Handing a live run over to the live program.
#include "cli/live_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <system_error>

#include "cli/exit_status.h"

namespace sorvane::cli {
namespace {

constexpr const char* kLiveProgram = "sorvane-hk-live";

/// The first of `folders` that holds the live program, made executable.
std::optional<std::filesystem::path> FindLiveProgram(
    std::initializer_list<std::filesystem::path> folders) {
    for (const std::filesystem::path& folder : folders) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = folder / kLiveProgram;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

int HandOverToLiveProgram(char** argv) {
    // This program's own file, not argv[0]: a name found through PATH or a
    // relative path says nothing reliable about where it lies.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::optional<std::filesystem::path> program = FindLiveProgram(
        {error ? std::filesystem::path() : self.parent_path(), SORVANE_PRIVATE_FOLDER});
    if (!program) {
        std::cerr << "sorvane-hk-cli: live reception is not installed: " << kLiveProgram
                  << " is neither beside this program nor in " << SORVANE_PRIVATE_FOLDER << '\n';
        return kExitFailed;
    }
    std::cout.flush();
    ::execv(program->c_str(), argv);
    const int failure = errno;
    std::cerr << "sorvane-hk-cli: " << program->string()
              << " could not be started: " << std::strerror(failure) << '\n';
    return kExitFailed;
}

}  // namespace sorvane::cli

// The folder of the settings file.
#include "settings/settings_folder.h"

#include <cstdlib>
#include <string_view>

#include "settings/conf_ini.h"

namespace sorvane::settings {

std::filesystem::path SettingsFolder(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& userConfigFolder) {
    std::error_code ec;
    const bool besideProgram =
        std::filesystem::is_regular_file(programFolder / kSettingsFileName, ec);
    return besideProgram ? programFolder : userConfigFolder;
}

std::filesystem::path UserConfigFolder() {
    constexpr std::string_view kProgramFolderName = "sorvane-hk";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / kProgramFolderName;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config" / kProgramFolderName;
}

std::filesystem::path RunningProgramFolder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

}  // namespace sorvane::settings

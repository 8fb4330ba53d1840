// Where the settings files are.
#include "settings/settings_folder.h"

#include <cstdlib>
#include <string_view>


namespace sorvane::settings {

std::filesystem::path SettingsFilePath(std::string_view name,
                                       const std::filesystem::path& programFolder,
                                       const std::filesystem::path& userConfigFolder) {
    // With an error code, a folder that cannot be examined counts as not holding the file, and the
    // user folder is used instead of an exception being thrown.
    std::error_code ec;
    // An empty programFolder leaves just `name`, which is then looked for in the current folder.
    const std::filesystem::path besideProgram = programFolder / name;
    if (std::filesystem::is_regular_file(besideProgram, ec)) return besideProgram;
    return userConfigFolder / name;
}

std::filesystem::path UserConfigFolder() {
    constexpr std::string_view kProgramFolderName = "sorvane-hk";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / kProgramFolderName;
    }
    const char* home = std::getenv("HOME");
    // With HOME unset this is the relative path ".config/sorvane-hk".
    return std::filesystem::path(home != nullptr ? home : "") / ".config" / kProgramFolderName;
}

std::filesystem::path RunningProgramFolder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Reading the link fails where /proc is absent, and the result is then the empty path.
    return ec ? std::filesystem::path() : program.parent_path();
}

}  // namespace sorvane::settings

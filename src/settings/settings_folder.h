// Where the settings file "conf.ini" and the limits file "limits.ini" are
// read from: each from the program's folder when it is there, else from the
// user's configuration folder. The window and the command line find them
// alike.
#pragma once

#include <filesystem>
#include <string_view>

namespace sorvane::settings {

/// `programFolder / name` when that file is there, else `userConfigFolder / name`.
std::filesystem::path SettingsFilePath(std::string_view name,
                                       const std::filesystem::path& programFolder,
                                       const std::filesystem::path& userConfigFolder);

/// The user's configuration folder of the program: "$XDG_CONFIG_HOME/sorvane-hk"
/// when XDG_CONFIG_HOME is an absolute path, else "$HOME/.config/sorvane-hk".
std::filesystem::path UserConfigFolder();

/// The folder of the running program; empty when it cannot be told.
std::filesystem::path RunningProgramFolder();

}  // namespace sorvane::settings

// Where the settings file "conf.ini" and the files beside it (the limits
// file "limits.ini") are read from: the program's folder when the program
// runs from a folder of its own with a conf.ini in it, else the user's
// configuration folder. The window and the command line find them alike.
#pragma once

#include <filesystem>

namespace sorvane::settings {

/// `programFolder` when a file "conf.ini" is there, else `userConfigFolder`.
std::filesystem::path SettingsFolder(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& userConfigFolder);

/// The user's configuration folder of the program: "$XDG_CONFIG_HOME/sorvane-hk"
/// when XDG_CONFIG_HOME is an absolute path, else "$HOME/.config/sorvane-hk".
std::filesystem::path UserConfigFolder();

/// The folder of the running program; empty when it cannot be told.
std::filesystem::path RunningProgramFolder();

}  // namespace sorvane::settings

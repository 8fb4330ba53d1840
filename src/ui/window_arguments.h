// The command line of the window program sorvane-hk: capture files to open at
// start, the screenshot and picture modes, and the usual --help and --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/picture_mode.h"

namespace sorvane::ui {

struct WindowArguments {
    std::vector<std::string> captures;  ///< read as one batch at start
    bool help = false;
    bool version = false;
    bool screenshot = false;           ///< save a screenshot once the captures are read, then end
    std::optional<PictureKind> picture;  ///< --picture=KIND:FILE: draw that window, then end
    std::string picturePath;             ///< the PNG file of --picture
    std::optional<std::string> listen;   ///< --listen=HOST:PORT: a live link at start
    std::optional<std::string> error;  ///< the first unknown option
};

/// Reads the arguments after the program name. "--" ends the options, so a
/// capture whose name starts with "-" can follow it; a lone "-" is a capture.
/// --help and --version are found even beside an unknown option.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args);

/// The text of --help.
std::string WindowHelpText();

}  // namespace sorvane::ui

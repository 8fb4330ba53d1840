// The optional settings file "conf.ini": lines of key "=" value, comments
// starting with "#", keys "IMAGE_PATH" (screenshot folder) and "SCREENSHOT"
// (shows or hides the screenshot button), "ARCHIVE" (the archive the window
// writes to: an SQLite file, a postgresql:// URL or service=NAME).
#pragma once

#include <string>
#include <string_view>

namespace sorvane::settings {

inline constexpr std::string_view kSettingsFileName = "conf.ini";

struct Settings {
    /// Folder text put in front of screenshot names; ends in "/" unless empty.
    std::string ImagePath;
    bool screenshotButtonVisible = true;  ///< visibility of the "S" button
    std::string archiveLocation;          ///< empty: the window's default archive
};

/// Applies the lines of a settings file to `defaults`, in file order. Lines
/// end at CR LF, LF or a lone CR, so files written on Linux and on Windows
/// read alike; the last line needs no line end. An empty line or one
/// whose first character is "#" is a comment; a line without "=" is skipped.
/// Keys compare ignoring case after trimming blanks (tabs stay part of the
/// key); values are trimmed of blanks and keep their case. An IMAGE_PATH that
/// does not end in "/" gets one ("/tmp/pics" gives "/tmp/pics/"); an empty one
/// stays empty (screenshots in the current folder). SCREENSHOT shows the
/// button only for the value "YES" in any case.
Settings ParseConfIni(std::string_view content, Settings defaults);

}  // namespace sorvane::settings

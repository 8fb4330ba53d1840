// The window program's picture mode (--picture=KIND:FILE): once the captures
// of the command line are read (and, with --listen, a live link has shown
// some frames), one of the program's windows is drawn into a PNG file and the
// program ends. The pictures of the manual are made this way.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace sorvane::ui {

class MainWindow;

/// What a picture shows.
enum class PictureKind {
    Window,   ///< the main window
    Trends,   ///< the trend window over the archive the captures went into
    Status,   ///< the bottom row of the main window: status line, position, scroll bar
    Station,  ///< the Station dialog
    Alarms,   ///< the Alarms window
};

/// "window", "trends", "status", "station" or "alarms".
std::optional<PictureKind> ParsePictureKind(std::string_view name);

/// Draws the picture of `kind` into the PNG file `path`, once what it shows
/// is ready; the exit status of the program (0 when the file was written).
/// Runs the event loop meanwhile; `window` has read its batch.
int TakePicture(MainWindow& window, PictureKind kind, const QString& path);

}  // namespace sorvane::ui

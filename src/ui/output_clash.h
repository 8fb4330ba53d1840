// The window's side of the rule that no output replaces a capture: what the
// window has read (the batch, the capture or recording read last) and the side
// files it wrote beside them, the checks of a batch, an export and a
// screenshot against them, and the message box that refuses one.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/output_guard.h"

class QWidget;

namespace sorvane::ui {

/// The window's captures and the side files written beside them.
struct WindowFiles {
    std::vector<std::filesystem::path> captures;
    std::vector<exports::NamedOutput> sideFiles;
};

/// The files of `batch` and `inputPath` (either may be empty).
WindowFiles FilesOfWindow(const std::vector<std::filesystem::path>& batch,
                          const std::filesystem::path& inputPath);

/// Why reading `batch` would replace one of its captures with a side file.
std::optional<std::string> BatchClash(const std::vector<std::filesystem::path>& batch);

/// Why `sorvane-hk --screenshot` of `captures` would replace a capture: a side
/// file, or a screenshot file in `imagePath` named after the last capture.
std::optional<std::string> ScreenshotRunClash(const std::vector<std::filesystem::path>& captures,
                                              const std::string& imagePath);

/// Shows the message box "Error" that refuses a command whose output would
/// replace a file: `text` names both files.
void ShowOutputClash(QWidget* parent, const QString& text);

/// Whether the export `what` ("the CSV file") with `extension` (".csv"),
/// named after `inputPath`, may be written. When it would replace one of the
/// window's files, the status line and a message box say which, and false is
/// returned. Without an input it is allowed (the export says "no input file").
bool ExportAllowed(QWidget* parent, const WindowFiles& files,
                   const std::filesystem::path& inputPath, std::string_view what,
                   std::string_view extension, const std::function<void(const QString&)>& status);

}  // namespace sorvane::ui

// The window's outputs checked against what it has read.
#include "ui/output_clash.h"

#include <QFile>
#include <QMessageBox>

#include "export/output_file.h"
#include "ingest/batch_loader.h"
#include "ingest/kiss_reader.h"
#include "settings/screenshot_naming.h"

namespace sorvane::ui {

// Every capture gets one entry labelled "the side file" that carries the path from
// ingest::SideFilePath and the capture it belongs to, so a later check can compare the side file
// of each capture with all the others. The batch keeps its order and `inputPath` goes last; if it
// is also in the batch, it is listed twice.
WindowFiles FilesOfWindow(const std::vector<std::filesystem::path>& batch,
                          const std::filesystem::path& inputPath) {
    WindowFiles files;
    files.captures = batch;
    // An empty input adds nothing, so an empty path never reaches the check.
    if (!inputPath.empty()) files.captures.push_back(inputPath);
    for (const auto& capture : files.captures) {
        files.sideFiles.push_back({"the side file", ingest::SideFilePath(capture), capture});
    }
    return files;
}

std::optional<std::string> BatchClash(const std::vector<std::filesystem::path>& batch) {
    // No input path is passed, so only the batch itself and the side files of its captures are
    // compared, before anything is read.
    const WindowFiles files = FilesOfWindow(batch, {});
    return exports::CheckOutputs(files.captures, files.sideFiles);
}

std::optional<std::string> ScreenshotRunClash(const std::vector<std::filesystem::path>& captures,
                                              const std::string& imagePath) {
    WindowFiles files = FilesOfWindow(captures, {});
    // The screenshot is named after the last path in sorted batch order; with no captures only the
    // side files are checked.
    const auto sorted = ingest::SortBatchPaths(captures);
    if (!sorted.empty()) {
        const settings::ScreenshotPaths paths =
            settings::ScreenshotNames(sorted.back().string(), imagePath);
        files.sideFiles.push_back({"the screenshot", paths.bitmapPath});
        files.sideFiles.push_back({"the screenshot", paths.pngPath});
    }
    return exports::CheckOutputs(files.captures, files.sideFiles);
}

void ShowOutputClash(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("OutputClash"));
    box.exec();
}

bool ExportAllowed(QWidget* parent, const WindowFiles& files,
                   const std::filesystem::path& inputPath, std::string_view what,
                   std::string_view extension, const std::function<void(const QString&)>& status) {
    // Without an input there is no export name to check, so the export goes ahead without a check.
    if (inputPath.empty()) return true;
    // A copy of the side files gets the export appended, so the new file is checked against the
    // captures and against every side file.
    std::vector<exports::NamedOutput> outputs = files.sideFiles;
    outputs.push_back({std::string(what), exports::ExportPath(inputPath, extension)});
    const auto clash = exports::CheckOutputs(files.captures, outputs);
    if (!clash) return true;
    // The clash text is in native file-name bytes; QFile::decodeName turns it into the text that
    // the status line and the message box both show.
    const QString text = QFile::decodeName(QByteArray::fromStdString(*clash)) +
                         QStringLiteral("; nothing was written");
    status(text);
    ShowOutputClash(parent, text);
    return false;
}

}  // namespace sorvane::ui

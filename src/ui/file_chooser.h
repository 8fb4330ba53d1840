// How the open command asks for capture files: a seam between the command and
// the open-file dialog, so that tests can answer in its place.
#pragma once

#include <QStringList>
#include <optional>

class QWidget;

namespace sorvane::ui {

class FileChooser {
  public:
    virtual ~FileChooser() = default;
    /// The full paths the user chose, or nothing when the user cancelled.
    virtual std::optional<QStringList> ChooseCaptures(QWidget* parent) = 0;
};

/// The real open-file dialog: several files at once, filters "KISS Files
/// (*.kss)" (chosen at start) and "All Files (*.*)".
class DialogFileChooser : public FileChooser {
  public:
    std::optional<QStringList> ChooseCaptures(QWidget* parent) override;
};

}  // namespace sorvane::ui

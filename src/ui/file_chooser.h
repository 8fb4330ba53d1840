// How the open command asks for capture files: a seam between the command and
// the open-file dialog, so that tests can answer in its place.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace sorvane::ui {

/// What the dialog offers: its name filters (the first chosen at start) and
/// the folder it opens in (empty: the current folder).
struct ChooserRequest {
    QStringList nameFilters;
    QString folder;
};

class FileChooser {
  public:
    virtual ~FileChooser() = default;
    /// The full paths the user chose, or nothing when the user cancelled.
    virtual std::optional<QStringList> ChooseCaptures(QWidget* parent,
                                                      const ChooserRequest& request) = 0;
};

/// The real open-file dialog: several existing files at once.
class DialogFileChooser : public FileChooser {
  public:
    std::optional<QStringList> ChooseCaptures(QWidget* parent,
                                              const ChooserRequest& request) override;
};

}  // namespace sorvane::ui

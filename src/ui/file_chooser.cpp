// The open-file dialog of the open command.
#include "ui/file_chooser.h"

#include <QFileDialog>

namespace sorvane::ui {

std::optional<QStringList> DialogFileChooser::ChooseCaptures(QWidget* parent,
                                                             const ChooserRequest& request) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    // ExistingFiles lets the user pick several files at once, each of which must already exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(request.nameFilters);
    // The first filter is chosen at the start; an empty list leaves the dialog's default.
    if (!request.nameFilters.isEmpty()) dialog.selectNameFilter(request.nameFilters.front());
    if (!request.folder.isEmpty()) dialog.setDirectory(request.folder);
    // Cancel or closing the dialog gives nullopt, which is distinct from an empty list.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

}  // namespace sorvane::ui

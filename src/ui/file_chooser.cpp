// The open-file dialog of the open command.
#include "ui/file_chooser.h"

#include <QFileDialog>

namespace sorvane::ui {

std::optional<QStringList> DialogFileChooser::ChooseCaptures(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = {QStringLiteral("KISS Files (*.kss)"),
                                 QStringLiteral("All Files (*.*)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

}  // namespace sorvane::ui

// The about box `Info`: program name, maker, version line, a picture and the
// warranty disclaimer. Modeless; the main window keeps one instance.
#pragma once

#include <QDialog>

namespace sorvane::ui {

inline constexpr const char* kVersionText = "Version 0.2    (22 Jan 2019)";

class AboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit AboutBox(QWidget* parent = nullptr);

    /// The picture `Image1`: 300 x 224 pixels drawn by the program.
    static QPixmap Picture();
};

}  // namespace sorvane::ui

// The about box `Info`: program name, maker, version line, a picture and the
// warranty disclaimer. Modeless; the main window keeps one instance.
#pragma once

#include <QDialog>

namespace sorvane::ui {

/// The date of the version shown in the about box.
inline constexpr const char* kReleaseDate = "22 Jan 2019";

class AboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit AboutBox(QWidget* parent = nullptr);

    /// The version line `Label2`: "Version ", the program's version, four
    /// blanks and the release date in brackets.
    static QString VersionText();

    /// The picture `Image1`: 300 x 224 pixels drawn by the program.
    static QPixmap Picture();
};

}  // namespace sorvane::ui

// sorvane-hk: the decoder's main window. Capture files named on the command
// line are opened as one batch at start.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <memory>

#include "ui/about_box.h"
#include "ui/file_chooser.h"
#include "ui/guarded_application.h"
#include "ui/key_state.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
    sorvane::ui::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sorvane-hk"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The icon: the middle of the about box's picture, the satellite.
    const QPixmap picture = sorvane::ui::AboutBox::Picture();
    const int side = picture.height();
    QApplication::setWindowIcon(QIcon(picture.copy((picture.width() - side) / 2, 0, side, side)));

    sorvane::ui::MainWindow window(QCoreApplication::applicationDirPath(),
                                   std::make_unique<sorvane::ui::DialogFileChooser>(),
                                   std::make_unique<sorvane::ui::QtKeyState>());
    window.show();
    app.SetReporter([&window](const QString& text) { window.ShowStatus(text); });

    QStringList captures;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        captures.append(QFileInfo(arguments[i]).absoluteFilePath());
    }
    if (!captures.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, captures] { window.OpenFiles(captures); });
    }
    return QApplication::exec();
}

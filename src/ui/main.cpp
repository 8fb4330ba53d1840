// sorvane-hk: the decoder's main window. Capture files named on the command
// line are opened as one batch at start.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "live/link_endpoint.h"
#include "sorvane_version.h"
#include "ui/about_box.h"
#include "ui/app_identity.h"
#include "ui/file_chooser.h"
#include "ui/guarded_application.h"
#include "ui/key_state.h"
#include "ui/live_command.h"
#include "ui/main_window.h"
#include "ui/output_clash.h"
#include "ui/window_arguments.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char* argv[]) {
    using sorvane::ui::ParseWindowArguments;
    // A write past the file size limit fails with EFBIG and is told like any
    // other failed write, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help and --version answer before the window system is reached, so
    // they work without a display too.
    const auto early = ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (early.help) {
        std::cout << sorvane::ui::WindowHelpText();
        return kExitOk;
    }
    if (early.version) {
        std::cout << "sorvane-hk " << sorvane::kProgramVersion << '\n';
        return kExitOk;
    }

    sorvane::ui::GuardedApplication app(argc, argv);
    // Qt takes the whole locale from the environment, numbers included; the
    // C library's numbers (files, SiDS forms, SQL) stay in the C form. The
    // window's own numbers follow the region through QLocale.
    std::setlocale(LC_NUMERIC, "C");
    sorvane::ui::SetApplicationIdentity();
    sorvane::ui::TakeOverOlderSettings(sorvane::ui::ConfigHome());
    QApplication::setApplicationVersion(QString::fromLatin1(sorvane::kProgramVersion));
    QApplication::setDesktopFileName(QStringLiteral("sorvane-hk"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> rest;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        rest.push_back(QFile::encodeName(arguments[i]).toStdString());
    }
    const auto parsed = ParseWindowArguments(rest);
    if (parsed.error) {
        std::cerr << "sorvane-hk: " << *parsed.error << "\n"
                  << "Try 'sorvane-hk --help' for more information.\n";
        return kExitUsage;
    }
    QStringList captures;
    for (const std::string& capture : parsed.captures) {
        captures.append(
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(capture))).absoluteFilePath());
    }

    std::optional<sorvane::ui::LiveRequest> listen;
    if (parsed.listen) {
        auto endpoint = sorvane::live::ParseTcpEndpoint(*parsed.listen);
        if (const auto* error = std::get_if<std::string>(&endpoint)) {
            std::cerr << "sorvane-hk: --listen: " << *error << "\n"
                      << "Try 'sorvane-hk --help' for more information.\n";
            return kExitUsage;
        }
        listen.emplace();
        listen->endpoint = std::get<sorvane::live::LinkEndpoint>(endpoint);
        listen->folder = QDir::currentPath();
    }

    // The icon: the middle of the about box's picture, the satellite.
    const QPixmap picture = sorvane::ui::AboutBox::Picture();
    const int side = picture.height();
    QApplication::setWindowIcon(QIcon(picture.copy((picture.width() - side) / 2, 0, side, side)));

    sorvane::ui::MainWindow window(QCoreApplication::applicationDirPath(),
                                   std::make_unique<sorvane::ui::DialogFileChooser>(),
                                   std::make_unique<sorvane::ui::QtKeyState>());
    window.show();
    app.SetReporter([&window](const QString& text) { window.ShowStatus(text); });

    if (parsed.screenshot) {
        std::vector<std::filesystem::path> paths;
        for (const QString& capture : captures) {
            paths.push_back(QFile::encodeName(capture).toStdString());
        }
        if (auto clash = sorvane::ui::ScreenshotRunClash(paths, window.State().ImagePath)) {
            std::cerr << "sorvane-hk: " << *clash << "; nothing was read or written\n";
            return kExitFailed;
        }
        window.OpenFiles(captures);
        window.WaitForBatch();
        // The converter is waited for: the PNG file exists once this returns.
        if (window.TakeScreenshot(true)) return kExitOk;
        std::cerr << "sorvane-hk: " << window.StatusText().toLocal8Bit().toStdString() << '\n';
        return kExitFailed;
    }
    if (parsed.picture) {
        window.OpenFiles(captures);
        window.WaitForBatch();
        if (listen) window.StartListening(*listen);
        return sorvane::ui::TakePicture(
            window, *parsed.picture,
            QFile::decodeName(QByteArray::fromStdString(parsed.picturePath)));
    }
    if (!captures.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, captures] { window.OpenFiles(captures); });
    }
    if (listen) {
        // After the captures' batch, which a live link waits for.
        QTimer::singleShot(0, &window, [&window, request = *listen] {
            window.WaitForBatch();
            window.StartListening(request);
        });
    }
    return QApplication::exec();
}

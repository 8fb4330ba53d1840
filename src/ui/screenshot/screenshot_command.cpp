// The screenshot command of the main window.
#include "ui/screenshot/screenshot_command.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <utility>
#include <vector>

#include "export/output_file.h"
#include "export/output_guard.h"
#include "settings/screenshot_naming.h"
#include "ui/latin1.h"
#include "view/record_view.h"

namespace sorvane::ui {

namespace {

// Title of every message box the command shows.
const QString kErrorTitle = QStringLiteral("Error");

/// The converter's file name as it is looked for on this platform.
QString ConverterFileName() {
    // The program name is decoded from UTF-8. On Windows ".exe" is appended, because the folder
    // lookups below compare whole file names.
    const QString name =
        QString::fromUtf8(settings::kConverterProgram.data(),
                          static_cast<qsizetype>(settings::kConverterProgram.size()));
#if defined(Q_OS_WIN)
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

// The converter makes the window's background transparent.
constexpr settings::ColourKey kConverterKey = {
    view::kWindowBackground.red, view::kWindowBackground.green, view::kWindowBackground.blue};

// Paths and clash texts come as native 8-bit bytes; QFile::decodeName makes them QStrings.
QString FromNative(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

/// Hides the widgets while it lives and then gives each back its visibility.
/// A hidden widget that has the keyboard focus gives it up without passing it
/// on (passing it to the status line would select its text in the picture)
/// and gets it back afterwards.
class HiddenWhileCopying {
  public:
    // The focus widget is looked up once, before anything is hidden. A null entry is skipped, so
    // controls that do not exist are simply not hidden.
    explicit HiddenWhileCopying(std::initializer_list<QWidget*> widgets) {
        QWidget* focus = QApplication::focusWidget();
        for (QWidget* widget : widgets) {
            if (widget == nullptr) continue;
            if (focus != nullptr && (focus == widget || widget->isAncestorOf(focus))) {
                m_focus = focus;
                focus->clearFocus();
            }
            // `!isHidden()` records the widget's own hidden flag, not its ancestors' visibility,
            // so a control hidden before the screenshot stays hidden afterwards.
            m_widgets.emplace_back(widget, !widget->isHidden());
            widget->hide();
        }
    }
    // QPointer turns a widget deleted in the meantime into null, so it is skipped. Focus is only
    // given back to a widget that is visible again.
    ~HiddenWhileCopying() {
        for (const auto& [widget, shown] : m_widgets) {
            if (widget) widget->setVisible(shown);
        }
        if (m_focus && m_focus->isVisible()) m_focus->setFocus(Qt::OtherFocusReason);
    }
    // A copy would restore the same widgets and focus a second time.
    HiddenWhileCopying(const HiddenWhileCopying&) = delete;
    HiddenWhileCopying& operator=(const HiddenWhileCopying&) = delete;

  private:
    std::vector<std::pair<QPointer<QWidget>, bool>> m_widgets;
    QPointer<QWidget> m_focus;
};

/// Writes the picture as a Windows bitmap; an old file (or a link) at the path
/// is replaced only once the new one is complete.
bool SaveBitmap(const QImage& picture, const std::string& path) {
    // A null picture, as when there is no captured area, is not written. The image is first
    // encoded as BMP into memory, then written to disk in one call. Success is reported when the
    // WriteFileAtomically result tests false.
    if (picture.isNull()) return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "BMP")) return false;
    return !exports::WriteFileAtomically(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

/// The clash of the screenshot's two files with the window's captures and
/// the files it wrote, or with each other.
std::optional<std::string> Clash(const settings::ScreenshotPaths& paths,
                                 const ScreenshotOptions& options) {
    // The files the window wrote and both screenshot files are compared with the captures, so a
    // clash among the outputs themselves is found too.
    std::vector<exports::NamedOutput> outputs = options.written;
    outputs.push_back({"the screenshot", paths.bitmapPath});
    outputs.push_back({"the screenshot", paths.pngPath});
    return exports::CheckOutputs(options.captures, outputs);
}

}  // namespace

// A null host falls back to DesktopScreenshotHost, so m_host is never null.
ScreenshotCommand::ScreenshotCommand(QWidget* capturedArea, QWidget* chartSwitch, QWidget* button,
                                     StatusSetter setStatus, std::unique_ptr<ScreenshotHost> host)
    : m_capturedArea(capturedArea),
      m_chartSwitch(chartSwitch),
      m_button(button),
      m_setStatus(std::move(setStatus)),
      m_host(host ? std::move(host) : std::make_unique<DesktopScreenshotHost>()) {}

ScreenshotCommand::Outcome ScreenshotCommand::Run(const std::filesystem::path& inputPath,
                                                  const std::string& imagePath,
                                                  const ScreenshotOptions& options) {
    // Pending events run below; a second click among them must not start over.
    if (m_running) return Outcome::Busy;
    if (inputPath.empty()) {
        m_setStatus(FromLatin1(exports::kNoInputFileText));
        return Outcome::NoInput;
    }
    // `done` clears m_running on every return below, the early ones included.
    m_running = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{m_running};

    const settings::ScreenshotPaths paths =
        settings::ScreenshotNames(inputPath.string(), imagePath);
    const QString bitmapPath = FromNative(paths.bitmapPath);
    // Message boxes are parented to the captured area's window, or to nothing when there is no
    // captured area.
    QWidget* const dialogParent = m_capturedArea ? m_capturedArea->window() : nullptr;
    // The check comes before any file is written; on a clash the status line and a message box say
    // why, and nothing is saved.
    if (auto clash = Clash(paths, options)) {
        const QString text = FromNative(*clash) + QStringLiteral("; no screenshot was saved");
        m_setStatus(text);
        m_host->ShowMessage(dialogParent, kErrorTitle, text);
        return Outcome::WouldReplace;
    }
    bool saved = false;
    {
        // The two controls are hidden only inside this block: they reappear once the bitmap is
        // saved and the status is set, before the converter starts.
        const HiddenWhileCopying hidden{m_chartSwitch.data(), m_button.data()};
        // Let the window repaint without the two controls before it is copied.
        QCoreApplication::processEvents();
        QImage picture;
        if (m_capturedArea) {
            // RGB32 has no alpha channel, so the bitmap is fully opaque.
            picture = m_capturedArea->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        saved = SaveBitmap(picture, paths.bitmapPath);
        m_setStatus(bitmapPath +
                    (saved ? QStringLiteral(" saved") : QStringLiteral(" could not be written")));
    }
    if (!saved) return Outcome::BitmapNotWritten;

    QStringList arguments;
    for (const std::string& argument :
         settings::ConverterArguments(paths.bitmapPath, kConverterKey)) {
        arguments.push_back(FromNative(argument));
    }
    // Waiting runs the converter to its end and can report a failure. Without waiting it is only
    // started, with no error, so the outcome is Converting rather than Converted.
    const ScreenshotHost::ConverterRun run =
        options.waitForConverter
            ? m_host->RunConverter(arguments)
            : ScreenshotHost::ConverterRun{m_host->StartConverter(arguments), {}};
    // The message is the same whether the converter was not found or could not be started.
    if (!run.started) {
        m_host->ShowMessage(dialogParent, kErrorTitle,
                            ConverterFileName() + QStringLiteral(" not found"));
        return Outcome::ConverterMissing;
    }
    const QString pngPath = FromNative(paths.pngPath);
    // Only a run that was waited for can carry an error.
    if (run.error) {
        m_setStatus(pngPath + QStringLiteral(" could not be converted: ") + *run.error);
        return Outcome::ConversionFailed;
    }
    m_setStatus(pngPath + QStringLiteral(" converted and saved"));
    return options.waitForConverter ? Outcome::Converted : Outcome::Converting;
}

// Search order: the program folder, then the private folder, then the PATH through
// QStandardPaths::findExecutable. Empty folders are skipped, and the result is empty when nothing
// is found.
QString ScreenshotCommand::FindConverter(const QString& programFolder,
                                         const QString& privateFolder) {
    const QString name = ConverterFileName();
    for (const QString& folder : {programFolder, privateFolder}) {
        if (folder.isEmpty()) continue;
        const QFileInfo candidate(QDir(folder).filePath(name));
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(name);
}

QString ScreenshotCommand::PrivateConverterFolder() {
    // SORVANE_PRIVATE_FOLDER is decoded from native bytes like any other path.
    return QFile::decodeName(SORVANE_PRIVATE_FOLDER);
}

void DesktopScreenshotHost::ShowMessage(QWidget* parent, const QString& title,
                                        const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// The detached process is not waited for. True only when a converter was found and started.
bool DesktopScreenshotHost::StartConverter(const QStringList& arguments) {
    const QString program = ScreenshotCommand::FindConverter(
        QCoreApplication::applicationDirPath(), ScreenshotCommand::PrivateConverterFolder());
    return !program.isEmpty() && QProcess::startDetached(program, arguments);
}

// `{}` means not started: no converter found, or it failed to start.
ScreenshotHost::ConverterRun DesktopScreenshotHost::RunConverter(const QStringList& arguments) {
    const QString program = ScreenshotCommand::FindConverter(
        QCoreApplication::applicationDirPath(), ScreenshotCommand::PrivateConverterFolder());
    if (program.isEmpty()) return {};
    QProcess converter;
    converter.start(program, arguments);
    if (!converter.waitForStarted()) return {};
    // With the write channel closed, a converter that reads its input sees the end at once.
    converter.closeWriteChannel();
    // `-1` waits with no time limit.
    converter.waitForFinished(-1);
    // Only a normal exit with code 0 counts as converted.
    if (converter.exitStatus() == QProcess::NormalExit && converter.exitCode() == 0) {
        return {true, std::nullopt};
    }
    QString reason = QString::fromLocal8Bit(converter.readAllStandardError()).trimmed();
    // Without error output, the reason is the exit code, or after a crash Qt's error string. In
    // both cases the run counts as started.
    if (reason.isEmpty()) {
        reason = converter.exitStatus() == QProcess::NormalExit
                     ? QStringLiteral("exit status %1").arg(converter.exitCode())
                     : converter.errorString();
    }
    return {true, reason};
}

}  // namespace sorvane::ui

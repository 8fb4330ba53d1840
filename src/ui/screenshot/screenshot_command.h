// The screenshot command of the main window (the "S" button): copies the
// window's client area without the chart switch and the button itself, saves it
// as a bitmap named after the capture loaded last, and hands the bitmap to the
// image converter nconvert, which turns it into a PNG file.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/output_guard.h"

namespace sorvane::ui {

/// The screenshot command's outside world: the image converter and message
/// boxes. Tests put their own in its place.
class ScreenshotHost {
  public:
    virtual ~ScreenshotHost() = default;
    /// Starts the converter with the argument list (program name not included)
    /// and does not wait for it. False when it cannot be found or started.
    virtual bool StartConverter(const QStringList& arguments) = 0;
    /// Shows a message box with an information icon, a title, a text and OK.
    virtual void ShowMessage(QWidget* parent, const QString& title, const QString& text) = 0;

    /// What a converter that was waited for did.
    struct ConverterRun {
        bool started = false;          ///< false: not found or not startable
        std::optional<QString> error;  ///< why it did not convert (its exit and its message)
    };
    /// Runs the converter and returns once it has ended. This default starts
    /// it as StartConverter does and reports it done.
    virtual ConverterRun RunConverter(const QStringList& arguments) {
        return {StartConverter(arguments), std::nullopt};
    }
};

/// The desktop's: the real converter, started detached or waited for, and QMessageBox.
class DesktopScreenshotHost : public ScreenshotHost {
  public:
    bool StartConverter(const QStringList& arguments) override;
    ConverterRun RunConverter(const QStringList& arguments) override;
    void ShowMessage(QWidget* parent, const QString& title, const QString& text) override;
};

/// What a screenshot must respect and how it ends.
struct ScreenshotOptions {
    /// The captures of the window (the batch, the capture or recording read
    /// last): neither file of the screenshot may replace one of them.
    std::vector<std::filesystem::path> captures;
    /// The other files the window wrote (the captures' side files).
    std::vector<exports::NamedOutput> written;
    /// Wait for the converter, so the PNG file exists once Run returns.
    bool waitForConverter = false;
};

class ScreenshotCommand {
  public:
    /// Sets the text of the status line.
    using StatusSetter = std::function<void(const QString& text)>;

    /// What one click did.
    enum class Outcome {
        NoInput,           ///< nothing loaded yet: nothing saved
        BitmapNotWritten,  ///< the bitmap could not be saved: converter not started
        ConverterMissing,  ///< bitmap saved, the converter could not be started
        Converting,        ///< bitmap saved and handed to the converter
        Converted,         ///< waited for: the converter wrote the PNG file
        ConversionFailed,  ///< waited for: the converter ran but wrote no PNG file
        WouldReplace,  ///< a file of the screenshot is a capture or another output: nothing saved
        Busy,          ///< a click while the previous one still ran: ignored
    };

    /// `capturedArea` is the widget whose whole area is saved (the window's
    /// client area below the menu bar); `chartSwitch` (`Check1`) and `button`
    /// (`Command1`) are hidden while it is copied. The widgets must outlive
    /// this object. Without a `host`, the desktop's is used.
    ScreenshotCommand(QWidget* capturedArea, QWidget* chartSwitch, QWidget* button,
                      StatusSetter setStatus, std::unique_ptr<ScreenshotHost> host = nullptr);

    /// One click of the button. `inputPath` is the capture loaded last (empty
    /// before the first); `imagePath` is the screenshot folder text, put in
    /// front of the file name unchanged. A bitmap or PNG path that is one of
    /// `options.captures` or `options.written` is refused before anything is
    /// saved, with the message box "Error" naming both files.
    Outcome Run(const std::filesystem::path& inputPath, const std::string& imagePath,
                const ScreenshotOptions& options = {});

    /// The converter program: "nconvert" in `programFolder`, else in
    /// `privateFolder`, where it is there and executable, else on the search
    /// path; empty when found nowhere.
    static QString FindConverter(const QString& programFolder,
                                 const QString& privateFolder = QString());

    /// The installed program's own folder of helper programs, off the search
    /// path (/usr/lib/sorvane-hk when installed under /usr).
    static QString PrivateConverterFolder();

  private:
    QPointer<QWidget> m_capturedArea;
    QPointer<QWidget> m_chartSwitch;  ///< `Check1`
    QPointer<QWidget> m_button;       ///< `Command1`
    StatusSetter m_setStatus;
    std::unique_ptr<ScreenshotHost> m_host;
    bool m_running = false;
};

}  // namespace sorvane::ui

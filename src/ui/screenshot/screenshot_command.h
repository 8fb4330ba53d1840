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
#include <string>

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
};

/// The desktop's: the real converter, started detached, and QMessageBox.
class DesktopScreenshotHost : public ScreenshotHost {
  public:
    bool StartConverter(const QStringList& arguments) override;
    void ShowMessage(QWidget* parent, const QString& title, const QString& text) override;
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
        Busy,              ///< a click while the previous one still ran: ignored
    };

    /// `capturedArea` is the widget whose whole area is saved (the window's
    /// client area below the menu bar); `chartSwitch` (`Check1`) and `button`
    /// (`Command1`) are hidden while it is copied. The widgets must outlive
    /// this object. Without a `host`, the desktop's is used.
    ScreenshotCommand(QWidget* capturedArea, QWidget* chartSwitch, QWidget* button,
                      StatusSetter setStatus, std::unique_ptr<ScreenshotHost> host = nullptr);

    /// One click of the button. `inputPath` is the capture loaded last (empty
    /// before the first); `imagePath` is the screenshot folder text, put in
    /// front of the file name unchanged.
    Outcome Run(const std::filesystem::path& inputPath, const std::string& imagePath);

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

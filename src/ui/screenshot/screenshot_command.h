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
#include <string>

namespace sorvane::ui {

class ScreenshotCommand {
  public:
    /// Sets the text of the status line.
    using StatusSetter = std::function<void(const QString& text)>;
    /// Starts the converter with the argument list (program name not included)
    /// and does not wait for it. False when it cannot be found or started.
    using ConverterStarter = std::function<bool(const QStringList& arguments)>;
    /// Shows a message box with an information icon, a title, a text and OK.
    using MessageBox = std::function<void(const QString& title, const QString& text)>;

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
    /// this object.
    ScreenshotCommand(QWidget* capturedArea, QWidget* chartSwitch, QWidget* button,
                      StatusSetter setStatus);

    /// Replaces the default starter, which looks for "nconvert" in the
    /// program's folder, then in the private folder, then on the search path.
    void SetConverterStarter(ConverterStarter starter);
    /// Replaces the default message box (QMessageBox over the captured area's window).
    void SetMessageBox(MessageBox messageBox);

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

    /// The default starter: finds the converter beside the running program,
    /// in the private folder or on the search path and starts it detached,
    /// with an argument list.
    static bool StartConverter(const QStringList& arguments);

  private:
    QPointer<QWidget> m_capturedArea;
    QPointer<QWidget> m_chartSwitch;  ///< `Check1`
    QPointer<QWidget> m_button;       ///< `Command1`
    StatusSetter m_setStatus;
    ConverterStarter m_startConverter;
    MessageBox m_messageBox;
    bool m_running = false;
};

}  // namespace sorvane::ui

// The dialog of "Listen to TNC…": a KISS TCP server (host and port) or a
// serial device (device and baud), the recording folder, and Start. Its
// fields are remembered between runs.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "ui/live_command.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSettings;
class QSpinBox;

namespace sorvane::ui {

/// The user's documents folder when there is one, otherwise "recordings" in
/// the program's data folder.
QString DefaultRecordingFolder();

/// Creates `folder` when it is missing and checks that a file can be made
/// there. Empty when recording can start, otherwise why it cannot.
QString PrepareRecordingFolder(const QString& folder);

class LiveDialog : public QDialog {
    Q_OBJECT

  public:
    /// Fields as `settings` remembers them (defaults: 127.0.0.1:8001,
    /// /dev/ttyUSB0 at 9600 baud, `DefaultRecordingFolder()`). Start checks
    /// the recording folder first and asks before listening without recording.
    LiveDialog(QSettings& settings, QWidget* parent = nullptr);

    /// What the fields ask for; nothing when they are incomplete.
    std::optional<LiveRequest> Request() const;

    /// Shows the dialog; on Start remembers the fields and returns the request.
    static std::optional<LiveRequest> Ask(QSettings& settings, QWidget* parent);

  private:
    void Remember() const;
    void ChooseFolder();

    QSettings& m_settings;
    QRadioButton* m_tcp = nullptr;
    QRadioButton* m_serial = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QComboBox* m_device = nullptr;
    QComboBox* m_baud = nullptr;
    QLineEdit* m_folder = nullptr;
    QString m_notRecording;  ///< why the folder cannot take a recording, once Start was pressed
};

}  // namespace sorvane::ui

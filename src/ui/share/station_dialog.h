// The dialog of "Station…": the station's callsign, position and satellite,
// the SiDS servers and the MQTT broker with an on/off switch each, and the
// broker's password. Everything is remembered; the password goes to a file
// of its own that only its user can read.
#pragma once

#include <QDialog>

#include "ui/share/share_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace sorvane::ui {

class StationDialog : public QDialog {
    Q_OBJECT

  public:
    /// Fields as the settings and the password file at `passwordPath` hold them.
    explicit StationDialog(QString passwordPath, QWidget* parent = nullptr);

    /// What the fields say now.
    ShareSettings Fields() const;
    /// Checks the fields; when they are right, remembers them and the
    /// password and closes. Otherwise tells what is wrong in the dialog.
    void accept() override;

    /// Shows the dialog; true when the user saved it.
    static bool Ask(const QString& passwordPath, QWidget* parent);

  private:
    void AddServer();
    void RemoveServer();

    QString m_passwordPath;
    QLineEdit* m_callsign = nullptr;
    QLineEdit* m_latitude = nullptr;
    QLineEdit* m_longitude = nullptr;
    QLineEdit* m_noradId = nullptr;
    QListWidget* m_servers = nullptr;
    QLineEdit* m_newServer = nullptr;
    QLineEdit* m_mqttUrl = nullptr;
    QCheckBox* m_mqttEnabled = nullptr;
    QLineEdit* m_mqttPassword = nullptr;
    QLabel* m_problem = nullptr;
};

}  // namespace sorvane::ui

// What the window keeps for sharing: the station, the SiDS servers and the
// MQTT broker with their on/off switches (QSettings), and the broker's
// password in a file only its user can read, never in the settings.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "share/sharing.h"

namespace sorvane::ui {

struct SidsServerEntry {
    QString url;
    bool enabled = true;
};

struct ShareSettings {
    QString callsign;
    QString latitude;   ///< decimal degrees as typed, north positive
    QString longitude;  ///< decimal degrees as typed, east positive
    QString noradId;
    QList<SidsServerEntry> servers;
    QString mqttUrl;
    bool mqttEnabled = false;
};

/// The sharing settings the program's settings file remembers (group
/// "Share"; the application sets the organisation and application name).
ShareSettings LoadShareSettings();
void SaveShareSettings(const ShareSettings& share);

/// The file of the MQTT password: "mqtt-password" in `folder` (the user's
/// configuration folder of the program).
QString MqttPasswordPath(const QString& folder);
/// Writes the password aside and renames it into place, readable by its
/// user only (0600); an empty password removes the file. A message on failure.
std::optional<QString> WriteMqttPassword(const QString& path, const QString& password);
/// The password, or an empty text when there is none.
QString ReadMqttPassword(const QString& path);

/// The first thing wrong with the settings (a field that does not parse, a
/// SiDS server switched on without the whole station), or nothing.
std::optional<QString> CheckShareSettings(const ShareSettings& share);

/// What a run shares with the settings: the switched-on servers and broker
/// and the station when it is complete. Precondition: CheckShareSettings
/// found nothing wrong.
share::ShareSetup ToShareSetup(const ShareSettings& share, const QString& mqttPassword);

}  // namespace sorvane::ui

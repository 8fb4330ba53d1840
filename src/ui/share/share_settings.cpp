// The window's sharing settings and the password file.
#include "ui/share/share_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include "share/destination.h"
#include "share/station.h"

namespace sorvane::ui {
namespace {

const QString kGroup = QStringLiteral("Share");

// Every field is trimmed before it is parsed, so " DL1ABC " is parsed as "DL1ABC".
std::string Text(const QString& text) { return text.trimmed().toStdString(); }

// Builds station parts from the fields that parse and leaves blank or unparsable fields unset
// without reporting them; the parsers' variants are taken to hold the parsed value at index 0.
// CheckShareSettings is the place that reports errors.
share::StationParts StationOf(const ShareSettings& share) {
    share::StationParts parts;
    if (!share.callsign.trimmed().isEmpty()) {
        const auto callsign = share::ParseCallsign(Text(share.callsign));
        if (callsign.index() == 0) parts.callsign = std::get<std::string>(callsign);
    }
    // Latitude and longitude are joined as "lat,lon" and parsed as one location, so filling only
    // one of them still hands the parser a text with the other side empty.
    if (!share.latitude.trimmed().isEmpty() || !share.longitude.trimmed().isEmpty()) {
        const auto location =
            share::ParseLocation(Text(share.latitude) + ',' + Text(share.longitude));
        if (location.index() == 0) parts.location = std::get<0>(location);
    }
    if (!share.noradId.trimmed().isEmpty()) {
        const auto norad = share::ParseNoradId(Text(share.noradId));
        if (norad.index() == 0) parts.noradId = std::get<std::int64_t>(norad);
    }
    return parts;
}

}  // namespace

ShareSettings LoadShareSettings() {
    QSettings settings;
    ShareSettings share;
    settings.beginGroup(kGroup);
    share.callsign = settings.value(QStringLiteral("callsign")).toString();
    share.latitude = settings.value(QStringLiteral("latitude")).toString();
    share.longitude = settings.value(QStringLiteral("longitude")).toString();
    share.noradId = settings.value(QStringLiteral("noradId")).toString();
    // beginReadArray gives 0 when no array is stored, which leaves no servers; a server whose
    // "enabled" key is absent counts as switched on.
    const int count = settings.beginReadArray(QStringLiteral("servers"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        share.servers.append({settings.value(QStringLiteral("url")).toString(),
                              settings.value(QStringLiteral("enabled"), true).toBool()});
    }
    settings.endArray();
    share.mqttUrl = settings.value(QStringLiteral("mqttUrl")).toString();
    // The broker stays off unless it was stored as switched on.
    share.mqttEnabled = settings.value(QStringLiteral("mqttEnabled"), false).toBool();
    settings.endGroup();
    return share;
}

void SaveShareSettings(const ShareSettings& share) {
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("callsign"), share.callsign.trimmed());
    settings.setValue(QStringLiteral("latitude"), share.latitude.trimmed());
    settings.setValue(QStringLiteral("longitude"), share.longitude.trimmed());
    settings.setValue(QStringLiteral("noradId"), share.noradId.trimmed());
    // The old array is removed first, so the entries of an earlier, longer list do not stay behind
    // past the new count.
    settings.remove(QStringLiteral("servers"));
    settings.beginWriteArray(QStringLiteral("servers"), static_cast<int>(share.servers.size()));
    for (int i = 0; i < share.servers.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("url"), share.servers[i].url.trimmed());
        settings.setValue(QStringLiteral("enabled"), share.servers[i].enabled);
    }
    settings.endArray();
    settings.setValue(QStringLiteral("mqttUrl"), share.mqttUrl.trimmed());
    settings.setValue(QStringLiteral("mqttEnabled"), share.mqttEnabled);
    settings.endGroup();
    // sync writes the values to storage now, before the function returns.
    settings.sync();
}

QString MqttPasswordPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("mqtt-password"));
}

std::optional<QString> WriteMqttPassword(const QString& path, const QString& password) {
    // An empty password means that there is no password file: a file that is already missing is
    // not an error, and only a failed removal gives a message.
    if (password.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path))
            return path + QStringLiteral(": cannot be removed");
        return std::nullopt;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QFileInfo(path).absolutePath() + QStringLiteral(": the folder cannot be made");
    }
    // QSaveFile writes to a file beside the target and renames it over the target on commit, so a
    // failed write leaves any earlier password file as it was.
    QSaveFile file(path);
    // The file aside is made readable by its user only before it holds anything.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return path + QStringLiteral(": cannot be written: ") + file.errorString();
    }
    // The password is stored as UTF-8 with a trailing newline, which ReadMqttPassword strips
    // again; a failed write shows up as a false commit.
    file.write(password.toUtf8());
    file.write("\n");
    if (!file.commit()) return path + QStringLiteral(": cannot be written: ") + file.errorString();
    return std::nullopt;
}

// Only the first line is read, and both '\n' and '\r' are removed, so a CRLF file reads the same;
// a missing or unreadable file gives empty text, the same as no password.
QString ReadMqttPassword(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

// The fields are checked in a fixed order: callsign, location, NORAD number, every server URL
// (including servers that are switched off), the broker, then the station's completeness. The
// first message found is returned.
std::optional<QString> CheckShareSettings(const ShareSettings& share) {
    auto message = [](const auto& result) -> std::optional<QString> {
        if (const auto* error = share::ErrorOf(result)) return QString::fromStdString(*error);
        return std::nullopt;
    };
    if (!share.callsign.trimmed().isEmpty()) {
        if (auto error = message(share::ParseCallsign(Text(share.callsign)))) return error;
    }
    if (!share.latitude.trimmed().isEmpty() || !share.longitude.trimmed().isEmpty()) {
        if (auto error =
                message(share::ParseLocation(Text(share.latitude) + ',' + Text(share.longitude)))) {
            return error;
        }
    }
    if (!share.noradId.trimmed().isEmpty()) {
        if (auto error = message(share::ParseNoradId(Text(share.noradId)))) return error;
    }
    bool sidsOn = false;
    for (const SidsServerEntry& server : share.servers) {
        if (auto error = message(share::ParseSidsUrl(Text(server.url), "SiDS server")))
            return error;
        sidsOn = sidsOn || server.enabled;
    }
    // The broker URL is checked whenever it is typed or the broker is switched on, so switching
    // the broker on with an empty URL still goes through the parser.
    if (!share.mqttUrl.trimmed().isEmpty() || share.mqttEnabled) {
        if (auto error = message(share::ParseMqttUrl(Text(share.mqttUrl), "MQTT broker")))
            return error;
    }
    // The whole station is required only when at least one SiDS server is switched on.
    if (sidsOn) {
        const auto station = share::CompleteStation(StationOf(share));
        if (share::ErrorOf(station)) {
            return QStringLiteral(
                "the SiDS servers need the whole station: callsign, latitude, longitude and "
                "NORAD number");
        }
    }
    return std::nullopt;
}

// The station is the complete one when all parts parse; otherwise it is the callsign alone when
// that parses; otherwise it is left unset.
share::ShareSetup ToShareSetup(const ShareSettings& share, const QString& mqttPassword) {
    share::ShareSetup setup;
    const share::StationParts parts = StationOf(share);
    const auto station = share::CompleteStation(parts);
    if (station.index() == 0) {
        setup.station = std::get<share::Station>(station);
    } else if (parts.callsign) {
        setup.station = share::Station{*parts.callsign};  // enough for the broker's messages
    }
    for (const SidsServerEntry& server : share.servers) {
        if (server.enabled) setup.sidsUrls.push_back(Text(server.url));
    }
    // A broker URL that does not parse leaves setup.mqtt unset without any message, which relies
    // on CheckShareSettings having passed.
    if (share.mqttEnabled) {
        const auto broker = share::ParseMqttUrl(Text(share.mqttUrl));
        if (broker.index() == 0) setup.mqtt = std::get<share::MqttBroker>(broker);
    }
    // The password is passed even when the broker is switched off.
    setup.mqttPassword = mqttPassword.toStdString();
    setup.sidsFromFiles = false;  // a batch is shared only through "Share Batch…"
    return setup;
}

}  // namespace sorvane::ui

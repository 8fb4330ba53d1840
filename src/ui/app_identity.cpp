// Who the program is to its settings and the desktop.
#include "ui/app_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace sorvane::ui {
namespace {

// One name serves as both organisation and application, so QSettings keeps its file at
// sorvane-hk/sorvane-hk.conf under the configuration folder.
const char* const kName = "sorvane-hk";
/// Where the settings went before the organisation was named.
const char* const kOlderFile = "Unknown Organization/sorvane-hk.conf";
// This flag is kept in the current settings, and it is what limits the takeover to one time.
const char* const kTakenOverKey = "settings/olderFileTakenOver";

}  // namespace

void SetApplicationIdentity() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(kName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kName));
}

int TakeOverOlderSettings(const QString& configHome) {
    QSettings settings;
    // Once the flag is set, this returns 0 at once, even if the older file has changed since.
    if (settings.value(QString::fromLatin1(kTakenOverKey)).toBool()) return 0;
    const QString olderPath = QDir(configHome).filePath(QString::fromLatin1(kOlderFile));
    // With no older file, 0 is returned and the flag stays unset, so a later call looks for the
    // file again.
    if (!QFileInfo(olderPath).isFile()) return 0;
    const QSettings older(olderPath, QSettings::NativeFormat);
    int taken = 0;
    for (const QString& key : older.allKeys()) {
        // A key the current settings already hold wins: the older value never overwrites it and is
        // not counted.
        if (settings.contains(key)) continue;
        settings.setValue(key, older.value(key));
        ++taken;
    }
    // The flag is set after the copy even when no key was taken, so an older file whose keys all
    // existed is not read again.
    settings.setValue(QString::fromLatin1(kTakenOverKey), true);
    return taken;
}

QString ConfigHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// For example ~/.config/sorvane-hk when ConfigHome() is ~/.config.
QString UserConfigFolder() { return QDir(ConfigHome()).filePath(QString::fromLatin1(kName)); }

QString UserDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(kName));
}

}  // namespace sorvane::ui

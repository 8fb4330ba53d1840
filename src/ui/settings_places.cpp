// Where the settings file and the screenshots are.
#include "ui/settings_places.h"

#include <QDir>
#include <QFileInfo>

#include "settings/conf_ini.h"
#include "ui/latin1.h"

namespace sorvane::ui {

SettingsPlaces FindSettingsPlaces(const QString& programFolder, const QString& userConfigFolder,
                                  const QString& picturesFolder) {
    // The program's folder first, then the user's configuration folder.
    const auto find = [&](const QString& name) {
        const QString besideProgram = QDir(programFolder).filePath(name);
        return QFileInfo(besideProgram).isFile() ? besideProgram
                                                 : QDir(userConfigFolder).filePath(name);
    };
    SettingsPlaces places;
    places.confIniPath = find(FromLatin1(settings::kSettingsFileName));
    places.limitsIniPath = find(QStringLiteral("limits.ini"));

    const QFileInfo folder(programFolder);
    if (folder.isDir() && folder.isWritable()) {
        places.screenshotFolder = programFolder + QLatin1Char('/');
    } else {
        QDir().mkpath(picturesFolder);
        places.screenshotFolder = picturesFolder + QLatin1Char('/');
    }
    return places;
}

}  // namespace sorvane::ui

// Where the settings file and the screenshots are.
#include "ui/settings_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings/conf_ini.h"
#include "settings/settings_folder.h"
#include "ui/latin1.h"

namespace sorvane::ui {

SettingsPlaces FindSettingsPlaces(const QString& programFolder, const QString& userConfigFolder,
                                  const QString& picturesFolder) {
    const QString name = FromLatin1(settings::kSettingsFileName);
    SettingsPlaces places;
    const std::filesystem::path folder = settings::SettingsFolder(
        QFile::encodeName(programFolder).toStdString(), QFile::encodeName(userConfigFolder).toStdString());
    places.confIniPath = QDir(QFile::decodeName(folder.c_str())).filePath(name);

    const QFileInfo program(programFolder);
    if (program.isDir() && program.isWritable()) {
        places.screenshotFolder = programFolder + QLatin1Char('/');
    } else {
        QDir().mkpath(picturesFolder);
        places.screenshotFolder = picturesFolder + QLatin1Char('/');
    }
    return places;
}

}  // namespace sorvane::ui

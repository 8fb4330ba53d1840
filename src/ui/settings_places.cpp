// Where the settings file and the screenshots are.
#include "ui/settings_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings/conf_ini.h"
#include "settings/settings_folder.h"
#include "view/channel_limits.h"

namespace sorvane::ui {

SettingsPlaces FindSettingsPlaces(const QString& programFolder, const QString& userConfigFolder,
                                  const QString& picturesFolder) {
    SettingsPlaces places;
    // Each file from the program's folder when it is there, else from the
    // user's configuration folder.
    const auto find = [&](std::string_view name) {
        return QFile::decodeName(settings::SettingsFilePath(
                                     name, QFile::encodeName(programFolder).toStdString(),
                                     QFile::encodeName(userConfigFolder).toStdString())
                                     .c_str());
    };
    places.confIniPath = find(settings::kSettingsFileName);
    places.limitsIniPath = find(view::kLimitsFileName);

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

// Where the window finds its settings file and saves its screenshots: the
// program's folder when the program runs from a folder of its own, the user's
// folders when it is installed system-wide and its folder is not writable.
#pragma once

#include <QString>

namespace sorvane::ui {

struct SettingsPlaces {
    QString confIniPath;       ///< the "conf.ini" to read; it need not exist
    QString limitsIniPath;     ///< the "limits.ini" of the trend charts; it need not exist
    QString screenshotFolder;  ///< the default screenshot folder, ending in "/"
};

/// "conf.ini" is read from `programFolder` when a file of that name is there,
/// else from `userConfigFolder`; so is "limits.ini", each looked for on its
/// own (a limits.ini beside the program counts without a conf.ini there). Screenshots go to
/// `programFolder` when it is a writable folder, else to `picturesFolder`, which is made when
/// missing.
SettingsPlaces FindSettingsPlaces(const QString& programFolder, const QString& userConfigFolder,
                                  const QString& picturesFolder);

}  // namespace sorvane::ui

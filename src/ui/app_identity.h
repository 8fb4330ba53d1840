// Who the program is to its settings and the desktop: one settings file
// (~/.config/sorvane-hk/sorvane-hk.conf, following XDG_CONFIG_HOME) for every
// part of the window, and the user's own folders of the program. Versions
// before this one kept some settings in a second file, named without an
// organisation; its keys are taken over once.
#pragma once

#include <QString>

namespace sorvane::ui {

/// Sets the organisation and application names that QSettings and the
/// desktop use: "sorvane-hk" both.
void SetApplicationIdentity();

/// Copies into the settings every key of the older file
/// "CONFIG/Unknown Organization/sorvane-hk.conf" that the settings do not
/// hold yet, once (a key notes it); the older file is left as it is. CONFIG
/// is `configHome` (the user's configuration folder, e.g. ~/.config).
/// Returns the keys taken over.
int TakeOverOlderSettings(const QString& configHome);

/// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString ConfigHome();
/// The program's folder in it: where conf.ini and limits.ini are looked for.
QString UserConfigFolder();
/// The program's data folder ($XDG_DATA_HOME/sorvane-hk, else
/// ~/.local/share/sorvane-hk): the default archive, the outbox, recordings.
QString UserDataFolder();

}  // namespace sorvane::ui

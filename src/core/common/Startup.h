#pragma once

#include "platform/Messages.h"

#include <QString>

// Starting Tavrel when the user logs in: an autostart desktop entry.
QString StartupEntryFileName(); // $XDG_CONFIG_HOME/autostart/Tavrel.desktop
bool IsRunAtStartup();
// Writes or deletes the autostart entry; `program` defaults to the running program.
bool SetRunAtStartup(bool on, const QString &program = {});
// The entry's text for a program started in `workingFolder`.
QByteArray StartupEntryText(const QString &program, const QString &workingFolder);

// The uninstall: asks the running instance to close, puts the question to `ask`, and on Yes
// deletes the settings, the page list file in the data folder, its backups and the autostart
// entry. The caller then ends the process with exit code 0.
void Uninstall(const TAsk &ask);

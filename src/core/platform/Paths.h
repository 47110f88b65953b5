#pragma once

#include <QString>

// Where Tavrel keeps its files for the current user.
namespace Paths {
// Why the folders below cannot be found (no home folder, or a name from the environment that
// cannot be carried unchanged); empty when they can.
QString Problem();
// $XDG_DATA_HOME (default ~/.local/share), empty when it cannot be found.
QString AppDataRoot();
// AppDataRoot() + "/Tavrel", created when `create` is set; empty when the root cannot be
// found or the folder cannot be created.
QString DataFolder(bool create);
// $XDG_CONFIG_HOME (default ~/.config), empty when it cannot be found.
QString ConfigRoot();
// The settings store file.
QString SettingsFileName();
// The per-user autostart folder.
QString AutostartFolder();
} // namespace Paths

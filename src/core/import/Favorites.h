#pragma once

#include "import/ImportRows.h"

// The address of an Internet shortcut: the rest of its first line that starts with "URL="
// (each read taking at most 1023 characters); empty when there is none or the file cannot
// be read.
QString ReadShortcutURL(const QString &fileName);

// Walks a folder of Internet shortcuts (".url" and ".desktop" files, depth first, hidden
// files left out) and adds a ticked row for every web link. A folder entered once is not
// entered again, so links that loop back cannot make the walk endless. Returns true when
// the walk finished.
bool ImportFavorites(const QString &folder, TImportRows &rows);

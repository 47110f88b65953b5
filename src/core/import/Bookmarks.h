#pragma once

#include "import/ImportRows.h"

enum class TBookmarksResult { Ok, CannotOpen, CannotRead, NotBookmarks };

// Reads an exported bookmarks file ("bookmarks.html"): its first line must be the
// document type line; every further line with an anchor written as the format writes it
// gives a ticked row with the link's name (entities decoded) and address. The rows are
// replaced only when the file is a bookmarks file.
TBookmarksResult ReadBookmarksFile(const QString &fileName, TImportRows &rows);

// The message for a failed read.
QString BookmarksErrorText(TBookmarksResult result);

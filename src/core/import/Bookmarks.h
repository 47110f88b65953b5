#pragma once

#include "import/ImportRows.h"

enum class TBookmarksResult { Ok, CannotOpen, CannotRead, NotBookmarks, TooLarge, Cancelled };

// Reads an exported bookmarks file ("bookmarks.html"): its first line must be the
// document type line; every anchor written as the format writes it, on any further line and
// however many share a line, gives a ticked row with the link's name (entities decoded) and
// address, in the order of the file. The rows are replaced only when the file is a bookmarks
// file and the reading was not cancelled.
TBookmarksResult ReadBookmarksFile(const QString &fileName, TImportRows &rows,
                                   const TImportCancel *cancel = nullptr);

// The message for a failed read of the file.
QString BookmarksErrorText(TBookmarksResult result, const QString &fileName = {});

#pragma once

#include <QString>

// Small browser profiles for the import tests.

// A Firefox places.sqlite, made with the browser's tables (and a column of a newer
// release). Its bookmarks, in the order the browser shows them:
//   menu: "First" http://first.example/ ; folder "Sub" with "Deep" https://deep.example/
//   toolbar: "Bar one" http://bar.example/#top (fragment) ; "Place title" (no own title)
//   unfiled: "Script" javascript:void(0) (not a web link)
// plus a tagged copy of "First" under the tags folder. True on success.
bool MakePlacesDatabase(const QString &fileName);

// A Chromium "Bookmarks" file: bar "Chrome one" http://one.example/, folder "F" with
// "Chrome two" https://two.example/a#b and "FTP" ftp://x/; other: "Chrome three"
// http://three.example/.
QByteArray ChromiumBookmarksJson();

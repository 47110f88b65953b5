#pragma once

#include "import/ImportRows.h"

#include <QList>
#include <QString>

// A web browser profile on this computer whose bookmarks can be read.
struct TBrowserProfile
{
    enum Kind { Firefox, Chromium };
    Kind Type = Firefox;
    QString Browser; // "Firefox", "Chromium", "Google Chrome", "Brave", "Microsoft Edge"
    QString Name; // the profile's own name
    QString File; // places.sqlite or Bookmarks
    QString Caption() const { return Browser + QStringLiteral(" - ") + Name; }
};

// The profiles of Firefox (its own, Snap and Flatpak homes) and of the Chromium family
// (under `configHome` and the Flatpak homes) below `home`, in that order.
QList<TBrowserProfile> FindBrowserProfiles(const QString &home, const QString &configHome);

// Reads the bookmarks of a profile, folders walked in order, web links only, fragments
// cut, titles and addresses bounded as ImportRows.h says, a file over MaxImportFile refused.
// On failure or when cancelled returns false with `error` set and leaves `rows` as they were.
bool ReadProfileBookmarks(const TBrowserProfile &profile, TImportRows &rows, QString &error,
                          const TImportCancel *cancel = nullptr);

// The two readers apart. Firefox's database is read from a copy, so neither the browser's
// lock nor its running matters.
bool ReadFirefoxBookmarks(const QString &placesFile, TImportRows &rows, QString &error,
                          const TImportCancel *cancel = nullptr);
bool ReadChromiumBookmarks(const QString &bookmarksFile, TImportRows &rows, QString &error,
                           const TImportCancel *cancel = nullptr);

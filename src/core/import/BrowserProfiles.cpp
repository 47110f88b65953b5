/*
 * Finds Firefox and Chromium-family browser profiles below a home folder and reads their bookmarks
 * into import rows. Discovery lists each known profile root, keeps the folders that hold the
 * bookmarks store, and takes their names from the browser's own index file when it names them.
 * Firefox is read from a copy of places.sqlite in a temporary folder, queried through a connection
 * of its own into a tree keyed by parent id, then walked depth first. Chromium's Bookmarks JSON is
 * parsed whole and walked recursively from its roots. Both readers write the caller's rows only on
 * success and check the cancel flag while reading.
 */
#include "import/BrowserProfiles.h"

#include "platform/DatabaseCopy.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>

namespace {

// Adds a profile for every folder below `root`, and every folder profiles.ini points to, that
// holds places.sqlite; a root that does not exist adds nothing.
void AddFirefoxProfiles(const QString &root, QList<TBrowserProfile> &profiles)
{
    const QDir dir(root);
    if (!dir.exists())
        return;
    // profiles.ini names the profiles; a folder holding places.sqlite is one in any case.
    QHash<QString, QString> names;
    QSettings ini(dir.filePath(QStringLiteral("profiles.ini")), QSettings::IniFormat);
    for (const QString &group : ini.childGroups()) {
        if (!group.startsWith(QLatin1String("Profile")))
            continue;
        ini.beginGroup(group);
        const QString path = ini.value(QStringLiteral("Path")).toString();
        // A missing IsRelative counts as 1, so Path is joined to the root unless the entry says 0.
        const bool relative = ini.value(QStringLiteral("IsRelative"), 1).toInt() != 0;
        const QString name = ini.value(QStringLiteral("Name")).toString();
        ini.endGroup();
        if (path.isEmpty())
            continue;
        // Cleaning makes a folder named in the ini file and the same folder found by listing
        // compare equal, e.g. "root/./x" and "root/x".
        const QString folder = QDir::cleanPath(relative ? dir.filePath(path) : path);
        if (!name.isEmpty())
            names.insert(folder, name);
    }
    // The named folders joined with every subfolder of the root, each once.
    QStringList folders = names.keys();
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = QDir::cleanPath(dir.filePath(entry));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Sorted by full path, so the order does not depend on the ini file's group order.
    std::sort(folders.begin(), folders.end());
    for (const QString &folder : std::as_const(folders)) {
        const QString places = QDir(folder).filePath(QStringLiteral("places.sqlite"));
        if (!QFileInfo(places).isFile())
            continue;
        TBrowserProfile profile;
        profile.Type = TBrowserProfile::Firefox;
        profile.Browser = QStringLiteral("Firefox");
        // Without a name from the ini file, the folder's last component is shown.
        profile.Name = names.value(folder, QFileInfo(folder).fileName());
        profile.File = places;
        profiles.append(profile);
    }
}

// Adds a profile for each immediate subfolder of `root` holding a "Bookmarks" file.
void AddChromiumProfiles(const QString &browser, const QString &root,
                         QList<TBrowserProfile> &profiles)
{
    const QDir dir(root);
    if (!dir.exists())
        return;
    // "Local State" knows the names the user gave the profiles.
    QHash<QString, QString> names;
    QFile state;
    // The size bound keeps readAll from taking an unbounded file; unparsable JSON yields an empty
    // object at each step, so `names` just stays empty.
    if (OpenRegularFile(state, dir.filePath(QStringLiteral("Local State"))) == TOpenResult::Opened
        && state.size() < MaxImportFile) {
        const QJsonObject cache = QJsonDocument::fromJson(state.readAll())
                                          .object()
                                          .value(QStringLiteral("profile"))
                                          .toObject()
                                          .value(QStringLiteral("info_cache"))
                                          .toObject();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            const QString name = it.value().toObject().value(QStringLiteral("name")).toString();
            if (!name.isEmpty())
                names.insert(it.key(), name);
        }
    }
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString file = dir.filePath(entry + QStringLiteral("/Bookmarks"));
        if (!QFileInfo(file).isFile())
            continue;
        TBrowserProfile profile;
        profile.Type = TBrowserProfile::Chromium;
        profile.Browser = browser;
        // The info_cache keys are profile folder names; an unnamed profile shows its folder name.
        profile.Name = names.value(entry, entry);
        profile.File = file;
        profiles.append(profile);
    }
}

} // namespace

// Missing roots are passed over silently, so a browser that is not installed adds nothing.
QList<TBrowserProfile> FindBrowserProfiles(const QString &home, const QString &configHome)
{
    QList<TBrowserProfile> profiles;
    const QDir h(home);
    for (const char *root : {".mozilla/firefox", "snap/firefox/common/.mozilla/firefox",
                             ".var/app/org.mozilla.firefox/.mozilla/firefox"})
        AddFirefoxProfiles(h.filePath(QString::fromLatin1(root)), profiles);

    struct Chromium
    {
        const char *Browser;
        const char *Config; // below the configuration folder
        const char *Flatpak; // the Flatpak application
    };
    static const Chromium family[] = {
            {"Chromium", "chromium", "org.chromium.Chromium"},
            {"Google Chrome", "google-chrome", "com.google.Chrome"},
            {"Brave", "BraveSoftware/Brave-Browser", "com.brave.Browser"},
            {"Microsoft Edge", "microsoft-edge", "com.microsoft.Edge"},
    };
    for (const Chromium &browser : family) {
        const QString name = QString::fromLatin1(browser.Browser);
        const QString config = QString::fromLatin1(browser.Config);
        AddChromiumProfiles(name, QDir(configHome).filePath(config), profiles);
        // The same browser's Flatpak home, e.g.
        // home/.var/app/org.chromium.Chromium/config/chromium for the first entry.
        AddChromiumProfiles(name,
                            h.filePath(QStringLiteral(".var/app/%1/config/%2")
                                               .arg(QLatin1String(browser.Flatpak), config)),
                            profiles);
    }
    return profiles;
}

bool ReadProfileBookmarks(const TBrowserProfile &profile, TImportRows &rows, QString &error,
                          const TImportCancel *cancel)
{
    // Any profile not of the Firefox kind goes to the Chromium reader.
    return profile.Type == TBrowserProfile::Firefox
            ? ReadFirefoxBookmarks(profile.File, rows, error, cancel)
            : ReadChromiumBookmarks(profile.File, rows, error, cancel);
}

namespace {

QString CancelledText()
{
    return QStringLiteral("The reading was cancelled.");
}

// One row of the bookmarks table: a folder (type 2) or a bookmark (type 1).
struct TPlacesItem
{
    qint64 Id;
    int Type;
    qint64 Position;
    QString Title;
    // Empty for folders, whose fk finds no place row, and for addresses longer than MaxImportText,
    // which the query turns into NULL.
    QString URL;
    QString Guid;
};

// The bookmarks table by folder, each folder's items in their order.
struct TPlacesTree
{
    // Children is keyed by parent id and holds every item, roots included; Roots lists the ids
    // whose parent is 0.
    QHash<qint64, QList<TPlacesItem>> Children;
    QList<qint64> Roots;
};

// Every bookmark with its folder and place.
bool QueryPlaces(QSqlDatabase &db, TPlacesTree &tree, QString &error, const TImportCancel *cancel)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Titles are cut and overlong addresses dropped by the database, so that neither is ever
    // held whole here.
    const QString text = QString::number(MaxImportText);
    // Columns: 0 id, 1 type, 2 parent, 3 position, 4 bookmark title, 5 guid, 6 address, 7 the
    // place's own title.
    if (!query.exec(QStringLiteral("SELECT b.id, b.type, b.parent, b.position, substr(b.title, 1, "
                                   "%1), b.guid, CASE WHEN length(p.url) <= %1 THEN p.url END, "
                                   "substr(p.title, 1, %1) FROM moz_bookmarks b LEFT JOIN "
                                   "moz_places p ON p.id = b.fk")
                            .arg(text))) {
        error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        if (Cancelled(cancel)) {
            error = CancelledText();
            return false;
        }
        const qint64 parent = query.value(2).toLongLong();
        // The place's title stands in only when the bookmark's title is NULL, not when it is an
        // empty string.
        TPlacesItem item{query.value(0).toLongLong(),
                         query.value(1).toInt(),
                         query.value(3).toLongLong(),
                         query.value(4).isNull() ? query.value(7).toString()
                                                 : query.value(4).toString(),
                         query.value(6).toString(),
                         query.value(5).toString()};
        if (parent == 0)
            tree.Roots.append(item.Id);
        tree.Children[parent].append(item);
    }
    // A failure while stepping makes next() return false like the end of the rows, so it is only
    // told apart here.
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return false;
    }
    // A stable sort keeps the database's order among items sharing a position.
    for (QList<TPlacesItem> &list : tree.Children)
        std::stable_sort(list.begin(), list.end(), [](const TPlacesItem &a, const TPlacesItem &b) {
            return a.Position < b.Position;
        });
    return true;
}

// The name the browser shows for a folder: its own built-in folders are stored under inner
// names ("toolbar").
QString PlacesFolderName(const TPlacesItem &folder)
{
    // The root's display name is empty.
    static const QHash<QString, QString> builtIn{
            {QStringLiteral("root________"), QString()},
            {QStringLiteral("menu________"), QStringLiteral("Bookmarks Menu")},
            {QStringLiteral("toolbar_____"), QStringLiteral("Bookmarks Toolbar")},
            {QStringLiteral("unfiled_____"), QStringLiteral("Other Bookmarks")},
            {QStringLiteral("mobile______"), QStringLiteral("Mobile Bookmarks")},
    };
    const auto it = builtIn.constFind(folder.Guid);
    // A folder whose guid is not built in uses its stored title.
    return it != builtIn.cend() ? it.value() : folder.Title;
}

// Depth first, each folder in its own order; the tags folder holds only copies of bookmarks.
// The walk keeps its own stack, so neither a loop nor a very deep chain of folders in a
// damaged file can end it. Each row carries its folder's path.
TImportRows WalkPlaces(const TPlacesTree &tree)
{
    // Items points into tree.Children, which the walk never changes, so the pointer stays valid;
    // Next is the index of the next item to visit.
    struct Frame
    {
        const QList<TPlacesItem> *Items;
        qsizetype Next;
        QString Path;
    };
    TImportRows found;
    QList<Frame> stack;
    // Each folder id is entered at most once, so a folder reached through a loop of parents, or
    // twice, is walked once.
    QSet<qint64> seen;
    const auto enter = [&](qint64 folder, const QString &path) {
        if (seen.contains(folder))
            return;
        seen.insert(folder);
        const auto it = tree.Children.constFind(folder);
        if (it != tree.Children.cend())
            stack.append({&it.value(), 0, path});
    };
    // Each root drains the stack before the next root starts. Example: root R holds toolbar T at
    // position 0, which holds bookmark B; R is entered with an empty path, T is entered with
    // FolderPath("", "Bookmarks Toolbar"), and B's row carries that path.
    for (qint64 root : tree.Roots) {
        enter(root, QString());
        while (!stack.isEmpty()) {
            // enter() may append to `stack` and reallocate it, which is why `frame` is not used
            // after it.
            Frame &frame = stack.last();
            if (frame.Next >= frame.Items->size()) {
                stack.removeLast();
                continue;
            }
            const TPlacesItem &item = frame.Items->at(frame.Next++);
            // Folders other than the tags folder are entered, bookmarks (type 1) give rows, and
            // items of any other type are skipped.
            if (item.Type == 2 && item.Guid != QLatin1String("tags________")) {
                // may move `frame`: not used after this
                enter(item.Id, FolderPath(frame.Path, PlacesFolderName(item)));
            } else if (item.Type == 1) {
                const QString address = ImportableAddress(item.URL);
                if (!address.isEmpty())
                    found.append({item.Title, address, true, frame.Path});
            }
        }
    }
    return found;
}

// Reads the bookmarks tree of a places database through a connection of its own.
bool ReadPlaces(const QString &file, TPlacesTree &tree, QString &error, const TImportCancel *cancel)
{
    // A unique name per call keeps concurrent reads from sharing or replacing each other's
    // connection.
    const QString connection = QStringLiteral("tavrel-import-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        // The handle lives in an inner scope so it is gone before removeDatabase, which expects no
        // remaining handle to the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // An invalid handle here means the QSQLITE driver could not be loaded.
        if (!db.isValid()) {
            error = QStringLiteral("The SQLite driver is not available.");
        } else if (!db.open()) {
            error = db.lastError().text();
        } else {
            ok = QueryPlaces(db, tree, error, cancel);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

bool ReadFirefoxBookmarks(const QString &placesFile, TImportRows &rows, QString &error,
                          const TImportCancel *cancel)
{
    const QString failure =
            QStringLiteral("The bookmarks of this Firefox profile could not be read.\n\n");
    // The size is checked before anything is copied; a missing file reports size 0 and goes on to
    // fail at the copy.
    if (const qint64 size = QFileInfo(placesFile).size(); size > MaxImportFile) {
        error = failure + ImportFileTooLargeText(size);
        return false;
    }
    // The temporary folder and the copy in it are removed when `scratch` leaves scope, after the
    // tree has been read.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("places.sqlite"));
    if (!scratch.isValid() || !CopyDatabase(placesFile, copy)) {
        error = failure + QStringLiteral("Cannot open ") + QDir::toNativeSeparators(placesFile);
        return false;
    }
    TPlacesTree tree;
    QString reason;
    if (!ReadPlaces(copy, tree, reason, cancel)) {
        error = failure + reason;
        return false;
    }
    // Rows are replaced only after the whole query succeeded.
    rows = WalkPlaces(tree);
    return true;
}

bool ReadChromiumBookmarks(const QString &bookmarksFile, TImportRows &rows, QString &error,
                           const TImportCancel *cancel)
{
    const QString failure =
            QStringLiteral("The bookmarks of this browser profile could not be read.\n\n");
    QFile file;
    QString reason;
    // `reason` is filled only for a path that is not a regular file; every other failure is
    // reported as "Cannot open".
    const TOpenResult opened = OpenRegularFile(file, bookmarksFile, &reason);
    if (opened != TOpenResult::Opened) {
        error = failure
                + (opened == TOpenResult::NotRegular ? reason
                                                     : QStringLiteral("Cannot open ")
                                   + QDir::toNativeSeparators(bookmarksFile));
        return false;
    }
    if (file.size() > MaxImportFile) {
        error = failure + ImportFileTooLargeText(file.size());
        return false;
    }
    QJsonParseError parse;
    // The whole file is held at once, bounded by the size check above.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    // Parsing cannot be interrupted, so cancelling is looked at once it has finished.
    if (Cancelled(cancel)) {
        error = CancelledText();
        return false;
    }
    const QJsonValue rootsValue = document.object().value(QStringLiteral("roots"));
    // A parse error is reported in preference to a missing "roots" object.
    if (parse.error != QJsonParseError::NoError || !rootsValue.isObject()) {
        error = failure
                + (parse.error != QJsonParseError::NoError
                           ? parse.errorString()
                           : QStringLiteral("The file holds no bookmarks folders."));
        return false;
    }
    TImportRows found;
    // Nodes of an unexpected kind are passed over; the depth is bounded by the parser. A
    // row's folder path starts at the root folder ("Bookmarks bar").
    std::function<void(const QJsonValue &, const QString &)> walk = [&](const QJsonValue &value,
                                                                        const QString &path) {
        // Returning on cancel only stops this branch; the check after the walk turns it into
        // failure.
        if (Cancelled(cancel))
            return;
        // A value that is not an object gives an empty object, hence an empty type, and is
        // ignored.
        const QJsonObject node = value.toObject();
        const QString type = node.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("url")) {
            const QString address = ImportableAddress(node.value(QStringLiteral("url")).toString());
            if (!address.isEmpty())
                found.append({ImportableTitle(node.value(QStringLiteral("name")).toString()),
                              address, true, path});
        } else if (type == QLatin1String("folder")) {
            // The folder's name is bounded like a title before it extends the path.
            const QString inner = FolderPath(
                    path, ImportableTitle(node.value(QStringLiteral("name")).toString()));
            for (const QJsonValue &child : node.value(QStringLiteral("children")).toArray())
                walk(child, inner);
        }
    };
    // The bar first, then the other and the mobile bookmarks, as the browser shows them.
    const QJsonObject roots = rootsValue.toObject();
    // Other root keys follow these; a listed key the file lacks yields an undefined value that the
    // walk ignores. Example: roots bookmark_bar, other, synced and x are walked in that order.
    QStringList order{QStringLiteral("bookmark_bar"), QStringLiteral("other"),
                      QStringLiteral("synced")};
    for (const QString &key : roots.keys())
        if (!order.contains(key))
            order.append(key);
    for (const QString &key : std::as_const(order))
        walk(roots.value(key), QString());
    if (Cancelled(cancel)) {
        error = CancelledText();
        return false;
    }
    // Reached only when every root was walked without cancelling.
    rows = std::move(found);
    return true;
}

/*
 * Builds the import tests' browser profiles. MakePlacesDatabase writes an SQLite places file
 * through a throwaway Qt connection and reports whether every statement ran. ChromiumBookmarksJson
 * returns a fixed JSON bookmarks tree.
 */
#include "support/ImportFixtures.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

bool MakePlacesDatabase(const QString &fileName)
{
    // A fresh UUID as the connection name keeps each call from reusing or clashing with another
    // connection registered in the same process.
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        // The inner scope destroys db and q before removeDatabase runs, because Qt's connection
        // removal expects no QSqlDatabase handle to remain alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        ok = db.open();
        QSqlQuery q(db);
        // Rows 20 and 21 are inserted out of position order, so ordering by id differs from
        // ordering by position. Row 21 has a NULL title and gets its name only from place 4. The
        // extra columns and the unset frecency check that unknown or empty columns are tolerated.
        const char *statements[] = {
                "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title "
                "LONGVARCHAR, frecency INTEGER, future_column TEXT)",
                "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER "
                "DEFAULT NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, guid TEXT, "
                "syncStatus INTEGER, another_future_column BLOB)",
                "INSERT INTO moz_places (id, url, title) VALUES (1, 'http://first.example/', "
                "'x'), (2, 'https://deep.example/', 'y'), (3, 'http://bar.example/#top', 'z'), "
                "(4, 'http://place.example/', 'Place title'), (5, 'javascript:void(0)', 's')",
                "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES "
                "(1, 2, NULL, 0, 0, '', 'root________'), "
                "(2, 2, NULL, 1, 0, 'menu', 'menu________'), "
                "(3, 2, NULL, 1, 1, 'toolbar', 'toolbar_____'), "
                "(4, 2, NULL, 1, 2, 'tags', 'tags________'), "
                "(5, 2, NULL, 1, 3, 'unfiled', 'unfiled_____'), "
                "(10, 1, 1, 2, 0, 'First', 'a1'), "
                "(11, 2, NULL, 2, 1, 'Sub', 'a2'), "
                "(12, 1, 2, 11, 0, 'Deep', 'a3'), "
                "(13, 3, NULL, 2, 2, NULL, 'a4'), "
                "(21, 1, 4, 3, 1, NULL, 'b2'), "
                "(20, 1, 3, 3, 0, 'Bar one', 'b1'), "
                "(30, 2, NULL, 4, 0, 'sometag', 'c1'), "
                "(31, 1, 1, 30, 0, NULL, 'c2'), "
                "(40, 1, 5, 5, 0, 'Script', 'd1')",
        };
        // Once ok is false, the && skips every later statement, so a failed open or CREATE leaves
        // the rest unrun and the result false.
        for (const char *statement : statements)
            ok = ok && q.exec(QString::fromLatin1(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QByteArray ChromiumBookmarksJson()
{
    return QByteArrayLiteral(R"({
   "checksum": "0",
   "roots": {
      "bookmark_bar": { "children": [
            { "name": "Chrome one", "type": "url", "url": "http://one.example/" },
            { "name": "F", "type": "folder", "children": [
                  { "name": "Chrome two", "type": "url", "url": "https://two.example/a#b" },
                  { "name": "FTP", "type": "url", "url": "ftp://x/" } ] } ],
         "name": "Bookmarks bar", "type": "folder" },
      "other": { "children": [
            { "name": "Chrome three", "type": "url", "url": "http://three.example/" } ],
         "name": "Other bookmarks", "type": "folder" },
      "synced": { "children": [ ], "name": "Mobile bookmarks", "type": "folder" }
   },
   "version": 1
})");
}

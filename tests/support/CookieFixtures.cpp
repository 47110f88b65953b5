/*
 * Builds cookie databases on disk for tests: SQLite files with the moz_cookies layout written by
 * WriteFirefox, and with the meta and cookies tables written by WriteChromiumFile, filled from a
 * list of TStored cookies. Each writer creates the folder, then hands Execute a fill step. Execute
 * opens the file under a fresh connection name, runs the step in one transaction and removes the
 * connection afterwards. Firefox rows store the value as text or raw bytes and the expiry in
 * seconds or milliseconds. Chromium rows keep the value in plain text or, when the format has a
 * prefix, only in encrypted_value, with times converted by ChromiumTime.
 */
#include "support/CookieFixtures.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
// Runs `statements` on a database of its own connection.
bool Execute(const QString &file, const std::function<bool(QSqlDatabase &)> &fill)
{
    // A unique connection name keeps each call apart from any other open connection; the database
    // handle is scoped so it is gone before removeDatabase is called.
    const QString connection = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // One transaction: a browser's database is filled in seconds, not one write at a time.
        ok = db.open() && db.transaction() && fill(db) && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Runs one statement; on failure it logs the statement with the SQLite error and returns false, so
// the caller's fill stops.
bool Run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    qWarning() << statement << query.lastError().text();
    return false;
}

namespace {

// The UNIQUE constraint over name, host, path and originAttributes makes a second cookie with the
// same four fail its insert, and with it the whole write.
const char FirefoxSchema[] =
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT "
        "'', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, "
        "creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER "
        "DEFAULT 0, sameSite INTEGER DEFAULT 0, rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER "
        "DEFAULT 0, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes))";

} // namespace

bool InsertFirefox(QSqlDatabase &db, const TStored &c, qint64 expiry)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
            "INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, "
            "lastAccessed, creationTime, isSecure, isHttpOnly) VALUES (?, ?, ?, ?, ?, ?, 0, 0, "
            "?, ?)"));
    // originAttributes is NOT NULL, so a null container is written as an empty string.
    query.addBindValue(c.Container.isNull() ? QStringLiteral("") : c.Container);
    query.addBindValue(QString::fromUtf8(c.Name));
    // A value with a NUL byte can only be stored as bytes; the others as text, as the browser
    // stores them.
    if (c.Value.contains('\0'))
        query.addBindValue(c.Value);
    else
        query.addBindValue(QString::fromUtf8(c.Value));
    query.addBindValue(c.Host);
    query.addBindValue(c.Path);
    // lastAccessed and creationTime are fixed at 0 in the statement; the expiry comes in already
    // scaled by the caller.
    query.addBindValue(expiry);
    query.addBindValue(int(c.Secure));
    query.addBindValue(int(c.HttpOnly));
    if (query.exec())
        return true;
    qWarning() << query.lastError().text();
    return false;
}

bool WriteFirefox(const QString &profile, const QList<TStored> &cookies, bool milliseconds)
{
    QDir().mkpath(profile);
    return Execute(QDir(profile).filePath(QStringLiteral("cookies.sqlite")), [&](QSqlDatabase &db) {
        if (!Run(db, QString::fromLatin1(FirefoxSchema)))
            return false;
        for (const TStored &c : cookies)
            if (!InsertFirefox(db, c, milliseconds ? c.Expiry * 1000 : c.Expiry))
                return false;
        return true;
    });
}

namespace {

const char ChromiumSchema[] =
        "CREATE TABLE cookies(creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, "
        "top_frame_site_key TEXT NOT NULL DEFAULT '', name TEXT NOT NULL, value TEXT NOT NULL, "
        "encrypted_value BLOB NOT NULL DEFAULT '', path TEXT NOT NULL, expires_utc INTEGER NOT "
        "NULL, is_secure INTEGER NOT NULL, is_httponly INTEGER NOT NULL, last_access_utc INTEGER "
        "NOT NULL DEFAULT 0, has_expires INTEGER NOT NULL DEFAULT 1, is_persistent INTEGER NOT "
        "NULL DEFAULT 1, priority INTEGER NOT NULL DEFAULT 1, samesite INTEGER NOT NULL DEFAULT "
        "-1, source_scheme INTEGER NOT NULL DEFAULT 0, source_port INTEGER NOT NULL DEFAULT -1, "
        "last_update_utc INTEGER NOT NULL DEFAULT 0)";

// Shifts Unix seconds by a fixed offset, scales them to millionths and adds 123456 in the last six
// digits; 0 gives 11644473600123456.
qint64 ChromiumTime(qint64 unix)
{
    return (unix + 11644473600LL) * 1000000 + 123456;
}

bool InsertChromium(QSqlDatabase &db, const TStored &c, const TChromiumFormat &format,
                    const QByteArray &encrypted)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO cookies (creation_utc, host_key, name, value, "
                                 "encrypted_value, path, expires_utc, is_secure, is_httponly, "
                                 "has_expires, is_persistent) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, "
                                 "?, ?)"));
    query.addBindValue(c.Host);
    query.addBindValue(QString::fromUtf8(c.Name));
    // With any prefix the plain value column is left empty, so the value exists only in
    // encrypted_value.
    query.addBindValue(format.Prefix == TChromiumPrefix::None ? QString::fromUtf8(c.Value)
                                                              : QString(QLatin1String("")));
    query.addBindValue(encrypted);
    query.addBindValue(c.Path);
    // An expiry of 0 is stored as 0, with has_expires and is_persistent both 0; any other expiry
    // sets both to 1.
    query.addBindValue(c.Expiry == 0 ? 0 : ChromiumTime(c.Expiry));
    query.addBindValue(int(c.Secure));
    query.addBindValue(int(c.HttpOnly));
    query.addBindValue(int(c.Expiry != 0));
    query.addBindValue(int(c.Expiry != 0));
    return query.exec();
}

// Without a prefix the encrypted value is an empty blob; otherwise the key is derived from the
// format's password, and a version of 24 or above sets the fourth argument, with the host's bytes
// also passed.
QByteArray Encrypt(const TStored &c, const TChromiumFormat &format)
{
    if (format.Prefix == TChromiumPrefix::None)
        return QByteArray("");
    return EncryptChromiumValue(c.Value, ChromiumKey(format.Password), format.Prefix,
                                format.Version >= 24, c.Host.toUtf8());
}

} // namespace

// Writes a meta table carrying the format version twice, then the cookie table; a given encrypt
// callback replaces the default Encrypt for every row.
bool WriteChromiumFile(const QString &file, const QList<TStored> &cookies,
                       const TChromiumFormat &format,
                       const std::function<QByteArray(const TStored &)> &encrypt)
{
    QDir().mkpath(QFileInfo(file).path());
    return Execute(file, [&](QSqlDatabase &db) {
        if (!Run(db,
                 QStringLiteral("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, "
                                "value LONGVARCHAR)"))
            || !Run(db,
                    QStringLiteral("INSERT INTO meta VALUES ('version', '%1'), "
                                   "('last_compatible_version', '%1')")
                            .arg(format.Version))
            || !Run(db, QString::fromLatin1(ChromiumSchema)))
            return false;
        for (const TStored &c : cookies)
            if (!InsertChromium(db, c, format, encrypt ? encrypt(c) : Encrypt(c, format)))
                return false;
        return true;
    });
}

// A profile folder laid out as the browser's (".config/<browser>/Default").
QString ChromiumProfile(const QString &root, const QString &browserFolder)
{
    // For example, ChromiumProfile("/r", "chromium") gives "/r/.config/chromium/Default".
    return QDir(root).filePath(QStringLiteral(".config/%1/Default").arg(browserFolder));
}

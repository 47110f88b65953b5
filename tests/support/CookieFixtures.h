#pragma once

#include "login/ChromiumCrypt.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

// Cookie databases made the way Firefox and the Chromium family write them, for the tests
// and benchmarks of reading a browser's session. The present time of these fixtures is
// FixtureNow (set it with SetCurrentTimeForTests).

constexpr qint64 FixtureNow = 1'800'000'000; // 2027-01-15
constexpr qint64 FixtureLater = FixtureNow + 86400 * 30;

// One cookie as a browser stores it.
struct TStored
{
    QByteArray Name;
    QByteArray Value;
    QString Host;
    QString Path = QStringLiteral("/");
    qint64 Expiry = FixtureLater; // 0: a session cookie
    bool Secure = false;
    bool HttpOnly = false;
    QString Container; // Firefox's originAttributes
};

// How the Chromium fixture encrypts its values.
struct TChromiumFormat
{
    int Version = 24; // meta version; from 24 on the value starts with its host's hash
    TChromiumPrefix Prefix = TChromiumPrefix::V10; // None: the values in the clear
    QByteArray Password = "peanuts";
};

// Runs `fill` on the database `file` through a connection of its own, in one transaction.
bool Execute(const QString &file, const std::function<bool(QSqlDatabase &)> &fill);
bool Run(QSqlDatabase &db, const QString &statement);

// Firefox: a profile folder with its cookies.sqlite; `milliseconds` stores the expiry as
// later versions do.
bool InsertFirefox(QSqlDatabase &db, const TStored &c, qint64 expiry);
bool WriteFirefox(const QString &profile, const QList<TStored> &cookies, bool milliseconds = false);

// The Chromium family: its "Cookies" database; `encrypt` replaces the browser's own
// encryption of a value.
bool WriteChromiumFile(const QString &file, const QList<TStored> &cookies,
                       const TChromiumFormat &format,
                       const std::function<QByteArray(const TStored &)> &encrypt = {});

// A profile folder laid out as the browser's ("<root>/.config/<browserFolder>/Default").
QString ChromiumProfile(const QString &root, const QString &browserFolder);

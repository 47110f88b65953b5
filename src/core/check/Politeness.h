#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a server tells a client about how to ask it: the ETag of its answer, for a
// conditional request next time, and Retry-After, when it wants fewer requests.

// The longest ETag kept. A longer one is not stored and so never sent back.
inline constexpr qsizetype MaxETagSize = 1024;
// The longest a server may hold back Tavrel's checks, whatever it asks for.
inline constexpr qint64 MaxHoldSeconds = 24 * 60 * 60;

// True when `etag` can be stored and sent back as If-None-Match: not empty, at most
// MaxETagSize characters, printable ASCII without line breaks or control characters.
bool ValidETag(const QString &etag);
// The value of the last ETag header line; empty when there is none or it is not valid.
QString ETagValue(const QStringList &headerLines);

// The value of the last Retry-After line; nullopt when there is none.
std::optional<QString> RetryAfterValue(const QStringList &headerLines);

// When a check that ended with `statusCode` must hold its server back: for a 429 or a 503
// with Retry-After, until the time it names, when that lies between `now` and a day ahead;
// for a Retry-After that is negative, too large, in the past or unreadable, and for a 429
// without one, for `intervalSeconds`. Never more than MaxHoldSeconds. Seconds since 1970;
// nullopt when the answer asks for no hold.
std::optional<qint64> HoldUntil(int statusCode, const QStringList &headerLines, qint64 now,
                                qint64 intervalSeconds);

// The server part of an address that a hold covers: its host, with the port when one is
// named; empty for an address that has no host.
QString HoldServer(const QString &address);

// "Waiting for <server> until 14:05" (the local time; with the date when it is not today).
QString WaitingText(const QString &server, qint64 until);

#include "check/Politeness.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <algorithm>

namespace {
// The value of the last header line named `name` (with its colon, lower case).
std::optional<QString> lastValue(const QStringList &headerLines, QLatin1String name)
{
    std::optional<QString> value;
    for (const QString &line : headerLines) {
        if (line.startsWith(name, Qt::CaseInsensitive))
            value = line.mid(name.size()).trimmed();
    }
    return value;
}

// An HTTP date in any of its three forms; an invalid QDateTime otherwise.
QDateTime httpDate(const QString &text)
{
    static const char *const formats[] = {
            "ddd, dd MMM yyyy hh:mm:ss 'GMT'", // the preferred form
            "dddd, dd-MMM-yy hh:mm:ss 'GMT'", // the obsolete ones
            "ddd MMM d hh:mm:ss yyyy",
    };
    const QString simplified = text.simplified();
    for (const char *format : formats) {
        QDateTime date = QLocale::c().toDateTime(simplified, QLatin1String(format));
        if (!date.isValid())
            continue;
        date.setTimeSpec(Qt::UTC);
        // A two-digit year is of this century's window, as HTTP asks.
        if (date.date().year() < 1970)
            date = date.addYears(100);
        return date;
    }
    return {};
}

// The seconds from `now` that a Retry-After value asks for; nullopt when it is unreadable,
// negative, in the past or further than a day ahead.
std::optional<qint64> retryAfterSeconds(const QString &value, qint64 now)
{
    if (value.isEmpty())
        return std::nullopt;
    bool allDigits = true;
    for (const QChar c : value)
        allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (allDigits) {
        bool ok = false;
        const qint64 seconds = value.toLongLong(&ok);
        if (!ok || seconds > MaxHoldSeconds)
            return std::nullopt;
        return seconds;
    }
    const QDateTime date = httpDate(value);
    if (!date.isValid())
        return std::nullopt;
    const qint64 seconds = date.toSecsSinceEpoch() - now;
    if (seconds <= 0 || seconds > MaxHoldSeconds)
        return std::nullopt;
    return seconds;
}
} // namespace

bool ValidETag(const QString &etag)
{
    if (etag.isEmpty() || etag.size() > MaxETagSize)
        return false;
    for (const QChar c : etag)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

QString ETagValue(const QStringList &headerLines)
{
    const std::optional<QString> value = lastValue(headerLines, QLatin1String("etag:"));
    return value && ValidETag(*value) ? *value : QString();
}

std::optional<QString> RetryAfterValue(const QStringList &headerLines)
{
    return lastValue(headerLines, QLatin1String("retry-after:"));
}

std::optional<qint64> HoldUntil(int statusCode, const QStringList &headerLines, qint64 now,
                                qint64 intervalSeconds)
{
    if (statusCode != 429 && statusCode != 503)
        return std::nullopt;
    const std::optional<QString> value = RetryAfterValue(headerLines);
    if (!value && statusCode == 503)
        return std::nullopt; // an ordinary failure
    std::optional<qint64> seconds = value ? retryAfterSeconds(*value, now) : std::nullopt;
    if (!seconds)
        seconds = intervalSeconds;
    return now + std::clamp<qint64>(*seconds, 0, MaxHoldSeconds);
}

QString HoldServer(const QString &address)
{
    const QUrl url(address);
    QString server = url.host();
    if (!server.isEmpty() && url.port() != -1)
        server += QLatin1Char(':') + QString::number(url.port());
    return server;
}

QString WaitingText(const QString &server, qint64 until)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(until).toLocalTime();
    const QDateTime now = CurrentLocalDateTime();
    const QString when = at.date() == now.date()
            ? QLocale::c().toString(at.time(), QStringLiteral("HH:mm"))
            : QLocale::c().toString(at, QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("Waiting for %1 until %2").arg(server, when);
}

#pragma once

#include <QString>
#include <QtGlobal>

class TWebPage;

// What the properties window shows of a page, worked out at `now` (seconds since 1970).
struct TPropertiesTexts
{
    QString Caption;
    QString Description;
    QString URL;
    QString Status;
    QString Interval;
    QString LastCheck;
    QString LastModified;
    QString CheckDue;
    QString Countdown; // empty when the page is due
    QString Checksum;
    QString StartText;
    QString StopText;
};

// The next check counts to the page's check window's next opening, and is moved as the
// scheduler moves it when `vary` (VaryCheckTimes).
TPropertiesTexts PropertiesTexts(const TWebPage &page, qint64 now, bool vary = false);

// "OK", the error text, or "Unknown" when no check has succeeded yet and none failed.
QString PropertiesStatusText(const TWebPage &page);

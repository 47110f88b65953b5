/*
 * Builds the texts of the properties window from a page's stored fields, filling in placeholders
 * where a field is empty or the page was never checked.
 */
#include "model/Properties.h"

#include "check/CheckWindow.h"
#include "common/Utils.h"
#include "model/Webpage.h"

QString PropertiesStatusText(const TWebPage &page)
{
    if (!page.ErrorText.isEmpty())
        return page.ErrorText;
    return page.NoChecksum ? QStringLiteral("Unknown") : QStringLiteral("OK");
}

TPropertiesTexts PropertiesTexts(const TWebPage &page, qint64 now, bool vary)
{
    TPropertiesTexts t;
    t.Caption = QStringLiteral("Properties of \"") + page.Description + QLatin1Char('"');
    t.Description = page.Description;
    t.URL = page.URL;
    t.Status = PropertiesStatusText(page);
    t.Interval = IntervalText(page.Interval) + QStringLiteral(" between checks");
    // A LastCheck of 0 means the page was never checked.
    t.LastCheck = page.LastCheck == 0 ? QStringLiteral("[Not been checked yet]")
                                      : DateTimeText(page.LastCheck);
    t.LastModified =
            page.LastModified.isEmpty() ? QStringLiteral("[Not known]") : page.LastModified;
    const qint64 due = NextCheckTime(page, vary, now);
    // An overdue page shows "Now" and leaves Countdown empty; due == now still takes the other
    // branch, with a zero countdown.
    if (due < now) {
        t.CheckDue = QStringLiteral("Now");
    } else {
        t.CheckDue = DateTimeText(due);
        // Whole minutes, cut down: 150 seconds to go gives IntervalText(2).
        t.Countdown = IntervalText(int((due - now) / 60)) + QStringLiteral(" from now");
    }
    t.Checksum = page.NoChecksum
            ? QStringLiteral("[Not been checked successfully yet]")
            : QStringLiteral("%1").arg(page.Checksum, 8, 16, QLatin1Char('0')).toUpper();
    t.StartText = page.StartText.isEmpty() ? QStringLiteral("[at the beginning of the page]")
                                           : page.StartText;
    t.StopText =
            page.StopText.isEmpty() ? QStringLiteral("[at the end of the page]") : page.StopText;
    return t;
}

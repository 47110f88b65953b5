/*
 * Keeps a page's run of failed checks, and the time it went down, in two of the page's
 * ReservedNumbers slots, and derives the down and recovered alerts from them. CountFailures is the
 * only writer: it counts each check outcome under a TFailurePolicy taken from the preferences. The
 * readers treat negative stored values as 0, and FailuresText and StateChangeText turn the state
 * into text.
 */
#include "check/FailureCount.h"

#include "common/Utils.h"
#include "model/PageExtras.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <algorithm>
#include <limits>

TFailurePolicy TFailurePolicy::FromPrefs(const TPrefs &prefs)
{
    // DownAfter is bounded, so 0 gives a threshold of 1 and 250 gives 100.
    return {prefs.DownAlert, qBound(1, prefs.DownAfter, 100)};
}

int FailuresInARow(const TWebPage &page)
{
    // A negative stored count reads as 0.
    return qMax(0, page.ReservedNumbers[PageExtras::FailuresNumber]);
}

qint64 DownSince(const TWebPage &page)
{
    return qMax(0, page.ReservedNumbers[PageExtras::DownSinceNumber]);
}

bool IsDown(const TWebPage &page)
{
    return DownSince(page) != 0;
}

QString FailuresText(const TWebPage &page)
{
    QString text = QString::number(FailuresInARow(page));
    if (IsDown(page))
        text += QStringLiteral(" (not reachable since ") + DateTimeText(DownSince(page))
                + QLatin1Char(')');
    return text;
}

TPageStateChange CountFailures(TWebPage &page, const TCheckOutcome &outcome,
                               const TFailurePolicy &policy)
{
    // An aborted or held check leaves both slots as they were.
    if (outcome.Result == TCheckResult::Aborted || outcome.Held())
        return TPageStateChange::None;
    qint32 &failures = page.ReservedNumbers[PageExtras::FailuresNumber];
    qint32 &downSince = page.ReservedNumbers[PageExtras::DownSinceNumber];
    if (outcome.Result != TCheckResult::Failed) {
        const bool wasDown = downSince != 0;
        failures = 0;
        downSince = 0;
        // Recovered only when the page was down and the alert is on; either way both slots are
        // reset.
        return wasDown && policy.Alert ? TPageStateChange::Recovered : TPageStateChange::None;
    }
    // The count saturates at the qint32 maximum instead of wrapping to a negative value.
    failures = qMax(0, failures);
    if (failures < std::numeric_limits<qint32>::max())
        ++failures;
    if (!policy.Alert) {
        // With the alert off, a kept down time is cleared, so no page stays down.
        downSince = 0;
        return TPageStateChange::None;
    }
    // WentDown happens once per run: with threshold 3, the third failure sets downSince and the
    // fourth returns None. A page whose count already passed the threshold when the alert was
    // turned on goes down on its next failure.
    if (downSince != 0 || failures < policy.Threshold)
        return TPageStateChange::None;
    // 0 means "up": a check at the very start of 1970 still counts as down.
    downSince =
            qint32(std::clamp<qint64>(outcome.CheckTime, 1, std::numeric_limits<qint32>::max()));
    return TPageStateChange::WentDown;
}

QString StateChangeText(TPageStateChange change, const QString &errorText)
{
    switch (change) {
    case TPageStateChange::WentDown:
        // The heading, a space and the check's error text follow one another in a single line.
        return QLatin1String(NotReachableText) + QLatin1Char(' ') + errorText;
    case TPageStateChange::Recovered: {
        QString text = QLatin1String(ReachableAgainText);
        text.chop(1); // nothing follows the colon in a log
        return text;
    }
    case TPageStateChange::None:
        break;
    }
    return {};
}

#pragma once

#include "check/CheckOutcome.h"

#include <QString>

class TPrefs;
class TWebPage;

// The headings of the two alerts of a page's state, and of its log entries.
inline constexpr char NotReachableText[] = "Web page is not reachable:";
inline constexpr char ReachableAgainText[] = "Web page is reachable again:";

// When a page that keeps failing is down, and whether the user is told.
struct TFailurePolicy
{
    bool Alert = true; // off: no page is ever down; every failure is heard, as it always was
    int Threshold = 3; // failed checks in a row, 1 to 100

    static TFailurePolicy FromPrefs(const TPrefs &prefs);
};

// A page's failed checks in a row, and since when it is down (0: it is not).
int FailuresInARow(const TWebPage &page);
qint64 DownSince(const TWebPage &page);
bool IsDown(const TWebPage &page);

// The Properties window's line: the count, and since when the page is down
// ("4 (not reachable since 1st March 2012 -  9:05.07)").
QString FailuresText(const TWebPage &page);

// Counts the check's outcome into the page's failures in a row: a failure adds one, a success
// (a checksum taken, or 304) ends the run; an aborted check and one the server held back
// change nothing. Returns the state change it caused: WentDown on the failure that reaches the
// threshold, Recovered on the first success after it (both only with the alert on).
TPageStateChange CountFailures(TWebPage &page, const TCheckOutcome &outcome,
                               const TFailurePolicy &policy);

// The entry of the update logs for the page's state change; empty for none.
QString StateChangeText(TPageStateChange change, const QString &errorText);

#pragma once

#include <QList>
#include <QString>

class TPageList;
class TPrefs;
class TWebPage;

// The rules every kind of update alert follows: one alert on screen at a time; alerts that
// arrive meanwhile wait (the page's PopupPending) and follow in page list order; when several
// wait, one summary stands for them all, naming the first few and counting the rest, so that a
// flood of changes never turns into hours of alerts. Only these functions write PopupPending;
// what is on screen is the window's.
namespace AlertQueue {
// The most pages a summary names.
constexpr int MaxNamed = 5;

// The page's alert waits for the one on screen.
void Wait(TWebPage &page);
// The page's alert no longer waits: it shows, or it was dealt with.
void Clear(TWebPage &page);
void Clear(const QList<TWebPage *> &pages);
// No alert waits any longer.
void ClearAll(const TPageList &pages);
// The pages whose alerts wait, in page list order.
QList<TWebPage *> Waiting(const TPageList &pages);
// The waiting pages, for one alert that stands for them all: none waits any longer.
QList<TWebPage *> TakeWaiting(const TPageList &pages);

// The user opened the page, from the list or from its alert: with RemoveUpdate it loses its
// new status, and its alert no longer waits. Taking its alert off the screen is the caller's.
// False, and nothing done, when the page no longer exists.
bool PageOpened(TWebPage *page, const TPrefs &prefs);

// A summary's last line, for the pages it counts without naming them.
QString MoreText(int more);
} // namespace AlertQueue

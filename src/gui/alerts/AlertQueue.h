#pragma once

#include <QList>
#include <QString>

class TPageList;
class TWebPage;

// The rules every kind of update alert follows: one alert on screen at a time; alerts that
// arrive meanwhile wait (the page's PopupPending) and follow in page list order; when several
// wait, one summary stands for them all, naming the first few and counting the rest, so that a
// flood of changes never turns into hours of alerts.
namespace AlertQueue {
// The most pages a summary names.
constexpr int MaxNamed = 5;

// The pages whose alerts wait, in page list order.
QList<TWebPage *> Waiting(const TPageList &pages);
// A summary's last line, for the pages it counts without naming them.
QString MoreText(int more);
} // namespace AlertQueue

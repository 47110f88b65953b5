#include "check/CheckWindow.h"

#include "model/PageExtras.h"
#include "model/Webpage.h"

#include <QDateTime>
#include <QList>

namespace {

bool readTime(const QByteArray &text, int &minutes)
{
    if (text.size() != 5 || text[2] != ':')
        return false;
    bool hoursOk = false;
    bool minutesOk = false;
    const int h = text.left(2).toInt(&hoursOk);
    const int m = text.mid(3).toInt(&minutesOk);
    if (!hoursOk || !minutesOk || h < 0 || h > 23 || m < 0 || m > 59)
        return false;
    minutes = h * 60 + m;
    return true;
}

QByteArray timeText(int minutes)
{
    return QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
            + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

qint64 at(QDate day, int minutes)
{
    return QDateTime(day, QTime(minutes / 60, minutes % 60)).toSecsSinceEpoch();
}

} // namespace

TCheckWindow TCheckWindow::FromText(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 2 || parts[0].size() != 7)
        return {};
    TCheckWindow window;
    window.Days = 0;
    for (int i = 0; i < 7; ++i) {
        if (parts[0][i] == '1')
            window.Days |= quint8(1u << i);
        else if (parts[0][i] != '0')
            return {};
    }
    const QList<QByteArray> hours = parts[1].split('-');
    if (window.Days == 0 || hours.size() != 2 || !readTime(hours[0], window.From)
        || !readTime(hours[1], window.To))
        return {};
    return window;
}

QByteArray TCheckWindow::ToText() const
{
    if (Always() || Days == 0)
        return {};
    QByteArray days(7, '0');
    for (int i = 0; i < 7; ++i)
        if (Days & (1u << i))
            days[i] = '1';
    return days + ' ' + timeText(From) + '-' + timeText(To);
}

bool TCheckWindow::Contains(qint64 time) const
{
    if (Always())
        return true;
    const QDate today = QDateTime::fromSecsSinceEpoch(time).date();
    // The window opened today, or yesterday's that runs past midnight.
    for (const QDate day : {today, today.addDays(-1)}) {
        if (!HasDay(day.dayOfWeek()))
            continue;
        const qint64 open = at(day, From);
        const qint64 close = To > From ? at(day, To) : at(day.addDays(1), To);
        if (open <= time && time < close)
            return true;
    }
    return false;
}

qint64 TCheckWindow::NextOpening(qint64 time) const
{
    if (Contains(time))
        return time;
    const QDate today = QDateTime::fromSecsSinceEpoch(time).date();
    for (int d = 0; d <= 7; ++d) {
        const QDate day = today.addDays(d);
        if (!HasDay(day.dayOfWeek()))
            continue;
        const qint64 open = at(day, From);
        if (open > time)
            return open;
    }
    return time; // no day at all: read as always
}

TCheckWindow CheckWindowOf(const TWebPage &page)
{
    const QByteArray &text = page.ReservedTexts[PageExtras::ScheduleText];
    return text.isEmpty() ? TCheckWindow{} : TCheckWindow::FromText(text);
}

void SetCheckWindow(TWebPage &page, const TCheckWindow &window)
{
    page.ReservedTexts[PageExtras::ScheduleText] = window.ToText();
}

qint64 CheckTimeOffset(const TWebPage &page)
{
    const qint64 reach = 6 * qint64(qMax(page.Interval, 0)); // a tenth of the interval, seconds
    if (reach == 0)
        return 0;
    // FNV-1a over the address and the last check: the same in every run and every process.
    quint64 hash = 14695981039346656037ull;
    const auto mix = [&hash](quint64 value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    for (const QChar c : page.URL)
        mix(c.unicode());
    for (int shift = 0; shift < 32; shift += 8)
        mix((quint32(page.LastCheck) >> shift) & 0xFF);
    return qint64(hash % quint64(2 * reach + 1)) - reach;
}

qint64 NextCheckTime(const TWebPage &page, bool vary, qint64 now)
{
    qint64 due = page.DueTime();
    if (vary && page.LastCheck != 0)
        due += CheckTimeOffset(page);
    if (page.ReservedTexts[PageExtras::ScheduleText].isEmpty())
        return due;
    const TCheckWindow window = CheckWindowOf(page);
    // A page that fell due while its window was closed waits for the next opening.
    if (due < now)
        return window.Contains(now) ? due : window.NextOpening(now);
    return window.NextOpening(due);
}

bool CheckDueNow(const TWebPage &page, bool vary, qint64 now)
{
    // The common case first, without the offset's hash: far from due.
    const qint64 earliest = page.DueTime() - (vary ? 6 * qint64(qMax(page.Interval, 0)) : 0);
    if (page.LastCheck != 0 && earliest >= now)
        return false;
    return NextCheckTime(page, vary, now) < now;
}

#include "check/CheckWindow.h"

#include "model/PageExtras.h"
#include "model/Webpage.h"

#include <QDateTime>
#include <QHash>

namespace {

constexpr qint64 Day = 86400;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b < 0 ? 1 : 0);
}

// The local time's offset from UTC at `time`. A tick asks for thousands of pages about the
// same few hours, and the system's conversion is slow: it is asked once for each hour.
qint64 offsetAt(qint64 time)
{
    thread_local QHash<qint64, qint64> offsets;
    const qint64 hour = floorDiv(time, 3600);
    const auto it = offsets.constFind(hour);
    if (it != offsets.cend())
        return it.value();
    if (offsets.size() > 4096)
        offsets.clear();
    const qint64 offset = QDateTime::fromSecsSinceEpoch(hour * 3600).offsetFromUtc();
    offsets.insert(hour, offset);
    return offset;
}

// Seconds since 1970-01-01 00:00 on the local wall clock.
qint64 wallOf(qint64 time)
{
    return time + offsetAt(time);
}

qint64 timeOfWall(qint64 wall)
{
    return wall - offsetAt(wall - offsetAt(wall));
}

int dayOfWeek(qint64 day) // of a day since 1970-01-01, a Thursday; 1: Monday
{
    return int((day % 7 + 7 + 3) % 7) + 1;
}

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// "HH:MM" at `at`; -1 when it is not a time of day.
int readTime(const QByteArray &text, int at)
{
    const int h1 = digit(text[at]), h2 = digit(text[at + 1]);
    const int m1 = digit(text[at + 3]), m2 = digit(text[at + 4]);
    if (h1 < 0 || h2 < 0 || m1 < 0 || m2 < 0 || text[at + 2] != ':')
        return -1;
    const int hours = h1 * 10 + h2;
    const int minutes = m1 * 10 + m2;
    return hours > 23 || minutes > 59 ? -1 : hours * 60 + minutes;
}

QByteArray timeText(int minutes)
{
    return QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
            + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

} // namespace

TCheckWindow TCheckWindow::FromText(const QByteArray &text)
{
    // "1111100 08:00-18:00"
    if (text.size() != 19 || text[7] != ' ' || text[13] != '-')
        return {};
    TCheckWindow window;
    window.Days = 0;
    for (int i = 0; i < 7; ++i) {
        if (text[i] == '1')
            window.Days |= quint8(1u << i);
        else if (text[i] != '0')
            return {};
    }
    window.From = readTime(text, 8);
    window.To = readTime(text, 14);
    if (window.Days == 0 || window.From < 0 || window.To < 0)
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

// Worked out on the local wall clock: a window opens at From on its day, whatever the offset.
bool TCheckWindow::Contains(qint64 time) const
{
    if (Always())
        return true;
    const qint64 wall = wallOf(time);
    const qint64 today = floorDiv(wall, Day);
    // The window opened today, or yesterday's that runs past midnight.
    for (const qint64 day : {today, today - 1}) {
        if (!HasDay(dayOfWeek(day)))
            continue;
        const qint64 open = day * Day + 60 * qint64(From);
        const qint64 close = (To > From ? day : day + 1) * Day + 60 * qint64(To);
        if (open <= wall && wall < close)
            return true;
    }
    return false;
}

qint64 TCheckWindow::NextOpening(qint64 time) const
{
    if (Contains(time))
        return time;
    const qint64 wall = wallOf(time);
    const qint64 today = floorDiv(wall, Day);
    for (qint64 day = today; day <= today + 7; ++day) {
        if (!HasDay(dayOfWeek(day)))
            continue;
        const qint64 open = day * Day + 60 * qint64(From);
        if (open > wall)
            return qMax(timeOfWall(open), time + 1);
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

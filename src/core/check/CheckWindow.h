#pragma once

#include <QByteArray>
#include <QtGlobal>

class TWebPage;

// The days and hours in which a page may be checked automatically. A window opens at From
// on each of its days and closes at To; a To before From closes the next day (the window
// crosses midnight), and To equal to From keeps it open for a whole day.
struct TCheckWindow
{
    static constexpr quint8 EveryDay = 0x7F;
    quint8 Days = EveryDay; // bit 0: Monday ... bit 6: Sunday
    int From = 0; // minutes after midnight, local time
    int To = 0;

    bool Always() const { return Days == EveryDay && From == To; }
    bool HasDay(int dayOfWeek) const { return Days & (1u << (dayOfWeek - 1)); } // 1: Monday

    // The stored form: "1111100 08:00-18:00" (Monday to Sunday, then the hours); empty for
    // always. A text that does not read as a window (hand-edited, no day at all) is always.
    static TCheckWindow FromText(const QByteArray &text);
    QByteArray ToText() const;

    // Whether the window is open at `time` (seconds since 1970 UTC).
    bool Contains(qint64 time) const;
    // The first moment from `time` on at which the window is open.
    qint64 NextOpening(qint64 time) const;

    bool operator==(const TCheckWindow &) const = default;
};

TCheckWindow CheckWindowOf(const TWebPage &page);
void SetCheckWindow(TWebPage &page, const TCheckWindow &window);

// Seconds by which the page's next automatic check moves off its interval: within a tenth of
// the interval either way, and the same for as long as the page's last check stays the same,
// so that every tick sees the same due time.
qint64 CheckTimeOffset(const TWebPage &page);

// When the page's next automatic check falls due as of `now`: its interval after its last
// check (moved by CheckTimeOffset when `vary`), then the next opening of its check window. A
// page that was never checked is due at once (inside its window).
qint64 NextCheckTime(const TWebPage &page, bool vary, qint64 now);
// Whether a tick at `now` checks the page (it must not be Disabled as well).
bool CheckDueNow(const TWebPage &page, bool vary, qint64 now);

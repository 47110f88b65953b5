#pragma once

#include "model/PageExtras.h"
#include "model/Webpage.h"

// When a check last found the page changed (seconds since 1970 UTC); 0 when none has, which
// keeps the record as it was written before the time was kept.
inline qint64 LastChangedTime(const TWebPage &page)
{
    return qMax(0, page.ReservedNumbers[PageExtras::LastChangedNumber]);
}

inline void SetLastChangedTime(TWebPage &page, qint64 time)
{
    page.ReservedNumbers[PageExtras::LastChangedNumber] = qint32(time);
}

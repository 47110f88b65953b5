/*
 * Gives the present time in whole seconds from the system clock, unless a test has fixed it; the
 * local date and time come from that same value.
 */
#include "platform/Clock.h"

#include <atomic>

namespace {
std::atomic<bool> fixed{false};
std::atomic<qint64> fixedNow{0};
} // namespace

qint64 CurrentTime()
{
    if (fixed.load())
        return fixedNow.load();
    return QDateTime::currentSecsSinceEpoch();
}

QDateTime CurrentLocalDateTime()
{
    return QDateTime::fromSecsSinceEpoch(CurrentTime(), Qt::LocalTime);
}

void SetCurrentTimeForTests(std::optional<qint64> secondsSinceEpoch)
{
    // A nullopt goes back to the system clock and leaves the stored seconds at zero.
    fixedNow = secondsSinceEpoch.value_or(0);
    fixed = secondsSinceEpoch.has_value();
}

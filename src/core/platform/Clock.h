#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <optional>

// The one source of the present time. Tests set it; everything else asks it.
qint64 CurrentTime(); // seconds since 1970-01-01 00:00 UTC
QDateTime CurrentLocalDateTime();
void SetCurrentTimeForTests(std::optional<qint64> secondsSinceEpoch);

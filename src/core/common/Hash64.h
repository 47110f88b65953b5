#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// XXH64 of the bytes: fast, well mixed, and the same in every run and on every machine (qHash
// is seeded per process), so that it can be kept in a file.
quint64 Hash64(QByteArrayView bytes, quint64 seed = 0);

#pragma once

#include <QByteArray>
#include <QString>

// Writes the whole of `data` to a temporary file beside `fileName` and renames it over
// the old file, so that a failure leaves the previous file whole. Returns false (and
// sets `error` when given) on failure.
bool WriteFileAtomically(const QString &fileName, const QByteArray &data, QString *error = nullptr);

#pragma once

#include <QString>

// A browser holds its SQLite databases locked while it runs and keeps recent changes in the
// write-ahead log beside them: a private copy of both reads them without disturbing it.
// Copies `database` (and its "-wal", when there is one) to `copy` (and `copy` + "-wal").
// False when the database is not a regular file or cannot be copied.
bool CopyDatabase(const QString &database, const QString &copy);

// The bytes a copy of `database` takes: the file and its write-ahead log.
qint64 DatabaseSize(const QString &database);

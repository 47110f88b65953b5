#pragma once

#include <QString>
#include <optional>

// The bytes that may still be written on the filesystem that holds `path` (a file or folder
// that exists); nothing when the system cannot tell.
std::optional<qint64> FreeDiskSpace(const QString &path);

#pragma once

#include <QString>
#include <optional>

// A password for a run without a window, never taken from the command line: when standard
// input is not a terminal, all of it (bounded; one line break at its end is no part of the
// password); on a terminal, one line typed with the echo off after `prompt` on standard error.
// None when nothing could be read.
std::optional<QString> ReadPassword(const QString &prompt);

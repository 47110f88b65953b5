#pragma once

#include <QStringList>

// Checking from a terminal or a cron job, without any window: --check-all, --check-due,
// --list, --changes, --help and --version, with -prefs and -pages as usual.
namespace CommandLine {

enum ExitCode { Success = 0, SomeCheckFailed = 1, BadUsage = 2, DesktopRunning = 3 };

// Whether the arguments (without the program name) ask for a run without a window.
bool WantsHeadless(const QStringList &arguments);
// Runs it on the existing QCoreApplication and returns the exit code.
int Run(const QStringList &arguments);
// The usage text of the options.
QString UsageText();

} // namespace CommandLine

#pragma once

#include "cli/Arguments.h"

// Checking from a terminal or a cron job, without any window: --check-all, --check-due,
// --list, --changes, --help and --version, with -prefs and -pages as usual.
namespace CommandLine {

enum ExitCode { Success = 0, SomeCheckFailed = 1, BadUsage = 2, DesktopRunning = 3 };

// Runs the mode of arguments that are Headless() on the existing QCoreApplication and returns
// the exit code.
int Run(const TArguments &arguments);

} // namespace CommandLine

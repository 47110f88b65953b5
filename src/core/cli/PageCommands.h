#pragma once

#include "cli/Arguments.h"

class QTextStream;

// --extract and --add: trying a page's rules, and adding a page from a terminal or a script.
namespace CommandLine {

// Prints what the rules compare of the page at the address (or of the local file): exit 0,
// 1 when the page cannot be read or the rules find nothing, 2 when a rule is refused.
int ExtractPage(const TArguments &arguments, QTextStream &out, QTextStream &err);

// Adds the page: through the desktop program when it runs, otherwise to the list file under
// the lock of the command-line checks. `listFile` is the list named with -pages (empty: the
// usual one).
int AddPage(const TArguments &arguments, const QString &listFile, QTextStream &out,
            QTextStream &err);

} // namespace CommandLine

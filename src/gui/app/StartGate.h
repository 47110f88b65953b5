#pragma once

class TSingleInstance;

// Whether this start of the desktop program goes on: true when it took the single-instance
// guard. Otherwise the running Tavrel is asked to come to the front; when none answers, the
// guard is held by a check from the command line, and the user is told to start again later.
bool TakeOverOrHandOver(TSingleInstance &instance);

#pragma once

#include "import/ImportRows.h"
#include "platform/Messages.h"

class TPageList;

// Adds a page for every ticked row, in row order (description cut to 80 characters, the
// row's address, `interval` minutes, no region), then saves the list. Returns what the
// save returns; a failed save puts "Retry?" to `ask`.
bool CreateImportedPages(TPageList &pages, const TImportRows &rows, int interval, const TAsk &ask);

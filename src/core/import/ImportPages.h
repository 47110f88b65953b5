#pragma once

#include "import/ImportRows.h"
#include "platform/Messages.h"

#include <QList>
#include <functional>

class TPageList;
struct THistoryKey;
struct TListTransfer;

// Adds a page for every ticked row, in row order (description cut to 80 characters, the
// row's address, `interval` minutes, no region), then saves the list. Returns what the
// save returns; a failed save puts "Retry?" to `ask`.
bool CreateImportedPages(TPageList &pages, const TImportRows &rows, int interval, const TAsk &ask);

// Adds the ticked records of a list file (TPageList::LoadPages, its questions put to `ask`). An
// overwrite replaces the pages not under check: `forgetHistory` is then given the key of every
// page the list held before, so that the history of each replaced page goes, as a deleted
// page's does; the receiver keeps the history of a key that a page in the list still has.
// Returns what the load returns.
bool ImportListFile(TPageList &pages, const TListTransfer &transfer, const TAsk &ask,
                    const std::function<void(const QList<THistoryKey> &)> &forgetHistory);

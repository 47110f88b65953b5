#pragma once

#include "import/Duplicates.h"
#include "import/ImportRows.h"
#include "platform/Messages.h"

#include <QList>
#include <functional>

class TPageList;
struct THistoryKey;
struct TListTransfer;

// Adds a page for every ticked row, in row order (description cut to 80 characters, the
// row's address, `interval` minutes, no region, the row's folder as its tag), then saves the
// list. With `skipDuplicates` a row whose page is in the list already, or was added earlier
// in this import, adds nothing. Returns what the save returns; a failed save puts "Retry?" to
// `ask`. `counts`, when given, receives what was added and skipped.
bool CreateImportedPages(TPageList &pages, const TImportRows &rows, int interval, const TAsk &ask,
                         bool skipDuplicates = false, TImportCounts *counts = nullptr);

// Adds the ticked records of a list file (TPageList::LoadPages, its questions put to `ask`). An
// overwrite replaces the pages not under check: `forgetHistory` is then given the key of every
// page the list held before, so that the history of each replaced page goes, as a deleted
// page's does; the receiver keeps the history of a key that a page in the list still has.
// With `skipDuplicates` a record whose page the list holds (after the overwrite) or that came
// earlier in the file is left out. The sign-in secrets of an imported page that this user's key
// cannot open are dropped (counts->SecretsDropped names the pages). Returns what the load
// returns; `counts` as above.
bool ImportListFile(TPageList &pages, const TListTransfer &transfer, const TAsk &ask,
                    const std::function<void(const QList<THistoryKey> &)> &forgetHistory,
                    bool skipDuplicates = false, TImportCounts *counts = nullptr);

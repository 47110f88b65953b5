#include "import/ImportPages.h"

#include "history/HistoryStore.h"
#include "model/PageList.h"

bool CreateImportedPages(TPageList &pages, const TImportRows &rows, int interval, const TAsk &ask)
{
    QList<TWebPage *> added;
    for (const TImportRow &row : rows) {
        if (!row.Checked)
            continue;
        auto *page = new TWebPage;
        page->Editing = true;
        page->SetDescription(row.Name);
        page->SetURL(row.URL);
        page->Interval = interval;
        page->SetStartText(QString());
        page->SetStopText(QString());
        page->Editing = false;
        added.append(page);
    }
    // One step for the views, however many pages come in.
    pages.AddMany(added);
    return pages.SavePages(ask);
}

bool ImportListFile(TPageList &pages, const TListTransfer &transfer, const TAsk &ask,
                    const std::function<void(const QList<THistoryKey> &)> &forgetHistory)
{
    QList<THistoryKey> replaced;
    if (transfer.Overwrite)
        for (const TWebPage *page : pages.All())
            replaced << THistoryKey::Of(*page);
    const bool loaded = pages.LoadPages(ask, &transfer);
    if (forgetHistory && !replaced.isEmpty())
        forgetHistory(replaced);
    return loaded;
}

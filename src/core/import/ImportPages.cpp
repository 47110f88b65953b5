#include "import/ImportPages.h"

#include "history/HistoryStore.h"
#include "login/SignInText.h"
#include "model/PageList.h"
#include "model/PageTags.h"

#include <optional>

bool CreateImportedPages(TPageList &pages, const TImportRows &rows, int interval, const TAsk &ask,
                         bool skipDuplicates, TImportCounts *counts)
{
    TImportCounts counted;
    TPageKeys keys;
    if (skipDuplicates)
        keys = TPageKeys(pages);
    QList<TWebPage *> added;
    for (const TImportRow &row : rows) {
        if (!row.Checked)
            continue;
        if (skipDuplicates && !keys.Insert({row.URL, QString(), QString()})) {
            ++counted.Skipped;
            continue;
        }
        auto *page = new TWebPage;
        page->Editing = true;
        page->SetDescription(row.Name);
        page->SetURL(row.URL);
        page->Interval = interval;
        page->SetStartText(QString());
        page->SetStopText(QString());
        if (!row.Folder.isEmpty())
            PageTags::SetTags(*page, {row.Folder});
        page->Editing = false;
        added.append(page);
    }
    counted.Added = int(added.size());
    if (counts)
        *counts = counted;
    // One step for the views, however many pages come in.
    pages.AddMany(added);
    return pages.SavePages(ask);
}

bool ImportListFile(TPageList &pages, const TListTransfer &transfer, const TAsk &ask,
                    const std::function<void(const QList<THistoryKey> &)> &forgetHistory,
                    bool skipDuplicates, TImportCounts *counts)
{
    QList<THistoryKey> replaced;
    if (transfer.Overwrite)
        for (const TWebPage *page : pages.All())
            replaced << THistoryKey::Of(*page);
    TImportCounts counted;
    std::optional<TPageKeys> keys;
    TListTransfer admitting = transfer;
    admitting.Admit = [&](const TWebPage &page) {
        if (skipDuplicates) {
            // The list as the records join it: what an overwrite kept.
            if (!keys)
                keys.emplace(pages);
            if (!keys->Insert({page.URL, page.StartText, page.StopText})) {
                ++counted.Skipped;
                return false;
            }
        }
        ++counted.Added;
        return true;
    };
    const bool loaded = pages.LoadPages(ask, &admitting);
    // The imported pages join at the end. What another user's or computer's key protected
    // cannot be opened here: dropped, so that no check goes without it unnoticed.
    for (int i = qMax(0, pages.Count() - counted.Added); i < pages.Count(); ++i) {
        TWebPage &page = *pages.Items(i);
        if (DropForeignPageSecrets(page))
            counted.SecretsDropped << page.Description;
    }
    if (counts)
        *counts = counted;
    if (forgetHistory && !replaced.isEmpty())
        forgetHistory(replaced);
    return loaded;
}

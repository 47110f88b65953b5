#include "model/AlertQueue.h"

#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

void AlertQueue::Wait(TWebPage &page)
{
    page.PopupPending = true;
}

void AlertQueue::Clear(TWebPage &page)
{
    page.PopupPending = false;
}

void AlertQueue::Clear(const QList<TWebPage *> &pages)
{
    for (TWebPage *page : pages)
        Clear(*page);
}

void AlertQueue::ClearAll(const TPageList &pages)
{
    Clear(pages.All());
}

QList<TWebPage *> AlertQueue::Waiting(const TPageList &pages)
{
    QList<TWebPage *> waiting;
    for (TWebPage *page : pages.All())
        if (page->PopupPending)
            waiting << page;
    return waiting;
}

QList<TWebPage *> AlertQueue::TakeWaiting(const TPageList &pages)
{
    const QList<TWebPage *> waiting = Waiting(pages);
    Clear(waiting);
    return waiting;
}

bool AlertQueue::PageOpened(TWebPage *page, const TPrefs &prefs)
{
    if (!page)
        return false;
    if (prefs.RemoveUpdate)
        page->SetNew(false);
    Clear(*page);
    return true;
}

QString AlertQueue::MoreText(int more)
{
    return more == 1 ? QStringLiteral("and 1 more updated web page")
                     : QStringLiteral("and %1 more updated web pages").arg(more);
}

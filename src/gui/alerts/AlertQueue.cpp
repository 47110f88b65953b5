/*
 * Collects the pages whose alerts wait by scanning the page list in its own order, and words a
 * summary's count line.
 */
#include "alerts/AlertQueue.h"

#include "model/PageList.h"
#include "model/Webpage.h"

QList<TWebPage *> AlertQueue::Waiting(const TPageList &pages)
{
    QList<TWebPage *> waiting;
    for (TWebPage *page : pages.All())
        if (page->PopupPending)
            waiting << page;
    return waiting;
}

QString AlertQueue::MoreText(int more)
{
    // Singular only for exactly one; 3 gives "and 3 more updated web pages".
    return more == 1 ? QStringLiteral("and 1 more updated web page")
                     : QStringLiteral("and %1 more updated web pages").arg(more);
}

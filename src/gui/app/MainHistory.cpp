/*
 * Lets the user see a page's stored versions. updateChangesCommand enables both show-changes
 * commands only when exactly one page is selected and the session's history holds versions of it.
 * ShowChanges is reached from miShowChangesClick or from other callers, and it keeps at most one
 * changes window open.
 */
#include "app/Main_frm.h"

#include "Session.h"
#include "app/MainCommands.h"
#include "app/PageSelection.h"
#include "dialogs/Changes_frm.h"
#include "history/HistoryStore.h"

#include <QAction>

void TMainFrm::updateChangesCommand()
{
    if (m_exited || !m_session)
        return;
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    THistoryStore *history = m_session->History();
    const bool enabled =
            pages.size() == 1 && history && history->HasVersions(THistoryKey::Of(*pages.first()));
    m_commands->miShowChanges->setEnabled(enabled);
    m_commands->pmShowChanges->setEnabled(enabled);
}

void TMainFrm::miShowChangesClick()
{
    const QList<TWebPage *> pages = m_selection->SelectedPages();
    if (pages.size() == 1)
        ShowChanges(pages.first());
}

void TMainFrm::ShowChanges(TWebPage *page)
{
    THistoryStore *history = m_session ? m_session->History() : nullptr;
    if (!page || !history)
        return;
    // One window at a time: a new page replaces the one shown.
    if (m_changesFrm)
        m_changesFrm->close();
    // Opening a page from the changes window goes through openPage, the same path as the info
    // panel's link, and then refreshes the commands that depend on new pages.
    auto *frm = new TChangesFrm(
            page, history->Reader(), *m_prefs,
            [this](TWebPage *shown) {
                openPage(shown);
                UpdateNewCommands();
            },
            this);
    frm->setAttribute(Qt::WA_DeleteOnClose);
    m_changesFrm = frm;
    frm->show();
}

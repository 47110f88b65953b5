#include "app/Main_frm.h"

#include "Session.h"
#include "app/PageSort.h"
#include "app/Tray.h"
#include "cli/PageToAdd.h"
#include "model/PageList.h"

QByteArray TMainFrm::AddFromCommandLine(const QByteArray &request)
{
    // Before the list is loaded and once the exit has begun there is nothing to add to.
    if (m_exited || !m_pages || !m_prefs)
        return QByteArrayLiteral("error Tavrel on the desktop is starting or ending; try again");
    const QByteArray answer = AddRequestAnswer(*m_pages, *m_prefs, request);
    if (answer.startsWith("ok ")) {
        m_proxy->Resort();
        updateCheckAll();
        m_tray->TrayUpdateNew(*m_pages);
    }
    return answer;
}

#include "app/StartGate.h"

#include "platform/Messages.h"
#include "platform/SingleInstance.h"

bool TakeOverOrHandOver(TSingleInstance &instance)
{
    if (instance.TryBecomePrimary())
        return true;
    if (!instance.LockProblem().isEmpty()) {
        ShowMessage(instance.LockProblem(), MsgIcon::Error);
        return false;
    }
    // The desktop program listens for later starts; a run from the command line does not.
    if (!instance.SendToRunning("raise"))
        ShowMessage(QStringLiteral("Tavrel is checking pages from the command line. Start it "
                                   "again when that check has ended."),
                    MsgIcon::Information);
    return false;
}

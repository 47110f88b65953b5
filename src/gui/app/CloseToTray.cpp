/*
 * Asks once whether closing the main window should keep the program in the tray, and records in
 * the settings store that the question was asked, whatever the answer.
 */
#include "app/CloseToTray.h"

#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"

bool AskKeepRunningInTray(TPrefs &prefs)
{
    const QString asked = QLatin1String(CloseToTrayAskedName);
    {
        TSettingsKey key;
        // A stored value other than 0 means the question was asked before. A missing value counts
        // as 0, so the question then comes.
        if (key.Open(false) && key.ReadNumber(asked).value_or(0) != 0)
            return false;
    }
    const bool keep =
            ShowMessage(
                    QStringLiteral("Keep Tavrel running in the tray when its window is closed?"),
                    MsgIcon::Question, MsgButtons::YesNo)
            == MsgResult::Yes;
    if (keep) {
        prefs.CloseMin = true;
        // Saved now: the program may run for days before it saves them at exit.
        if (!prefs.Save() && !prefs.SaveProblem.Text.isEmpty())
            AskUser(prefs.SaveProblem);
    }
    TSettingsKey key;
    if (key.Open(true)) {
        key.WriteNumber(asked, 1);
        key.Commit();
    }
    return keep;
}

/*
 * Swaps in a launcher whose OpenUrl and StartDetached record the address (for StartDetached, its
 * first argument) in Opened and report no error. The destructor restores the previous launcher.
 */
#include "support/gui/FakeBrowser.h"

TFakeBrowser::TFakeBrowser()
{
    TBrowserLauncher fake;
    fake.OpenUrl = [this](const QString &address) -> TLaunchError {
        Opened << address;
        return std::nullopt;
    };
    fake.StartDetached = [this](const QString &, const QStringList &arguments) -> TLaunchError {
        Opened << arguments.value(0);
        return std::nullopt;
    };
    fake.DefaultBrowserEntry = [] {
        return QString();
    };
    m_previous = SetBrowserLauncher(fake);
}

TFakeBrowser::~TFakeBrowser()
{
    SetBrowserLauncher(std::move(m_previous));
}

#pragma once

#include "desktop/BrowserGui.h"

#include <QStringList>

// Stands in for the web browser while it lives: every address the program hands to the browser
// (through the desktop or a named program, whose first argument is the address) is recorded
// instead of opened. The real launcher is back when it goes.
class TFakeBrowser
{
public:
    TFakeBrowser();
    ~TFakeBrowser();
    TFakeBrowser(const TFakeBrowser &) = delete;
    TFakeBrowser &operator=(const TFakeBrowser &) = delete;

    QStringList Opened;

private:
    TBrowserLauncher m_previous;
};

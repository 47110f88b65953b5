#pragma once

#include <QList>
#include <QString>

// What the preferences dialog checks before OK takes its entries.
struct TPrefsEntries
{
    bool Proxy = false;
    QString ProxyServer;
    QString ProxyPort;
    QString ProxyExclude;
    bool CustomBrowser = false;
    QString BrowserFilename;
    int Interval = 0; // minutes
};

enum class TPrefsProblem {
    ExampleProxy, // the proxy server is still the example name
    ProxyPort, // not a whole number from 0 to 65535
    ProxyExcludeSpaces, // a question: the user may go on
    NoBrowser,
    BrowserMissing, // no file, or a folder
    BrowserNotRunnable, // a file without permission to run it
    ZeroInterval,
};

// Every problem of the entries, in the order OK checks them.
QList<TPrefsProblem> PrefsProblems(const TPrefsEntries &entries);
// The message that tells the problem (for the spaces, the question).
QString PrefsProblemText(TPrefsProblem problem);

// Digits only (no sign, no spaces), from 0 to 65535.
bool IsValidProxyPort(const QString &text);
// The interval text of the default interval, "Zero [Invalid]" for 0.
QString DefaultIntervalText(int minutes);

/*
 * Checks the preference dialog's entries and turns each problem found into its message text.
 * PrefsProblems checks the proxy, then the browser, then the interval, and checks the proxy and
 * browser only when their options are on. PrefsProblemText maps one problem to its text. An empty
 * list means every check passed.
 */
#include "prefs/PrefsChecks.h"

#include "common/Utils.h"
#include "prefs/Prefs.h"

#include <QFileInfo>

bool IsValidProxyPort(const QString &text)
{
    // More than five characters can never be a port, and the limit keeps toInt far from overflow.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Only digits reach this line, so toInt succeeds: "65535" passes, while "65536" and "99999"
    // fail.
    return text.toInt() <= 65535;
}

QList<TPrefsProblem> PrefsProblems(const TPrefsEntries &e)
{
    QList<TPrefsProblem> problems;
    if (e.Proxy) {
        if (e.ProxyServer == QLatin1String(TPrefs::ExampleProxyServer))
            problems << TPrefsProblem::ExampleProxy;
        // An empty port fails too, since IsValidProxyPort refuses empty text.
        if (!IsValidProxyPort(e.ProxyPort))
            problems << TPrefsProblem::ProxyPort;
        // Any single space counts; tabs and other whitespace are not looked for.
        if (e.ProxyExclude.contains(QLatin1Char(' ')))
            problems << TPrefsProblem::ProxyExcludeSpaces;
    }
    if (e.CustomBrowser) {
        const QFileInfo browser(e.BrowserFilename);
        // At most one browser problem is listed, in this order: an empty name, then a path that is
        // not a regular file (a folder counts as missing), then a file without permission to run.
        if (e.BrowserFilename.isEmpty())
            problems << TPrefsProblem::NoBrowser;
        else if (!browser.isFile())
            problems << TPrefsProblem::BrowserMissing;
        else if (!browser.isExecutable())
            problems << TPrefsProblem::BrowserNotRunnable;
    }
    // Checked whether or not the proxy and browser options are on.
    if (e.Interval == 0)
        problems << TPrefsProblem::ZeroInterval;
    return problems;
}

QString PrefsProblemText(TPrefsProblem problem)
{
    switch (problem) {
    case TPrefsProblem::ExampleProxy:
        return QStringLiteral("The proxy server is still set to the example: \"")
                + QLatin1String(TPrefs::ExampleProxyServer) + QLatin1Char('"');
    case TPrefsProblem::ProxyPort:
        return QStringLiteral("The proxy port number must be 0 and 65535");
    case TPrefsProblem::ProxyExcludeSpaces:
        return QStringLiteral("There are spaces in the proxy exclusion list.\n"
                              "This may cause problems (excluded sites will still be sent "
                              "through the proxy server).\n\n"
                              "Do you wish to edit the exclusion list?");
    case TPrefsProblem::NoBrowser:
        return QStringLiteral("No browser has been specified");
    case TPrefsProblem::BrowserMissing:
        return QStringLiteral("The specified web browser executable does not exist");
    case TPrefsProblem::BrowserNotRunnable:
        return QStringLiteral("The specified web browser file cannot be run.");
    case TPrefsProblem::ZeroInterval:
        return QStringLiteral("The default interval cannot be zero");
    }
    // Reached only for a value outside the listed cases, and gives an empty string.
    return {};
}

QString DefaultIntervalText(int minutes)
{
    return minutes == 0 ? QStringLiteral("Zero [Invalid]") : IntervalText(minutes);
}

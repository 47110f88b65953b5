#pragma once

#include <QString>

class TPrefs;
class TWebPage;

// What the update logs need from the preferences.
struct TLogSettings
{
    bool Log = false;
    QString LogFile;
    bool LogHTML = false;
    QString LogFileHTML;
    bool LogXML = false;
    QString LogFileXML;
    QString HomePage; // the link in the head of a new HTML log; plain text when empty

    // The log preferences, and the home page the program was built with.
    static TLogSettings FromPrefs(const TPrefs &prefs);
};

// Replaces the entities &quot; &amp; &lt; &gt; &copy; &reg; and &trade; (in any case), one
// after another, each until it no longer occurs; nothing else is decoded.
QString DecodeEntities(const QString &text);

// Decodes the entities, then escapes & < > and " for HTML and XML.
QString EscapeForLog(const QString &text);

// Appends one entry for a changed page to each log that is switched on: text, HTML, XML, in
// that order. The time is the page's LastCheck. A log that cannot be opened or written is left
// as it was, reported (with the system's reason), and ends the logging of this update; the
// result is then false. File names go through LogFilePath.
bool WriteUpdateLogs(const TWebPage &page, const TLogSettings &settings);
// The same entry, saying the page's new state (`state`, not empty) instead of a change.
bool WriteStateLogs(const TWebPage &page, const TLogSettings &settings, const QString &state);

// The file of an update log: a relative name is taken relative to the data folder, not to
// whatever folder the program was started from.
QString LogFilePath(const QString &fileName);

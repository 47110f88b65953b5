#include "check/UpdateLog.h"

#include "check/AddressRules.h"
#include "common/AboutInfo.h"
#include "common/Utils.h"
#include "model/Webpage.h"
#include "platform/AtomicFile.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "prefs/Prefs.h"

#include <QDir>
#include <QStringList>

namespace {
// The closing lines that each HTML and XML entry writes and the next one cuts off again, so
// that the file is a whole document after every entry. Sizes count the CR LF on disk.
constexpr qint64 HtmlClosingSize = 32;
constexpr qint64 XmlClosingSize = 10;

// Entity names are ASCII, so an ASCII-only case-insensitive match is exact.
qsizetype FindEntity(const QString &text, QLatin1String entity, qsizetype from)
{
    const qsizetype last = text.size() - entity.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < entity.size()) {
            char16_t c = text.at(i + k).unicode();
            if (c >= 'A' && c <= 'Z')
                c = char16_t(c - 'A' + 'a');
            if (c != char16_t(entity.at(k).unicode()))
                break;
            ++k;
        }
        if (k == entity.size())
            return i;
    }
    return -1;
}

// The page's cell of the HTML log: its description, a link to the address to open when that
// is a web address; any other address (a script, a file) is only written out as text.
QString PageCell(const TWebPage &page)
{
    const QString address = page.OpenAddress();
    if (StartsWithWebScheme(address))
        return QLatin1String("<a href=\"") + address.toHtmlEscaped() + QLatin1String("\">")
                + EscapeForLog(page.Description) + QLatin1String("</a>");
    return EscapeForLog(page.Description) + QLatin1String(" (") + address.toHtmlEscaped()
            + QLatin1Char(')');
}

// A value of the XML log: escaped, without the characters that XML 1.0 does not allow
// (control characters, lone surrogates, U+FFFE and U+FFFF), which would make the whole log
// unreadable.
QString XmlText(const QString &text)
{
    const QString escaped = EscapeForLog(text);
    QString allowed;
    allowed.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char16_t c = escaped.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < escaped.size()
            && QChar::isLowSurrogate(escaped.at(i + 1).unicode())) {
            allowed += escaped.at(i);
            allowed += escaped.at(++i);
            continue;
        }
        const bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                || (c >= 0xE000 && c <= 0xFFFD);
        if (ok)
            allowed += escaped.at(i);
    }
    return allowed;
}

// The logs are text files with CR LF line breaks; the last line of the HTML and XML
// documents has none.
QByteArray LogBytes(const QStringList &lines, bool lastLineBreak)
{
    QString text = lines.join(QLatin1Char('\n'));
    if (lastLineBreak)
        text += QLatin1Char('\n');
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    return bytes;
}

// `state` is empty for a change; otherwise the page's new state, as the entry says it.
TAppendResult WriteTextLog(const TWebPage &page, const QString &fileName, QString &error,
                           const QString &state)
{
    QStringList lines;
    lines << QLatin1String("Description : ") + SingleLineText(page.Description);
    lines << QLatin1String("Address     : ") + SingleLineText(page.URL);
    if (page.UseAltURL)
        lines << QLatin1String("Alt Address : ") + SingleLineText(page.AltURL);
    if (!state.isEmpty())
        lines << QLatin1String("State       : ") + SingleLineText(state);
    lines << QLatin1String("Date & Time : ") + DateTimeText(page.LastCheck);
    lines << QString(77, QLatin1Char('-'));
    return AppendToFile(fileName, 0, {}, LogBytes(lines, true), &error);
}

TAppendResult WriteHtmlLog(const TWebPage &page, const QString &fileName, const QString &homePage,
                           QString &error, const QString &state)
{
    const QStringList head{
            QLatin1String("<html>"),
            QLatin1String("  <head>"),
            QLatin1String("    <title>Tavrel update log</title>"),
            QLatin1String("    <style type=\"text/css\">"),
            QLatin1String("      BODY{font-family:Arial}"),
            QLatin1String("      .header{font-size:16pt;text-align:center;color:#CCCCCC;"
                          "text-decoration:none}"),
            QLatin1String("      TABLE{border:solid #ffcc66;border-width:2 0 2 0;font-size:10pt}"),
            QLatin1String("      TD{border:0 solid #EEEEEE;border-top-width:1}"),
            QLatin1String("    </style>"),
            QLatin1String("  </head>"),
            QLatin1String("  <body>"),
            homePage.isEmpty()
                    ? QLatin1String("    <p class=\"header\">Tavrel update log</p>")
                    : QLatin1String("    <p class=\"header\"><a href=\"") + homePage.toHtmlEscaped()
                            + QLatin1String("\" class=\"header\">Tavrel update log</a></p>"),
            QLatin1String("    <table width=\"90%\" align=\"center\" cellspacing=\"0\" "
                          "cellpadding=\"2\">"),
            QLatin1String("      <tr bgcolor=\"#EEEEEE\"><td><b>WEB PAGE</b></td>"
                          "<td align=\"right\"><b>UPDATE DETECTED</b></td></tr>"),
    };
    const QStringList entry{
            QLatin1String("      <tr>"),
            QLatin1String("        <td>") + PageCell(page)
                    + (state.isEmpty() ? QString()
                                       : QLatin1String("<br><i>") + state.toHtmlEscaped()
                                       + QLatin1String("</i>"))
                    + QLatin1String("</td>"),
            QLatin1String("        <td align=\"right\">") + DateTimeText(page.LastCheck)
                    + QLatin1String("</td>"),
            QLatin1String("      </tr>"),
            QLatin1String("    </table>"),
            QLatin1String("  </body>"),
            QLatin1String("</html>"),
    };
    return AppendToFile(fileName, HtmlClosingSize, LogBytes(head, true), LogBytes(entry, false),
                        &error);
}

TAppendResult WriteXmlLog(const TWebPage &page, const QString &fileName, QString &error,
                          const QString &state)
{
    const QStringList head{QLatin1String("<?xml version=\"1.0\"?>"), QLatin1String("<Updates>")};
    QStringList entry;
    entry << QLatin1String("  <Update>");
    entry << QLatin1String("    <URL>") + XmlText(page.URL) + QLatin1String("</URL>");
    if (page.UseAltURL)
        entry << QLatin1String("    <AltURL>") + XmlText(page.AltURL) + QLatin1String("</AltURL>");
    entry << QLatin1String("    <Description>") + XmlText(page.Description)
                    + QLatin1String("</Description>");
    if (!state.isEmpty())
        entry << QLatin1String("    <State>") + XmlText(state) + QLatin1String("</State>");
    entry << QLatin1String("    <Datestamp>") + DatestampText(page.LastCheck)
                    + QLatin1String("</Datestamp>");
    entry << QLatin1String("  </Update>");
    entry << QLatin1String("</Updates>");
    return AppendToFile(fileName, XmlClosingSize, LogBytes(head, true), LogBytes(entry, false),
                        &error);
}

// Reports a log that could not be written, with the system's reason on a line of its own;
// false when it failed.
bool Reported(TAppendResult result, const char *cannotOpen, const char *cannotWrite,
              const QString &reason)
{
    if (result == TAppendResult::Done)
        return true;
    QString text =
            QString::fromLatin1(result == TAppendResult::CannotOpen ? cannotOpen : cannotWrite);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    ReportMessage(text, MsgIcon::Error);
    return false;
}
} // namespace

TLogSettings TLogSettings::FromPrefs(const TPrefs &prefs)
{
    TLogSettings s;
    s.Log = prefs.Log;
    s.LogFile = prefs.LogFile;
    s.LogHTML = prefs.LogHTML;
    s.LogFileHTML = prefs.LogFileHTML;
    s.LogXML = prefs.LogXML;
    s.LogFileXML = prefs.LogFileXML;
    s.HomePage = BuiltAboutLinks().HomePage;
    return s;
}

QString DecodeEntities(const QString &text)
{
    struct TEntity
    {
        QLatin1String Name;
        QString Replacement;
    };
    static const TEntity entities[] = {
            {QLatin1String("&quot;"), QStringLiteral("\"")},
            {QLatin1String("&amp;"), QStringLiteral("&")},
            {QLatin1String("&lt;"), QStringLiteral("<")},
            {QLatin1String("&gt;"), QStringLiteral(">")},
            {QLatin1String("&copy;"), QString(QChar(0xA9))},
            {QLatin1String("&reg;"), QString(QChar(0xAE))},
            {QLatin1String("&trade;"), QStringLiteral("[tm]")},
    };
    QString decoded = text;
    for (const TEntity &e : entities) {
        // A replacement can only complete a new occurrence where it stands ("&amp;amp;"
        // ends as "&"), so searching on from there finds what a search from the start would.
        for (qsizetype at = FindEntity(decoded, e.Name, 0); at >= 0;
             at = FindEntity(decoded, e.Name, at))
            decoded.replace(at, e.Name.size(), e.Replacement);
    }
    return decoded;
}

QString EscapeForLog(const QString &text)
{
    return DecodeEntities(text).toHtmlEscaped();
}

QString LogFilePath(const QString &fileName)
{
    if (fileName.isEmpty() || QDir::isAbsolutePath(fileName))
        return fileName;
    const QString folder = Paths::DataFolder(true);
    return folder.isEmpty() ? fileName : QDir(folder).filePath(fileName);
}

bool WriteUpdateLogs(const TWebPage &page, const TLogSettings &settings)
{
    return WriteStateLogs(page, settings, {});
}

bool WriteStateLogs(const TWebPage &page, const TLogSettings &settings, const QString &state)
{
    // A log that fails ends the logging of this update: the ones after it are not written.
    QString reason;
    if (settings.Log
        && !Reported(WriteTextLog(page, LogFilePath(settings.LogFile), reason, state),
                     "Cannot open text format update log file.",
                     "Cannot write text format update log file.", reason))
        return false;
    if (settings.LogHTML
        && !Reported(WriteHtmlLog(page, LogFilePath(settings.LogFileHTML), settings.HomePage,
                                  reason, state),
                     "Cannot open HTML format update log file.",
                     "Cannot write HTML format update log file.", reason))
        return false;
    if (settings.LogXML
        && !Reported(WriteXmlLog(page, LogFilePath(settings.LogFileXML), reason, state),
                     "Cannot open XML format update log file.",
                     "Cannot write XML format update log file.", reason))
        return false;
    return true;
}

#include "check/AlertCommand.h"

#include "common/Utils.h"
#include "model/Webpage.h"
#include "platform/Messages.h"

#include <QProcess>

QString ExpandAlertCommand(const QString &commandLine, const TWebPage &page)
{
    QString expanded;
    expanded.reserve(commandLine.size());
    bool quoted = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = commandLine.at(i);
        if (c != QLatin1Char('%') || i == n - 1) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            expanded += c;
            continue;
        }
        QString value;
        switch (commandLine.at(++i).unicode()) {
        case '%':
            expanded += QLatin1Char('%');
            continue;
        case '1':
            value = page.OpenAddress();
            break;
        case '2':
            value = page.Description;
            break;
        case '3':
            value = DateTimeText(page.LastCheck);
            break;
        case '4':
            value = DatestampText(page.LastCheck);
            break;
        default:
            continue;
        }
        // Page texts come from servers and bookmark files: they must stay one argument.
        value.remove(QLatin1Char('"'));
        if (quoted)
            expanded += value;
        else
            expanded += QLatin1Char('"') + value + QLatin1Char('"');
    }
    return expanded;
}

// Not QProcess::splitCommand: it reads three quotes as one quote and drops empty words.
QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : commandLine) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

bool RunAlertCommand(const TWebPage &page, bool enabled, const QString &commandLine)
{
    if (!enabled)
        return false;
    const QString expanded = ExpandAlertCommand(commandLine, page);
    QStringList words = SplitCommandLine(expanded);
    QProcess process;
    if (!words.isEmpty())
        process.setProgram(words.takeFirst());
    process.setArguments(words);
    if (process.startDetached())
        return true;
    ReportMessage(QLatin1String("There was a problem running the command:\n\n") + expanded
                          + QLatin1String("\n\nError: ") + process.errorString()
                          + QLatin1String("\nCorrect this problem in Tavrel's preferences, under "
                                          "Update alerts > Run command."),
                  MsgIcon::Error);
    return false;
}

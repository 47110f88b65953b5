#include "check/AlertCommand.h"

#include "common/Utils.h"
#include "model/Webpage.h"
#include "platform/DetachedProcess.h"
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

namespace {
void ReportCommandProblem(const QString &expanded, const QString &error)
{
    ReportMessage(QLatin1String("There was a problem running the command:\n\n") + expanded
                          + QLatin1String("\n\nError: ") + error
                          + QLatin1String("\nCorrect this problem in Tavrel's preferences, under "
                                          "Update alerts > Run command."),
                  MsgIcon::Error);
}

// Starts an expanded command line; null when it could not start (reported).
TDetachedProcess *StartCommand(const QString &expanded, QObject *parent)
{
    QStringList words = SplitCommandLine(expanded);
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    auto *process = new TDetachedProcess(parent);
    QString error;
    if (process->Start(program, words, error))
        return process;
    delete process;
    ReportCommandProblem(expanded, error);
    return nullptr;
}
} // namespace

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
    ReportCommandProblem(expanded, process.errorString());
    return false;
}

TAlertCommands::TAlertCommands(QObject *parent)
    : QObject(parent)
{ }

TAlertCommands::~TAlertCommands()
{
    while (!m_waiting.isEmpty()) {
        const QString expanded = m_waiting.dequeue();
        QStringList words = SplitCommandLine(expanded);
        const QString program = words.isEmpty() ? QString() : words.takeFirst();
        QProcess::startDetached(program, words);
    }
}

void TAlertCommands::Run(const TWebPage &page, bool enabled, const QString &commandLine)
{
    if (!enabled)
        return;
    m_waiting.enqueue(ExpandAlertCommand(commandLine, page));
    startNext();
}

void TAlertCommands::startNext()
{
    const bool wasWaiting = !m_waiting.isEmpty();
    while (m_running < MaxRunning && !m_waiting.isEmpty()) {
        TDetachedProcess *process = StartCommand(m_waiting.dequeue(), this);
        if (!process)
            continue;
        ++m_running;
        connect(process, &TDetachedProcess::Ended, this, [this, process] {
            process->deleteLater();
            --m_running;
            startNext();
        });
    }
    if (wasWaiting && m_waiting.isEmpty())
        Q_EMIT AllStarted();
}

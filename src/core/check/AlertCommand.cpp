/*
 * Turns the user's run command into a started program for a changed page. ExpandAlertCommand fills
 * in the placeholders, SplitCommandLine cuts the result into the program and its arguments, and
 * AlertEnvironment adds the page's texts as environment variables. RunAlertCommand starts one
 * command at once. TAlertCommands queues commands and starts them through StartCommand while fewer
 * than MaxRunning run; each process's Ended signal frees a slot and starts the next. A start that
 * fails is reported by ReportCommandProblem in a message box.
 */
#include "check/AlertCommand.h"

#include "common/Utils.h"
#include "model/Webpage.h"
#include "platform/DetachedProcess.h"
#include "platform/Messages.h"

#include <QDateTime>
#include <QProcess>

QString ExpandAlertCommand(const QString &commandLine, const TWebPage &page)
{
    QString expanded;
    expanded.reserve(commandLine.size());
    // True inside double quotes of the line itself, flipped by each quote copied; it decides
    // whether a placeholder's value gets quotes of its own.
    bool quoted = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = commandLine.at(i);
        // A "%" that is the last character is copied as it is; this check also keeps the ++i below
        // inside the line.
        if (c != QLatin1Char('%') || i == n - 1) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            expanded += c;
            continue;
        }
        QString value;
        // The ++i takes the character after "%", so an unknown pair reaches default's continue and
        // leaves nothing. Example: with the description Say "hi", the line run %2 becomes run "Say
        // hi".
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
    // Example: a "" b gives the words a, an empty word and b, because the quote pair sets inWord
    // without adding a character.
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
TDetachedProcess *StartCommand(const QString &expanded, const QProcessEnvironment &environment,
                               QObject *parent)
{
    QStringList words = SplitCommandLine(expanded);
    // An empty expanded line gives an empty program name, which is still passed to Start.
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    // Owned by `parent` when started; deleted right here when the start fails.
    auto *process = new TDetachedProcess(parent);
    QString error;
    if (process->Start(program, words, error, environment))
        return process;
    delete process;
    ReportCommandProblem(expanded, error);
    return nullptr;
}
} // namespace

QString CutToUtf8(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).unicode();
        const bool pair =
                QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // The UTF-8 size of each UTF-16 unit: a full surrogate pair takes 4 bytes, a lone
        // surrogate is counted as 3. Example: "aé€" takes 1 + 2 + 3 = 6 bytes, so a maxBytes of 5
        // keeps "aé".
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    // The index always stops on a character boundary, never between the halves of a pair.
    return text.left(i);
}

QString LocalIsoTime(qint64 secondsSinceEpoch)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    // Always with its offset, "+00:00" too, so that a script reads one form.
    const int offset = local.offsetFromUtc() / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
            + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
            + QStringLiteral("%1:%2")
                      .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                      .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QProcessEnvironment AlertEnvironment(const TWebPage &page, const QStringList &addedLines)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_URL"), page.OpenAddress());
    environment.insert(QStringLiteral("TAVREL_DESCRIPTION"), page.Description);
    environment.insert(QStringLiteral("TAVREL_TIME"), LocalIsoTime(page.LastCheck));
    environment.insert(QStringLiteral("TAVREL_ADDED_LINES"),
                       CutToUtf8(addedLines.join(QLatin1Char('\n')), MaxAddedLinesBytes));
    return environment;
}

bool RunAlertCommand(const TWebPage &page, bool enabled, const QString &commandLine,
                     const QStringList &addedLines)
{
    if (!enabled)
        return false;
    const QString expanded = ExpandAlertCommand(commandLine, page);
    QStringList words = SplitCommandLine(expanded);
    QProcess process;
    if (!words.isEmpty())
        process.setProgram(words.takeFirst());
    process.setArguments(words);
    process.setProcessEnvironment(AlertEnvironment(page, addedLines));
    // Does not wait for the program; the QProcess object only carries the program, arguments and
    // environment.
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
    // Each waiting command starts here without the MaxRunning limit, and a start that fails is not
    // reported.
    while (!m_waiting.isEmpty()) {
        const TWaiting waiting = m_waiting.dequeue();
        QStringList words = SplitCommandLine(waiting.Expanded);
        QProcess process;
        if (!words.isEmpty())
            process.setProgram(words.takeFirst());
        process.setArguments(words);
        process.setProcessEnvironment(waiting.Environment);
        process.startDetached();
    }
}

void TAlertCommands::Run(const TWebPage &page, bool enabled, const QString &commandLine,
                         const QStringList &addedLines)
{
    if (!enabled)
        return;
    // Expanded and given its environment now, from the page as it is at this change.
    m_waiting.enqueue({ExpandAlertCommand(commandLine, page), AlertEnvironment(page, addedLines)});
    startNext();
}

void TAlertCommands::startNext()
{
    // AllStarted is emitted only when this call empties a queue that held commands, not when a
    // slot frees up with nothing waiting.
    const bool wasWaiting = !m_waiting.isEmpty();
    while (m_running < MaxRunning && !m_waiting.isEmpty()) {
        const TWaiting waiting = m_waiting.dequeue();
        TDetachedProcess *process = StartCommand(waiting.Expanded, waiting.Environment, this);
        // A failed start has been reported by StartCommand and takes no slot, so the loop goes on
        // to the next command.
        if (!process)
            continue;
        ++m_running;
        // Frees the slot when the program ends: deleteLater because the process is the signal's
        // sender, then startNext fills the slot again.
        connect(process, &TDetachedProcess::Ended, this, [this, process] {
            process->deleteLater();
            --m_running;
            startNext();
        });
    }
    if (wasWaiting && m_waiting.isEmpty())
        Q_EMIT AllStarted();
}

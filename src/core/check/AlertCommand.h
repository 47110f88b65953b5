#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

class TWebPage;

// Expands the placeholders of the user's run command: %1 the page's address (its
// alternative address when UseAltURL is set), %2 its description, %3 and %4 the time of its
// last check as text and as a datestamp, %% a single "%". Any other "%x" pair is dropped; a
// "%" at the very end stays. Each of %1 to %4 becomes exactly one word: its double quotes are
// removed and it is put in double quotes unless it already stands inside quotes of the line.
QString ExpandAlertCommand(const QString &commandLine, const TWebPage &page);

// Splits an expanded command line into words: blanks (space, tab) outside double quotes
// separate words; a double quote switches quoting on or off and is dropped; every other
// character, the backslash included, is taken as it is. A pair of quotes with nothing between
// them makes an empty word. The first word is the program.
QStringList SplitCommandLine(const QString &commandLine);

// When `enabled`, expands the command line for the page and starts it without a shell and
// without waiting for it. A failure is reported in a message box. Returns whether it started.
bool RunAlertCommand(const TWebPage &page, bool enabled, const QString &commandLine);

// The alert commands of a run: at most MaxRunning at once, the others waiting in the order
// they came, none dropped. A command is expanded when its page changes, so it tells of that
// change even when it starts later. The programs outlive the run.
class TAlertCommands : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRunning = 4;

    explicit TAlertCommands(QObject *parent = nullptr);
    // The commands still waiting start at once: nobody would be left to start them.
    ~TAlertCommands() override;

    // As RunAlertCommand, except that the command waits while MaxRunning run.
    void Run(const TWebPage &page, bool enabled, const QString &commandLine);

    int Running() const { return m_running; }
    qsizetype Waiting() const { return m_waiting.size(); }

Q_SIGNALS:
    // The last waiting command has started (or failed to).
    void AllStarted();

private:
    void startNext();

    QQueue<QString> m_waiting; // expanded command lines
    int m_running = 0;
};

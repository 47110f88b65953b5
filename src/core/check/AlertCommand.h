#pragma once

#include <QObject>
#include <QProcessEnvironment>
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

// The most bytes (UTF-8) of TAVREL_ADDED_LINES.
inline constexpr qsizetype MaxAddedLinesBytes = 4096;

// The command's environment: this program's, with the change in TAVREL_URL (the address %1
// gives), TAVREL_DESCRIPTION, TAVREL_TIME (the last check, ISO 8601 in local time with its
// offset from UTC) and TAVREL_ADDED_LINES (the lines the change added, one a line, at most
// MaxAddedLinesBytes). A script reads a page's texts from here, never from inside shell code.
QProcessEnvironment AlertEnvironment(const TWebPage &page, const QStringList &addedLines);

// The time as ISO 8601 in local time with its offset from UTC: "2026-12-17T09:05:07+01:00".
QString LocalIsoTime(qint64 secondsSinceEpoch);

// The text cut to at most `maxBytes` bytes of UTF-8, at the end of a character.
QString CutToUtf8(const QString &text, qsizetype maxBytes);

// When `enabled`, expands the command line for the page and starts it without a shell and
// without waiting for it, with AlertEnvironment. A failure is reported in a message box.
// Returns whether it started.
bool RunAlertCommand(const TWebPage &page, bool enabled, const QString &commandLine,
                     const QStringList &addedLines = {});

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
    void Run(const TWebPage &page, bool enabled, const QString &commandLine,
             const QStringList &addedLines = {});

    int Running() const { return m_running; }
    qsizetype Waiting() const { return m_waiting.size(); }

Q_SIGNALS:
    // The last waiting command has started (or failed to).
    void AllStarted();

private:
    void startNext();

    struct TWaiting
    {
        QString Expanded; // the command line
        QProcessEnvironment Environment;
    };
    QQueue<TWaiting> m_waiting;
    int m_running = 0;
};

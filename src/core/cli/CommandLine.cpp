#include "cli/CommandLine.h"

#include "Session.h"
#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "check/FailureCount.h"
#include "check/Politeness.h"
#include "check/Scheduler.h"
#include "cli/PageCommands.h"
#include "common/Utils.h"
#include "filter/FilterRules.h"
#include "history/HistoryStore.h"
#include "history/PageText.h"
#include "history/TextDiff.h"
#include "login/SignIn.h"
#include "login/SignInText.h"
#include "model/PageList.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/SignalWatcher.h"
#include "platform/SingleInstance.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace CommandLine {

namespace {
// What one page's check found, for its line of output.
QString outcomeWord(const TCheckOutcome &outcome)
{
    // The check that changes a page's state says so; a server that asked for fewer requests
    // is waited for, which is no failure.
    if (outcome.StateChange == TPageStateChange::WentDown)
        return QStringLiteral("DOWN");
    if (outcome.StateChange == TPageStateChange::Recovered)
        return QStringLiteral("RECOVERED");
    if (outcome.Held())
        return QStringLiteral("WAITING");
    switch (outcome.Result) {
    case TCheckResult::Stored:
        return QStringLiteral("STORED");
    case TCheckResult::Changed:
        return QStringLiteral("CHANGED");
    case TCheckResult::Ignored:
        return QStringLiteral("IGNORED");
    case TCheckResult::Unchanged:
    case TCheckResult::NotModified:
        return QStringLiteral("UNCHANGED");
    case TCheckResult::Failed:
    case TCheckResult::Aborted:
        break;
    }
    return QStringLiteral("ERROR");
}

QString statusWord(const TWebPage &page)
{
    static const char *const words[] = {"OK", "NEW", "UNKNOWN", "ERROR", "CHECKING"};
    QString word = page.Status() == psError && IsDown(page)
            ? QStringLiteral("DOWN")
            : QString::fromLatin1(words[page.Status()]);
    if (page.Disabled)
        word += QStringLiteral(",DISABLED");
    return word;
}

// `rules`, when not empty, follow the address; `last`, when not empty, is the last column.
QString pageLine(const QString &word, const TWebPage &page, const QString &rules,
                 const QString &last)
{
    // One line of tab-separated columns, whatever the texts hold.
    QString line = word + QLatin1Char('\t') + SingleLineText(page.Description) + QLatin1Char('\t')
            + SingleLineText(page.URL);
    if (!rules.isEmpty())
        line += QLatin1Char('\t') + SingleLineText(rules);
    if (!last.isEmpty())
        line += QLatin1Char('\t') + SingleLineText(last);
    return line;
}

QString pageLine(const QString &word, const TWebPage &page)
{
    return pageLine(word, page, {}, page.ErrorText);
}
} // namespace

namespace {
// The list file named with -pages, which must exist; empty when none is named.
std::optional<QString> NamedListFile(const TArguments &arguments, QTextStream &err)
{
    if (!arguments.PagesFile)
        return QString();
    const QString &name = *arguments.PagesFile;
    if (IsSpecialFile(name)) {
        err << NotRegularFileText(name) << '\n';
        return std::nullopt;
    }
    if (!QFileInfo(name).isFile()) {
        err << "tavrel: no list file " << name << '\n';
        return std::nullopt;
    }
    return name;
}

// Reads the list and prints it. It takes no lock and writes nothing, so it may run beside the
// desktop program, whose saves replace the file whole.
int ListPages(const QString &listFile, QTextStream &out, QTextStream &err)
{
    if (!listFile.isEmpty())
        SetPagesFileOption(listFile);
    TPageList pages;
    if (!pages.LoadPages(AskUser) || pages.LaterVersionFound) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return BadUsage;
    }
    for (int i = 0; i < pages.Count(); ++i) {
        const TWebPage &page = *pages.Items(i);
        // The rules, then how the page signs in: never a value.
        QStringList about;
        for (const QString &part :
             {TFilterRules::Of(page).Summary(), SignInSummary(TSignIn::Of(page))})
            if (!part.isEmpty())
                about << part;
        out << pageLine(statusWord(page), page, about.join(QStringLiteral("; ")), page.ErrorText)
            << '\n';
    }
    return Success;
}

// Prints the last change of the page with the address, read from the history beside the
// desktop program (the database allows readers beside its writer).
int PrintChanges(const QString &listFile, const QString &address, QTextStream &out,
                 QTextStream &err)
{
    if (!listFile.isEmpty())
        SetPagesFileOption(listFile);
    TPageList pages;
    if (!pages.LoadPages(AskUser) || pages.LaterVersionFound) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return BadUsage;
    }
    const TWebPage *page = nullptr;
    for (int i = 0; i < pages.Count() && !page; ++i)
        if (pages.Items(i)->URL == address)
            page = pages.Items(i);
    for (int i = 0; i < pages.Count() && !page; ++i)
        if (pages.Items(i)->UseAltURL && pages.Items(i)->AltURL == address)
            page = pages.Items(i);
    if (!page) {
        err << "tavrel: no page has the address " << address << '\n';
        return BadUsage;
    }
    const THistoryReader reader(THistoryStore::DefaultFileName());
    const QList<THistoryVersion> versions = reader.Versions(THistoryKey::Of(*page));
    std::optional<QByteArray> newer;
    std::optional<QByteArray> older;
    if (versions.size() >= 2) {
        newer = reader.Body(versions.at(0).Id);
        older = reader.Body(versions.at(1).Id);
    }
    if (!newer || !older) {
        err << "tavrel: fewer than two versions of " << address << " are stored\n";
        return BadUsage;
    }
    const QString label = page->URL + QLatin1Char('\t');
    const QString diff = UnifiedDiff(PageText(DecodePage(*older, versions.at(1).Charset)),
                                     PageText(DecodePage(*newer, versions.at(0).Charset)),
                                     label + DateTimeText(versions.at(1).CheckTime),
                                     label + DateTimeText(versions.at(0).CheckTime));
    if (diff.isEmpty())
        out << NoVisibleChangeText << '\n';
    else
        out << diff;
    return Success;
}

// The output of a --check-all or --check-due run: a line per checked page on standard output,
// as its check ends, so that a long sweep streams; on a terminal, a progress line on standard
// error.
class TCheckReport
{
public:
    TCheckReport(int pageCount, QTextStream &out, QTextStream &err)
        : m_pageCount(pageCount)
        , m_out(out)
        , m_err(err)
        , m_showProgress(isatty(STDERR_FILENO))
    { }

    void CheckEnded(const TWebPage &page, const TCheckOutcome &outcome)
    {
        ++m_ended;
        ClearProgress();
        m_err.flush();
        m_out << pageLine(outcomeWord(outcome), page) << '\n';
        m_out.flush();
        m_anyFailed = m_anyFailed || (outcome.Failed() && !outcome.Held());
        if (m_showProgress) {
            const QString progress =
                    QStringLiteral("Checked %1 of %2 pages").arg(m_ended).arg(m_pageCount);
            m_err << '\r' << progress;
            m_err.flush();
            m_progressWidth = progress.size();
        }
    }

    // The batch passed over the page: its server asked to wait.
    void PageHeld(const TWebPage &page, const QString &server, qint64 until)
    {
        ClearProgress();
        m_err.flush();
        // Its last column says until when, in place of an error.
        m_out << pageLine(QStringLiteral("WAITING"), page, {}, WaitingText(server, until)) << '\n';
        m_out.flush();
    }

    void Finish()
    {
        ClearProgress();
        m_err.flush();
        m_out.flush();
    }

    bool AnyFailed() const { return m_anyFailed; }

private:
    void ClearProgress()
    {
        if (m_progressWidth > 0)
            m_err << '\r' << QString(m_progressWidth, QLatin1Char(' ')) << '\r';
        m_progressWidth = 0;
    }

    int m_pageCount;
    QTextStream &m_out;
    QTextStream &m_err;
    bool m_showProgress;
    int m_ended = 0;
    qsizetype m_progressWidth = 0; // of the progress line on the terminal, 0 when none shows
    bool m_anyFailed = false;
};

// Starts the batch and runs the event loop until it has finished.
void RunBatch(TScheduler &scheduler, bool all)
{
    QObject::connect(&scheduler, &TScheduler::BatchFinished, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    if (all)
        scheduler.CheckAll();
    else
        scheduler.CheckDue();
    if (!scheduler.Idle())
        QCoreApplication::exec();
}

// Alert commands still waiting for their turn start before the run ends (the programs need
// not have ended).
void StartWaitingAlertCommands(TSession &session)
{
    TAlertCommands &alerts = session.Dispatcher()->AlertCommands();
    if (alerts.Waiting() == 0)
        return;
    QObject::connect(&alerts, &TAlertCommands::AllStarted, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
}

// Writes what is queued for the history, and reports a problem that its last writes met.
void CloseHistory(TSession &session)
{
    session.CloseHistory();
    // A problem met by the last writes is still on its way here.
    if (session.History())
        QCoreApplication::sendPostedEvents(session.History());
}

// Runs the batch of --check-all or --check-due to its end and prints a line per checked page.
// SIGTERM, SIGINT or SIGHUP ends it early as the desktop program's exit does: the running
// checks are aborted, and what the ended ones found is printed and saved; the exit code is
// then 128 plus the signal's number, as a shell reports a process ended by that signal.
int RunChecks(TSession &session, bool all, QTextStream &out, QTextStream &err)
{
    TSignalWatcher signalWatcher;
    int stoppedBy = 0;
    session.StartChecking();
    // Without a window, only the alert command reads the lines a change added: reading the
    // page's last version for them would cost every change a read of the history.
    session.Checker()->SetChangedTextWanted([&prefs = session.Prefs()] { return prefs.AlertCmd; });
    TCheckReport report(session.Pages().Count(), out, err);
    QObject::connect(session.Checker(), &TChecker::CheckEnded,
                     [&report, &stoppedBy](TWebPage *page, const TCheckOutcome &outcome) {
                         // A check cut off by the stop found nothing.
                         if (stoppedBy != 0 && outcome.Result == TCheckResult::Aborted)
                             return;
                         report.CheckEnded(*page, outcome);
                     });
    TScheduler &scheduler = *session.Scheduler();
    QObject::connect(&scheduler, &TScheduler::PageHeld,
                     [&report](TWebPage *page, const QString &server, qint64 until) {
                         report.PageHeld(*page, server, until);
                     });
    QObject::connect(&signalWatcher, &TSignalWatcher::TerminationRequested, &scheduler,
                     [&scheduler, &stoppedBy](int number) {
                         if (stoppedBy != 0)
                             return;
                         stoppedBy = number;
                         scheduler.Stop();
                         scheduler.CancelChecks(false);
                         // Every check has ended now; nothing more will start.
                         QTimer::singleShot(0, QCoreApplication::instance(),
                                            &QCoreApplication::quit);
                     });
    RunBatch(scheduler, all);
    StartWaitingAlertCommands(session);
    CloseHistory(session);
    report.Finish();
    // Nobody can answer "Retry?" here: the reason goes to standard error.
    if (!session.Pages().SavePages()) {
        err << "tavrel: " << session.Pages().SaveProblem.Text << '\n';
        return SomeCheckFailed;
    }
    if (stoppedBy != 0)
        return 128 + stoppedBy;
    // A log that could not be written was reported on standard error when it failed.
    if (session.Dispatcher()->LogFailed())
        return SomeCheckFailed;
    return report.AnyFailed() ? SomeCheckFailed : Success;
}
} // namespace

int Run(const TArguments &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!arguments.Error.isEmpty()) {
        err << arguments.Error;
        return BadUsage;
    }
    using Mode = TArguments::Mode;
    if (arguments.Run == Mode::Help) {
        out << UsageText();
        return Success;
    }
    if (arguments.Run == Mode::Version) {
        out << "Tavrel " << VersionText() << '\n';
        return Success;
    }
    // Trying rules needs neither the list nor the lock.
    if (arguments.Run == Mode::Extract)
        return ExtractPage(arguments, out, err);
    // Without a home the files would be looked for in some other folder.
    const QString pathProblem = Paths::Problem();
    if (!pathProblem.isEmpty()) {
        err << pathProblem << '\n';
        return BadUsage;
    }
    // A pipe or a device would never end a read.
    if (arguments.PrefsFile && IsSpecialFile(*arguments.PrefsFile)) {
        err << NotRegularFileText(*arguments.PrefsFile) << '\n';
        return BadUsage;
    }
    const std::optional<QString> listFile = NamedListFile(arguments, err);
    if (!listFile)
        return BadUsage;
    if (arguments.Run == Mode::List)
        return ListPages(*listFile, out, err);
    if (arguments.Run == Mode::Changes)
        return PrintChanges(*listFile, arguments.Address, out, err);
    if (arguments.Run == Mode::Add)
        return AddPage(arguments, *listFile, out, err);

    // The desktop program owns the list file while it runs.
    TSingleInstance instance;
    if (!instance.TryBecomePrimary(false)) {
        if (!instance.LockProblem().isEmpty()) {
            err << instance.LockProblem() << '\n';
            return SomeCheckFailed;
        }
        // The desktop program listens for later starts; another check does not.
        if (instance.RunningListens())
            err << "tavrel: Tavrel is running on the desktop and owns the list of pages; "
                   "check from its window, or exit it first.\n";
        else
            err << "Another Tavrel check is running.\n";
        return DesktopRunning;
    }

    TSession session;
    session.ApplyArguments(arguments);
    session.LoadPrefs();
    if (!session.LoadPages(AskUser) || session.LaterVersionFound()) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return BadUsage;
    }
    return RunChecks(session, arguments.Run == Mode::CheckAll, out, err);
}

} // namespace CommandLine

#include "cli/CommandLine.h"

#include "Session.h"
#include "check/Check.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "history/HistoryStore.h"
#include "history/PageText.h"
#include "history/TextDiff.h"
#include "model/PageList.h"
#include "platform/SingleInstance.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace CommandLine {

namespace {
const QString CheckAll = QStringLiteral("--check-all");
const QString CheckDue = QStringLiteral("--check-due");
const QString List = QStringLiteral("--list");
const QString Help = QStringLiteral("--help");
const QString Version = QStringLiteral("--version");
const QString Changes = QStringLiteral("--changes");

bool IsMode(const QString &argument)
{
    return argument == CheckAll || argument == CheckDue || argument == List || argument == Help
            || argument == Version || argument == Changes;
}

// What one page's check found, for its line of output.
QString outcomeWord(const TCheckOutcome &outcome)
{
    switch (outcome.Result) {
    case TCheckResult::Stored:
        return QStringLiteral("STORED");
    case TCheckResult::Changed:
        return QStringLiteral("CHANGED");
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
    QString word = QString::fromLatin1(words[page.Status()]);
    if (page.Disabled)
        word += QStringLiteral(",DISABLED");
    return word;
}

QString pageLine(const QString &word, const TWebPage &page)
{
    // One line of tab-separated columns, whatever the texts hold.
    QString line = word + QLatin1Char('\t') + SingleLineText(page.Description) + QLatin1Char('\t')
            + SingleLineText(page.URL);
    if (!page.ErrorText.isEmpty())
        line += QLatin1Char('\t') + SingleLineText(page.ErrorText);
    return line;
}
} // namespace

QString UsageText()
{
    return QStringLiteral(
            "Usage: tavrel [-prefs <file>] [-pages <file>] [--minimized]\n"
            "       tavrel --check-all | --check-due | --list [-prefs <file>] [-pages <file>]\n"
            "       tavrel --changes <address> [-pages <file>]\n"
            "       tavrel --help | --version\n"
            "       tavrel /uninstall\n"
            "\n"
            "  -prefs <file>   keep a copy of the preferences in this INI file\n"
            "  -pages <file>   use this file for the list of pages\n"
            "  --minimized     start with the window minimised\n"
            "  --check-all     check every enabled page now, without a window\n"
            "  --check-due     check the pages that are due, without a window\n"
            "  --list          print the pages and their status\n"
            "  --changes <address>\n"
            "                  print the last change of the page with this address\n"
            "  --help          show this text\n"
            "  --version       show the version of Tavrel\n"
            "  /uninstall      delete the preferences, the page list and its backups\n"
            "\n"
            "--check-all and --check-due print one line per checked page (what the check found,\n"
            "the description, the address, and the error if any) and exit with 0 when every\n"
            "check succeeded, 1 when one failed, 2 on bad usage or an unreadable list, and 3\n"
            "while Tavrel runs on the desktop.\n"
            "\n"
            "--changes prints the last change of the page's text as a unified diff and exits\n"
            "with 0, or with 2 when no page has that address or fewer than two of its\n"
            "versions are stored.\n");
}

bool WantsHeadless(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (IsMode(argument))
            return true;
    return false;
}

namespace {
// The one mode the arguments ask for, or an error on standard error (empty then).
std::optional<QString> ParseMode(const QStringList &arguments, QTextStream &err)
{
    QString mode;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-prefs") || argument == QLatin1String("-pages")) {
            if (++i == arguments.size()) {
                err << "tavrel: " << argument << " needs a file name\n";
                return std::nullopt;
            }
            continue;
        }
        if (argument == Changes && ++i == arguments.size()) {
            err << "tavrel: " << argument << " needs an address\n";
            return std::nullopt;
        }
        if (IsMode(argument)) {
            if (!mode.isEmpty() && mode != argument) {
                err << "tavrel: " << mode << " and " << argument << " cannot be combined\n";
                return std::nullopt;
            }
            mode = argument;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            err << "tavrel: unknown option " << argument << "\n\n" << UsageText();
            return std::nullopt;
        } else {
            err << "tavrel: unexpected argument " << argument << "\n\n" << UsageText();
            return std::nullopt;
        }
    }
    return mode;
}

// The list file named with -pages, which must exist; empty when none is named.
std::optional<QString> NamedListFile(const QStringList &arguments, QTextStream &err)
{
    const qsizetype at = arguments.lastIndexOf(QStringLiteral("-pages"));
    if (at < 0)
        return QString();
    const QString &name = arguments.at(at + 1);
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
    if (!pages.LoadPages() || pages.LaterVersionFound) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return BadUsage;
    }
    for (int i = 0; i < pages.Count(); ++i)
        out << pageLine(statusWord(*pages.Items(i)), *pages.Items(i)) << '\n';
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
    if (!pages.LoadPages() || pages.LaterVersionFound) {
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
        m_anyFailed = m_anyFailed || outcome.Failed();
        if (m_showProgress) {
            const QString progress =
                    QStringLiteral("Checked %1 of %2 pages").arg(m_ended).arg(m_pageCount);
            m_err << '\r' << progress;
            m_err.flush();
            m_progressWidth = progress.size();
        }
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

// Writes what is queued for the history, and reports a problem that its last writes met.
void CloseHistory(TSession &session)
{
    session.CloseHistory();
    // A problem met by the last writes is still on its way here.
    if (session.History())
        QCoreApplication::sendPostedEvents(session.History());
}

// Runs the batch of --check-all or --check-due to its end and prints a line per checked page.
int RunChecks(TSession &session, bool all, QTextStream &out, QTextStream &err)
{
    session.StartChecking();
    TCheckReport report(session.Pages().Count(), out, err);
    QObject::connect(session.Checker(), &TChecker::CheckEnded,
                     [&report](TWebPage *page, const TCheckOutcome &outcome) {
                         report.CheckEnded(*page, outcome);
                     });
    RunBatch(*session.Scheduler(), all);
    CloseHistory(session);
    report.Finish();
    if (!session.Pages().SavePages())
        return SomeCheckFailed;
    return report.AnyFailed() ? SomeCheckFailed : Success;
}
} // namespace

int Run(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<QString> mode = ParseMode(arguments, err);
    if (!mode)
        return BadUsage;
    if (*mode == Help) {
        out << UsageText();
        return Success;
    }
    if (*mode == Version) {
        out << "Tavrel " << VersionText() << '\n';
        return Success;
    }
    const std::optional<QString> listFile = NamedListFile(arguments, err);
    if (!listFile)
        return BadUsage;
    if (*mode == List)
        return ListPages(*listFile, out, err);
    if (*mode == Changes)
        return PrintChanges(*listFile, arguments.at(arguments.indexOf(Changes) + 1), out, err);

    // The desktop program owns the list file while it runs.
    TSingleInstance instance;
    if (!instance.TryBecomePrimary(false)) {
        err << "tavrel: Tavrel is running on the desktop and owns the list of pages; "
               "check from its window, or exit it first.\n";
        return DesktopRunning;
    }

    TSession session;
    session.ApplyArguments(arguments);
    session.LoadPrefs();
    if (!session.LoadPages() || session.LaterVersionFound()) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return BadUsage;
    }
    return RunChecks(session, *mode == CheckAll, out, err);
}

} // namespace CommandLine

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
#include <QHash>
#include <QTextStream>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace CommandLine {

namespace {
// What one page's check found, for its line of output.
QString outcomeWord(const TWebPage &page, bool hadChecksum, quint32 oldChecksum)
{
    if (!page.ErrorText.isEmpty())
        return QStringLiteral("ERROR");
    // A "not modified" answer records no checksum for a page that had none.
    if (!hadChecksum)
        return page.NoChecksum ? QStringLiteral("UNCHANGED") : QStringLiteral("STORED");
    return page.Checksum != oldChecksum ? QStringLiteral("CHANGED") : QStringLiteral("UNCHANGED");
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

namespace {
// The list file named with -pages, which must exist; empty when none is named.
std::optional<QString> NamedListFile(const TArguments &arguments, QTextStream &err)
{
    if (!arguments.PagesFile)
        return QString();
    const QString &name = *arguments.PagesFile;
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

// Runs the batch of --check-all or --check-due to its end and prints a line per checked page.
int RunChecks(TSession &session, bool all, QTextStream &out, QTextStream &err)
{
    session.StartChecking();
    TChecker &checker = *session.Checker();
    TScheduler &scheduler = *session.Scheduler();
    const TPageList &pages = session.Pages();

    struct Before
    {
        bool HadChecksum;
        quint32 Checksum;
    };
    QHash<const TWebPage *, Before> before;
    const bool showProgress = isatty(STDERR_FILENO);
    int ended = 0;
    qsizetype progressWidth = 0; // of the progress line on the terminal, 0 when none shows
    bool anyFailed = false;
    const auto clearProgress = [&] {
        if (progressWidth > 0)
            err << '\r' << QString(progressWidth, QLatin1Char(' ')) << '\r';
        progressWidth = 0;
    };
    QObject::connect(&checker, &TChecker::CheckStarted, [&](TWebPage *page) {
        before.insert(page, {!page->NoChecksum, page->Checksum});
    });
    // Each result goes out as its check ends, so that a long sweep streams.
    QObject::connect(&checker, &TChecker::CheckEnded, [&](TWebPage *page) {
        ++ended;
        const auto b = before.constFind(page);
        if (b != before.cend()) {
            clearProgress();
            err.flush();
            out << pageLine(outcomeWord(*page, b->HadChecksum, b->Checksum), *page) << '\n';
            out.flush();
            anyFailed = anyFailed || !page->ErrorText.isEmpty();
        }
        if (showProgress) {
            const QString progress =
                    QStringLiteral("Checked %1 of %2 pages").arg(ended).arg(pages.Count());
            err << '\r' << progress;
            err.flush();
            progressWidth = progress.size();
        }
    });
    QObject::connect(&scheduler, &TScheduler::BatchFinished, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    if (all)
        scheduler.CheckAll();
    else
        scheduler.CheckDue();
    if (!scheduler.Idle())
        QCoreApplication::exec();
    session.CloseHistory();
    // A problem met by the last writes is still on its way here.
    if (session.History())
        QCoreApplication::sendPostedEvents(session.History());
    clearProgress();
    err.flush();
    out.flush();
    if (!session.Pages().SavePages())
        return SomeCheckFailed;
    return anyFailed ? SomeCheckFailed : Success;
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
    const std::optional<QString> listFile = NamedListFile(arguments, err);
    if (!listFile)
        return BadUsage;
    if (arguments.Run == Mode::List)
        return ListPages(*listFile, out, err);
    if (arguments.Run == Mode::Changes)
        return PrintChanges(*listFile, arguments.Address, out, err);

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
    if (!session.LoadPages(AskUser) || session.LaterVersionFound()) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return BadUsage;
    }
    return RunChecks(session, arguments.Run == Mode::CheckAll, out, err);
}

} // namespace CommandLine

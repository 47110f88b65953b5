// Checking from a terminal: the real program, started without any display.
#include "check/RenderedCheck.h"
#include "cli/Arguments.h"
#include "common/Utils.h"
#include "filter/FilterRules.h"
#include "filter/Pipeline.h"
#include "model/PageList.h"
#include "platform/SingleInstance.h"
#include "support/HttpServer.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs the built program as a separate process from a terminal and compares its exit code,
// standard output lines and standard error with what each test expects, against pages served by a
// local test HTTP server. Each test writes a page list and a preferences file under the test
// environment's root. It then starts the program through run(), runWithEnvironment() or a QProcess
// of its own. Finish() gathers the end of the run while keeping this process's event loop turning,
// so the server can answer meanwhile. Some tests first start a long-lived instance, such as a
// check held by a page that never answers or the desktop program on the offscreen platform, to see
// how a later command behaves beside it. A few tests call the argument parser directly instead of
// starting the program.
struct Result
{
    // Finish leaves -1 when the program has not ended within its wait; -2 marks an end that was
    // not a normal exit, so a crash cannot match a real exit code.
    int ExitCode = -1;
    // Split at newlines with empty pieces dropped, so a blank line printed by the program leaves
    // no entry.
    QStringList Lines; // standard output
    // Kept whole with its newlines, so tests can compare exact messages that end in "\n".
    QString Errors;
};

} // namespace

// Each private slot is one test or its _data table; QtTest calls init() before each test and
// before each row of a data-driven one, so every run starts from a reset environment with fresh
// m_list and m_ini paths.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void checkAllThenChange();
    void unknownOptions_data();
    void unknownOptions();
    void checkDueTakesOnlyDuePages();
    void eachPageIsOneTruthfulLine();
    void resultsStreamAsChecksEnd();
    void alertCommandsTakeTurns();
    void listAndHelp();
    void badUsage_data();
    void badUsage();
    void refusedWhileDesktopRuns();
    void changesOfAPage();
    void parseArguments_data();
    void parseArguments();
    void lockFileCannotBeCreated_data();
    void lockFileCannotBeCreated();
    void loserOfTwoChecks();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void foldersFromTheEnvironment_data();
    void foldersFromTheEnvironment();
    void signalEndsTheRunCleanly_data();
    void signalEndsTheRunCleanly();
    void fullDiskLogFailsTheRun();
    void historyNeverCostsTheList();
    // --extract, --add and the rule options they share.
    void ruleOptions_data();
    void ruleOptions();
    void extractPage_data();
    void extractPage();
    void extractRenderedWithoutEngine();
    void addWithoutDesktop();
    void addRefused_data();
    void addRefused();
    void addFailsWhenTheListCannotBeSaved();
    void addThroughDesktop();
    // A page's state and a server that asks to wait.
    void downAndRecoveredWords_data();
    void downAndRecoveredWords();
    void waitingIsNoFailure();

private:
    void writeList(const QList<QPair<QString, QString>> &pages, int intervalMinutes = 1440,
                   qint32 lastCheck = 0);
    Result run(const QStringList &arguments);
    QList<TWebPage *> readList(TPageList &list) const;
    QStringList args(const QStringList &mode) const;
    // run() with these variables set (a null value: removed), as bytes, which a process
    // environment of strings could not carry.
    Result runWithEnvironment(const QList<QPair<QByteArray, QByteArray>> &variables,
                              const QStringList &arguments);

    // Path of the program under test, read once from TAVREL_BINARY in initTestCase().
    QString m_binary;
    // One server serves every test from initTestCase() on; tests route their own paths on it and
    // count requests per path, reading counts as differences where a path is reused.
    TTestHttpServer m_server;
    // The page list every args() run names with -pages; init() puts it under the root, and a few
    // tests point it at a small disk instead.
    QString m_list;
    // The preferences file every args() run names with -prefs; init() writes one that turns on the
    // plain update log, and tests that need other settings overwrite it whole.
    QString m_ini;
};

// The whole class is skipped when the variable is unset or names no existing file, since every
// test needs the program.
void TestCommandLine::initTestCase()
{
    m_binary = qEnvironmentVariable("TAVREL_BINARY");
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    // The server starts once here and answers through this process's event loop for all tests.
    QVERIFY(m_server.Listen());
}

// The environment reset comes first, so the files written below land in a clean root.
void TestCommandLine::init()
{
    TestEnvironment().Reset();
    m_list = TestEnvironment().Root() + QStringLiteral("/pages.dat");
    m_ini = TestEnvironment().Root() + QStringLiteral("/prefs.ini");
    // Log=1 with LogFile under the root lets checkAllThenChange find the changed page's name in
    // log.txt.
    QVERIFY(WriteFileBytes(m_ini,
                           QStringLiteral("[Integers]\nLog=1\n[Strings]\nLogFile=%1\n")
                                   .arg(TestEnvironment().Root() + "/log.txt")
                                   .toUtf8()));
}

// Builds a page list from (description, address) pairs and saves it where m_list names. Every page
// gets the same interval in minutes and last-check value; with the defaults (1440, 0) each page is
// due at the first --check-due, as checkDueTakesOnlyDuePages relies on.
void TestCommandLine::writeList(const QList<QPair<QString, QString>> &pages, int interval,
                                qint32 lastCheck)
{
    // The save target is set for this save only and reset after it, so the setting does not carry
    // over into later loads in this process.
    SetPagesFileOption(m_list);
    TPageList list;
    for (const auto &p : pages) {
        auto *page = new TWebPage;
        page->SetDescription(p.first);
        page->URL = p.second;
        page->Interval = interval;
        page->LastCheck = lastCheck;
        // A description starting with "off" marks the page disabled; checkAllThenChange uses "off
        // page" to see a disabled page passed over.
        page->Disabled = p.first.startsWith(QLatin1String("off"));
        list.Add(page);
    }
    // A failed QVERIFY here returns from this helper only; QtTest still records the failure
    // against the running test.
    QVERIFY(list.SavePages());
    ResetPageListFileName();
}

// Adds the test's own list and preferences files to the given mode so the program reads these
// rather than its default ones; e.g. args({"--list"}) gives --list -pages <m_list> -prefs <m_ini>.
QStringList TestCommandLine::args(const QStringList &mode) const
{
    return mode + QStringList{QStringLiteral("-pages"), m_list, QStringLiteral("-prefs"), m_ini};
}

// Waits for a started program's end and takes what it printed. The test server answers from
// this process's event loop while the program runs.
static Result Finish(QProcess &process)
{
    // The spy's wait turns this process's event loop for up to 60 seconds, which lets m_server
    // answer the program's requests meanwhile; a blocking waitForFinished would not run that loop.
    QSignalSpy finished(&process, &QProcess::finished);
    // On timeout the default Result comes back with ExitCode -1, which no comparison against a
    // real exit code accepts.
    if (!finished.wait(60000))
        return {};
    Result result;
    // A crash or kill gives -2, so a leftover exit code is not taken for one the program chose.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.Lines = QString::fromUtf8(process.readAllStandardOutput())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.Errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Result TestCommandLine::run(const QStringList &arguments)
{
    QProcess process;
    // Starts from this process's environment, so only the three variables below differ.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display at all: a window system would fail to start.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Naming xcb while both display variables are gone leaves the program no window system to
    // reach; listAndHelp expects the desktop mode to report that it needs a graphical desktop in
    // that case.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(m_binary, arguments);
    return Finish(process);
}

// The checks record versions; --changes prints the last change of the page's text.
void TestCommandLine::changesOfAPage()
{
    // The body holds a heading, a paragraph and a script; between the two versions both the price
    // and the script change, yet the expected diff lists only the price, so the compared text
    // leaves script contents out.
    TTestResponse page;
    page.Body = "<html><body><h1>Title</h1><p>price 10</p><script>x()</script></body></html>";
    m_server.Route("/history", page);
    const QString url = m_server.Url("/history");
    writeList({{"Page", url}});
    // The first check stores one version, which is not enough for --changes.
    QCOMPARE(run(args({QStringLiteral("--check-all")})).ExitCode, 0);

    Result one = run(args({QStringLiteral("--changes"), url}));
    // With a single stored version the run exits 2 and prints nothing on standard output.
    QCOMPARE(one.ExitCode, 2);
    QVERIFY(one.Lines.isEmpty());
    QCOMPARE(one.Errors, "tavrel: fewer than two versions of " + url + " are stored\n");

    page.Body = "<html><body><h1>Title</h1><p>price 12</p><script>y()</script></body></html>";
    m_server.Route("/history", page);
    QCOMPARE(run(args({QStringLiteral("--check-due")})).ExitCode, 0); // not due: no version
    // Still one version: the --check-due run fetched nothing, as the 1440-minute interval from
    // writeList has not passed since the first check.
    QCOMPARE(run(args({QStringLiteral("--changes"), url})).ExitCode, 2);
    // --check-all checks regardless of the due time and records the second version.
    QCOMPARE(run(args({QStringLiteral("--check-all")})).ExitCode, 0);
    Result two = run(args({QStringLiteral("--changes"), url}));
    QCOMPARE(two.ExitCode, 0);
    // Six lines: two headers, one hunk header and three body lines; Finish drops empty lines, so a
    // trailing blank line would not count.
    QCOMPARE(two.Lines.size(), 6);
    // Each header starts with its marker and the address, then a tab and text this test does not
    // compare.
    QVERIFY(two.Lines[0].startsWith("--- " + url + "\t"));
    QVERIFY(two.Lines[1].startsWith("+++ " + url + "\t"));
    QCOMPARE(two.Lines.mid(2),
             (QStringList{"@@ -1,2 +1,2 @@", " Title", "-price 10", "+price 12"}));

    // An address no page has is refused with exit 2 and a message naming it.
    Result unknown = run(args({QStringLiteral("--changes"), url + "/other"}));
    QCOMPARE(unknown.ExitCode, 2);
    QCOMPARE(unknown.Errors, "tavrel: no page has the address " + url + "/other\n");
    // Without an address the parser's error gives exit 2; no -pages or -prefs are passed here.
    QCOMPARE(run({QStringLiteral("--changes")}).ExitCode, 2);
}

void TestCommandLine::checkAllThenChange()
{
    TTestResponse page;
    page.Body = "first version";
    m_server.Route("/page", page);
    TTestResponse missing;
    missing.Status = 404;
    missing.Reason = "Gone Fishing";
    m_server.Route("/missing", missing);
    // "off page" shares the address of "Page" but is disabled, so /page must see exactly one
    // request.
    writeList({{"Page", m_server.Url("/page")},
               {"Missing", m_server.Url("/missing")},
               {"off page", m_server.Url("/page")}});

    // Each line goes out as its check ends: in the order the checks end.
    Result first = run(args({QStringLiteral("--check-all")}));
    QCOMPARE(first.ExitCode, 1); // one check failed
    // Sorting removes the dependence on which check ends first; after sorting ERROR comes before
    // STORED.
    first.Lines.sort();
    // A failed check adds the server's reason phrase as a fourth column.
    QCOMPARE(first.Lines,
             (QStringList{"ERROR\tMissing\t" + m_server.Url("/missing") + "\tGone Fishing",
                          "STORED\tPage\t" + m_server.Url("/page")}));
    QCOMPARE(m_server.RequestCount("/page"), 1); // the disabled page was passed over

    page.Body = "second version";
    m_server.Route("/page", page);
    // /missing now answers with the page, so its first successful fetch is STORED, while Page's
    // new body makes it CHANGED.
    m_server.Route("/missing", page);
    Result second = run(args({QStringLiteral("--check-all")}));
    // No check failed this time, so the exit code is 0.
    QCOMPARE(second.ExitCode, 0);
    second.Lines.sort();
    QCOMPARE(second.Lines,
             (QStringList{"CHANGED\tPage\t" + m_server.Url("/page"),
                          "STORED\tMissing\t" + m_server.Url("/missing")}));
    // The change went to the update log, and the list was saved.
    QVERIFY(ReadFileBytes(TestEnvironment().Root() + "/log.txt").contains("Page"));
    // --list reads the saved list in list order: Page's state is NEW after its change, and the
    // third page, never checked and disabled, shows UNKNOWN,DISABLED.
    Result listed = run(args({QStringLiteral("--list")}));
    QCOMPARE(listed.Lines.first(), "NEW\tPage\t" + m_server.Url("/page"));
    QCOMPARE(listed.Lines.at(2), "UNKNOWN,DISABLED\toff page\t" + m_server.Url("/page"));
}

// A description cannot add lines or columns to the output, and the first word says what was
// recorded: a "not modified" answer to a page never checked records no checksum.
void TestCommandLine::eachPageIsOneTruthfulLine()
{
    TTestResponse notModified;
    notModified.Status = 304;
    notModified.Reason = "Not Modified";
    m_server.Route("/same", notModified);
    // Built by hand rather than through writeList, so the description keeps its newline and tab
    // and the page carries a LastModified value.
    SetPagesFileOption(m_list);
    {
        TPageList list;
        auto *page = new TWebPage;
        // Set straight on the field; the expected line shows the newline and the tab each printed
        // as one space, keeping the line to three tab-separated columns.
        page->Description = QStringLiteral("Two\nlines\tand a tab");
        page->URL = m_server.Url("/same");
        // With a stored LastModified the request carries If-Modified-Since with exactly this text,
        // as the last comparison checks.
        page->LastModified = QStringLiteral("Sat, 01 Jan 2000 00:00:00 GMT");
        list.Add(page);
        QVERIFY(list.SavePages());
    }
    ResetPageListFileName();
    const Result result = run(args({QStringLiteral("--check-all")}));
    QCOMPARE(result.ExitCode, 0);
    // A 304 answer is no failed check: exit 0 and one line.
    QCOMPARE(result.Lines, QStringList{"UNCHANGED\tTwo lines and a tab\t" + m_server.Url("/same")});
    QCOMPARE(m_server.RequestCount("/same"), 1);
    QCOMPARE(m_server.Requests().last().Header("If-Modified-Since"),
             QByteArray("Sat, 01 Jan 2000 00:00:00 GMT"));
}

// A long sweep shows each result as its check ends, not after the last one.
void TestCommandLine::resultsStreamAsChecksEnd()
{
    TTestResponse quick;
    quick.Body = "quick";
    m_server.Route("/quick", quick);
    TTestResponse never;
    // This page is never answered, so the run cannot end by itself while the test watches it.
    never.Delivery = TTestResponse::TDelivery::NeverAnswer;
    m_server.Route("/never", never);
    writeList({{"Never", m_server.Url("/never")}, {"Quick", m_server.Url("/quick")}});
    // Started directly rather than through run(), because run() waits for an end that this run
    // does not reach.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(m_binary, args({QStringLiteral("--check-all")}));
    QVERIFY(process.waitForStarted());
    QByteArray output;
    // Output is accumulated across polls, since each read returns only what arrived since the last
    // one; up to 15 seconds are allowed.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("Quick"), 15000);
    // Exactly one line so far: Quick's result was not held back for the end, and the unanswered
    // page has printed nothing.
    QCOMPARE(output, "STORED\tQuick\t" + m_server.Url("/quick").toUtf8() + '\n');
    QCOMPARE(process.state(), QProcess::Running); // the other page is still under check
    // Killed, since the unanswered page keeps the run going.
    process.kill();
    process.waitForFinished();
}

// Ten pages change in one run: their alert commands run at most four at once, each told the
// lines its change added, and the run ends only once the last of them has started.
void TestCommandLine::alertCommandsTakeTurns()
{
    const QString root = TestEnvironment().Root();
    // running/ holds one marker file for each alert command in progress.
    QVERIFY(QDir(root).mkpath(QStringLiteral("alert/running")));
    const QString script = root + QStringLiteral("/alert/alert.sh");
    // Notes its page and how many of its kind run (itself too).
    QVERIFY(WriteFileBytes(script,
                           "#!/bin/sh\nd=${0%/*}\n: > \"$d/running/$1\"\n"
                           "printf '%s' \"$TAVREL_ADDED_LINES\" > \"$d/added-$1\"\n"
                           "set -- \"$1\" \"$d\"/running/*\n"
                           "echo \"$1 $(($# - 1))\" >> \"$d/log\"\n"
                           "exec rm -f \"$d/running/$1\"\n"));
    // Owner execute permission lets the program start the script directly.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The ini is replaced, with MaxConns set to the page count of ten. .arg(script, "%2") fills %1
    // with the quoted script path and puts a literal %2 back, leaving that placeholder for the
    // program to fill per page; the log below expects the descriptions 0 to 9 there.
    QVERIFY(WriteFileBytes(m_ini,
                           QStringLiteral("[Integers]\nAlertCmd=1\nMaxConns=10\n[Strings]\n"
                                          "AlertCmdline=\"%1\" %2\n")
                                   .arg(script, QStringLiteral("%2"))
                                   .toUtf8()));
    QList<QPair<QString, QString>> pages;
    TTestResponse page;
    page.Body = "first";
    // Ten pages, described "0" to "9", each on its own path with the same first body.
    for (int i = 0; i < 10; ++i) {
        const QString path = QStringLiteral("/turn%1").arg(i);
        m_server.Route(path.toUtf8(), page);
        pages.append({QString::number(i), m_server.Url(path.toUtf8())});
    }
    writeList(pages);
    // The first run stores each page; the alerts come from the second, where every body changes.
    QCOMPARE(run(args({QStringLiteral("--check-all")})).ExitCode, 0);
    page.Body = "second";
    for (int i = 0; i < 10; ++i)
        m_server.Route(QStringLiteral("/turn%1").arg(i).toUtf8(), page);
    const Result changed = run(args({QStringLiteral("--check-all")}));
    QCOMPARE(changed.ExitCode, 0);
    // All ten pages report CHANGED.
    QCOMPARE(changed.Lines.filter(QStringLiteral("CHANGED\t")).size(), 10);

    const QString logFile = root + QStringLiteral("/alert/log");
    // QTRY because the run may end while the last commands still work; the log reaches ten lines
    // once each command has written.
    QTRY_COMPARE(ReadFileBytes(logFile).count('\n'), 10);
    QStringList seen;
    for (const QByteArray &line : ReadFileBytes(logFile).trimmed().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        QCOMPARE(fields.size(), 2);
        seen << QString::fromLatin1(fields.at(0));
        // No command saw more than four markers, its own included.
        QVERIFY2(fields.at(1).toInt() <= 4, line.constData());
    }
    seen.sort();
    // Each page's command ran exactly once.
    QCOMPARE(seen, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // TAVREL_ADDED_LINES held "second" for each page, the one line its change added.
    for (const QString &name : std::as_const(seen))
        QCOMPARE(ReadFileBytes(root + QStringLiteral("/alert/added-") + name),
                 QByteArray("second"));
}

void TestCommandLine::checkDueTakesOnlyDuePages()
{
    TTestResponse page;
    page.Body = "body";
    m_server.Route("/due", page);
    // LastCheck 0 and an interval of 1440 minutes make the page due now.
    writeList({{"Due", m_server.Url("/due")}});
    Result result = run(args({QStringLiteral("--check-due")}));
    QCOMPARE(result.ExitCode, 0);
    QCOMPARE(result.Lines, QStringList{"STORED\tDue\t" + m_server.Url("/due")});
    // Just checked: not due again for a day.
    Result again = run(args({QStringLiteral("--check-due")}));
    // Nothing is due: exit 0, no output, and no second request reaches the server.
    QCOMPARE(again.ExitCode, 0);
    QVERIFY(again.Lines.isEmpty());
    QCOMPARE(m_server.RequestCount("/due"), 1);
}

void TestCommandLine::listAndHelp()
{
    // --list prints each page's state from the list: UNKNOWN for a page never checked.
    writeList({{"One", "http://127.0.0.1:9/one"}});
    Result list = run(args({QStringLiteral("--list")}));
    QCOMPARE(list.ExitCode, 0);
    QCOMPARE(list.Lines, QStringList{"UNKNOWN\tOne\thttp://127.0.0.1:9/one"});
    // A list file named but missing is an error, not an empty list.
    const QString missing = TestEnvironment().Root() + QStringLiteral("/nonexistent/x.dat");
    // Both modes that read the list exit 2, name the missing path in the error and print nothing.
    for (const char *mode : {"--list", "--check-all"}) {
        Result none = run({QString::fromLatin1(mode), QStringLiteral("-pages"), missing});
        QCOMPARE(none.ExitCode, 2);
        QVERIFY2(none.Errors.contains(missing), qPrintable(none.Errors));
        QVERIFY(none.Lines.isEmpty());
    }
    Result version = run({QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, 0);
    QCOMPARE(version.Lines, QStringList{QStringLiteral("Tavrel 1.0.12")});
    // The desktop program without a display says so instead of aborting.
    for (const char *arguments : {"", "-?", "x -style fusion"}) {
        Result desktop = run(QString::fromLatin1(arguments).split(' ', Qt::SkipEmptyParts));
        QCOMPARE(desktop.ExitCode, 2);
        QVERIFY2(desktop.Errors.contains(QStringLiteral("Tavrel needs a graphical desktop")),
                 qPrintable(desktop.Errors));
    }
    Result help = run({QStringLiteral("--help")});
    QCOMPARE(help.ExitCode, 0);
    // The help text names each terminal mode and the two file options.
    for (const char *option : {"--check-all", "--check-due", "--list", "-prefs", "-pages"})
        QVERIFY2(help.Lines.join('\n').contains(QLatin1String(option)), option);
}

void TestCommandLine::unknownOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform"); // null: none set, and no display
    // Each argument list is tried with no platform at all, with xcb and with offscreen; "none"
    // becomes a null value, which runWithEnvironment takes as removing the variable.
    for (const char *platform : {"none", "xcb", "offscreen"}) {
        const QByteArray name(platform);
        const QByteArray value = name == "none" ? QByteArray() : name;
        QTest::addRow("--bogus, %s", platform) << QStringList{"--bogus"} << value;
        QTest::addRow("--check-al, %s", platform) << QStringList{"--check-al"} << value;
        QTest::addRow("-x, %s", platform) << QStringList{"-x"} << value;
        // The unknown option comes after a file option and its value; the expected message names
        // the last argument, -h here.
        QTest::addRow("after a file, %s", platform)
                << QStringList{"-pages", "l.dat", "-h"} << value;
    }
}

// A mistyped option names itself and the usage and starts nothing, with a display or
// without (offscreen stands for a reachable one).
void TestCommandLine::unknownOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);
    // Both display variables are removed in every row; only the platform variable differs.
    const Result result =
            runWithEnvironment({{"DISPLAY", QByteArray()},
                                {"WAYLAND_DISPLAY", QByteArray()},
                                {"QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray() : platform}},
                               arguments);
    QCOMPARE(result.ExitCode, 2);
    QVERIFY(result.Lines.isEmpty());
    // The error is the message, a blank line and the full usage text, and nothing goes to standard
    // output.
    QCOMPARE(result.Errors,
             QStringLiteral("Unknown option: ") + arguments.last() + QStringLiteral("\n\n")
                     + UsageText());
}

void TestCommandLine::badUsage_data()
{
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("damaged");
    // The byte rows are written as the list file itself; the last column says whether the program
    // must keep a copy of it beside the list.
    QTest::newRow("unknown option") << QStringList{"--check-all", "--fast"}
                                    << FromHex("02 01 02 00 02 0C 02 01 02 00") << false;
    QTest::newRow("two modes") << QStringList{"--check-all", "--list"}
                               << FromHex("02 01 02 00 02 0C 02 01 02 00") << false;
    QTest::newRow("stray argument")
            << QStringList{"--list", "extra"} << FromHex("02 01 02 00 02 0C 02 01 02 00") << false;
    QTest::newRow("damaged list") << QStringList{"--check-all"} << FromHex("02 01 02 00 07")
                                  << true;
    QTest::newRow("later format") << QStringList{"--check-due"}
                                  << FromHex("02 01 02 02 02 00 02 02 02 00") << false;
    // A page count made smaller (2 -> 1) would drop a page and save the loss.
    SetPagesFileOption(TestEnvironment().Root() + QStringLiteral("/two.dat"));
    // A real two-page list is saved and its bytes taken into the rows, so the damaged lists differ
    // from a good one in a single byte.
    TPageList two;
    for (const char *name : {"One", "Two"}) {
        auto *page = new TWebPage;
        page->SetDescription(QString::fromLatin1(name));
        page->URL = QStringLiteral("http://127.0.0.1:1/");
        two.Add(page);
    }
    QVERIFY(two.SavePages());
    ResetPageListFileName();
    QByteArray smaller = ReadFileBytes(TestEnvironment().Root() + QStringLiteral("/two.dat"));
    // The row carries the changed bytes themselves, not the file's name.
    smaller[9] = 1;
    QTest::newRow("page count made smaller") << QStringList{"--check-all"} << smaller << true;
    QByteArray negative = smaller;
    // The same byte, set so that the count reads negative, as the row's name says.
    negative[9] = char(0xFE);
    QTest::newRow("negative page count") << QStringList{"--check-all"} << negative << true;
}

void TestCommandLine::badUsage()
{
    QFETCH(QStringList, mode);
    QFETCH(QByteArray, list);
    QFETCH(bool, damaged);
    const QString copy = m_list + QStringLiteral(".damaged");
    // Whether the copy exists is compared below, so one left by an earlier row would pass a row
    // that must make none.
    QFile::remove(copy); // left by an earlier row
    QVERIFY(WriteFileBytes(m_list, list));
    Result result = run(args(mode));
    // Every row is refused with exit 2 and a message.
    QCOMPARE(result.ExitCode, 2);
    QVERIFY(!result.Errors.isEmpty());
    QCOMPARE(ReadFileBytes(m_list), list); // never rewritten
    // A list that could not be read whole is kept as it was, and the user is told where.
    QCOMPARE(QFile::exists(copy), damaged);
    if (damaged) {
        // The copy holds the bytes the list had, and the error names its path so the user can find
        // it.
        QCOMPARE(ReadFileBytes(copy), list);
        QVERIFY2(result.Errors.contains(copy), qPrintable(result.Errors));
    }
}

void TestCommandLine::parseArguments_data()
{
    using Mode = TArguments::Mode;
    // TArguments::Parse is called directly in this process; each row gives the mode, the -pages
    // value, the --changes address and the first line of any error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("pages"); // "-": none named
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error"); // its first line
    const QString none = QStringLiteral("-");

    // Desktop rows: words without dashes pass, and -pages still takes its value in desktop mode.
    QTest::newRow("desktop") << QStringList{} << Mode::Desktop << none << ""
                             << "";
    QTest::newRow("desktop ignores words it does not know")
            << QStringList{"x", "-pages", "l.dat", "y"} << Mode::Desktop << "l.dat"
            << ""
            << "";
    // Older help forms, desktop and toolkit options are all accepted in desktop mode; PagesFile
    // stays unset, as none of these is -pages.
    QTest::newRow("desktop keeps its older forms and the toolkit's options")
            << QStringList{"-?",          "/?",
                           "-help",       "/help",
                           "-Help",       "/Help",
                           "--minimized", "-prefs",
                           "-x",          "-style",
                           "fusion",      "-session",
                           "-s1",         "-platform=xcb",
                           "-reverse"}
            << Mode::Desktop << none << ""
            << "";
    // An unknown double-dash or single-dash option, or a mistyped mode, is an error even in
    // desktop mode.
    QTest::newRow("desktop refuses an unknown option")
            << QStringList{"-pages", "l.dat", "--fast"} << Mode::Desktop << none << ""
            << "Unknown option: --fast";
    QTest::newRow("desktop refuses a single-dash one")
            << QStringList{"-h"} << Mode::Desktop << none << ""
            << "Unknown option: -h";
    QTest::newRow("desktop refuses a mistyped mode")
            << QStringList{"--check-al"} << Mode::Desktop << none << ""
            << "Unknown option: --check-al";
    // /uninstall counts only as the first argument; later, or after an unknown option, it chooses
    // nothing.
    QTest::newRow("uninstall first")
            << QStringList{"/uninstall", "-x"} << Mode::Uninstall << none << ""
            << "";
    QTest::newRow("uninstall later")
            << QStringList{"x", "/uninstall"} << Mode::Desktop << none << ""
            << "";
    QTest::newRow("uninstall after an unknown option")
            << QStringList{"-x", "/uninstall"} << Mode::Desktop << none << ""
            << "Unknown option: -x";
    // -prefs takes the next word as its file name even when it looks like a mode, so no mode is
    // chosen.
    QTest::newRow("a mode as a file name")
            << QStringList{"-prefs", "--list"} << Mode::Desktop << none << ""
            << "";
    // Options are read before and after the mode; the -prefs value is not among the compared
    // columns.
    QTest::newRow("check all") << QStringList{"-pages", "l.dat", "--check-all", "-prefs", "p"}
                               << Mode::CheckAll << "l.dat"
                               << ""
                               << "";
    QTest::newRow("check due") << QStringList{"--check-due"} << Mode::CheckDue << none << ""
                               << "";
    // The same mode given twice is accepted; only two different modes conflict.
    QTest::newRow("list twice") << QStringList{"--list", "--list"} << Mode::List << none << ""
                                << "";
    QTest::newRow("help") << QStringList{"--help"} << Mode::Help << none << ""
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << Mode::Version << none << ""
                             << "";
    // --changes takes the next argument as its address, even one that looks like an option, as the
    // next row shows.
    QTest::newRow("changes") << QStringList{"--changes", "http://a/", "-pages", "l"}
                             << Mode::Changes << "l"
                             << "http://a/"
                             << "";
    QTest::newRow("changes of an address like an option")
            << QStringList{"--changes", "--list"} << Mode::Changes << none << "--list"
            << "";
    QTest::newRow("changes without address")
            << QStringList{"--changes"} << Mode::Changes << none << ""
            << "tavrel: --changes needs an address";
    // -pages as the last argument has no value: an error, not an empty file name.
    QTest::newRow("file name missing")
            << QStringList{"--list", "-pages"} << Mode::Desktop << none << ""
            << "tavrel: -pages needs a file name";
    QTest::newRow("unknown option")
            << QStringList{"--check-all", "--fast"} << Mode::Desktop << none << ""
            << "Unknown option: --fast";
    // Once a terminal mode is chosen, desktop forms such as -? and --minimized are unknown
    // options.
    QTest::newRow("older help form") << QStringList{"--list", "-?"} << Mode::Desktop << none << ""
                                     << "Unknown option: -?";
    QTest::newRow("desktop option")
            << QStringList{"--minimized", "--list"} << Mode::Desktop << none << ""
            << "Unknown option: --minimized";
    QTest::newRow("stray argument") << QStringList{"--list", "extra"} << Mode::Desktop << none << ""
                                    << "tavrel: unexpected argument extra";
    QTest::newRow("uninstall with a mode")
            << QStringList{"/uninstall", "--list"} << Mode::Desktop << none << ""
            << "tavrel: unexpected argument /uninstall";
    // The mode column is not compared for rows with an error, since the test returns once the
    // error matches.
    QTest::newRow("two modes") << QStringList{"--check-all", "--list"} << Mode::CheckAll << none
                               << ""
                               << "tavrel: --check-all and --list cannot be combined";
}

void TestCommandLine::parseArguments()
{
    using Mode = TArguments::Mode;
    QFETCH(QStringList, arguments);
    QFETCH(Mode, mode);
    QFETCH(QString, pages);
    QFETCH(QString, address);
    QFETCH(QString, error);
    const TArguments parsed = TArguments::Parse(arguments);
    // Only the first line of Error is compared; the usage, where present, follows on later lines.
    QCOMPARE(parsed.Error.section(QLatin1Char('\n'), 0, 0), error);
    // An unknown word is followed by the usage.
    QCOMPARE(parsed.Error.contains(UsageText()),
             error.contains(QLatin1String("unknown"), Qt::CaseInsensitive)
                     || error.contains(QLatin1String("unexpected")));
    if (!error.isEmpty()) {
        // A refused command line is treated as a terminal run, so the desktop is not started for
        // it.
        QVERIFY(parsed.Headless());
        return;
    }
    QCOMPARE(parsed.Run, mode);
    // value_or maps an unset PagesFile to "-", the table's mark for none named.
    QCOMPARE(parsed.PagesFile.value_or(QStringLiteral("-")), pages);
    QCOMPARE(parsed.Address, address);
}

void TestCommandLine::refusedWhileDesktopRuns()
{
    writeList({{"One", m_server.Url("/one")}});
    QVERIFY(WriteFileBytes(m_ini, "[Integers]\nShutdownOK=1\n")); // no first-run box
    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    desktop.setProcessEnvironment(env);
    // args({}) gives the desktop mode with the test's list and preferences, here on the offscreen
    // platform.
    desktop.start(m_binary, args({}));
    QVERIFY(desktop.waitForStarted());
    const QString lock = TestEnvironment().DataFolder() + QStringLiteral("/tavrel.lock");
    // The lock file appearing in the data folder shows the desktop holds it; up to 15 seconds are
    // allowed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 15000);
    Result result = run(args({QStringLiteral("--check-all")}));
    // Exit 3 with "running" in the message, and no page is fetched.
    QCOMPARE(result.ExitCode, 3);
    QVERIFY(result.Errors.contains(QStringLiteral("running")));
    QCOMPARE(m_server.RequestCount("/one"), 0);
    // Listing only reads, and the desktop program's saves replace the file whole.
    Result list = run(args({QStringLiteral("--list")}));
    QCOMPARE(list.ExitCode, 0);
    QCOMPARE(list.Lines, QStringList{"UNKNOWN\tOne\t" + m_server.Url("/one")});
    // terminate() sends SIGTERM; the desktop must end within 15 seconds.
    desktop.terminate();
    QVERIFY(desktop.waitForFinished(15000));
}

Result TestCommandLine::runWithEnvironment(const QList<QPair<QByteArray, QByteArray>> &variables,
                                           const QStringList &arguments)
{
    // Each variable's earlier state is kept, its bytes when set and nullopt when unset, so it can
    // be put back exactly.
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved;
    for (const auto &[name, value] : variables) {
        saved.append({name,
                      qEnvironmentVariableIsSet(name.constData())
                              ? std::optional<QByteArray>(qgetenv(name.constData()))
                              : std::nullopt});
        // A null value removes the variable, while an empty non-null one sets it empty, which the
        // "empty home" rows of foldersFromTheEnvironment use.
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    // Unlike run(), this removes no display variables unless the caller lists them.
    QProcess process;
    process.start(m_binary, arguments); // the child takes this environment as it is
    // Restored straight after start, before the wait, so nothing later in this process sees the
    // changed values.
    for (const auto &[name, value] : saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    return Finish(process);
}

// A lock file that cannot be made is an error of its own, not a sign that Tavrel runs
// elsewhere: a timer that counts exit 3 as success would hide it for ever.
void TestCommandLine::lockFileCannotBeCreated_data()
{
    // readOnly makes the small disk read-only, otherwise it is filled; the reason is the system's
    // message for each case.
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only data folder") << true << QStringLiteral("Read-only file system");
    QTest::newRow("full disk") << false << QStringLiteral("No space left on device");
}

void TestCommandLine::lockFileCannotBeCreated()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    TTestResponse page;
    page.Body = "body";
    m_server.Route("/locked", page);
    writeList({{"Page", m_server.Url("/locked")}});
    // A 600 KB disk holds the data folder, so its state can change without touching the rest of
    // the root.
    TAVREL_SMALL_DISK(disk, 600 * 1024)
    const QString dataHome = disk.Path();
    // The folder is made before the disk turns read-only or full, so the program finds it and
    // fails only at the lock file; the message names this folder.
    const QString dataFolder = dataHome + QStringLiteral("/Tavrel");
    QVERIFY(QDir().mkpath(dataFolder));
    if (readOnly)
        QVERIFY(disk.MakeReadOnly());
    else
        disk.Fill();

    for (const char *mode : {"--check-all", "--check-due"}) {
        // XDG_DATA_HOME moves the program's data folder onto the small disk; both checking modes
        // are tried.
        const Result result = runWithEnvironment({{"XDG_DATA_HOME", QFile::encodeName(dataHome)}},
                                                 args({QString::fromLatin1(mode)}));
        // Exit 1, a plain failure, with exactly one line of error and no output.
        QCOMPARE(result.ExitCode, 1);
        QCOMPARE(result.Errors,
                 QStringLiteral("Tavrel cannot create its lock file in %1: %2\n")
                         .arg(dataFolder, reason));
        QVERIFY(result.Lines.isEmpty());
    }
    // Neither run fetched the page.
    QCOMPARE(m_server.RequestCount("/locked"), 0);
}

// Two checks from the command line at once: the second says what holds the list.
void TestCommandLine::loserOfTwoChecks()
{
    TTestResponse never;
    never.Delivery = TTestResponse::TDelivery::NeverAnswer;
    // The held page never answers, so the first check keeps running and keeps the lock.
    m_server.Route("/held", never);
    writeList({{"Held", m_server.Url("/held")}});
    QProcess first;
    // Started directly, since run() would wait for its end.
    first.start(m_binary, args({QStringLiteral("--check-due")}));
    QVERIFY(first.waitForStarted());
    // Its request reaching the server shows the first check is under way, past taking the lock.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.RequestCount("/held"), 1, 15000);

    // The second run ends with exit 3 and this exact message, and sends no request of its own.
    const Result second = run(args({QStringLiteral("--check-due")}));
    QCOMPARE(second.ExitCode, 3);
    QCOMPARE(second.Errors, QStringLiteral("Another Tavrel check is running.\n"));
    QCOMPARE(m_server.RequestCount("/held"), 1);
    first.kill();
    first.waitForFinished();
}

// A pipe as a list would wait for a writer for ever, /dev/zero would fill the memory: only
// regular files (or links to them) are read.
void TestCommandLine::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option"); // the file named: -pages, -prefs, or the default list
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");
    // For each reading mode: a pipe or a link to a device as the named list, a pipe at the default
    // list path, and a link to a real list, which must work.
    for (const char *mode : {"--list", "--check-all"}) {
        QTest::addRow("pipe as list, %s", mode) << "fifo"
                                                << "-pages" << mode << 2;
        QTest::addRow("link to /dev/zero as list, %s", mode) << "zero"
                                                             << "-pages" << mode << 2;
        QTest::addRow("pipe as default list, %s", mode) << "fifo"
                                                        << "" << mode << 2;
        QTest::addRow("link to a list, %s", mode) << "link"
                                                  << "-pages" << mode << 0;
    }
    // The preferences file faces the same rule.
    QTest::newRow("pipe as INI file") << "fifo"
                                      << "-prefs"
                                      << "--check-all" << 2;
    QTest::newRow("link to /dev/null as INI file") << "null"
                                                   << "-prefs"
                                                   << "--check-all" << 2;
}

void TestCommandLine::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(QString, mode);
    QFETCH(int, exitCode);
    TTestResponse page;
    page.Body = "body";
    m_server.Route("/regular", page);
    writeList({{"Page", m_server.Url("/regular")}});
    // With no option the odd file takes the default list's place in the data folder; otherwise it
    // is a separate path under the root.
    const QString odd = option.isEmpty()
            ? TestEnvironment().DataFolder() + QStringLiteral("/WebPages.dat")
            : TestEnvironment().Root() + QStringLiteral("/odd");
    QVERIFY(QDir().mkpath(QFileInfo(odd).absolutePath()));
    // Removed first, since mkfifo and link fail when the name exists.
    QFile::remove(odd);
    // A pipe with mode 0600, a link to the real list, or a link to the device named by the kind,
    // e.g. "zero" gives /dev/zero.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(m_list, odd));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/") + kind, odd));

    // Counted before the run, as the server and its counts outlive each row.
    const int requestsBefore = m_server.RequestCount("/regular");
    QStringList arguments{mode};
    // With no option neither file is named, so the program falls back on its default locations.
    if (option == QLatin1String("-pages"))
        arguments << option << odd << QStringLiteral("-prefs") << m_ini;
    else if (option == QLatin1String("-prefs"))
        arguments << QStringLiteral("-pages") << m_list << option << odd;
    const Result result = run(arguments);
    QCOMPARE(result.ExitCode, exitCode);
    // The link to the real list is followed: one line for its one page and exit 0.
    if (exitCode == 0) {
        QCOMPARE(result.Lines.size(), 1);
        QVERIFY(result.Lines.first().endsWith("Page\t" + m_server.Url("/regular")));
        return;
    }
    // Each refused case names the path given, prints nothing and fetches nothing.
    QVERIFY2(result.Errors.contains(odd + QStringLiteral(" is not a regular file\n")),
             qPrintable(result.Errors));
    QVERIFY(result.Lines.isEmpty());
    QCOMPARE(m_server.RequestCount("/regular"), requestsBefore);
}

// The folders come from the environment as the bytes they are; without a home nothing is
// made anywhere else.
void TestCommandLine::foldersFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("home"); // null: unset
    QTest::addColumn<QByteArray>("dataHome"); // under the test's root; null: unset
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error"); // empty: the list in dataHome is listed
    const QString noHome = QStringLiteral("Tavrel cannot find your home folder (HOME is not set)");
    const QString notEncodable =
            QStringLiteral("Tavrel cannot use the folder named by XDG_DATA_HOME: its name is not "
                           "valid in the system's file-name encoding");
    // The empty mode starts the desktop mode, which needs a home folder as well.
    for (const char *mode : {"--list", "--check-all", ""}) {
        QTest::addRow("no home, no data home, %s", mode)
                << QByteArray() << QByteArray() << mode << noHome;
        QTest::addRow("empty home, %s", mode) << QByteArray("") << QByteArray() << mode << noHome;
    }
    // A relative HOME is refused like a missing one.
    QTest::newRow("relative home") << QByteArray("home") << QByteArray() << "--list" << noHome;
    // A data home named is not enough when its name cannot be decoded; the error names the
    // variable.
    QTest::newRow("data home not in the file-name encoding")
            << QByteArray() << QByteArray("caf\xe9") << "--check-all" << notEncodable;
    // Both folders named: no home is needed.
    QTest::newRow("data home in UTF-8") << QByteArray() << QByteArray("caf\xc3\xa9") << "--list"
                                        << "";
}

void TestCommandLine::foldersFromTheEnvironment()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, dataHome);
    QFETCH(QString, mode);
    QFETCH(QString, error);
    // Paths are built as bytes here, so a name not valid in the file-name encoding can still be
    // made.
    const QByteArray root = QFile::encodeName(TestEnvironment().Root());
    QByteArray dataPath;
    if (!dataHome.isNull()) {
        // The data home lies under the root; XDG_DATA_HOME and XDG_CONFIG_HOME both point at it
        // below.
        dataPath = root + '/' + dataHome;
        QCOMPARE(::mkdir((dataPath).constData(), 0700), 0);
        QCOMPARE(::mkdir((dataPath + "/Tavrel").constData(), 0700), 0);
        // Only the success row gets a list, moved to Tavrel/WebPages.dat under the data home,
        // where the program reads it by default.
        if (error.isEmpty()) {
            writeList({{"Here", "http://127.0.0.1:9/here"}});
            QVERIFY(QFile::rename(m_list, QFile::decodeName(dataPath + "/Tavrel/WebPages.dat")));
        }
    }
    // The root's entries before the run, to prove the program made nothing there.
    const QStringList before = QDir(TestEnvironment().Root()).entryList(QDir::AllEntries);
    // A data folder under / is checked too: whether it exists must not change.
    const QString rootData = QStringLiteral("/.local/share/Tavrel");
    const bool rootDataBefore = QFileInfo::exists(rootData);
    // A null home or dataPath removes the variable; dataPath stays null when the row names no data
    // home.
    const Result result = runWithEnvironment(
            {{"HOME", home}, {"XDG_DATA_HOME", dataPath}, {"XDG_CONFIG_HOME", dataPath}},
            mode.isEmpty() ? QStringList() : QStringList{mode});
    if (error.isEmpty()) {
        QCOMPARE(result.ExitCode, 0);
        QCOMPARE(result.Lines, QStringList{"UNKNOWN\tHere\thttp://127.0.0.1:9/here"});
        return;
    }
    QCOMPARE(result.ExitCode, 2);
    QCOMPARE(result.Errors, error + QLatin1Char('\n'));
    QVERIFY(result.Lines.isEmpty());
    // No folder was made in its stead.
    QCOMPARE(QDir(TestEnvironment().Root()).entryList(QDir::AllEntries), before);
    // A relative path: the test's working folder must not gain a .local folder.
    QVERIFY(!QFileInfo::exists(QStringLiteral(".local")));
    QCOMPARE(QFileInfo::exists(rootData), rootDataBefore);
    if (!dataPath.isEmpty()) {
        // Qt cannot name what it cannot decode: the folders go by their bytes.
        ::rmdir((dataPath + "/Tavrel").constData());
        ::rmdir(dataPath.constData());
    }
}

// A stop from the terminal or the system while pages are still under check: the checks that
// ended are printed, recorded and saved, the others aborted, and the exit code tells which
// signal it was.
void TestCommandLine::signalEndsTheRunCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitCode");
    // Each exit code is 128 plus the signal's number: SIGTERM is 15, giving 143; SIGINT is 2,
    // giving 130; SIGHUP is 1, giving 129.
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

void TestCommandLine::signalEndsTheRunCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);
    TTestResponse quick;
    quick.Body = "quick";
    m_server.Route("/ends", quick);
    TTestResponse slow;
    slow.Delivery = TTestResponse::TDelivery::NeverAnswer;
    m_server.Route("/slow1", slow);
    m_server.Route("/slow2", slow);
    // Quick sits between two pages that never answer, so it is the second entry and the only check
    // that can end.
    writeList({{"Slow one", m_server.Url("/slow1")},
               {"Quick", m_server.Url("/ends")},
               {"Slow two", m_server.Url("/slow2")}});
    // Kept to prove afterwards that the run saved the list.
    const QByteArray listBefore = ReadFileBytes(m_list);

    // The slow paths' counts so far; the wait below needs two new requests on top.
    const int slowBefore = m_server.RequestCount("/slow1") + m_server.RequestCount("/slow2");

    QProcess process;
    // The spy exists before start, so the end cannot be missed.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(m_binary, args({QStringLiteral("--check-all")}));
    QVERIFY(process.waitForStarted());
    QByteArray output;
    // The signal is sent only once Quick was printed and both slow requests reached the server, so
    // it hits a run with two checks still open.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("Quick")
                                     && m_server.RequestCount("/slow1")
                                                     + m_server.RequestCount("/slow2")
                                             == slowBefore + 2,
                             15000);
    // The signal goes straight to the program's process id.
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY(finished.wait(15000));
    // A normal exit, not death by the signal: the program handled it and chose the exit code.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    output += process.readAllStandardOutput();
    // Only the ended check printed a line; the aborted ones printed nothing, and standard error
    // stays empty.
    QCOMPARE(output, "STORED\tQuick\t" + m_server.Url("/ends").toUtf8() + '\n');
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());

    // The list was saved with what the ended check found, and its version recorded.
    QVERIFY(ReadFileBytes(m_list) != listBefore);
    SetPagesFileOption(m_list);
    // Loaded through the same page list code, with AskUser answering any message.
    TPageList list;
    QVERIFY(list.LoadPages(AskUser));
    ResetPageListFileName();
    QCOMPARE(list.Count(), 3);
    // Index 1 is Quick, in the order writeList saved.
    const TWebPage &ended = *list.Items(1);
    QVERIFY(ended.LastCheck != 0);
    QVERIFY(ended.ErrorText.isEmpty());
    // The history store at its default location holds one version of Quick.
    QCOMPARE(THistoryReader(THistoryStore::DefaultFileName())
                     .Versions(THistoryKey::Of(ended))
                     .size(),
             1);
}

// A change that the update log cannot take on a full disk: the log is left whole, and the run
// says why and fails; once there is room, the next change follows the last one logged.
void TestCommandLine::fullDiskLogFailsTheRun()
{
    // The HTML update log lives on a 600 KB disk that the test fills later.
    TAVREL_SMALL_DISK(disk, 600 * 1024);
    const QString log = disk.FilePath(QStringLiteral("UpdateLog.html"));
    QVERIFY(WriteFileBytes(m_ini,
                           QStringLiteral("[Integers]\nLogHTML=1\n[Strings]\nLogFileHTML=%1\n")
                                   .arg(log)
                                   .toUtf8()));
    const QString url = m_server.Url("/full");
    // Routes /full again with the given body before each run.
    const auto serve = [this](const QByteArray &body) {
        TTestResponse page;
        page.Body = body;
        m_server.Route("/full", page);
    };
    serve("version 1");
    writeList({{QStringLiteral("Full"), url}});
    // The first run stores the page; the second logs its first change.
    QCOMPARE(run(args({QStringLiteral("--check-all")})).ExitCode, 0);
    serve("version 2");
    QCOMPARE(run(args({QStringLiteral("--check-all")})).ExitCode, 0);
    // The log ends at the end of a block of the disk, so that the next entry needs another.
    QByteArray logged = ReadFileBytes(log);
    QVERIFY(logged.endsWith("</html>"));
    // The last 32 bytes are taken as the closing part that the next entry goes before, as the
    // check after the fourth run expects.
    const QByteArray closing = logged.right(32);
    logged.chop(32);
    // "<!--" and "-->\r\n" take 9 bytes, so the filler is 8192 minus the cut log, the 32 closing
    // bytes and those 9; e.g. a 3000-byte log cut to 2968 gets 5183 x's, and 2968 + 4 + 5183 + 5 +
    // 32 = 8192.
    logged += "<!--" + QByteArray(8192 - logged.size() - 32 - 9, 'x') + "-->\r\n" + closing;
    QCOMPARE(logged.size(), 8192);
    QVERIFY(WriteFileBytes(log, logged));

    // With the disk full, the next entry needs a block there is no room for.
    QVERIFY(disk.Fill());
    serve("version 3");
    const Result full = run(args({QStringLiteral("--check-all")}));
    // The check itself worked and printed CHANGED, but the failed log write fails the run with
    // exit 1.
    QCOMPARE(full.ExitCode, 1);
    QCOMPARE(full.Lines, QStringList{"CHANGED\tFull\t" + url});
    QVERIFY2(full.Errors.contains("Cannot write HTML format update log file.\n"
                                  "No space left on device\n"),
             qPrintable(full.Errors));
    // The log is left byte for byte as it was, not cut short.
    QCOMPARE(ReadFileBytes(log), logged);

    disk.Free();
    serve("version 4");
    // With room again, the fourth version is logged.
    QCOMPARE(run(args({QStringLiteral("--check-all")})).ExitCode, 0);
    const QByteArray after = ReadFileBytes(log);
    // The new entry follows the padded log; two rows remain, for the second and fourth versions,
    // and a single closing ends the file.
    QVERIFY(after.startsWith(logged.chopped(32)));
    QCOMPARE(after.count("      <tr>"), 2);
    QCOMPARE(after.count("</html>"), 1);
    QVERIFY(after.endsWith("</html>"));
}

// On a small disk where the history would take the room the list needs, the history stops
// (one message) and the list is saved, so that the next run finds the changes.
void TestCommandLine::historyNeverCostsTheList()
{
    TAVREL_SMALL_DISK(disk, 600 * 1024)
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    qputenv("XDG_DATA_HOME", disk.Path().toUtf8());
    m_list = disk.Path() + QStringLiteral("/pages.dat");

    // 120 pages of 20 KB that change on every request.
    constexpr int pageCount = 120;
    // 120 pages of 20480 bytes come to 2457600 bytes per run, about four times the 614400 bytes of
    // the disk.
    QList<QPair<QString, QString>> pages;
    for (int i = 0; i < pageCount; ++i)
        pages.append({QStringLiteral("Page %1").arg(i),
                      m_server.Url("/changing/" + QByteArray::number(i))});
    writeList(pages);
    int served = 0;
    // On each request the path is routed again to new random bytes, so the next answer for that
    // page carries a body it has not had.
    const QMetaObject::Connection changing = connect(
            &m_server, &TTestHttpServer::RequestReceived, this, [&](const TTestRequest &request) {
                // Bytes that do not compress, as a history fills a disk with.
                QByteArray body(20 * 1024, Qt::Uninitialized);
                // Seeded with the running count, so each request's bytes differ; fillRange writes
                // body.size() / 4, that is 5120, words and fills the 20 KB exactly.
                QRandomGenerator(quint32(++served))
                        .fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
                m_server.Route(request.Path, answer(body));
            });
    // Disconnected when the test ends, since the lambda refers to local variables by reference.
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(changing); });

    const QString historyOff = "The change history was turned off for this run: the disk is full.";
    // The first run stores every page, the second finds each one changed, and both must succeed
    // with one line per page.
    for (const char *word : {"STORED", "CHANGED"}) {
        const Result result = run(args({QStringLiteral("--check-all")}));
        QVERIFY2(result.ExitCode == 0, qPrintable(result.Errors));
        QCOMPARE(result.Lines.size(), pageCount);
        for (const QString &line : result.Lines)
            QVERIFY2(line.startsWith(QLatin1String(word) + '\t'), qPrintable(line));
        // The history is turned off once per run, with one message, not once per page.
        QCOMPARE(result.Errors.count(historyOff), 1);
        // The history database's write-ahead file is empty after each run.
        QCOMPARE(QFileInfo(disk.Path() + "/Tavrel/history.sqlite-wal").size(), 0);
    }
}

// Loads m_list into the given list, answering Ok to any message, and returns its pages in list
// order, or none when the load fails. The pointers come from the list, so the caller keeps it
// alive while using them.
QList<TWebPage *> TestCommandLine::readList(TPageList &list) const
{
    SetPagesFileOption(m_list);
    const bool loaded = list.LoadPages([](const TMessage &) { return MsgResult::Ok; });
    ResetPageListFileName();
    QList<TWebPage *> pages;
    if (loaded)
        for (int i = 0; i < list.Count(); ++i)
            pages << list.Items(i);
    return pages;
}

// What the parser read of the rule options and the options of --add, as one comparable text.
static QString Described(const TArguments &parsed)
{
    const TFilterRules &rules = parsed.Rules.Rules;
    // Both tables are indexed by the enums' integer values, so their order has to follow the
    // enums'.
    static const char *const regions[] = {"start-stop", "css", "xpath", "jq"};
    static const char *const alerts[] = {"any", "added", "added-contains"};
    QStringList parts{parsed.Address, QString::fromLatin1(regions[int(rules.Region)])};
    // Start and stop texts show as start~stop when either is set, e.g. "~</main>" for a stop text
    // alone.
    if (!parsed.Rules.StartText.isEmpty() || !parsed.Rules.StopText.isEmpty())
        parts << parsed.Rules.StartText + QLatin1Char('~') + parsed.Rules.StopText;
    if (!rules.Expression.isEmpty())
        parts << rules.Expression;
    if (!rules.Remove.isEmpty())
        parts << "remove " + rules.Remove;
    if (rules.CompareText)
        parts << "text";
    if (!rules.Ignore.isEmpty())
        parts << "ignore " + rules.Ignore.join(QLatin1Char(';'));
    if (rules.IgnoreNumbers)
        parts << "numbers";
    if (rules.SortLines)
        parts << "sort";
    // The alert text follows its condition with no space, e.g. "added-contains/sale|offer/".
    parts << QString::fromLatin1(alerts[int(rules.AlertWhen)]) + rules.AlertText;
    if (parsed.Description)
        parts << "description " + *parsed.Description;
    if (parsed.Interval)
        parts << QStringLiteral("interval %1").arg(*parsed.Interval);
    // WaitFor shows only when rendering is on.
    if (parsed.Render)
        parts << (parsed.WaitFor.isEmpty() ? QStringLiteral("render")
                                           : "render until " + parsed.WaitFor);
    return parts.join(QLatin1String(" | "));
}

void TestCommandLine::ruleOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("read"); // Described(), when there is no error
    QTest::addColumn<QString>("error"); // its first line

    // The page is the single free argument after --extract; with no rules the region is start-stop
    // and the alert any.
    QTest::newRow("extract a file")
            << QStringList{"--extract", "page.html"} << "page.html | start-stop | any"
            << "";
    // Every rule at once; the two --ignore values are joined with ";" in the order given.
    QTest::newRow("every rule")
            << QStringList{"--extract",        "--css",
                           "div.price",        "--remove",
                           "script, .ad",      "--text",
                           "--ignore",         "Updated",
                           "--ignore",         "/\\d+ min/",
                           "--ignore-numbers", "--sort",
                           "--alert-on",       "added:/sale|offer/",
                           "http://a/"}
            << "http://a/ | css | div.price | remove script, .ad | text | ignore Updated;/\\d+ "
               "min/ | numbers | sort | added-contains/sale|offer/"
            << "";
    // Rule options may come before and after --extract.
    QTest::newRow("start and stop texts")
            << QStringList{"--start", "<main>", "--extract", "f", "--stop", "</main>"}
            << "f | start-stop | <main>~</main> | any"
            << "";
    QTest::newRow("stop text alone") << QStringList{"--extract", "--stop", "</main>", "f"}
                                     << "f | start-stop | ~</main> | any"
                                     << "";
    // A value is taken as it stands even when it looks like an option: --ignore takes "--sort",
    // and --xpath= carries its value in the same argument.
    QTest::newRow("values that look like options")
            << QStringList{"--extract", "--ignore", "--sort", "--xpath=//p[@id='-x']", "f"}
            << "f | xpath | //p[@id='-x'] | ignore --sort | any"
            << "";
    QTest::newRow("jq, added lines")
            << QStringList{"--extract", "--jq", ".items[]", "--alert-on", "added", "f"}
            << "f | jq | .items[] | added"
            << "";
    QTest::newRow("add with its options")
            << QStringList{"--add", "http://a/",  "--description", "Prices", "--interval",
                           "90",    "--alert-on", "any",           "-pages", "l.dat"}
            << "http://a/ | start-stop | any | description Prices | interval 90"
            << "";
    QTest::newRow("add, rendered")
            << QStringList{"--add", "http://a/", "--render", "--wait-for", "In stock"}
            << "http://a/ | start-stop | any | render until In stock"
            << "";
    QTest::newRow("extract, rendered") << QStringList{"--render", "--extract", "http://a/"}
                                       << "http://a/ | start-stop | any | render"
                                       << "";

    // From here on the rows are refused; Described is not compared for them.
    QTest::newRow("two regions") << QStringList{"--extract", "--css", "p", "--jq", ".", "f"} << ""
                                 << "tavrel: --css and --jq cannot be combined; choose one region";
    QTest::newRow("texts and a selector")
            << QStringList{"--extract", "--stop", "x", "--xpath", "//p", "f"} << ""
            << "tavrel: --stop and --xpath cannot be combined; choose one region";
    QTest::newRow("a region twice")
            << QStringList{"--extract", "--css", "p", "--css", "q", "f"} << ""
            << "tavrel: --css can be given only once";
    QTest::newRow("empty selector") << QStringList{"--extract", "--css", "", "f"} << ""
                                    << "tavrel: --css needs a selector";
    QTest::newRow("empty ignore rule") << QStringList{"--extract", "--ignore", "", "f"} << ""
                                       << "tavrel: --ignore needs a text or /regex/";
    QTest::newRow("value missing") << QStringList{"--extract", "f", "--ignore"} << ""
                                   << "tavrel: --ignore needs a text or /regex/";
    QTest::newRow("flag with a value") << QStringList{"--extract", "--text=yes", "f"} << ""
                                       << "tavrel: --text takes no value";
    QTest::newRow("unknown alert condition")
            << QStringList{"--extract", "--alert-on", "removed", "f"} << ""
            << "tavrel: --alert-on takes any, added or added:<text or /regex/>, not removed";
    QTest::newRow("added: without a text")
            << QStringList{"--extract", "--alert-on", "added:", "f"} << ""
            << "tavrel: --alert-on takes any, added or added:<text or /regex/>, not added:";
    QTest::newRow("rules without a page command")
            << QStringList{"--check-all", "--sort"} << ""
            << "tavrel: --sort can only be used with --extract or --add";
    QTest::newRow("description for extract")
            << QStringList{"--extract", "f", "--description", "d"} << ""
            << "tavrel: --description can only be used with --add";
    QTest::newRow("empty description")
            << QStringList{"--add", "http://a/", "--description", " "} << ""
            << "tavrel: --description needs a text";
    // 0 and "-5" lie below 1, 44640 is one above 44639, and "ten" is no number; each is refused
    // with the text as given.
    for (const char *interval : {"0", "44640", "ten", "-5"})
        QTest::addRow("interval %s", interval)
                << QStringList{"--add", "http://a/", "--interval", interval} << ""
                << "tavrel: --interval takes a number of minutes from 1 to 44639, not "
                        + QLatin1String(interval);
    QTest::newRow("wait without rendering")
            << QStringList{"--add", "http://a/", "--wait-for", "x"} << ""
            << "tavrel: --wait-for can only be used with --render";
    QTest::newRow("wait for nothing")
            << QStringList{"--add", "http://a/", "--render", "--wait-for", ""} << ""
            << "tavrel: --wait-for needs a text";
    QTest::newRow("wait given twice")
            << QStringList{"--add", "http://a/", "--render", "--wait-for", "x", "--wait-for", "y"}
            << ""
            << "tavrel: --wait-for can be given only once";
    QTest::newRow("render without a page command")
            << QStringList{"--check-all", "--render"} << ""
            << "tavrel: --render can only be used with --extract or --add";
    QTest::newRow("render with a value") << QStringList{"--extract", "--render=yes", "f"} << ""
                                         << "tavrel: --render takes no value";
    QTest::newRow("add without an address") << QStringList{"--add", "--sort"} << ""
                                            << "tavrel: --add needs an address";
    QTest::newRow("extract without a page") << QStringList{"--extract"} << ""
                                            << "tavrel: --extract needs an address or a file";
    // --extract takes one page; a second is an unexpected argument.
    QTest::newRow("two pages") << QStringList{"--extract", "a", "b"} << ""
                               << "tavrel: unexpected argument b";
    QTest::newRow("unknown rule") << QStringList{"--extract", "--regex", "x", "f"} << ""
                                  << "Unknown option: --regex";
}

void TestCommandLine::ruleOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, read);
    QFETCH(QString, error);
    const TArguments parsed = TArguments::Parse(arguments);
    QCOMPARE(parsed.Error.section(QLatin1Char('\n'), 0, 0), error);
    // Even refused, these command lines are terminal runs.
    QVERIFY(parsed.Headless());
    if (error.isEmpty())
        QCOMPARE(Described(parsed), read);
}

void TestCommandLine::extractPage_data()
{
    QTest::addColumn<QStringList>("arguments"); // "PAGE": the page below
    QTest::addColumn<QString>("page"); // "/path": that address of the server; else a file
    QTest::addColumn<QByteArray>("body"); // of the file or the address
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // printed on standard output
    QTest::addColumn<QStringList>("errors"); // what standard error holds
    // A page with a price, a line that changes by itself and two lines out of order, for the
    // ignore and sort rules.
    const QByteArray shop = "<html><body><h1>Shop</h1><div class=price>10 EUR</div>"
                            "<p>Updated 3 minutes ago</p><p>b2</p><p>a1</p></body></html>";
    const QStringList none;

    QTest::newRow("file as it is")
            << QStringList{"PAGE"} << "page.txt" << QByteArray("alpha\nbeta\n") << 0
            << QStringList{"alpha", "beta"} << none;
    QTest::newRow("file between texts") << QStringList{"--start", "<h1>", "--stop", "</h1>", "PAGE"}
                                        << "shop.html" << shop << 0 << QStringList{"Shop"} << none;
    QTest::newRow("address, selector, text")
            << QStringList{"--css", "div.price", "--text", "PAGE"} << "/extract" << shop << 0
            << QStringList{"10 EUR"} << none;
    // //p finds three paragraphs: "updated" drops the first though it is spelled with a capital,
    // dropping numbers leaves "b" and "a", and sorting gives "a", "b".
    QTest::newRow("ignore, numbers, sort")
            << QStringList{"--xpath",          "//p",    "--text", "--ignore", "updated",
                           "--ignore-numbers", "--sort", "PAGE"}
            << "/extract" << shop << 0 << QStringList{"a", "b"} << none;
    QTest::newRow("jq") << QStringList{"--jq", ".items[].name", "PAGE"} << "items.json"
                        << QByteArray(R"({"items":[{"name":"one"},{"name":"two"}]})") << 0
                        << QStringList{"one", "two"} << none;

    // A page that yields no text fails with exit 1; each error piece must appear in standard
    // error.
    QTest::newRow("nothing matches") << QStringList{"--css", "div.none", "PAGE"} << "/extract"
                                     << shop << 1 << none << QStringList{"tavrel: ", "div.none"};
    QTest::newRow("every line ignored")
            << QStringList{"--text", "--ignore", "/.+/", "PAGE"} << "shop.html" << shop << 1 << none
            << QStringList{"tavrel: Every line of the page was ignored"};
    // An empty body for an address makes extractPage answer 404 with this reason.
    QTest::newRow("address fails") << QStringList{"PAGE"} << "/gone" << QByteArray() << 1 << none
                                   << QStringList{"tavrel: Gone Fishing\n"};
    // An empty body for a file means it is not written at all.
    QTest::newRow("file missing") << QStringList{"PAGE"} << "missing.html" << QByteArray() << 1
                                  << none << QStringList{"tavrel: cannot read ", "missing.html"};
    // No PAGE and no page: /dev/zero is given directly and refused with exit 2.
    QTest::newRow("not a regular file") << QStringList{"/dev/zero"} << "" << QByteArray() << 2
                                        << none << QStringList{"/dev/zero"};

    // Rules the program cannot use are refused with exit 2, each message naming its option.
    QTest::newRow("selector refused")
            << QStringList{"--css", "div:hover", "PAGE"} << "/extract" << shop << 2 << none
            << QStringList{"tavrel: --css: ", "This selector is not supported: "};
    QTest::newRow("expression refused") << QStringList{"--xpath", "//p[", "PAGE"} << "/extract"
                                        << shop << 2 << none << QStringList{"tavrel: --xpath: "};
    // The message numbers the rule: the second --ignore is the one refused.
    QTest::newRow("second regular expression refused")
            << QStringList{"--ignore", "Updated", "--ignore", "/(a/", "PAGE"} << "/extract" << shop
            << 2 << none << QStringList{"tavrel: --ignore: Ignore rule 2"};
    QTest::newRow("alert text refused")
            << QStringList{"--alert-on", "added:/[z/", "PAGE"} << "/extract" << shop << 2 << none
            << QStringList{"tavrel: --alert-on: "};
    QTest::newRow("bad usage") << QStringList{"--css", "p", "--xpath", "//p", "PAGE"} << "/extract"
                               << shop << 2 << none << QStringList{"cannot be combined"};
    // The engine opens no local files.
    QTest::newRow("rendering a file")
            << QStringList{"--render", "PAGE"} << "shop.html" << shop << 2 << none
            << QStringList{"tavrel: --render needs a web address\n"};
}

// --extract prints what the rules compare of a file or an address, through the real program.
void TestCommandLine::extractPage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, page);
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, errors);
    QString target;
    // A page starting with "/" is a path on the test server; any other non-empty one is a file
    // under the root.
    if (page.startsWith(QLatin1Char('/'))) {
        TTestResponse response = answer(body);
        if (body.isEmpty()) {
            response.Status = 404;
            response.Reason = "Gone Fishing";
        }
        m_server.Route(page.toUtf8(), response);
        target = m_server.Url(page.toUtf8());
    } else if (!page.isEmpty()) {
        target = TestEnvironment().Root() + QLatin1Char('/') + page;
        if (!body.isEmpty())
            QVERIFY(WriteFileBytes(target, body));
    }
    // PAGE becomes the address or path; rows without it keep their own arguments.
    arguments.replaceInStrings(QStringLiteral("PAGE"), target);
    const Result result = run(QStringList{QStringLiteral("--extract")} + arguments);
    // The error pieces are checked before the exit code, so a failure shows the program's message
    // first.
    for (const QString &error : errors)
        QVERIFY2(result.Errors.contains(error), qPrintable(result.Errors));
    QCOMPARE(result.ExitCode, exitCode);
    QCOMPARE(result.Lines, lines);
    // Standard error is empty exactly when the run succeeded.
    QCOMPARE(result.Errors.isEmpty(), exitCode == 0);
}

// Without the desktop program --add writes the list itself, atomically, under the lock of the
// checks; the pages already there stay as they were.
void TestCommandLine::extractRenderedWithoutEngine()
{
    // The server would answer, but rendering never gets as far as asking it.
    m_server.Route("/app", answer("<p>frame</p>"));
    // PATH names only an empty temporary folder, so no rendering engine can be found; the folder
    // goes when the test ends.
    const QTemporaryDir empty;
    const Result result = runWithEnvironment({{"PATH", empty.path().toLocal8Bit()}},
                                             {"--extract", "--render", m_server.Url("/app")});
    // Exit 1 with one line of error and nothing printed.
    QCOMPARE(result.ExitCode, 1);
    QCOMPARE(result.Errors,
             QStringLiteral("tavrel: Pages that run scripts need the chromium-headless-shell "
                            "package.\n"));
    QVERIFY(result.Lines.isEmpty());
}

void TestCommandLine::addWithoutDesktop()
{
    writeList({{"One", "http://127.0.0.1:9/one"}});
    // A new page takes this interval when --interval is not given, as pages[2] shows.
    QVERIFY(WriteFileBytes(m_ini, "[Integers]\nDefaultInterval=77\n"));
    // The list's inode before the add, to tell a replaced file from one written in place.
    struct stat old = {};
    QCOMPARE(::stat(QFile::encodeName(m_list).constData(), &old), 0);
    const QDir root(TestEnvironment().Root());
    // The root's files before, to show no temporary file is left behind.
    const QStringList files = root.entryList(QDir::Files);

    const QString url = m_server.Url("/added");
    const QStringList rules = {"--css",   "div.price",  "--text", "--ignore",
                               "Updated", "--alert-on", "added"};
    // --add prints ADDED with the description and address and nothing on standard error.
    Result added = run(
            args(QStringList{"--add", url, "--description", "Prices", "--interval", "90"} + rules));
    QCOMPARE(added.Errors, QString());
    QCOMPARE(added.ExitCode, 0);
    QCOMPARE(added.Lines, QStringList{"ADDED\tPrices\t" + url});
    // Replaced whole, not written over, and nothing left beside it.
    struct stat now = {};
    QCOMPARE(::stat(QFile::encodeName(m_list).constData(), &now), 0);
    // A new inode: the list was replaced by a new file.
    QVERIFY(now.st_ino != old.st_ino);
    QCOMPARE(root.entryList(QDir::Files), files);

    // The address as the add dialog takes it: the scheme added, the bookmark cut.
    Result bare = run(args({"--add", "127.0.0.1:9/news#top", "--start", "<body>"}));
    QCOMPARE(bare.ExitCode, 0);
    // With no --description the address itself becomes the description.
    QCOMPARE(bare.Lines, QStringList{"ADDED\thttp://127.0.0.1:9/news\thttp://127.0.0.1:9/news"});
    // A rendered page that waits for a text, with a CSS rule.
    Result rendered = run(args({"--add", "http://127.0.0.1:9/app", "--render", "--wait-for",
                                "In stock", "--css", ".price"}));
    QCOMPARE(rendered.Errors, QString());
    QCOMPARE(rendered.ExitCode, 0);

    TPageList list;
    const QList<TWebPage *> pages = readList(list);
    // One, Prices, the news page and the rendered page, in the order added.
    QCOMPARE(pages.size(), 4);
    // The second page was added without --render.
    QVERIFY(!TRenderSettings::Of(*pages[1]).Render);
    const TRenderSettings render = TRenderSettings::Of(*pages[3]);
    QVERIFY(render.Render);
    QCOMPARE(render.Wait, TRenderRequest::TWait::Text);
    QCOMPARE(render.WaitText, QStringLiteral("In stock"));
    QCOMPARE(TFilterRules::Of(*pages[3]).Expression, QStringLiteral(".price"));
    QCOMPARE(pages[0]->Description, QStringLiteral("One"));
    const TWebPage &page = *pages[1];
    QCOMPARE(page.Description, QStringLiteral("Prices"));
    QCOMPARE(page.URL, url);
    // The alternate address is set equal to the address.
    QCOMPARE(page.AltURL, url);
    QCOMPARE(page.Interval, 90);
    // A new page has never been checked.
    QCOMPARE(page.LastCheck, 0);
    TFilterRules expected;
    expected.Region = TRegionKind::Css;
    expected.Expression = QStringLiteral("div.price");
    expected.CompareText = true;
    expected.Ignore = QStringList{QStringLiteral("Updated")};
    expected.AlertWhen = TAlertWhen::LinesAdded;
    QCOMPARE(TFilterRules::Of(page), expected);
    QCOMPARE(pages[2]->Interval, 77); // the preference for new pages
    // The start text is kept on the page itself, while its filter rules stay empty.
    QCOMPARE(pages[2]->StartText, QStringLiteral("<body>"));
    QVERIFY(TFilterRules::Of(*pages[2]).IsEmpty());

    // --list names each page's rules after its address.
    Result listed = run(args({"--list"}));
    QCOMPARE(listed.ExitCode, 0);
    // The rules' summary follows the address after a tab, only when there is one.
    const QString summary = expected.Summary();
    QCOMPARE(listed.Lines.value(1),
             "UNKNOWN\tPrices\t" + url + (summary.isEmpty() ? QString() : "\t" + summary));
    QCOMPARE(listed.Lines.value(2),
             QStringLiteral("UNKNOWN\thttp://127.0.0.1:9/news\thttp://127.0.0.1:9/news"));

    // A check from the command line holds the list: the page waits for it.
    TTestResponse never;
    never.Delivery = TTestResponse::TDelivery::NeverAnswer;
    m_server.Route("/held-list", never);
    // The list is rewritten with one page that never answers, so a --check-all on it keeps the
    // lock.
    writeList({{"Held", m_server.Url("/held-list")}});
    const int requests = m_server.RequestCount("/held-list");
    QProcess check;
    check.start(m_binary, args({QStringLiteral("--check-all")}));
    QVERIFY(check.waitForStarted());
    // Its request shows the check is under way and holds the lock.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.RequestCount("/held-list"), requests + 1, 15000);
    const QByteArray held = ReadFileBytes(m_list);
    // --add is refused with exit 3, and the list keeps its bytes.
    Result waiting = run(args({"--add", url}));
    QCOMPARE(waiting.ExitCode, 3);
    QCOMPARE(waiting.Errors, QStringLiteral("Another Tavrel check is running.\n"));
    QCOMPARE(ReadFileBytes(m_list), held);
    check.kill();
    check.waitForFinished();
}

void TestCommandLine::addRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // standard error, whole or its start ("...")
    QTest::newRow("ftp") << QStringList{"ftp://127.0.0.1/"}
                         << "tavrel: Tavrel cannot monitor FTP sites.\n";
    QTest::newRow("no host") << QStringList{"http:///path"}
                             << "tavrel: The address has no host name: http:///path\n";
    QTest::newRow("blank in the host")
            << QStringList{"http://a b/"}
            << "tavrel: The host name in the address contains a blank: http://a b/\n";
    QTest::newRow("too long") << QStringList{"http://a/" + QString(1016, QLatin1Char('x'))}
                              << "tavrel: The address is longer than 1024 characters\n";
    QTest::newRow("interval") << QStringList{"http://a/", "--interval", "0"}
                              << "tavrel: --interval takes a number of minutes from 1 to 44639, "
                                 "not 0\n";
    // Rows ending in "..." compare only the start, since the rest comes from the rule checker.
    QTest::newRow("selector") << QStringList{"http://a/", "--remove", "p::before"}
                              << "tavrel: --remove: ...";
    QTest::newRow("regular expression")
            << QStringList{"http://a/", "--text", "--ignore", "/a{2,1}/"}
            << "tavrel: --ignore: ...";
    QTest::newRow("jq filter") << QStringList{"http://a/", "--jq", ".a |"} << "tavrel: --jq: ...";
}

// A refused address or rule exits with 2, names it in one line, and leaves the list alone.
void TestCommandLine::addRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    writeList({{"One", "http://127.0.0.1:9/one"}});
    const QByteArray before = ReadFileBytes(m_list);
    const Result result = run(args(QStringList{QStringLiteral("--add")} + arguments));
    QCOMPARE(result.ExitCode, 2);
    QVERIFY(result.Lines.isEmpty());
    if (error.endsWith(QLatin1String("...")))
        QVERIFY2(result.Errors.startsWith(error.chopped(3)), qPrintable(result.Errors));
    else
        QCOMPARE(result.Errors, error);
    // The whole error is one line.
    QCOMPARE(result.Errors.count(QLatin1Char('\n')), 1);
    // The list stays byte for byte as it was.
    QCOMPARE(ReadFileBytes(m_list), before);
}

// A list that cannot be saved is a failure (1); the old list stays whole.
void TestCommandLine::addFailsWhenTheListCannotBeSaved()
{
    TAVREL_SMALL_DISK(disk, 600 * 1024);
    // The list lives on the small disk and is written before the disk is filled.
    m_list = disk.FilePath(QStringLiteral("pages.dat"));
    writeList({{"One", "http://127.0.0.1:9/one"}});
    const QByteArray before = ReadFileBytes(m_list);
    QVERIFY(disk.Fill());
    const Result result = run(args({"--add", "http://127.0.0.1:9/two"}));
    // Exit 1, not 2: the command was valid but the save failed.
    QCOMPARE(result.ExitCode, 1);
    QVERIFY(result.Lines.isEmpty());
    QVERIFY2(result.Errors.contains(QStringLiteral("No space left on device")),
             qPrintable(result.Errors));
    QCOMPARE(ReadFileBytes(m_list), before);
}

// While the desktop program runs it owns the list: --add hands the page over and the
// desktop adds and saves it.
void TestCommandLine::addThroughDesktop()
{
    writeList({{"One", "http://127.0.0.1:9/one"}});
    // DefaultInterval=33 is the desktop's preference, so the added page's interval shows which
    // process made it.
    QVERIFY(WriteFileBytes(m_ini, "[Integers]\nShutdownOK=1\nDefaultInterval=33\n"));
    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    desktop.setProcessEnvironment(env);
    desktop.start(m_binary, args({}));
    QVERIFY(desktop.waitForStarted());
    const QString url = m_server.Url("/desktop");
    const QStringList rules{"--xpath", "//h1", "--sort"};
    // It answers from its event loop, which runs once the list is loaded.
    const TSingleInstance instance(TestEnvironment().DataFolder());
    QTRY_VERIFY_WITH_TIMEOUT(instance.RunningListens(), 15000);
    // The --add run names the same list and preferences as the desktop.
    const Result added = run(args(QStringList{"--add", url, "--description", "Desk"} + rules));
    QCOMPARE(added.Errors, QString());
    QCOMPARE(added.ExitCode, 0);
    QCOMPARE(added.Lines, QStringList{"ADDED\tDesk\t" + url});
    // Saved by the desktop program before it answered.
    TPageList list;
    QList<TWebPage *> pages = readList(list);
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[1]->URL, url);
    QCOMPARE(pages[1]->Interval, 33); // the desktop's preference
    TFilterRules expected;
    expected.Region = TRegionKind::XPath;
    expected.Expression = QStringLiteral("//h1");
    expected.SortLines = true;
    QCOMPARE(TFilterRules::Of(*pages[1]), expected);

    // Refused before anything is handed over; another list is not the desktop's.
    const QByteArray saved = ReadFileBytes(m_list);
    // The ftp address is refused by the --add process itself with exit 2.
    const Result refused = run(args({"--add", "ftp://127.0.0.1/"}));
    QCOMPARE(refused.ExitCode, 2);
    QCOMPARE(refused.Errors, QStringLiteral("tavrel: Tavrel cannot monitor FTP sites.\n"));
    const QString other = TestEnvironment().Root() + QStringLiteral("/other.dat");
    QVERIFY(WriteFileBytes(other, saved));
    // Another list file and no -prefs: the run fails with exit 1 and names the desktop's own list,
    // which stays unchanged.
    const Result otherList = run({"--add", url, "-pages", other});
    QCOMPARE(otherList.ExitCode, 1);
    QVERIFY2(otherList.Errors.startsWith(
                     "tavrel: Tavrel on the desktop keeps another list of pages: " + m_list),
             qPrintable(otherList.Errors));
    QCOMPARE(ReadFileBytes(m_list), saved);

    // The desktop ends on SIGTERM and saves its list again; the added page is still there
    // afterwards.
    desktop.terminate();
    QVERIFY(desktop.waitForFinished(15000));
    // The desktop's own save on exit keeps the page.
    TPageList after;
    pages = readList(after);
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[1]->Description, QStringLiteral("Desk"));
}

// ---- A page's state and a server that asks to wait ----

void TestCommandLine::downAndRecoveredWords_data()
{
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QStringList>("words"); // of the four checks
    QTest::addColumn<QList<int>>("exitCodes");
    QTest::addColumn<QString>("listedWhileDown");
    // DownAfter=2: with alerts on, the second failure in a row reads DOWN, the third ERROR again
    // and the first success RECOVERED; with alerts off they read ERROR and STORED.
    QTest::newRow("alert on") << true << QStringList{"ERROR", "DOWN", "ERROR", "RECOVERED"}
                              << QList<int>{1, 1, 1, 0} << QStringLiteral("DOWN");
    QTest::newRow("alert off") << false << QStringList{"ERROR", "ERROR", "ERROR", "STORED"}
                               << QList<int>{1, 1, 1, 0} << QStringLiteral("ERROR");
}

// The check that changes the page's state says so as its first word; the exit code counts
// DOWN as the failed check it is.
void TestCommandLine::downAndRecoveredWords()
{
    QFETCH(bool, alert);
    QFETCH(QStringList, words);
    QFETCH(QList<int>, exitCodes);
    QFETCH(QString, listedWhileDown);
    QVERIFY(WriteFileBytes(m_ini,
                           QStringLiteral("[Integers]\nLog=1\nDownAlert=%1\nDownAfter=2\n"
                                          "[Strings]\nLogFile=%2\n")
                                   .arg(alert ? 1 : 0)
                                   .arg(TestEnvironment().Root() + "/log.txt")
                                   .toUtf8()));
    // Removed so the counts below cover this row's runs only.
    QFile::remove(TestEnvironment().Root() + "/log.txt");
    const QString url = m_server.Url("/flaky");
    // Answers 500 for the first three checks.
    m_server.Route("/flaky", answer("down", 500, "Internal Server Error"));
    writeList({{"Flaky", url}});
    for (int i = 0; i < words.size(); ++i) {
        // Before the fourth check the page comes back.
        if (i == 3)
            m_server.Route("/flaky", answer("up"));
        const Result result = run(args({QStringLiteral("--check-all")}));
        // DOWN counts as a failed check, exit 1 like ERROR.
        QCOMPARE(result.ExitCode, exitCodes.at(i));
        // Failing checks add the reason as a fourth column.
        const QString error = i < 3 ? QStringLiteral("\tInternal Server Error") : QString();
        QCOMPARE(result.Lines, QStringList{words.at(i) + "\tFlaky\t" + url + error});
        // After the second check, --list shows the page's state word with the reason.
        if (i == 1) {
            const Result listed = run(args({QStringLiteral("--list")}));
            QCOMPARE(listed.Lines,
                     QStringList{listedWhileDown + "\tFlaky\t" + url + "\tInternal Server Error"});
        }
    }
    const QByteArray log = ReadFileBytes(TestEnvironment().Root() + "/log.txt");
    // With alerts on the log holds one down notice and one recovery notice; with alerts off,
    // neither.
    QCOMPARE(log.count("Web page is not reachable: Internal Server Error"), alert ? 1 : 0);
    QCOMPARE(log.count("Web page is reachable again"), alert ? 1 : 0);
}

// A 429 holds its server: the page and the others of that server are WAITING, which is no
// failure, and the others are not asked at all.
void TestCommandLine::waitingIsNoFailure()
{
    // The ini is replaced with MaxConns=1; the lines below expect Busy's answer before Calm's
    // turn.
    QVERIFY(WriteFileBytes(m_ini, "[Integers]\nMaxConns=1\n"));
    TTestResponse busy = answer("slow down", 429, "Too Many Requests");
    // Retry-After asks the client to wait 120 seconds; the whole host and port are held, not just
    // this page.
    busy.HeaderLines = {"Retry-After: 120"};
    m_server.Route("/busy", busy);
    m_server.Route("/calm", answer("calm"));
    writeList({{"Busy", m_server.Url("/busy")}, {"Calm", m_server.Url("/calm")}});
    const Result result = run(args({QStringLiteral("--check-all")}));
    // Waiting is no failure: exit 0 with one line per page.
    QCOMPARE(result.ExitCode, 0);
    QCOMPARE(result.Lines.size(), 2);
    QCOMPARE(result.Lines.at(0), "WAITING\tBusy\t" + m_server.Url("/busy") + "\tToo Many Requests");
    // Calm's line names the held server and the time it is held until; only the start is compared,
    // since the time depends on the run.
    const QString waiting = "WAITING\tCalm\t" + m_server.Url("/calm")
            + "\tWaiting for 127.0.0.1:" + QString::number(m_server.Port()) + " until ";
    QVERIFY2(result.Lines.at(1).startsWith(waiting), qPrintable(result.Lines.at(1)));
    // Calm was never requested.
    QCOMPARE(m_server.RequestCount("/calm"), 0);
}

TAVREL_TEST_MAIN(TestCommandLine, QCoreApplication)
#include "tst_commandline.moc"

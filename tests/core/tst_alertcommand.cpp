/*
 * Tests of the alert command: how ExpandAlertCommand fills %1 to %4 and %% and quotes what it
 * inserts, how SplitCommandLine breaks a line into words, and how RunAlertCommand starts a real
 * program directly and reports failures later through a message. Further tests cover how
 * TCheckDispatcher and TAlertCommands limit concurrent commands to MaxRunning, keep the order of
 * changes, and start any still waiting when the queue is destroyed. Small shell scripts written to
 * temporary folders record what each command received. The tests read that back through
 * ReadFileBytes and LogLines, and poll with the QTRY macros because the commands run
 * asynchronously.
 */
#include "check/AlertCommand.h"
#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestAlertCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void expand_data();
    void expand();
    void split_data();
    void split();
    void run_data();
    void run();
    void runFails_data();
    void runFails();
    void manyChangesRunFourAtOnceInOrder();
    void waitingCommandsStartAtTheEnd();
};

namespace {
// The query's ? and & would be special to a shell, so every row that expands %1 shows the address
// wrapped in quotes.
const char Url[] = "http://example.org/a?x=1&y=2";

// The check time is fixed and in UTC, so the %3 and %4 texts in the "times" row do not depend on
// the machine's time zone.
void FillPage(TWebPage &page)
{
    page.URL = QString::fromLatin1(Url);
    page.AltURL = QStringLiteral("http://alt.example.org/");
    page.Description = QStringLiteral("Daily news");
    page.LastCheck =
            qint32(QDateTime(QDate(2012, 3, 1), QTime(9, 5, 7), Qt::UTC).toSecsSinceEpoch());
}

// Records its arguments, NUL-separated, in <script>.out; renamed into place so that the
// test never reads half a file.
// Notes its first argument and how many of its kind run (itself too) in <folder>/log, one
// line each; <folder>/running holds a file for each one running.
const char CountingScript[] = "#!/bin/sh\nd=${0%/*}\n: > \"$d/running/$1\"\n"
                              "set -- \"$1\" \"$d\"/running/*\n"
                              "echo \"$1 $(($# - 1))\" >> \"$d/log\"\n"
                              "exec rm -f \"$d/running/$1\"\n";

// Notes its first argument in <folder>/log, then runs until <folder>/go exists.
const char BlockingScript[] = "#!/bin/sh\nd=${0%/*}\necho \"$1\" >> \"$d/log\"\n"
                              "while [ ! -e \"$d/go\" ] && [ -d \"$d\" ]; do sleep 0.05; done\n";

// Owner-only read, write and execute; false when either the write or the permission change fails.
bool WriteScript(const QString &fileName, const char *text)
{
    return WriteFileBytes(fileName, text)
            && QFile::setPermissions(fileName,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Drops one final newline and returns an empty list for an empty or missing log, not one empty
// line. For example, "0 1\n1 2\n" gives two lines.
QList<QByteArray> LogLines(const QString &fileName)
{
    QByteArray log = ReadFileBytes(fileName);
    if (log.endsWith('\n'))
        log.chop(1);
    return log.isEmpty() ? QList<QByteArray>{} : log.split('\n');
}

// $0 is the script's own path, so its output lands beside it. run() places it in a folder whose
// name contains a blank.
const char RecorderScript[] = "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.part\" && mv \"$0.part\" "
                              "\"$0.out\"\n";
} // namespace

// The rows cover these rules: %1 is the address, or the alternative one with UseAltURL; %2 is the
// description; %% gives one %; unknown pairs are dropped and a lone % is kept. An inserted value
// loses its double quotes and gets a pair of its own unless the line's own quotes already enclose
// it. Inserted text is never expanded again.
void TestAlertCommand::expand_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("useAlt");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expanded");
    const QString url = QString::fromLatin1(Url);
    QTest::newRow("address and %%") << "prog %1 100%%" << false << "Daily news"
                                    << "prog \"" + url + "\" 100%";
    QTest::newRow("alternative address") << "prog %1" << true << "Daily news"
                                         << "prog \"http://alt.example.org/\"";
    QTest::newRow("times") << "prog %3 %4" << false << "Daily news"
                           << "prog \"1st March 2012 -  9:05.07\" \"20120301090507\"";
    QTest::newRow("quotes removed from a replacement") << "prog %2" << false << "say \"hi\" & go"
                                                       << "prog \"say hi & go\"";
    QTest::newRow("inside quotes of the line: no second pair")
            << "prog \"news: %2!\" %2" << false << "a \"b\""
            << "prog \"news: a b!\" \"a b\"";
    QTest::newRow("quote state follows the line's own quotes") << "\"my prog\" %2" << false << "x"
                                                               << "\"my prog\" \"x\"";
    QTest::newRow("replacements are not expanded again") << "prog %2 %%1" << false << "%1 %%"
                                                         << "prog \"%1 %%\" %1";
    QTest::newRow("unknown pairs dropped") << "a%5b%xc%%d" << false << ""
                                           << "abc%d";
    QTest::newRow("trailing %") << "prog 100%" << false << ""
                                << "prog 100%";
    QTest::newRow("only %") << "%" << false << ""
                            << "%";
    QTest::newRow("empty description") << "prog %2" << false << ""
                                       << "prog \"\"";
    QTest::newRow("empty line") << "" << false << "Daily news"
                                << "";
}

void TestAlertCommand::expand()
{
    QFETCH(QString, commandLine);
    QFETCH(bool, useAlt);
    QFETCH(QString, description);
    QFETCH(QString, expanded);
    TWebPage page;
    FillPage(page);
    page.UseAltURL = useAlt;
    page.Description = description;
    QCOMPARE(ExpandAlertCommand(commandLine, page), expanded);
}

// Blanks and tabs separate words, quotes group text even inside a word, and a backslash is an
// ordinary character, so "a\" ends a quoted word.
void TestAlertCommand::split_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("blanks separate") << "prog a b" << QStringList{"prog", "a", "b"};
    QTest::newRow("runs of blanks and tabs")
            << " \tprog   a\t\tb  " << QStringList{"prog", "a", "b"};
    QTest::newRow("quotes group") << "\"my prog\" \"a b\" c" << QStringList{"my prog", "a b", "c"};
    QTest::newRow("quotes inside a word") << "prog a\"b c\"d" << QStringList{"prog", "ab cd"};
    QTest::newRow("empty quotes make an empty word")
            << "prog \"\" x \"\"" << QStringList{"prog", "", "x", ""};
    QTest::newRow("unclosed quote runs to the end") << "prog \"a b" << QStringList{"prog", "a b"};
    QTest::newRow("backslashes are plain")
            << "prog C:\\dir\\ \"a\\\" b" << QStringList{"prog", "C:\\dir\\", "a\\", "b"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("only blanks") << "   " << QStringList();
}

void TestAlertCommand::split()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, words);
    QCOMPARE(SplitCommandLine(commandLine), words);
}

// The description holds shell operators, quotes and a %1. Each row expects the quotes removed and
// the whole description to arrive as a single argument, with its %1 left as it is.
void TestAlertCommand::run_data()
{
    QTest::addColumn<QString>("arguments"); // after the program
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("received");
    const QString hostile =
            QStringLiteral("He said \"hi\" & left; $(touch pwned) `touch pwned` | rm x %1 > out");
    const QString unquoted =
            QStringLiteral("He said hi & left; $(touch pwned) `touch pwned` | rm x %1 > out");
    QTest::newRow("hostile description stays one argument")
            << "%2 %1 100%%" << hostile << QStringList{unquoted, QString::fromLatin1(Url), "100%"};
    QTest::newRow("inside quotes of the line")
            << "\"title: %2 (%4)\"" << hostile
            << QStringList{"title: " + unquoted + " (20120301090507)"};
    QTest::newRow("empty description") << "%2 end"
                                       << "" << QStringList{"", "end"};
    QTest::newRow("trailing backslash") << "%2 next"
                                        << "C:\\dir\\" << QStringList{"C:\\dir\\", "next"};
}

// Starts a real program and checks what it received: no shell ever sees the line.
void TestAlertCommand::run()
{
    QFETCH(QString, arguments);
    QFETCH(QString, description);
    QFETCH(QStringList, received);

    // The temporary folder becomes the current one, so a shell running `touch pwned` or `> out`
    // would create files that the checks below look for. The scope guard restores the old folder
    // even when a QVERIFY returns early.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(oldCurrent); });
    QVERIFY(QDir().mkdir("with blank"));
    const QString script = dir.filePath("with blank/record.sh");
    QVERIFY(WriteFileBytes(script, RecorderScript));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TWebPage page;
    FillPage(page);
    page.Description = description;
    TMessageHook hook;
    // true means the program was started. It runs on its own, so the test waits up to ten seconds
    // for the output, which the script's rename makes complete once it exists.
    QVERIFY(RunAlertCommand(page, true, "\"" + script + "\" " + arguments));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(script + ".out"), 10000);
    QVERIFY(hook.Messages().isEmpty());

    QByteArray out = ReadFileBytes(script + ".out");
    QStringList args;
    // Each argument ends in a NUL. Dropping the last NUL before splitting keeps an empty
    // description as one empty argument.
    if (!out.isEmpty()) {
        out.chop(1); // the last NUL
        for (const QByteArray &a : out.split('\0'))
            args << QString::fromUtf8(a);
    }
    QCOMPARE(args, received);
    QVERIFY(!QFile::exists("pwned"));
    QVERIFY(!QFile::exists("out"));
}

void TestAlertCommand::runFails_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("missing program")
            << "/nonexistent/tavrel-alert %1"
            << "/nonexistent/tavrel-alert \"" + QString::fromLatin1(Url) + "\"";
    QTest::newRow("empty line") << ""
                                << "";
}

void TestAlertCommand::runFails()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, expanded);
    TWebPage page;
    FillPage(page);
    TMessageHook hook;
    // With the command switched off, the call returns false and posts no message, even for a line
    // that would fail.
    QVERIFY(!RunAlertCommand(page, false, commandLine)); // switched off: nothing happens
    QVERIFY(hook.Messages().isEmpty());

    // The failure is not reported during the call; exactly one message arrives later from the
    // event loop.
    QVERIFY(!RunAlertCommand(page, true, commandLine));
    QVERIFY(hook.Messages().isEmpty()); // reported, shown once the caller has returned
    QTRY_COMPARE(hook.Messages().size(), 1);
    const TMessage &m = hook.Messages().at(0);
    const QString head = "There was a problem running the command:\n\n" + expanded + "\n\nError: ";
    const QString tail = QStringLiteral(
            "\nCorrect this problem in Tavrel's preferences, under Update alerts > Run command.");
    QVERIFY2(m.Text.startsWith(head) && m.Text.endsWith(tail), qPrintable(m.Text));
    // The system's error text is the part between the fixed head and tail, so it must not be
    // empty.
    QVERIFY2(m.Text.size() > head.size() + tail.size(), "the system's error text is missing");
    QCOMPARE(m.Icon, MsgIcon::Error);
    QCOMPARE(m.Title, MessageTitle());
    QVERIFY(m.TopMost);
}

// A thousand pages change at once: their commands run four at a time, in the order of the
// changes, and every one of them runs.
void TestAlertCommand::manyChangesRunFourAtOnceInOrder()
{
    constexpr int Pages = 1000;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // CountingScript marks each running command with a file in this folder.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("running")));
    const QString script = dir.filePath(QStringLiteral("alert.sh"));
    QVERIFY(WriteScript(script, CountingScript));

    TPageList pages;
    TPrefs prefs;
    prefs.AlertCmd = true;
    // %2 inserts the description, which is the page's index, so each log line names its page.
    prefs.AlertCmdline = "\"" + script + "\" %2";
    TChecker checker(pages, prefs);
    TCheckDispatcher dispatcher(checker, prefs, nullptr);
    TCheckOutcome changed;
    changed.Result = TCheckResult::Changed;
    TMessageHook hook;
    // Each page is dispatched as changed right after it is added, so the changes happen in index
    // order 0 to 999.
    for (int i = 0; i < Pages; ++i) {
        auto *page = new TWebPage;
        FillPage(*page);
        page->Description = QString::number(i);
        pages.Add(page);
        dispatcher.Dispatch(page, changed);
    }

    const QString logFile = dir.filePath(QStringLiteral("log"));
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(logFile).size(), Pages, 240000);
    // Logging happens before the script removes its marker, so the test waits for the running
    // count to drop to zero as well.
    QTRY_COMPARE(dispatcher.AlertCommands().Running(), 0);
    QCOMPARE(dispatcher.AlertCommands().Waiting(), 0);
    QVERIFY(hook.Messages().isEmpty());
    const QList<QByteArray> lines = LogLines(logFile);
    QList<bool> seen(Pages, false);
    int most = 0;
    // Each line is "index count", where the count includes the command itself. Every index must
    // appear exactly once.
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QList<QByteArray> fields = lines.at(at).split(' ');
        QCOMPARE(fields.size(), 2);
        const int number = fields.at(0).toInt();
        const int running = fields.at(1).toInt();
        QVERIFY(number >= 0 && number < Pages && !seen.at(number));
        seen[number] = true;
        most = std::max(most, running);
        // Four run side by side, so their notes may swap places among themselves, no more.
        QVERIFY2(qAbs(number - at) < TAlertCommands::MaxRunning,
                 qPrintable(QStringLiteral("command %1 noted as the %2th").arg(number).arg(at)));
    }
    QVERIFY2(most <= TAlertCommands::MaxRunning, qPrintable(QString::number(most)));
    // Each command counts its own marker, so every count is at least 1.
    QVERIFY(most >= 1);
}

// The commands still waiting when the run ends are started then, not dropped.
void TestAlertCommand::waitingCommandsStartAtTheEnd()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("alert.sh"));
    QVERIFY(WriteScript(script, BlockingScript));
    const QString go = dir.filePath(QStringLiteral("go"));
    // Writing "go" on exit ends the blocked scripts. The guard is declared after dir, so it runs
    // before the folder is removed.
    const auto release = qScopeGuard([&] { WriteFileBytes(go, {}); });
    const QString logFile = dir.filePath(QStringLiteral("log"));
    {
        TAlertCommands alerts;
        TWebPage page;
        FillPage(page);
        for (int i = 0; i < 10; ++i) {
            page.Description = QString::number(i);
            alerts.Run(page, true, "\"" + script + "\" %2");
        }
        // Starting is synchronous: right after the ten Run calls, MaxRunning commands are running
        // and the rest are waiting.
        QCOMPARE(alerts.Running(), TAlertCommands::MaxRunning);
        QTRY_COMPARE(LogLines(logFile).size(), TAlertCommands::MaxRunning);
        QCOMPARE(alerts.Waiting(), 10 - TAlertCommands::MaxRunning);
    }
    // TAlertCommands has been destroyed while its first commands are still blocked, because "go"
    // is not written yet. Reaching ten lines shows that the waiting commands were started at
    // destruction, beyond the limit.
    QTRY_COMPARE(LogLines(logFile).size(), 10);
    QList<QByteArray> lines = LogLines(logFile);
    // Commands that run at the same time can log in any order, so only the set of lines is
    // compared.
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, (QList<QByteArray>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TAVREL_TEST_MAIN(TestAlertCommand, QCoreApplication)
#include "tst_alertcommand.moc"

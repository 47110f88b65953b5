/*
 * Tests how a check reports the text a change added. SetChangedText and CutToUtf8 are driven
 * directly with tables of texts, and AlertEnvironment is read for the variables an alert command
 * receives. TChecks runs real checks of pages served by the local test server, through a session's
 * checker and history. Each real test checks a page once to store it, then again with a new body,
 * and reads the outcome that CheckEnded delivered. init resets the test environment; cleanup
 * clears the fixed clock and sets the time zone back to UTC, since some rows change both. A
 * TMessageHook's recorded texts must stay empty throughout.
 */
#include "Session.h"
#include "check/AlertCommand.h"
#include "check/ChangedText.h"
#include "check/Check.h"
#include "filter/FilterRules.h"
#include "history/HistoryStore.h"
#include "history/TextDiff.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

// What a change added to a page's text, as its alerts and its alert command are told.
class TestChangedText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void changedText_data();
    void changedText();
    void cutToUtf8_data();
    void cutToUtf8();
    void environment_data();
    void environment();
    void checkTellsAddedLines_data();
    void checkTellsAddedLines();
    void alertCommandReadsTheChange();
    void keptVersionIsReadOnce_data();
    void keptVersionIsReadOnce();
};

namespace {

// Wraps a body fragment in a minimal HTML document with a fixed title, so the rows differ only in
// what the body holds.
QString Html(const QString &body)
{
    return QStringLiteral("<html><head><title>T</title></head><body>") + body
            + QStringLiteral("</body></html>");
}

// A session with its history, checking pages of the local server.
struct TChecks
{
    // The server is declared before the session, so the session is destroyed first, while the
    // server still exists.
    TTestHttpServer server;
    TSession session;
    // The outcome of the latest CheckEnded, copied by the lambda in start; ended counts those
    // signals so that check can tell a new end from an earlier one.
    TCheckOutcome last;
    int ended = 0;

    // Must run before add or check: it fails, with checking never started, if the server cannot
    // listen, and it connects to the checker only after StartChecking.
    bool start()
    {
        if (!server.Listen())
            return false;
        session.StartChecking();
        QObject::connect(session.Checker(), &TChecker::CheckEnded,
                         [this](TWebPage *, const TCheckOutcome &outcome) {
                             last = outcome;
                             ++ended;
                         });
        return true;
    }
    TWebPage *add(const QByteArray &path)
    {
        auto *page = new TWebPage;
        page->URL = server.Url(path);
        page->SetDescription(QStringLiteral("Page"));
        session.Pages().Add(page);
        return page;
    }
    // Serves `body` at the page's path, checks it and waits for the outcome; the history has
    // written what it stored.
    bool check(TWebPage *page, const QByteArray &path, const QByteArray &body)
    {
        // The route is replaced before each check, so the same path can serve a new body every
        // time.
        server.Route(path, answer(body));
        // Taken before the check starts, so the wait below stops only for this check's end and not
        // for an earlier one.
        const int before = ended;
        // Checked as forced and manual, so neither the schedule nor the online test can refuse it;
        // a refused check returns false at once.
        if (!session.Checker()->CheckPage(page, true, true))
            return false;
        if (!QTest::qWaitFor([&] { return ended > before; }, 10000))
            return false;
        // Flushed so that the stored version is written before the next check reads it back as the
        // previous text.
        session.History()->Flush();
        return true;
    }
};

} // namespace

void TestChangedText::init()
{
    // Each test starts from a fresh test environment.
    TestEnvironment().Reset();
}

void TestChangedText::cleanup()
{
    // Undoes the fixed clock that alertCommandReadsTheChange sets and the zone that environment
    // sets, so later tests read the real time in UTC; tzset makes the C library reread TZ.
    SetCurrentTimeForTests(std::nullopt);
    qputenv("TZ", "UTC");
    tzset();
}

void TestChangedText::changedText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("sameText");
    // Five lines that serve as the old text for most rows.
    const QString lines = QStringLiteral("a\nb\nc\nd\ne\n");
    // A replaced line counts as added in its new form; the old "c" is not told.
    QTest::newRow("a line changed") << lines << "a\nb\nC!\nd\ne\n" << QStringList{"C!"} << false;
    // Four lines are added, but only the first three are told, in order.
    QTest::newRow("lines added at the end, three told") << lines << lines + "f\ng\nh\ni\n"
                                                        << QStringList{"f", "g", "h"} << false;
    QTest::newRow("added at the start") << lines << "new\n" + lines << QStringList{"new"} << false;
    // Lines inserted in two separate places are both told, in page order.
    QTest::newRow("two places") << lines << "a\nx\nb\nc\nd\ny\ne\n"
                                << QStringList{"x", "y"} << false;
    // Lines that were only removed give no added lines, yet the text differs, so SameText stays
    // false.
    QTest::newRow("only removed") << lines << "a\nb\ne\n" << QStringList() << false;
    // Added white space and blank lines leave the compared text equal: nothing is told and
    // SameText is true.
    QTest::newRow("white space and blank lines only") << lines << "a\n\n  b \nc\n\td\ne\n\n"
                                                      << QStringList() << true;
    QTest::newRow("blank lines added are not told") << lines << lines + "\n \nz\n"
                                                    << QStringList{"z"} << false;
    // Leading and trailing white space is dropped and inner runs shrink to one blank, so "  two
    // words " is told as "two words".
    QTest::newRow("white space inside a line is collapsed") << "x\n"
                                                            << "x\n  two   words \n"
                                                            << QStringList{"two words"} << false;
    // An empty old text makes every new line an added one.
    QTest::newRow("from nothing") << QString() << "one\ntwo\n"
                                  << QStringList{"one", "two"} << false;
    // So many differing lines are not diffed: the new lines the old text lacks are told.
    QString oldLines = QStringLiteral("moved\n");
    QString newLines;
    // oldLines is "moved" plus MaxInsertedLinesDiff old lines, and newLines is the same count of
    // new lines with "moved" at the end. Only "moved" is shared, and it is not told because the
    // old text already has it.
    for (int i = 0; i < MaxInsertedLinesDiff; ++i) {
        oldLines += QStringLiteral("old %1\n").arg(i);
        newLines += QStringLiteral("new %1\n").arg(i);
    }
    QTest::newRow("too many lines to diff") << oldLines << newLines + "moved\n"
                                            << QStringList{"new 0", "new 1", "new 2"} << false;
    // The 1000-character line is cut to MaxAddedLineChars - 1 characters plus an ellipsis, so the
    // told line is exactly MaxAddedLineChars long.
    const QString longLine(1000, QLatin1Char('w'));
    QTest::newRow("a long line is cut")
            << lines << lines + longLine
            << QStringList{QString(MaxAddedLineChars - 1, QLatin1Char('w')) + QChar(0x2026)}
            << false;
    // A character outside the basic plane is never cut in half.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The first pair starts at MaxAddedLineChars - 2, so a cut at MaxAddedLineChars - 1 would keep
    // only its high surrogate; the cut falls back before the pair, and the told line is one
    // shorter than the limit.
    const QString pairs = QString(MaxAddedLineChars - 2, QLatin1Char('w')) + smile + smile;
    QTest::newRow("a pair of surrogates stays whole")
            << lines << lines + pairs
            << QStringList{QString(MaxAddedLineChars - 2, QLatin1Char('w')) + QChar(0x2026)}
            << false;
}

void TestChangedText::changedText()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, added);
    QFETCH(bool, sameText);
    TCheckOutcome outcome;
    // Seeded with a stale line, to show that SetChangedText replaces AddedLines rather than
    // appending to it.
    outcome.AddedLines = {QStringLiteral("stale")};
    SetChangedText(outcome, before, after);
    QCOMPARE(outcome.AddedLines, added);
    QCOMPARE(outcome.SameText, sameText);
    // Every told line, its ellipsis included, must fit within MaxAddedLineChars UTF-16 units.
    for (const QString &line : std::as_const(outcome.AddedLines))
        QVERIFY(line.size() <= MaxAddedLineChars);
}

void TestChangedText::cutToUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("cut");
    const QString e = QString::fromUtf8("\xC3\xA9"); // 2 bytes
    const QString euro = QString::fromUtf8("\xE2\x82\xAC"); // 3 bytes
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two QChars
    // Each expected cut is the longest prefix of whole characters whose UTF-8 fits within
    // maxBytes.
    QTest::newRow("fits") << "abc" << 3 << "abc";
    QTest::newRow("ascii") << "abcdef" << 4 << "abcd";
    // "a" plus one 2-byte character is 3 bytes; the next one would make 5 > 4, so it is dropped
    // rather than split.
    QTest::newRow("not inside a 2-byte character") << "a" + e + e << 4 << "a" + e;
    // One 3-byte character fits in 5; a second would need 6.
    QTest::newRow("not inside a 3-byte character") << euro + euro << 5 << euro;
    // "ab" plus the 4-byte character needs 6, so a budget of 5 keeps only "ab" and never half of
    // the surrogate pair.
    QTest::newRow("not inside a pair of surrogates") << "ab" + smile << 5 << "ab";
    QTest::newRow("a whole pair") << "ab" + smile << 6 << "ab" + smile;
    // A budget of zero gives an empty string.
    QTest::newRow("nothing") << "abc" << 0 << "";
}

void TestChangedText::cutToUtf8()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, cut);
    QCOMPARE(CutToUtf8(text, maxBytes), cut);
    // This also proves that the table's expected value fits its own budget.
    QVERIFY(cut.toUtf8().size() <= maxBytes);
}

void TestChangedText::environment_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("time");
    QTest::newRow("UTC") << QByteArray("UTC") << "2012-03-01T09:05:07+00:00";
    // In POSIX TZ syntax the sign is inverted, so "XST-5:30" lies 5:30 east of UTC: 09:05:07 UTC
    // becomes 14:35:07+05:30, and "XST+3" gives 06:05:07-03:00.
    QTest::newRow("east of UTC") << QByteArray("XST-5:30") << "2012-03-01T14:35:07+05:30";
    QTest::newRow("west of UTC") << QByteArray("XST+3") << "2012-03-01T06:05:07-03:00";
}

void TestChangedText::environment()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, time);
    // The zone is set in the process before AlertEnvironment formats the time; cleanup sets it
    // back.
    qputenv("TZ", zone);
    tzset();
    TWebPage page;
    page.URL = QStringLiteral("http://example.org/");
    page.AltURL = QStringLiteral("http://alt.example.org/");
    // With UseAltURL set, the alternative URL is the one handed to the command.
    page.UseAltURL = true;
    // Quotes, $(...) and backticks in the description must reach the variable unchanged.
    page.Description = QStringLiteral("A \"title\" $(chosen) by `its` site");
    page.LastCheck =
            qint32(QDateTime(QDate(2012, 3, 1), QTime(9, 5, 7), Qt::UTC).toSecsSinceEpoch());
    // Long lines: the whole stays within 4 KB, cut at a character's end.
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    // The first line is 1000 ASCII bytes and the second 1000 three-byte characters, so the limit
    // is passed inside the second line and the third line is never reached.
    const QStringList lines{QString(1000, QLatin1Char('a')), QString(1000, euro[0]),
                            QStringLiteral("never reached")};
    const QProcessEnvironment env = AlertEnvironment(page, lines);
    QCOMPARE(env.value("TAVREL_URL"), page.AltURL); // what %1 gives
    QCOMPARE(env.value("TAVREL_DESCRIPTION"), page.Description);
    QCOMPARE(env.value("TAVREL_TIME"), time);
    const QString added = env.value("TAVREL_ADDED_LINES");
    // The expected prefix is the first line and its newline, 1001 bytes, then as many whole
    // three-byte characters as the remaining bytes hold. With a 4096-byte limit that is (4096 -
    // 1001) / 3 = 1031 characters, 4094 bytes in all.
    QCOMPARE(added, lines.join('\n').left(1000 + 1 + (MaxAddedLinesBytes - 1001) / 3));
    QVERIFY(added.toUtf8().size() <= MaxAddedLinesBytes);
    // The rest of the program's environment is kept.
    QCOMPARE(env.value("HOME"), qEnvironmentVariable("HOME"));
    // With no lines the variable is still set, but empty: the "unset" default would come back only
    // if the variable were missing.
    QCOMPARE(AlertEnvironment(page, {}).value("TAVREL_ADDED_LINES", "unset"), QString());
}

void TestChangedText::checkTellsAddedLines_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<QString>("rules"); // an ignore rule, for a page with filter rules
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("sameText");
    QTest::newRow("a line changed")
            << true << "" << Html("<h1>News</h1><p>Monday: rain</p><p>Tuesday: snow</p>")
            << QStringList{"Tuesday: snow"} << false;
    // Sunday, Wednesday, Thursday and Friday are new against the first body, but only the first
    // three added lines in page order are told.
    QTest::newRow("lines added")
            << true << ""
            << Html("<h1>News</h1><p>Sunday: fog</p><p>Monday: rain</p><p>Tuesday: sun</p>"
                    "<p>Wednesday: wind</p><p>Thursday: hail</p><p>Friday: ice</p>")
            << QStringList{"Sunday: fog", "Wednesday: wind", "Thursday: hail"} << false;
    // Only markup and a comment change: the check reports a change, but the text is the same, so
    // nothing is told and SameText is true.
    QTest::newRow("the source only")
            << true << ""
            << Html("<h1 class=\"big\">News</h1><!-- v2 --><p>Monday: rain</p><p>Tuesday: "
                    "sun</p>")
            << QStringList() << true;
    // With the history off there is no kept text to compare with, so a real change tells no lines
    // and SameText stays false.
    QTest::newRow("history off") << false << ""
                                 << Html("<h1>News</h1><p>Monday: rain</p><p>Tuesday: snow</p>")
                                 << QStringList() << false;
    // With filter rules the lines are the ones compared: an ignored line is not told.
    QTest::newRow("filter rules") << true << "Monday"
                                  << Html("<h1>News</h1><p>Monday: hail</p><p>Tuesday: snow</p>")
                                  << QStringList{"Tuesday: snow"} << false;
}

// Real checks of a page on the local server, with the change history on or off.
void TestChangedText::checkTellsAddedLines()
{
    QFETCH(bool, history);
    QFETCH(QString, rules);
    QFETCH(QString, second);
    QFETCH(QStringList, added);
    QFETCH(bool, sameText);
    TMessageHook hook;
    TChecks c;
    QVERIFY(c.start());
    // Set after start but before the first check, so both checks run under the row's history
    // setting.
    c.session.Prefs().KeepHistory = history;
    TWebPage *page = c.add("/p");
    if (!rules.isEmpty()) {
        TFilterRules filters;
        filters.CompareText = true;
        filters.Ignore = {rules};
        filters.StoreIn(*page);
    }
    // The body every row's second body is compared with.
    const QString first = Html("<h1>News</h1><p>Monday: rain</p><p>Tuesday: sun</p>");
    QVERIFY(c.check(page, "/p", first.toUtf8()));
    // The first check only stores the page: Stored, with no added lines.
    QCOMPARE(c.last.Result, TCheckResult::Stored);
    QVERIFY(c.last.AddedLines.isEmpty());
    QVERIFY(c.check(page, "/p", second.toUtf8()));
    QCOMPARE(c.last.Result, TCheckResult::Changed);
    QCOMPARE(c.last.AddedLines, added);
    QCOMPARE(c.last.SameText, sameText);
    // An unchanged check tells nothing.
    QVERIFY(c.check(page, "/p", second.toUtf8()));
    QCOMPARE(c.last.Result, TCheckResult::Unchanged);
    QVERIFY(c.last.AddedLines.isEmpty());
    // SameText is reset as well, not carried over from the changed check.
    QVERIFY(!c.last.SameText);
    // None of the three checks showed a message box.
    QVERIFY(hook.Texts().isEmpty());
}

// The alert command of a real change finds the change in its environment, and its command
// line holds only what its placeholders say.
void TestChangedText::alertCommandReadsTheChange()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("alert.sh"));
    // The script writes the four variables and its own arguments, each ending in a NUL, into a
    // .part file and then renames it to .out. The test therefore never reads a half-written file,
    // and can split the fields even if they hold newlines or quotes.
    QVERIFY(WriteFileBytes(script,
                           "#!/bin/sh\nprintf '%s\\0' \"$TAVREL_URL\" \"$TAVREL_DESCRIPTION\" "
                           "\"$TAVREL_TIME\" \"$TAVREL_ADDED_LINES\" \"$@\" > \"$0.part\" "
                           "&& mv \"$0.part\" \"$0.out\"\n"));
    // Owner execute permission lets the command line name the script directly.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TMessageHook hook;
    TChecks c;
    QVERIFY(c.start());
    c.session.Prefs().AlertCmd = true;
    // The script path is quoted on the command line; %2 becomes its one argument.
    c.session.Prefs().AlertCmdline = QLatin1Char('"') + script + QStringLiteral("\" %2");
    TWebPage *page = c.add("/p");
    page->SetDescription(QStringLiteral("Prices $(touch pwned) \"now\""));
    // A fixed clock makes TAVREL_TIME predictable; cleanup removes it.
    SetCurrentTimeForTests(
            QDateTime(QDate(2026, 12, 17), QTime(4, 30, 5), Qt::UTC).toSecsSinceEpoch());
    QVERIFY(c.check(page, "/p", Html("<p>Tea 2.50</p>").toUtf8()));
    QVERIFY(!QFile::exists(script + ".out")); // stored: no alert
    // Cake and Pie are the lines the second body adds; Tea was already there.
    QVERIFY(c.check(page, "/p", Html("<p>Tea 2.50</p><p>Cake 3.10</p><p>Pie 4</p>").toUtf8()));
    QCOMPARE(c.last.Result, TCheckResult::Changed);
    // The file is polled for up to 10 s, since it appears only once the alert command has run.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(script + ".out"), 10000);
    QByteArray out = ReadFileBytes(script + ".out");
    // Every field, the last one included, ends in a NUL; dropping the final NUL leaves exactly
    // five fields after the split.
    QVERIFY(out.endsWith('\0'));
    out.chop(1);
    const QList<QByteArray> fields = out.split('\0');
    QCOMPARE(fields,
             (QList<QByteArray>{page->URL.toUtf8(), "Prices $(touch pwned) \"now\"",
                                "2026-12-17T04:30:05+00:00", "Cake 3.10\nPie 4",
                                // %2, its quotes removed, as always
                                "Prices $(touch pwned) now"}));
    // No file named by the description's $(...) appears in the folder.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    QVERIFY(hook.Texts().isEmpty());
}

void TestChangedText::keptVersionIsReadOnce_data()
{
    // reads is how many times the kept version is fetched during the second check; added is what
    // that check tells.
    QTest::addColumn<bool>("linesAddedRule");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QStringList>("added");
    const QStringList snow{QStringLiteral("Tuesday: snow")};
    QTest::newRow("any change, its lines read") << false << true << 1 << snow;
    // With no rule that needs the kept version and nobody wanting the lines, the kept version is
    // never fetched and nothing is told.
    QTest::newRow("any change, nobody reads its lines") << false << false << 0 << QStringList();
    QTest::newRow("alert on added lines, its lines read") << true << true << 1 << snow;
    // The LinesAdded rule needs the kept version anyway, so it is read once, and the lines from
    // that read are told even though nobody asked for them.
    QTest::newRow("alert on added lines, nobody reads its lines") << true << false << 1 << snow;
}

// A change reads the page's kept version at most once: for the alert condition of its rules
// and for the lines it added, and not at all when neither needs it.
void TestChangedText::keptVersionIsReadOnce()
{
    QFETCH(bool, linesAddedRule);
    QFETCH(bool, wanted);
    QFETCH(int, reads);
    TMessageHook hook;
    TChecks c;
    QVERIFY(c.start());
    THistoryStore *history = c.session.History();
    int read = 0;
    // Swaps the checker's source of the previous version for one that counts its calls but still
    // reads the history, so the check otherwise behaves as usual.
    c.session.Checker()->SetPreviousVersion(
            [&read, history](const TWebPage &page,
                             quint32 checksum) -> std::optional<TChecker::TKeptVersion> {
                ++read;
                TChecker::TKeptVersion kept;
                // Looks the body up by the page's history key and the checksum the checker passes,
                // filling in the charset of the returned version.
                const std::optional<QByteArray> bytes =
                        history->LatestBody(THistoryKey::Of(page), checksum, &kept.Charset);
                // A body missing from the history gives no previous version.
                if (!bytes)
                    return std::nullopt;
                kept.Bytes = *bytes;
                return kept;
            });
    // Whether anyone wants the added lines is fixed by the row.
    c.session.Checker()->SetChangedTextWanted([wanted] { return wanted; });
    TWebPage *page = c.add("/p");
    if (linesAddedRule) {
        TFilterRules filters;
        filters.CompareText = true;
        filters.AlertWhen = TAlertWhen::LinesAdded;
        filters.StoreIn(*page);
    }
    QVERIFY(c.check(page, "/p", Html("<h1>News</h1><p>Monday: rain</p>").toUtf8()));
    QCOMPARE(c.last.Result, TCheckResult::Stored);
    // A first check has nothing kept to read.
    QCOMPARE(read, 0);
    QVERIFY(c.check(page, "/p",
                    Html("<h1>News</h1><p>Monday: rain</p><p>Tuesday: snow</p>").toUtf8()));
    QCOMPARE(c.last.Result, TCheckResult::Changed);
    // At most one read, even when both the alert rule and the added lines need the kept version.
    QCOMPARE(read, reads);
    QTEST(c.last.AddedLines, "added");
    QVERIFY(hook.Texts().isEmpty());
}

// The moc output included below supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp file.
TAVREL_TEST_MAIN(TestChangedText, QCoreApplication)
#include "tst_changedtext.moc"

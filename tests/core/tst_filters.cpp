/*
 * Tests a page's filter rules from the document stored with the page to the program's check
 * results. TFilterRules is serialized to a compact JSON document kept in the page's
 * FilterRulesText slot, and ApplyFilters turns downloaded bytes into compared lines and a CRC-32
 * checksum. ChangeAlerts decides whether a change alerts, and THistoryStore keeps versions under a
 * key that depends on the rules. Data-driven slots pair a _data function with its test, and init
 * resets the environment before each function and row. End-to-end tests save a list with writeList
 * and spawn the built program with run, which waits through the event loop so the in-process HTTP
 * server can answer.
 */
#include "check/DownloadHash.h"
#include "check/Region.h"
#include "common/Utils.h"
#include "filter/FilterRules.h"
#include "filter/Pipeline.h"
#include "filter/Select.h"
#include "history/HistoryStore.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "platform/Messages.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// Registers TFilterRules with Qt's meta-type system so it can be a QTest data column and come back
// through QFETCH; initTestCase adds the runtime registration.
Q_DECLARE_METATYPE(TFilterRules)

namespace {

// CRC-32 of a byte array, used as the expected checksum of compared content. For example,
// crc("keep") is the checksum of a page whose "ad 1" line was ignored.
quint32 crc(const QByteArray &bytes)
{
    return Crc32(bytes.constData(), bytes.size());
}

// Rules with only ignore entries set and everything else at defaults. As the apply rows show, an
// entry wrapped in slashes such as "/\\d+/" is a regular expression, and any other entry is text
// matched ignoring case.
TFilterRules ignoring(const QStringList &ignore)
{
    TFilterRules rules;
    rules.Ignore = ignore;
    return rules;
}

// Rules with only the alert condition set. The text defaults to empty, which RefusedRule reports
// for AddedLineContains as "Alert text: the text is empty".
TFilterRules alertingOn(TAlertWhen when, const QString &text = {})
{
    TFilterRules rules;
    rules.AlertWhen = when;
    rules.AlertText = text;
    return rules;
}

// Outcome of one program run. ExitCode stays -1 when the process does not finish within the wait
// and is -2 when it did not exit normally. Lines holds the non-empty stdout lines, each
// tab-separated as status, description, URL and, for errors, the reason.
struct TRun
{
    int ExitCode = -1;
    QStringList Lines;
    QString Errors;
};

} // namespace

// A page's filter rules: their document in the record, the pipeline over a document, the
// alert condition, and real checks of pages with rules through the program.
class TestFilters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void document_data();
    void document();
    void keptDocuments();
    void changingRulesResetsTheChecksum();
    void downloadHashGoesWithTheChecksum();
    void refused_data();
    void refused();
    void apply_data();
    void apply();
    void selections_data();
    void selections();
    void runawayRegexFailsNamingTheRule();
    void markIgnored();
    void alerts_data();
    void alerts();
    void historyOfAPageWithRules();
    void checksThroughTheProgram_data();
    void checksThroughTheProgram();
    void historyOffAlertsEveryChange();
    void unchangedDownloadSkipsTheFilters();
    void rulesOfALaterReleaseAndDamagedRules();
    void upgradeRaisesNoAlert();

private:
    // Starts the program with the given mode followed by the list and prefs options, and collects
    // its exit code and output.
    TRun run(const QStringList &mode);
    // Saves the given pages as the list file at m_list, through a TPageList that lives only for
    // this call.
    void writeList(const QList<TWebPage *> &pages);

    // Path of the built program, read from TAVREL_BINARY. When it is empty or names no file, every
    // end-to-end test skips.
    QString m_binary;
    // Local HTTP server whose routes are answered from this process's event loop; it listens for
    // the whole test case.
    TTestHttpServer m_server;
    QString m_list;
    QString m_ini;
};

void TestFilters::initTestCase()
{
    qRegisterMetaType<TFilterRules>();
    // Read once here; each end-to-end test checks it before running.
    m_binary = qEnvironmentVariable("TAVREL_BINARY");
    // A failed Listen fails initTestCase, and QtTest then runs none of the test functions.
    QVERIFY(m_server.Listen());
}

void TestFilters::init()
{
    // QtTest calls init before each test function and each data row, so every check starts from a
    // reset environment. m_list and m_ini are rebuilt from the Root it gives.
    TestEnvironment().Reset();
    m_list = TestEnvironment().Root() + QStringLiteral("/pages.dat");
    m_ini = TestEnvironment().Root() + QStringLiteral("/prefs.ini");
}

// ---- The rules document ----

void TestFilters::document_data()
{
    // Each row pairs rules with the exact bytes Document must produce. The comparison is byte for
    // byte, so key order, left-out defaults and escaping are all part of the format.
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QByteArray>("bytes");

    // Default rules give an empty document, not an empty JSON object.
    QTest::newRow("no rules: no document") << TFilterRules{} << QByteArray();
    TFilterRules all;
    all.Region = TRegionKind::Css;
    all.Expression = QStringLiteral("div.price");
    all.Remove = QStringLiteral(".ad, time");
    all.CompareText = true;
    all.Ignore = QStringList{QStringLiteral("updated"), QStringLiteral("/\\d+ min/")};
    all.IgnoreNumbers = true;
    all.SortLines = true;
    all.AlertWhen = TAlertWhen::AddedLineContains;
    all.AlertText = QStringLiteral("sale");
    // Keys come out in alphabetical order, from alert to v. The regex backslash is doubled once
    // for C++ and again for JSON, so /\d+ min/ appears with two backslashes in the bytes.
    QTest::newRow("every rule")
            << all
            << QByteArray("{\"alert\":\"contains\",\"alertText\":\"sale\",\"expr\":\"div.price\","
                          "\"ignore\":[\"updated\",\"/\\\\d+ min/\"],\"numbers\":true,"
                          "\"region\":\"css\",\"remove\":\".ad, time\",\"sort\":true,"
                          "\"text\":true,\"v\":1}");
    // Only the alert condition differs from the defaults, so the document holds just "alert" and
    // the version.
    QTest::newRow("only what differs from the defaults")
            << alertingOn(TAlertWhen::LinesAdded) << QByteArray("{\"alert\":\"added\",\"v\":1}");
    // NUL bytes and line breaks are escaped: the document stays one line of UTF-8.
    QTest::newRow("NUL and line breaks")
            << ignoring({QString::fromUtf8("a\0b", 3), QStringLiteral("line\r\nbreak é")})
            << QByteArray("{\"ignore\":[\"a\\u0000b\",\"line\\r\\nbreak \xc3\xa9\"],\"v\":1}");
}

// Round trip in four directions: rules to bytes, bytes back to equal rules, StoreIn putting the
// bytes in the page's FilterRulesText slot, and Of reading the same rules back from the page.
void TestFilters::document()
{
    QFETCH(TFilterRules, rules);
    QFETCH(QByteArray, bytes);
    QCOMPARE(rules.Document(), bytes);
    QCOMPARE(TFilterRules::FromDocument(bytes), rules);
    TWebPage page;
    rules.StoreIn(page);
    QCOMPARE(page.ReservedTexts[PageExtras::FilterRulesText], bytes);
    QCOMPARE(TFilterRules::Of(page), rules);
}

// Documents this release cannot fully read are kept and written back as they came; a damaged
// one fails the page's checks rather than compare it without its rules.
void TestFilters::keptDocuments()
{
    // A version 2 document with an unknown "future" key. FromDocument keeps the bytes in
    // LaterVersion and still reads the keys it knows. Document returns those bytes unchanged as
    // long as nothing is edited.
    const QByteArray later(
            "{\"v\":2,\"ignore\":[\"ad\"],\"region\":\"css\",\"expr\":\"main\",\"future\":[1]}");
    TFilterRules rules = TFilterRules::FromDocument(later);
    QCOMPARE(rules.LaterVersion, later);
    QCOMPARE(rules.Ignore, QStringList{"ad"});
    QCOMPARE(rules.Region, TRegionKind::Css);
    QCOMPARE(rules.Document(), later);
    // Edited here: written as this release writes it.
    rules.SortLines = true;
    QCOMPARE(TFilterRules::FromDocument(rules.Document()).SortLines, true);
    QVERIFY(!rules.Document().contains("future"));

    // The damaged inputs are truncated JSON, a non-object, a document without a version, version
    // 0, an unknown region name, ignore that is not a list, and raw non-JSON bytes. Each must read
    // as non-empty rules that keep their bytes for writing back. Each must also be refused with
    // DamagedRulesText.
    for (const QByteArray &damaged :
         {QByteArray("{\"v\":1,"), QByteArray("[1]"), QByteArray("{\"ignore\":[]}"),
          QByteArray("{\"v\":0}"), QByteArray("{\"v\":1,\"region\":\"lasso\"}"),
          QByteArray("{\"v\":1,\"ignore\":\"x\"}"), QByteArray("\0\0\xff", 3)}) {
        const TFilterRules read = TFilterRules::FromDocument(damaged);
        QVERIFY2(!read.IsEmpty(), damaged.constData());
        QCOMPARE(read.Document(), damaged);
        QCOMPARE(RefusedRule(read), QString::fromLatin1(DamagedRulesText));
        // Damaged rules must make ApplyFilters fail with the same text, so the page is never
        // compared without its rules.
        const TFiltered filtered = ApplyFilters("a\nb", {}, {}, {}, read);
        QVERIFY(!filtered.Ok);
        QCOMPARE(filtered.ErrorText, QString::fromLatin1(DamagedRulesText));
    }

    // Ten thousand rules go there and back.
    TFilterRules many;
    // Ten thousand ignore rules must round trip intact and pass RefusedRule.
    for (int i = 0; i < 10000; ++i)
        many.Ignore << QStringLiteral("rule %1").arg(i);
    QCOMPARE(TFilterRules::FromDocument(many.Document()), many);
    QVERIFY(RefusedRule(many).isEmpty());
}

void TestFilters::changingRulesResetsTheChecksum()
{
    TWebPage page;
    // Puts the page in a checked state, with a checksum, NoChecksum cleared and a last-check time,
    // so each following StoreIn can be seen to reset or keep it.
    const auto checked = [&] {
        page.Checksum = 0x1234;
        page.NoChecksum = false;
        page.LastCheck = 1000;
    };
    checked();
    // Storing rules equal to those already present, here none, leaves the checked state alone.
    TFilterRules{}.StoreIn(page); // the same (none): nothing changes
    QVERIFY(!page.NoChecksum);
    const TFilterRules rules = ignoring({QStringLiteral("x")});
    // New rules reset the page: NoChecksum is set, and Checksum and LastCheck both go to zero.
    rules.StoreIn(page);
    QVERIFY(page.NoChecksum);
    QCOMPARE(page.Checksum, 0u);
    QCOMPARE(page.LastCheck, 0);
    checked();
    rules.StoreIn(page);
    QVERIFY(!page.NoChecksum);
    // Removing rules resets the page too, and leaves the reserved text empty.
    TFilterRules{}.StoreIn(page);
    QVERIFY(page.NoChecksum);
    QVERIFY(page.ReservedTexts[PageExtras::FilterRulesText].isEmpty());
}

// The hash of a page's last download vouches for its checksum only: whatever resets the
// checksum drops it, and a page without rules keeps the numbers as they were read.
void TestFilters::downloadHashGoesWithTheChecksum()
{
    // Reads the download hash as a (low, high) pair so both slots are compared at once.
    const auto hash = [](const TWebPage &page) {
        return std::pair(page.ReservedNumbers[PageExtras::DownloadHashLowNumber],
                         page.ReservedNumbers[PageExtras::DownloadHashHighNumber]);
    };
    const auto checked = [](TWebPage &page) {
        page.Checksum = 0x1234;
        page.NoChecksum = false;
        page.ReservedNumbers[PageExtras::DownloadHashLowNumber] = 5;
        page.ReservedNumbers[PageExtras::DownloadHashHighNumber] = 7;
    };
    // none is what a reset leaves; kept is what checked wrote.
    const std::pair none(0, 0);
    const std::pair kept(5, 7);
    const TFilterRules rules = ignoring({QStringLiteral("x")});

    // Without rules, SetURL still sets NoChecksum but leaves the hash numbers as they were.
    TWebPage plain;
    checked(plain);
    plain.SetURL(QStringLiteral("http://example.invalid/other"));
    QVERIFY(plain.NoChecksum);
    QCOMPARE(hash(plain), kept);

    // With rules, every step that resets the checksum zeroes both hash numbers. Those steps are
    // adding rules, a new URL, a new start text, different rules and removing rules. Only storing
    // identical rules keeps them.
    TWebPage page;
    checked(page);
    rules.StoreIn(page); // rules added
    QCOMPARE(hash(page), none);
    checked(page);
    page.SetURL(QStringLiteral("http://example.invalid/other"));
    QCOMPARE(hash(page), none);
    checked(page);
    page.SetStartText(QStringLiteral("<p>"));
    QCOMPARE(hash(page), none);
    checked(page);
    rules.StoreIn(page); // the same rules: nothing changes
    QCOMPARE(hash(page), kept);
    ignoring({QStringLiteral("y")}).StoreIn(page);
    QCOMPARE(hash(page), none);
    checked(page);
    TFilterRules{}.StoreIn(page); // rules removed
    QCOMPARE(hash(page), none);
}

void TestFilters::refused_data()
{
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QString>("reason");

    // RefusedRule returns empty for usable rules. Otherwise it names the bad rule by its 1-based
    // index and gives the reason. A regex position counts within the pattern without its slashes:
    // in "/(ab/" the pattern "(ab" has length 3, so the error is at position 3.
    QTest::newRow("usable") << ignoring({"a", "/b+/"}) << "";
    QTest::newRow("invalid regex, with its position")
            << ignoring({"fine", "/(ab/"})
            << "Ignore rule 2: missing closing parenthesis at position 3";
    QTest::newRow("empty text") << ignoring({"a", "", "c"}) << "Ignore rule 2: the text is empty";
    // A lone slash is taken as plain text, not as a pattern, so it is accepted.
    QTest::newRow("lone slash is a text") << ignoring({"/"}) << "";
    TFilterRules css;
    css.Region = TRegionKind::Css;
    // A selector of only spaces counts as empty.
    css.Expression = QStringLiteral("  ");
    QTest::newRow("empty selector") << css << "Region: the selector is empty";
    TFilterRules jq;
    jq.Region = TRegionKind::Jq;
    // A jq region with no Expression set is refused.
    QTest::newRow("empty jq filter") << jq << "Region: the filter is empty";
    QTest::newRow("empty alert text")
            << alertingOn(TAlertWhen::AddedLineContains) << "Alert text: the text is empty";
    // The pattern "[a" ends at position 2, where the unclosed class is reported.
    QTest::newRow("invalid alert regex")
            << alertingOn(TAlertWhen::AddedLineContains, QStringLiteral("/[a/"))
            << "Alert text: missing terminating ] for character class at position 2";
}

void TestFilters::refused()
{
    QFETCH(TFilterRules, rules);
    QTEST(RefusedRule(rules), "reason");
}

// ---- The pipeline: bytes in, compared content out ----

void TestFilters::apply_data()
{
    // Columns are the raw bytes, the region's start and stop texts, the rules, the expected error
    // (empty for success), the compared content and how many lines the ignore rules dropped.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("compared");
    QTest::addColumn<int>("ignored");

    // CRLF page shared by several rows. Its line breaks become "\n", and the final break gives no
    // empty last line.
    const QByteArray page("Price 10\r\nUpdated 3 min ago\r\nsession=ab12 News\r\n");
    QTest::newRow("source lines, line breaks made one")
            << page << ""
            << "" << ignoring({"/zzz/"}) << ""
            << QByteArray("Price 10\nUpdated 3 min ago\nsession=ab12 News") << 0;
    // "UPDATED" matches "Updated 3 min ago" ignoring case, so that whole line goes and
    // IgnoredLines is 1.
    QTest::newRow("a text drops its lines, case ignored")
            << page << ""
            << "" << ignoring({"UPDATED"}) << "" << QByteArray("Price 10\nsession=ab12 News") << 1;
    // A regex removes only what it matches. "session=ab12 " is cut from its line, leaving "News",
    // and the line does not count as ignored.
    QTest::newRow("a regex removes a token")
            << page << ""
            << "" << ignoring({"/session=\\w+ ?/"}) << ""
            << QByteArray("Price 10\nUpdated 3 min ago\nNews") << 0;
    // When a regex empties a line, the line is dropped and counted as ignored.
    QTest::newRow("a line a regex empties is dropped")
            << page << ""
            << "" << ignoring({"/^Upd.*$/"}) << "" << QByteArray("Price 10\nsession=ab12 News")
            << 1;
    TFilterRules numbers;
    numbers.IgnoreNumbers = true;
    // IgnoreNumbers strips runs of digits. "Price 10" becomes "Price " with its trailing space,
    // "42" becomes empty and is dropped as the one ignored line, and "ab12" becomes "ab".
    QTest::newRow("ignore numbers") << QByteArray("Price 10\n42\nab12") << ""
                                    << "" << numbers << "" << QByteArray("Price \nab") << 1;
    TFilterRules sorted;
    sorted.SortLines = true;
    QTest::newRow("sort lines") << QByteArray("b\nc\na") << ""
                                << "" << sorted << "" << QByteArray("a\nb\nc") << 0;
    // Only the text between "<b>" and "</b>" is taken, which is "in 1\nin 2". The ignore rule "2"
    // then drops "in 2".
    QTest::newRow("the region's start and stop texts")
            << QByteArray("head<b>in 1\nin 2</b>tail") << "<b>"
            << "</b>" << ignoring({"2"}) << "" << QByteArray("in 1") << 1;
    // A start text that is not in the page fails with StartTextMissing. apply returns before it
    // checks the compared content or the ignored count.
    QTest::newRow("start text missing")
            << page << "<b>"
            << "" << ignoring({"x"}) << QString::fromLatin1(StartTextMissing) << QByteArray() << 0;
    TFilterRules text;
    text.CompareText = true;
    // CompareText turns HTML into visible text. Tags and script content go, runs of white space
    // collapse to one space, and the div starts a new line.
    QTest::newRow("page text: white space and tags do not count")
            << QByteArray("<html><body><p>Hello   <b>big</b>\n world</p><script>x=1</script>"
                          "<div>Two</div></body></html>")
            << ""
            << "" << text << "" << QByteArray("Hello big world\nTwo") << 0;
    // Byte E9 is decoded as Latin-1 because apply passes ISO-8859-1 for this row. The compared
    // content comes out in UTF-8.
    QTest::newRow("page text of a declared charset")
            << QByteArray("<p>caf\xe9</p>") << ""
            << "" << text << "" << QByteArray("caf\xc3\xa9") << 0;
    // If every line is ignored, the check fails with EverythingIgnoredText rather than comparing
    // an empty page.
    QTest::newRow("every line ignored is a failure")
            << page << ""
            << "" << ignoring({"/.*/"}) << QString::fromLatin1(EverythingIgnoredText)
            << QByteArray() << 0;
    // An empty region, unlike the row above, succeeds with empty content.
    QTest::newRow("an empty region is an empty page")
            << QByteArray("<b></b>") << "<b>"
            << "</b>" << ignoring({"x"}) << "" << QByteArray() << 0;
    // The third rule "/+/" is invalid at position 0, and the error names it although the first two
    // rules are fine.
    QTest::newRow("an invalid regex fails naming its rule")
            << page << ""
            << "" << ignoring({"a", "b", "/+/"})
            << "Ignore rule 3: quantifier does not follow a repeatable item at position 0"
            << QByteArray() << 0;
    // Size 9 keeps the NUL inside "x\0y". The "x" rule drops that line, and the page is not cut
    // short at the NUL.
    QTest::newRow("NUL bytes in the page")
            << QByteArray("keep\nx\0y\n", 9) << ""
            << "" << ignoring({"x"}) << "" << QByteArray("keep") << 1;
}

void TestFilters::apply()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(TFilterRules, rules);
    QFETCH(QString, error);
    QFETCH(QByteArray, compared);
    // The one row with a Latin-1 page declares it, as its response would.
    const QString charset = document.contains("caf\xe9") ? QStringLiteral("ISO-8859-1") : QString();
    const TFiltered filtered = ApplyFilters(document, charset, start, stop, rules);
    QCOMPARE(filtered.ErrorText, error);
    // Ok must agree with the error text: it holds exactly when the text is empty.
    QCOMPARE(filtered.Ok, error.isEmpty());
    if (!filtered.Ok)
        return;
    QCOMPARE(filtered.Compared, compared);
    // The checksum is the CRC-32 of exactly the compared bytes.
    QCOMPARE(filtered.Checksum, crc(compared));
    QTEST(filtered.IgnoredLines, "ignored");
    // Lines holds every line before the ignore rules. For example, the "UPDATED" row gives 2
    // compared plus 1 ignored, matching the page's 3 lines.
    QCOMPARE(qsizetype(filtered.ComparedLines + filtered.IgnoredLines), filtered.Lines.size());
    // The history keeps the lines before the ignore rules; they give the compared content
    // again.
    QCOMPARE(CompareLines(rules, QString::fromUtf8(LinesText(filtered.Lines))), compared);
}

// The region by a selector, an XPath expression or a jq filter; needs the selection functions.
void TestFilters::selections_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("compared");

    // Two price divs with an ad span inside the first, and a paragraph between them.
    const QByteArray html("<html><body><div class=price>10 EUR <span class=ad>buy</span></div>"
                          "<p>Updated today</p><div class=price>12 EUR</div></body></html>");
    TFilterRules css;
    css.Region = TRegionKind::Css;
    css.Expression = QStringLiteral("div.price");
    css.Remove = QStringLiteral(".ad");
    css.CompareText = true;
    // Removing ".ad" before taking the text gives "10 EUR" without "buy". Each selected element
    // becomes its own line.
    QTest::newRow("CSS, removed elements, text")
            << html << css << "" << QByteArray("10 EUR\n12 EUR");
    TFilterRules none = css;
    none.Expression = QStringLiteral("div.none");
    // A selector that matches nothing fails with an error naming the selector, rather than
    // comparing an empty page.
    QTest::newRow("CSS matching nothing fails")
            << html << none << "Nothing on the page matches the selector div.none" << QByteArray();
    TFilterRules removeInRegion;
    removeInRegion.Remove = QStringLiteral("p");
    removeInRegion.CompareText = true;
    // Remove also works with the default region. "p" drops the paragraph from the whole page, and
    // "buy" stays because the ad span is not removed here.
    QTest::newRow("removed elements from the start/stop region")
            << html << removeInRegion << "" << QByteArray("10 EUR buy\n12 EUR");
    TFilterRules jq;
    jq.Region = TRegionKind::Jq;
    jq.Expression = QStringLiteral(".items[].name");
    // The jq filter gives one line per output value: "a" and "b", without JSON quotes.
    QTest::newRow("jq") << QByteArray("{\"items\":[{\"name\":\"a\"},{\"name\":\"b\"}]}") << jq << ""
                        << QByteArray("a\nb");
}

void TestFilters::selections()
{
    QFETCH(QByteArray, document);
    QFETCH(TFilterRules, rules);
    QFETCH(QString, error);
    // No charset, start or stop text is passed, so the region comes only from the rules.
    const TFiltered filtered = ApplyFilters(document, {}, {}, {}, rules);
    QCOMPARE(filtered.ErrorText, error);
    if (filtered.Ok)
        QTEST(filtered.Compared, "compared");
}

// A regular expression that backtracks without end is stopped and fails the check, naming its
// rule; it never passes as "no match".
void TestFilters::runawayRegexFailsNamingTheRule()
{
    // 50 KiB of "a" followed by "b" makes "(a+)+$" backtrack exponentially before it fails at the
    // end of the line.
    const QByteArray runaway = QByteArray(50 * 1024, 'a') + 'b';
    const TFilterRules rules = ignoring({"x", "/(a+)+$/"});
    // The first rule "x" does not match "first", and the second runs away on the long line, so the
    // error names rule 2.
    const TFiltered filtered = ApplyFilters("first\n" + runaway, {}, {}, {}, rules);
    QVERIFY(!filtered.Ok);
    QCOMPARE(filtered.ErrorText,
             "Ignore rule 2: the regular expression takes too long on this page");
    // The whole document of 50 KB of "a" matches at once.
    const TFiltered fine = ApplyFilters("first\n" + QByteArray(50 * 1024, 'a'), {}, {}, {}, rules);
    QVERIFY(fine.Ok);
    QCOMPARE(fine.Compared, QByteArray("first"));
    // A group repeated along a long line is no runaway.
    const TFiltered repeated = ApplyFilters("first\n" + QByteArray(50 * 1024, 'a') + 'c', {}, {},
                                            {}, ignoring({"/(a|b)+c/"}));
    QCOMPARE(repeated.ErrorText, QString());
    QCOMPARE(repeated.Compared, QByteArray("first"));
    // The alert condition counts a trigger that gives up as found.
    QVERIFY(ChangeAlerts(alertingOn(TAlertWhen::AddedLineContains, "/(a+)+$/"), "old",
                         "old\n" + runaway));
}

void TestFilters::markIgnored()
{
    // "ad" matches "Ad: buy" ignoring case, and "\d+" empties "2024", so both lines are marked.
    // "Price 10" loses only its digits, is not dropped, and is not marked. The trailing "\n" gives
    // no fifth line.
    TFilterRules rules = ignoring({"ad", "/\\d+/"});
    const QList<TFilterLine> lines =
            MarkIgnored(rules, QStringLiteral("Title\nAd: buy\n2024\nPrice 10\n"));
    QCOMPARE(lines.size(), 4);
    const QList<bool> ignored{lines[0].Ignored, lines[1].Ignored, lines[2].Ignored,
                              lines[3].Ignored};
    QCOMPARE(ignored, (QList<bool>{false, true, true, false}));
    QCOMPARE(lines[3].Text, "Price 10"); // the line as it stands, not what was compared
    // Rules that cannot be used mark nothing: every line shows.
    rules.Ignore << QStringLiteral("/(/");
    for (const TFilterLine &line : MarkIgnored(rules, QStringLiteral("Ad\nb")))
        QVERIFY(!line.Ignored);
}

// ---- The alert condition ----

void TestFilters::alerts_data()
{
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("alerts");

    // Default rules alert on any change.
    const TFilterRules any;
    const TFilterRules added = alertingOn(TAlertWhen::LinesAdded);
    const TFilterRules sale = alertingOn(TAlertWhen::AddedLineContains, "SALE");
    const TFilterRules price = alertingOn(TAlertWhen::AddedLineContains, "/price \\d+/");
    QTest::newRow("any change") << any << QByteArray("a\nb") << QByteArray("a\nc") << true;
    QTest::newRow("no change") << added << QByteArray("a") << QByteArray("a") << false;
    QTest::newRow("added: a line added")
            << added << QByteArray("a\nb") << QByteArray("a\nb\nc") << true;
    // Under LinesAdded, a removed line is quiet.
    QTest::newRow("added: a line removed")
            << added << QByteArray("a\nb\nc") << QByteArray("a\nc") << false;
    // A changed line counts as added, because "B" was not in the old content.
    QTest::newRow("added: a line changed")
            << added << QByteArray("a\nb") << QByteArray("a\nB") << true;
    // Together with the repeated-line row, this shows lines are counted by content, not position.
    // Moved lines add nothing, while a second "a" alerts.
    QTest::newRow("added: moved lines")
            << added << QByteArray("a\nb") << QByteArray("b\na") << false;
    QTest::newRow("added: emptied") << added << QByteArray("a") << QByteArray() << false;
    QTest::newRow("added: from empty") << added << QByteArray() << QByteArray("a") << true;
    QTest::newRow("added: a repeated line counts")
            << added << QByteArray("a\nb") << QByteArray("a\nb\na") << true;
    // The trigger "SALE" matches "Big sale" ignoring case.
    QTest::newRow("contains: an added line holds it, case ignored")
            << sale << QByteArray("a") << QByteArray("a\nBig sale") << true;
    QTest::newRow("contains: an added line without it")
            << sale << QByteArray("a") << QByteArray("a\nnews") << false;
    // The trigger must be in an added line. "sale" was already there, so it does not alert.
    QTest::newRow("contains: a kept line holds it")
            << sale << QByteArray("sale") << QByteArray("sale\nnews") << false;
    // A slash-wrapped trigger is a regex. "price x" has no digits and does not match.
    QTest::newRow("contains: a regex")
            << price << QByteArray("a") << QByteArray("price 12") << true;
    QTest::newRow("contains: a regex, no match")
            << price << QByteArray("a") << QByteArray("price x") << false;
}

void TestFilters::alerts()
{
    QFETCH(TFilterRules, rules);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTEST(ChangeAlerts(rules, before, after), "alerts");
}

// ---- The history of a page with rules ----

// A page with rules keeps its versions apart from the same page without them, and the last one
// is found for the alert condition: from this run's memory, then from the file.
void TestFilters::historyOfAPageWithRules()
{
    const QString file = TestEnvironment().Root() + QStringLiteral("/history.sqlite");
    TWebPage page;
    page.URL = QStringLiteral("http://example.invalid/");
    // The key of the page without rules, then with rules. The two keys differ, so their versions
    // are kept apart.
    const THistoryKey plain = THistoryKey::Of(page);
    alertingOn(TAlertWhen::LinesAdded).StoreIn(page);
    const THistoryKey filtered = THistoryKey::Of(page);
    QVERIFY(!(plain == filtered));
    const QByteArray lines("a\nb\n");
    {
        THistoryStore store(file);
        store.Record(plain, 1000, crc("<p>a</p>"), {}, "<p>a</p>", 0, 8);
        store.Record(filtered, 1000, crc("a\nb"), QStringLiteral("UTF-8"), lines, 0, lines.size());
        // LatestBody answers only for the checksum given. 0x1234 matches no recorded version, so
        // nothing comes back.
        QCOMPARE(store.LatestBody(filtered, crc("a\nb")), std::optional<QByteArray>(lines));
        QCOMPARE(store.LatestBody(filtered, 0x1234), std::nullopt); // another version
        store.Close();
    }
    // After reopening, each key has its one version, and the body is now read from the file.
    THistoryStore again(file);
    QCOMPARE(again.Reader().Versions(plain).size(), 1);
    QCOMPARE(again.Reader().Versions(filtered).size(), 1);
    QCOMPARE(again.LatestBody(filtered, crc("a\nb")), std::optional<QByteArray>(lines));
    // With the store disabled, LatestBody gives nothing even though the version is in the file.
    again.SetEnabled(false);
    QCOMPARE(again.LatestBody(filtered, crc("a\nb")), std::nullopt);
}

// ---- Real checks through the program ----

TRun TestFilters::run(const QStringList &mode)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY or WAYLAND_DISPLAY, the program cannot open a display, as on a headless
    // machine.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(
            m_binary,
            mode + QStringList{QStringLiteral("-pages"), m_list, QStringLiteral("-prefs"), m_ini});
    // The test server answers from this process's event loop while the program runs.
    QSignalSpy finished(&process, &QProcess::finished);
    // After 60 seconds the default TRun comes back: ExitCode -1 and no lines.
    if (!finished.wait(60000))
        return {};
    TRun result;
    // A crash or kill is reported as -2, apart from any real exit code.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    // SkipEmptyParts drops the empty piece after the final newline.
    result.Lines = QString::fromUtf8(process.readAllStandardOutput())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.Errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestFilters::writeList(const QList<TWebPage *> &pages)
{
    // The list's file is set only around the save and cleared after it, as the direct loads later
    // in this file also do.
    SetPagesFileOption(m_list);
    TPageList list;
    for (TWebPage *page : pages)
        list.Add(page);
    // A failing QVERIFY returns from writeList only; the calling test goes on with the failure
    // recorded.
    QVERIFY(list.SavePages());
    ResetPageListFileName();
}

void TestFilters::checksThroughTheProgram_data()
{
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("word");

    const QByteArray news("<p>Price 10</p>\n<p>Updated 3 minutes ago</p>\n");
    // Only the timestamp line differs, and it is ignored, so the page is unchanged.
    QTest::newRow("an ignored line")
            << ignoring({"updated"}) << news
            << QByteArray("<p>Price 10</p>\n<p>Updated 5 minutes ago</p>\n") << "UNCHANGED";
    QTest::newRow("a change beside an ignored line")
            << ignoring({"updated"}) << news
            << QByteArray("<p>Price 12</p>\n<p>Updated 5 minutes ago</p>\n") << "CHANGED";
    // The regex removes a session token inside an attribute, so a new token alone changes nothing.
    QTest::newRow("a token inside a line")
            << ignoring({"/\\?session=\\w+/"}) << QByteArray("<a href=\"/n?session=ab12\">News</a>")
            << QByteArray("<a href=\"/n?session=zz99\">News</a>") << "UNCHANGED";
    TFilterRules text;
    text.CompareText = true;
    // As page text, line breaks, tabs and runs of spaces collapse to the same "Hello world".
    QTest::newRow("white space only, as page text")
            << text << QByteArray("<p>Hello   world</p>")
            << QByteArray("<p>\n  Hello\n\tworld </p>") << "UNCHANGED";
    TFilterRules sorted;
    sorted.SortLines = true;
    QTest::newRow("reordered lines under sort") << sorted << QByteArray("one\ntwo\nthree\n")
                                                << QByteArray("three\none\ntwo\n") << "UNCHANGED";
    const TFilterRules added = alertingOn(TAlertWhen::LinesAdded);
    QTest::newRow("an added line")
            << added << QByteArray("a\nb\n") << QByteArray("a\nb\nc\n") << "CHANGED";
    // IGNORED reports a change found that does not meet the alert condition.
    QTest::newRow("a removed line under lines added")
            << added << QByteArray("a\nb\nc\n") << QByteArray("a\nc\n") << "IGNORED";
    const TFilterRules sale = alertingOn(TAlertWhen::AddedLineContains, "sale");
    QTest::newRow("a trigger text added")
            << sale << QByteArray("shoes\n") << QByteArray("shoes\nBoots on SALE\n") << "CHANGED";
    QTest::newRow("an added line without the trigger")
            << sale << QByteArray("shoes\n") << QByteArray("shoes\nboots\n") << "IGNORED";
}

void TestFilters::checksThroughTheProgram()
{
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    QFETCH(TFilterRules, rules);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, word);
    const QString log = TestEnvironment().Root() + QStringLiteral("/log.txt");
    QFile::remove(log);
    QVERIFY(WriteFileBytes(
            m_ini, QStringLiteral("[Integers]\nLog=1\n[Strings]\nLogFile=%1\n").arg(log).toUtf8()));
    // The percent-encoded data tag gives each row its own path on the server.
    const QByteArray path = "/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
    const QString url = m_server.Url(path);
    m_server.Route(path, answer(first));
    auto *page = new TWebPage;
    page->Description = QStringLiteral("Filtered");
    page->URL = url;
    rules.StoreIn(*page);
    writeList({page});

    const QStringList checkAll{QStringLiteral("--check-all")};
    // The first check of the page stores its content, with no alert.
    QCOMPARE(run(checkAll).Lines, QStringList{"STORED\tFiltered\t" + url});
    m_server.Route(path, answer(second));
    const TRun changed = run(checkAll);
    // Every row exits 0, quiet changes included.
    QCOMPARE(changed.ExitCode, 0);
    QCOMPARE(changed.Lines, QStringList{word + "\tFiltered\t" + url});
    // Only an alert reaches the update log; the list shows the page "new" only then.
    QCOMPARE(ReadFileBytes(log).contains("Filtered"), word == "CHANGED");
    QCOMPARE(run({QStringLiteral("--list")}).Lines.first().startsWith("NEW\t"), word == "CHANGED");
    // A change kept quiet still moved the page on: the same page again is unchanged.
    QCOMPARE(run(checkAll).Lines, QStringList{"UNCHANGED\tFiltered\t" + url});
}

// Without a history the page's last content is not known: a change under "lines were added"
// alerts, as any change would.
void TestFilters::historyOffAlertsEveryChange()
{
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    // The history is turned off for this run.
    QVERIFY(WriteFileBytes(m_ini, "[Integers]\nKeepHistory=0\n"));
    m_server.Route("/nohistory", answer("a\nb\nc\n"));
    auto *page = new TWebPage;
    page->Description = QStringLiteral("Quiet");
    page->URL = m_server.Url("/nohistory");
    alertingOn(TAlertWhen::LinesAdded).StoreIn(*page);
    writeList({page});
    // The first run stores the page.
    QCOMPARE(run({QStringLiteral("--check-all")}).ExitCode, 0);
    // A removed line under LinesAdded, which checksThroughTheProgram reports as IGNORED when
    // history is on.
    m_server.Route("/nohistory", answer("a\nc\n"));
    const TRun second = run({QStringLiteral("--check-all")});
    QCOMPARE(second.Lines.size(), 1);
    // QVERIFY2 prints the line on failure.
    QVERIFY2(second.Lines.first().startsWith("CHANGED\t"), qPrintable(second.Lines.first()));
}

// A download that equals the last one compared is unchanged without running the filters, and
// the page's history and alert condition carry on as if they had run.
void TestFilters::unchangedDownloadSkipsTheFilters()
{
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    const QString log = TestEnvironment().Root() + QStringLiteral("/log.txt");
    QVERIFY(WriteFileBytes(
            m_ini, QStringLiteral("[Integers]\nLog=1\n[Strings]\nLogFile=%1\n").arg(log).toUtf8()));
    auto *made = new TWebPage;
    made->Description = QStringLiteral("Same");
    made->URL = m_server.Url("/same");
    alertingOn(TAlertWhen::LinesAdded).StoreIn(*made);
    writeList({made});
    const auto check = [&](const QByteArray &body) {
        m_server.Route("/same", answer(body));
        const TRun checked = run({QStringLiteral("--check-all")});
        // The status word of the first output line, or an empty string when there is none.
        return checked.Lines.value(0).section(QLatin1Char('\t'), 0, 0);
    };
    // The page as the list file holds it, changed by `change` and saved when it is given.
    const auto stored = [&](const std::function<void(TWebPage &)> &change = {}) {
        SetPagesFileOption(m_list);
        TPageList list;
        TWebPage copy;
        // If the load fails or the count is not 1, copy stays default: zero checksum and empty
        // reserved values.
        if (list.LoadPages(AskUser) && list.Count() == 1) {
            if (change) {
                change(*list.Items(0));
                list.SavePages();
            }
            copy.URL = list.Items(0)->URL;
            copy.Checksum = list.Items(0)->Checksum;
            copy.ReservedTexts = list.Items(0)->ReservedTexts;
            copy.ReservedNumbers = list.Items(0)->ReservedNumbers;
        }
        ResetPageListFileName();
        // Returns the checksum, then the pair of history key and stored download hash, so firstKey
        // below holds both.
        return std::pair(copy.Checksum, std::pair(THistoryKey::Of(copy), StoredDownloadHash(copy)));
    };

    // The first download stores; the same bytes again are unchanged.
    QCOMPARE(check("a\nb\nc\n"), QStringLiteral("STORED"));
    QCOMPARE(check("a\nb\nc\n"), QStringLiteral("UNCHANGED"));
    const auto [first, firstKey] = stored();
    // The checksum is over the compared content, which has no trailing newline: "a\nb\nc".
    QCOMPARE(first, crc("a\nb\nc"));
    // A stored download hash is non-zero after a check.
    QVERIFY(firstKey.second != 0);
    // The removed line is found quiet against the history's last version, and the same
    // download again is unchanged; only the added line alerts.
    QCOMPARE(check("a\nc\n"), QStringLiteral("IGNORED"));
    QCOMPARE(check("a\nc\n"), QStringLiteral("UNCHANGED"));
    // The quiet change wrote nothing to the log.
    QVERIFY(!ReadFileBytes(log).contains("Same"));
    QCOMPARE(check("a\nc\nd\n"), QStringLiteral("CHANGED"));
    QVERIFY(ReadFileBytes(log).contains("Same"));
    const auto [last, lastKey] = stored();
    QCOMPARE(last, crc("a\nc\nd"));
    // A different download leaves a different hash.
    QVERIFY(lastKey.second != firstKey.second);
    {
        THistoryStore history;
        // One version per distinct content: "a\nb\nc", "a\nc" and "a\nc\nd". The unchanged checks
        // add none.
        QCOMPARE(history.Reader().Versions(lastKey.first).size(), 3);
        history.Close();
    }

    // Proof that the filters did not run: with a checksum the download does not give but the
    // hash of that download kept, the same download is still unchanged.
    stored([](TWebPage &page) { page.Checksum = 0x1234; });
    // Had the filters run, crc("a\nc\nd") would differ from the stored 0x1234 and the page would
    // not be unchanged.
    QCOMPARE(check("a\nc\nd\n"), QStringLiteral("UNCHANGED"));
    // A different download still goes through the filters and alerts on the added line "e".
    QCOMPARE(check("a\nc\nd\ne\n"), QStringLiteral("CHANGED"));
}

// Rules of a later release are used as far as they are known, kept, and the user is told once;
// damaged rules fail the page's check and are kept too.
void TestFilters::rulesOfALaterReleaseAndDamagedRules()
{
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    QVERIFY(WriteFileBytes(m_ini, QByteArray()));
    m_server.Route("/later", answer("keep\nad 1\n"));
    // Version 7 with the unknown key "glow", and a document cut off inside its ignore list.
    const QByteArray later("{\"v\":7,\"ignore\":[\"ad\"],\"glow\":true}");
    const QByteArray damaged("{\"v\":1,\"ignore\":");
    QList<TWebPage *> pages;
    // Two pages carry the later rules, so the notice can be seen to appear once; the third has the
    // damaged document.
    for (const QByteArray &rules : {later, later, damaged}) {
        auto *page = new TWebPage;
        // pages.size() is read before the append, giving Page 0, Page 1 and Page 2.
        page->Description = QStringLiteral("Page %1").arg(pages.size());
        page->URL = m_server.Url("/later");
        page->ReservedTexts[PageExtras::FilterRulesText] = rules;
        pages << page;
    }
    writeList(pages);
    const TRun checked = run({QStringLiteral("--check-all")});
    // The one page in error makes the run exit with 1, although the other two were stored.
    QCOMPARE(checked.ExitCode, 1);
    QStringList lines = checked.Lines;
    // Sorted so the comparison does not depend on the order pages are reported in.
    lines.sort();
    const QString url = m_server.Url("/later");
    QCOMPARE(lines,
             (QStringList{"ERROR\tPage 2\t" + url + "\t" + DamagedRulesText,
                          "STORED\tPage 0\t" + url, "STORED\tPage 1\t" + url}));
    // Two pages carry later rules, yet the notice appears once on stderr.
    QCOMPARE(checked.Errors.count("filter rules from a later release"), 1);

    SetPagesFileOption(m_list);
    TPageList after;
    QVERIFY(after.LoadPages(AskUser));
    ResetPageListFileName();
    // None of the three documents is rewritten by the check.
    QCOMPARE(after.Items(0)->ReservedTexts[PageExtras::FilterRulesText], later);
    QCOMPARE(after.Items(1)->ReservedTexts[PageExtras::FilterRulesText], later);
    QCOMPARE(after.Items(2)->ReservedTexts[PageExtras::FilterRulesText], damaged);
    // Compared by the rules it knows: the ignored line is not in the checksum.
    QCOMPARE(after.Items(0)->Checksum, crc("keep"));
}

// A list from before filters: its pages compare exactly as before (no alert, the same
// checksums), and the list loads and saves byte for byte.
void TestFilters::upgradeRaisesNoAlert()
{
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    QVERIFY(WriteFileBytes(m_ini, QByteArray()));
    // Without rules, the whole-page checksum is the CRC of the raw bytes, CRLF included. The
    // region page's checksum is the CRC of the text between start and stop, "Stable".
    const QByteArray whole("<html><body><p>Stable</p></body></html>\r\n");
    m_server.Route("/upgrade", answer(whole));
    auto *plain = new TWebPage;
    plain->Description = QStringLiteral("Whole page");
    plain->URL = m_server.Url("/upgrade");
    // The checksum is set as an earlier check would have left it, with NoChecksum cleared and a
    // LastCheck, so this run compares instead of storing.
    plain->Checksum = crc(whole);
    plain->NoChecksum = false;
    plain->LastCheck = 1000;
    auto *region = new TWebPage;
    region->Description = QStringLiteral("Region");
    region->URL = m_server.Url("/upgrade");
    region->StartText = QStringLiteral("<p>");
    region->StopText = QStringLiteral("</p>");
    region->Checksum = crc("Stable");
    region->NoChecksum = false;
    region->LastCheck = 1000;
    // Values of other releases stay where they are.
    region->ReservedTexts[PageExtras::TagsText] = "tag";
    region->ReservedNumbers[4] = 7;
    writeList({plain, region});
    const QByteArray before = ReadFileBytes(m_list);

    SetPagesFileOption(m_list);
    {
        TPageList list;
        QVERIFY(list.LoadPages(AskUser));
        // Loading and saving with no changes must give the same bytes.
        QVERIFY(list.SavePages());
    }
    QCOMPARE(ReadFileBytes(m_list), before);

    // Both pages come out unchanged, so their checksums are computed as before filters.
    const TRun checked = run({QStringLiteral("--check-all")});
    QCOMPARE(checked.ExitCode, 0);
    QStringList lines = checked.Lines;
    lines.sort();
    QCOMPARE(lines,
             (QStringList{"UNCHANGED\tRegion\t" + m_server.Url("/upgrade"),
                          "UNCHANGED\tWhole page\t" + m_server.Url("/upgrade")}));
    TPageList after;
    QVERIFY(after.LoadPages(AskUser));
    ResetPageListFileName();
    QCOMPARE(after.Count(), 2);
    QCOMPARE(after.Items(0)->Checksum, crc(whole));
    QCOMPARE(after.Items(1)->Checksum, crc("Stable"));
    // The check adds no rules document to a page that had none, and the other reserved values stay
    // as written.
    QVERIFY(after.Items(1)->ReservedTexts[PageExtras::FilterRulesText].isEmpty());
    QCOMPARE(after.Items(1)->ReservedTexts[PageExtras::TagsText], QByteArray("tag"));
    QCOMPARE(after.Items(1)->ReservedNumbers[4], 7);
}

TAVREL_TEST_MAIN(TestFilters, QCoreApplication)

#include "tst_filters.moc"

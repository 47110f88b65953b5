/*
 * Checks, without any window, the strings PropertiesTexts builds from a TWebPage at a given moment
 * and the status it picks, along with the preference checks IsValidProxyPort, PrefsProblems and
 * PrefsProblemText. Each data function fills a table of rows. Its test function fetches the row's
 * inputs, calls the helper and compares the result with the expected columns by name through
 * QTEST. The current time is passed in as the constant Now, so due times and countdowns do not
 * depend on when the suite runs. Only browserFile touches the disk, under the test environment's
 * root folder.
 */
#include "common/Utils.h"
#include "model/Properties.h"
#include "model/Webpage.h"
#include "prefs/PrefsChecks.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

// Registers TPrefsEntries with the meta-type system so a whole set of entries can be a data column
// in problemsInOrder_data and be fetched with QFETCH.
Q_DECLARE_METATYPE(TPrefsEntries)

// The texts of the properties window and the checks of the preferences dialog: what the two
// windows show and refuse, without the windows.
class TestProperties : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void statusRule_data();
    void statusRule();
    void proxyPort_data();
    void proxyPort();
    void problemsInOrder_data();
    void problemsInOrder();
    void browserFile();
};

namespace {
// A fixed moment in seconds, handed to PropertiesTexts as the current time; rows give LastCheck
// relative to it, so every expected due text is exact.
constexpr qint64 Now = 1'300'000'000;
}

void TestProperties::texts_data()
{
    // Interval is in minutes: a LastCheck of Now with an interval of 90 gives a due time of Now +
    // 90 * 60. The last four columns are the texts expected back for the row.
    QTest::addColumn<qint32>("lastCheck");
    QTest::addColumn<qint32>("interval");
    QTest::addColumn<bool>("noChecksum");
    QTest::addColumn<quint32>("checksum");
    // The checksum is shown as eight upper-case hex digits padded with zeros, so 0xABCD gives
    // 0000ABCD and 1 gives 00000001.
    QTest::addColumn<QString>("lastCheckText");
    QTest::addColumn<QString>("checkDue");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<QString>("checksumText");

    // A LastCheck of 0 counts as never checked: the due text is "Now", there is no countdown, and
    // with NoChecksum set a placeholder replaces the hex digits.
    QTest::newRow("never checked") << 0 << 1440 << true << 0u << "[Not been checked yet]"
                                   << "Now"
                                   << ""
                                   << "[Not been checked successfully yet]";
    // Checked now, due in 90 minutes.
    QTest::newRow("due in 90 minutes")
            << qint32(Now) << 90 << false << 0xABCDu << DateTimeText(Now)
            << DateTimeText(Now + 90 * 60) << "1 hour and 30 minutes from now"
            << "0000ABCD";
    // Checked 59.5 minutes ago with an interval of one hour: due in 30 seconds.
    QTest::newRow("due in 30 seconds")
            << qint32(Now - 3570) << 60 << false << 0xFFFFFFFFu << DateTimeText(Now - 3570)
            << DateTimeText(Now + 30) << "Less than 1 minute from now"
            << "FFFFFFFF";
    // Due exactly now is not yet due.
    QTest::newRow("due this second")
            << qint32(Now - 60) << 1 << false << 0u << DateTimeText(Now - 60) << DateTimeText(Now)
            << "Less than 1 minute from now"
            << "00000000";
    // Checked two hours ago with a one-hour interval, the page was due at Now - 3600, which is
    // already past. So the due text falls back to "Now" and the countdown is empty, as for a page
    // never checked.
    QTest::newRow("overdue") << qint32(Now - 7200) << 60 << false << 1u << DateTimeText(Now - 7200)
                             << "Now"
                             << ""
                             << "00000001";
}

void TestProperties::texts()
{
    QFETCH(qint32, lastCheck);
    QFETCH(qint32, interval);
    QFETCH(bool, noChecksum);
    QFETCH(quint32, checksum);
    // Only the fields under test are set. ErrorText stays empty, and LastModified, StartText and
    // StopText keep their defaults for the first round.
    TWebPage page;
    page.Description = QStringLiteral("News \"daily\"");
    page.URL = QStringLiteral("http://example.org/news");
    page.LastCheck = lastCheck;
    page.Interval = interval;
    page.NoChecksum = noChecksum;
    page.Checksum = checksum;
    const TPropertiesTexts t = PropertiesTexts(page, Now);
    // The caption puts the description in quotes without escaping the quotes that the description
    // itself holds.
    QCOMPARE(t.Caption, QStringLiteral("Properties of \"News \"daily\"\""));
    QCOMPARE(t.Description, page.Description);
    QCOMPARE(t.URL, page.URL);
    // IntervalText is reused so that this test does not depend on how intervals are spelled.
    QCOMPARE(t.Interval, IntervalText(interval) + QStringLiteral(" between checks"));
    QTEST(t.LastCheck, "lastCheckText");
    QTEST(t.CheckDue, "checkDue");
    QTEST(t.Countdown, "countdown");
    QTEST(t.Checksum, "checksumText");
    // Empty LastModified, StartText and StopText are shown as bracketed placeholders.
    QCOMPARE(t.LastModified, QStringLiteral("[Not known]"));
    QCOMPARE(t.StartText, QStringLiteral("[at the beginning of the page]"));
    QCOMPARE(t.StopText, QStringLiteral("[at the end of the page]"));

    // Second round: once these fields are filled, they are shown exactly as stored.
    page.LastModified = QStringLiteral("Tue, 01 Mar 2011 10:00:00 GMT");
    page.StartText = QStringLiteral("<b>");
    page.StopText = QStringLiteral("</b>");
    const TPropertiesTexts u = PropertiesTexts(page, Now);
    QCOMPARE(u.LastModified, page.LastModified);
    QCOMPARE(u.StartText, page.StartText);
    QCOMPARE(u.StopText, page.StopText);
}

void TestProperties::statusRule_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("noChecksum");
    QTest::addColumn<QString>("status");
    // A non-empty error text becomes the status as it stands, whatever NoChecksum says. With no
    // error, NoChecksum gives "Unknown", and otherwise the status is "OK".
    QTest::newRow("ok") << "" << false << "OK";
    QTest::newRow("no checksum yet") << "" << true << "Unknown";
    QTest::newRow("error, no checksum") << "Not Found" << true << "Not Found";
    QTest::newRow("error after a success") << "Check timed out" << false << "Check timed out";
}

void TestProperties::statusRule()
{
    QFETCH(QString, error);
    QFETCH(bool, noChecksum);
    TWebPage page;
    page.ErrorText = error;
    page.NoChecksum = noChecksum;
    // Only Status is compared; every other field of the default page is irrelevant here.
    QTEST(PropertiesTexts(page, Now).Status, "status");
}

void TestProperties::proxyPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("valid");
    // Accepted ports are ASCII decimal digits only, valued 0 to 65535, and leading zeros are
    // allowed ("080" counts as 80). Anything above 65535 is refused, as are signs, spaces,
    // letters, empty text and non-ASCII digits.
    QTest::newRow("0") << "0" << true;
    QTest::newRow("80") << "80" << true;
    QTest::newRow("65535") << "65535" << true;
    QTest::newRow("leading zero") << "080" << true;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("99999") << "99999" << false;
    QTest::newRow("-1") << "-1" << false;
    QTest::newRow("8o") << "8o" << false;
    QTest::newRow("leading space") << " 80" << false;
    QTest::newRow("plus sign") << "+80" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("arabic digits") << QString::fromUtf8("\u0668\u0660") << false;
}

void TestProperties::proxyPort()
{
    QFETCH(QString, port);
    QTEST(IsValidProxyPort(port), "valid");
}

void TestProperties::problemsInOrder_data()
{
    QTest::addColumn<TPrefsEntries>("entries");
    QTest::addColumn<QList<TPrefsProblem>>("problems");
    using P = TPrefsProblem;
    // A base set whose proxy fields would all be faulty. Interval 1 keeps the interval check
    // quiet, and CustomBrowser stays off, so with the proxy off nothing is reported.
    TPrefsEntries fine;
    fine.ProxyServer = QStringLiteral("proxy.example.invalid");
    fine.ProxyPort = QStringLiteral("8o");
    fine.ProxyExclude = QStringLiteral("a; b");
    fine.Interval = 1;
    // The proxy switched off: its example name, bad port and spaces are all accepted.
    QTest::newRow("proxy off") << fine << QList<P>{};
    TPrefsEntries proxy = fine;
    proxy.Proxy = true;
    // Switching the proxy on exposes its three faults in this order: example server name, bad
    // port, and spaces in the exclusion list.
    QTest::newRow("proxy on") << proxy
                              << QList<P>{P::ExampleProxy, P::ProxyPort, P::ProxyExcludeSpaces};
    TPrefsEntries all = proxy;
    all.CustomBrowser = true;
    all.Interval = 0;
    // The expected list fixes the order PrefsProblems reports in: proxy problems first, then the
    // browser, then the interval. CustomBrowser with an empty file name gives NoBrowser, and an
    // Interval of 0 gives ZeroInterval.
    QTest::newRow("everything") << all
                                << QList<P>{P::ExampleProxy, P::ProxyPort, P::ProxyExcludeSpaces,
                                            P::NoBrowser, P::ZeroInterval};
    // A server name that is not the example, a numeric port and a semicolon list without spaces
    // clear every proxy problem.
    TPrefsEntries good = proxy;
    good.ProxyServer = QStringLiteral("cache.example.org");
    good.ProxyPort = QStringLiteral("3128");
    good.ProxyExclude = QStringLiteral("intranet;localhost");
    QTest::newRow("good proxy") << good << QList<P>{};
}

void TestProperties::problemsInOrder()
{
    QFETCH(TPrefsEntries, entries);
    QTEST(PrefsProblems(entries), "problems");
}

void TestProperties::browserFile()
{
    TPrefsEntries e;
    e.Interval = 1;
    e.CustomBrowser = true;
    // Each call changes only the browser file name and returns the full problem list, so every
    // comparison below sees the browser problem alone, if there is one.
    auto problems = [&e](const QString &name) {
        e.BrowserFilename = name;
        return PrefsProblems(e);
    };
    const QString root = TestEnvironment().Root();
    const QString plain = root + QStringLiteral("/plain.txt");
    const QString program = root + QStringLiteral("/browser");
    QVERIFY(WriteFileBytes(plain, "text"));
    QVERIFY(WriteFileBytes(program, "#!/bin/sh\n"));
    // Owner execute permission makes the script runnable. plain.txt is given no execute
    // permission, so it yields BrowserNotRunnable.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QList<TPrefsProblem> missing{TPrefsProblem::BrowserMissing};
    QCOMPARE(problems(QString()), QList<TPrefsProblem>{TPrefsProblem::NoBrowser});
    QCOMPARE(problems(root + QStringLiteral("/none")), missing);
    // A folder is reported as missing, the same as a path that does not exist, rather than as a
    // file that cannot be run.
    QCOMPARE(problems(root), missing); // a folder
    QCOMPARE(problems(plain), QList<TPrefsProblem>{TPrefsProblem::BrowserNotRunnable});
    QCOMPARE(problems(program), QList<TPrefsProblem>{});
    // These are the texts the dialog shows. The example-proxy text quotes the same example server
    // name that the check refuses.
    QCOMPARE(PrefsProblemText(TPrefsProblem::BrowserMissing),
             QStringLiteral("The specified web browser executable does not exist"));
    QCOMPARE(PrefsProblemText(TPrefsProblem::BrowserNotRunnable),
             QStringLiteral("The specified web browser file cannot be run."));
    QCOMPARE(PrefsProblemText(TPrefsProblem::ExampleProxy),
             QStringLiteral("The proxy server is still set to the example: "
                            "\"proxy.example.invalid\""));
}

TAVREL_TEST_MAIN(TestProperties, QCoreApplication)
#include "tst_properties.moc"

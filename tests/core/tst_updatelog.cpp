/*
 * Tests the update logs written when a page changes, in text, HTML and XML form, with the HTML and
 * XML logs kept as whole documents after each entry. Every slot runs in a fresh test environment
 * whose data folder is also the current folder, so bare log names resolve there. cleanup restores
 * the earlier current folder and drops the temporary folder. Failures to open or write a log reach
 * the user through a queued message, which a TMessageHook collects and which QTRY_COMPARE waits
 * for. The full-disk cases also go through the check dispatcher, whose failure is kept for the
 * caller.
 */
#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "check/UpdateLog.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

class TestUpdateLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void escapeForLog_data();
    void escapeForLog();
    void twoEntries();
    void shortExistingFile();
    void pageTextsCannotForgeTheLogs();
    void cannotOpen_data();
    void cannotOpen();
    void relativeNamesAreInTheDataFolder();
    void fullDiskLeavesTheLog_data();
    void fullDiskLeavesTheLog();
    void fullDiskIsShownAfterTheCheck();

private:
    // A new temporary folder is created in init for each slot, and cleanup removes it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The current folder before init, which cleanup restores.
    QString m_oldCurrent;
};

namespace {
qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    // Returns seconds since the epoch for a UTC time. The callers narrow it to qint32 for
    // LastCheck.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// Relative names: the logs land in the data folder.
TLogSettings AllLogs()
{
    TLogSettings s;
    s.Log = s.LogHTML = s.LogXML = true;
    s.LogFile = QStringLiteral("UpdateLog.txt");
    s.LogFileHTML = QStringLiteral("UpdateLog.html");
    s.LogFileXML = QStringLiteral("UpdateLog.xml");
    // The home page becomes the link in the HTML head.
    s.HomePage = QStringLiteral("https://tavrel.example.org/");
    return s;
}

QByteArray Crlf(const char *text)
{
    // The logs use CR LF line breaks, so the expected texts are written with LF and converted
    // here.
    return QByteArray(text).replace("\n", "\r\n");
}

// The head of a new HTML log. Each new row goes after the earlier rows and is followed by
// HtmlClosing again.
const char HtmlHead[] = R"(<html>
  <head>
    <title>Tavrel update log</title>
    <style type="text/css">
      BODY{font-family:Arial}
      .header{font-size:16pt;text-align:center;color:#CCCCCC;text-decoration:none}
      TABLE{border:solid #ffcc66;border-width:2 0 2 0;font-size:10pt}
      TD{border:0 solid #EEEEEE;border-top-width:1}
    </style>
  </head>
  <body>
    <p class="header"><a href="https://tavrel.example.org/" class="header">Tavrel update log</a></p>
    <table width="90%" align="center" cellspacing="0" cellpadding="2">
      <tr bgcolor="#EEEEEE"><td><b>WEB PAGE</b></td><td align="right"><b>UPDATE DETECTED</b></td></tr>
)";

const char HtmlFirstRow[] = R"(      <tr>
        <td><a href="http://example.org/news?a=1&amp;b=2">Daily news</a></td>
        <td align="right">1st March 2012 -  9:05.07</td>
      </tr>
)";

// The second page's alternative address is linked because UseAltURL is set. Its description is
// decoded before escaping, so the existing "&amp;" is not doubled.
const char HtmlSecondRow[] = R"(      <tr>
        <td><a href="http://alt.example.org/&quot;&gt;&lt;script&gt;">Tom &amp; Jerry &lt;b&gt;&quot;new&quot;&lt;/b&gt; &amp; more</a></td>
        <td align="right">22nd December 2012 - 18:33.23</td>
      </tr>
)";

const char HtmlClosing[] = "    </table>\n  </body>\n</html>";
} // namespace

void TestUpdateLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    // Relative log names are in the data folder; the tests read them from there.
    TestEnvironment().Reset();
    QVERIFY(QDir().mkpath(TestEnvironment().DataFolder()));
    // With the current folder set to the data folder, the bare names that the slots read point at
    // the same files the writer creates.
    QVERIFY(QDir::setCurrent(TestEnvironment().DataFolder()));
}

void TestUpdateLog::cleanup()
{
    // The current folder is restored before m_dir is dropped, because a slot may have moved the
    // current folder into m_dir.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void TestUpdateLog::escapeForLog_data()
{
    // The decoded column is what DecodeEntities gives. The escaped column is what EscapeForLog
    // gives, which is that decoding followed by escaping.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "News 1"
                           << "News 1"
                           << "News 1";
    QTest::newRow("bare ampersand and brackets") << "a & <b>"
                                                 << "a & <b>"
                                                 << "a &amp; &lt;b&gt;";
    // Because EscapeForLog decodes first, text that is already escaped keeps a single "&amp;".
    QTest::newRow("escaped ampersand is decoded first") << "a &amp; b"
                                                        << "a & b"
                                                        << "a &amp; b";
    QTest::newRow("quote") << "say \"hi\" &quot;x&quot;"
                           << "say \"hi\" \"x\""
                           << "say &quot;hi&quot; &quot;x&quot;";
    // Entity names are matched in any case.
    QTest::newRow("any case") << "&AMP; &Lt; &gT;"
                              << "& < >"
                              << "&amp; &lt; &gt;";
    // Decoding reaches past escaped ampersands: "&amp;lt;" ends as "<" and "&amp;amp;amp;" ends as
    // "&".
    QTest::newRow("entity behind an escaped ampersand decodes twice") << "&amp;lt; &amp;amp;amp;"
                                                                      << "< &"
                                                                      << "&lt; &amp;";
    // &copy; and &reg; become their characters and &trade; becomes "[tm]". None of these is
    // escaped again.
    QTest::newRow("copy, reg, trade") << "&copy; &reg; &trade;"
                                      << "\u00A9 \u00AE [tm]"
                                      << "\u00A9 \u00AE [tm]";
    // Numeric, unknown and unterminated entities stay as text, so escaping turns each of their '&'
    // into "&amp;".
    QTest::newRow("numeric and unknown entities stay") << "&#38; &nbsp; &amp"
                                                       << "&#38; &nbsp; &amp"
                                                       << "&amp;#38; &amp;nbsp; &amp;amp";
}

void TestUpdateLog::escapeForLog()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QFETCH(QString, escaped);
    QCOMPARE(DecodeEntities(text), decoded);
    QCOMPARE(EscapeForLog(text), escaped);
}

// The first entry makes each file, the second appends to it; the HTML and XML logs are whole
// documents after each. The second page opens its alternative address and has texts that
// need escaping.
void TestUpdateLog::twoEntries()
{
    TMessageHook hook;
    TWebPage first;
    first.Description = QStringLiteral("Daily news");
    first.URL = QStringLiteral("http://example.org/news?a=1&b=2");
    // AltURL is not used while UseAltURL is false, so the first entry has no Alt Address line.
    first.AltURL = QStringLiteral("http://unused.example.org/");
    first.LastCheck = qint32(utc(2012, 3, 1, 9, 5, 7));

    TWebPage second;
    second.Description = QStringLiteral("Tom &amp; Jerry <b>\"new\"</b> & more");
    second.URL = QStringLiteral("http://example.org/?q=<x>&y");
    second.AltURL = QStringLiteral("http://alt.example.org/\"><script>");
    second.UseAltURL = true;
    second.LastCheck = qint32(utc(2012, 12, 22, 18, 33, 23));

    const TLogSettings settings = AllLogs();
    WriteUpdateLogs(first, settings);

    // The text log writes the description and address raw, without escaping. The hour of the time
    // is padded with a blank.
    const QByteArray text1 = Crlf("Description : Daily news\n"
                                  "Address     : http://example.org/news?a=1&b=2\n"
                                  "Date & Time : 1st March 2012 -  9:05.07\n"
                                  "-----------------------------------------------------------"
                                  "------------------\n");
    // In XML, the URL and description are escaped, and Datestamp packs year to second into 14
    // digits.
    const QByteArray xml1 = Crlf("  <Update>\n"
                                 "    <URL>http://example.org/news?a=1&amp;b=2</URL>\n"
                                 "    <Description>Daily news</Description>\n"
                                 "    <Datestamp>20120301090507</Datestamp>\n"
                                 "  </Update>\n");
    const QByteArray xmlHead = Crlf("<?xml version=\"1.0\"?>\n<Updates>\n");
    QCOMPARE(ReadFileBytes("UpdateLog.txt"), text1);
    QCOMPARE(ReadFileBytes("UpdateLog.html"),
             Crlf(HtmlHead) + Crlf(HtmlFirstRow) + Crlf(HtmlClosing));
    // Both the XML log after "</Updates>" and the HTML log after "</html>" end without a line
    // break.
    QCOMPARE(ReadFileBytes("UpdateLog.xml"), xmlHead + xml1 + "</Updates>");

    WriteUpdateLogs(second, settings);
    const QByteArray text2 = Crlf("Description : Tom &amp; Jerry <b>\"new\"</b> & more\n"
                                  "Address     : http://example.org/?q=<x>&y\n"
                                  "Alt Address : http://alt.example.org/\"><script>\n"
                                  "Date & Time : 22nd December 2012 - 18:33.23\n"
                                  "-----------------------------------------------------------"
                                  "------------------\n");
    const QByteArray xml2 =
            Crlf("  <Update>\n"
                 "    <URL>http://example.org/?q=&lt;x&gt;&amp;y</URL>\n"
                 "    <AltURL>http://alt.example.org/&quot;&gt;&lt;script&gt;</AltURL>\n"
                 "    <Description>Tom &amp; Jerry &lt;b&gt;&quot;new&quot;&lt;/b&gt; &amp; "
                 "more</Description>\n"
                 "    <Datestamp>20121222183323</Datestamp>\n"
                 "  </Update>\n");
    // The text log only grows. The HTML and XML logs get the new entry placed before their closing
    // lines.
    QCOMPARE(ReadFileBytes("UpdateLog.txt"), text1 + text2);
    QCOMPARE(ReadFileBytes("UpdateLog.html"),
             Crlf(HtmlHead) + Crlf(HtmlFirstRow) + Crlf(HtmlSecondRow) + Crlf(HtmlClosing));
    QCOMPARE(ReadFileBytes("UpdateLog.xml"), xmlHead + xml1 + xml2 + "</Updates>");
    QVERIFY(hook.Messages().isEmpty());
}

// A description or address from a bookmark file or a server must not add lines to the text
// log, make the XML log unreadable, or put a script link into the HTML log.
void TestUpdateLog::pageTextsCannotForgeTheLogs()
{
    TMessageHook hook;
    TWebPage page;
    // Line breaks, a control byte, a form feed and a tab. In the text log, CR, LF, form feed and
    // tab each become a blank, while \x01 stays.
    page.Description = QStringLiteral("Evil\r\nDescription : forged\x01\x0c\tend");
    page.URL = QStringLiteral("http://example.org/\nAddress     : forged");
    page.AltURL = QStringLiteral("javascript:alert(1)");
    page.UseAltURL = true;
    page.LastCheck = qint32(utc(2012, 3, 1, 9, 5, 7));
    WriteUpdateLogs(page, AllLogs());

    const QByteArray text = ReadFileBytes("UpdateLog.txt");
    // There are five CR LF pairs: the four entry lines plus the separator, so no line was added.
    QCOMPARE(text.count("\r\n"), 5);
    QVERIFY(text.startsWith("Description : Evil  Description : forged\x01  end\r\n"
                            "Address     : http://example.org/ Address     : forged\r\n"
                            "Alt Address : javascript:alert(1)\r\n"));

    const QByteArray html = ReadFileBytes("UpdateLog.html");
    // The javascript: address never becomes a link. It appears as text in parentheses after the
    // description.
    QVERIFY(!html.contains("href=\"javascript"));
    QVERIFY(html.contains("<td>Evil"));
    QVERIFY(html.contains(" (javascript:alert(1))</td>"));

    QXmlStreamReader xml(ReadFileBytes("UpdateLog.xml"));
    QString description;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("Description"))
            description = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Read back, the XML description keeps its tab, loses \x01 and the form feed, which XML 1.0
    // cannot hold, and its CR LF comes back as two line feeds.
    QCOMPARE(description, QStringLiteral("Evil\n\nDescription : forged\tend"));
    QVERIFY(hook.Messages().isEmpty());
}

// A file too short to hold the closing lines is not cut, and gets no head.
void TestUpdateLog::shortExistingFile()
{
    TWebPage page;
    page.Description = QStringLiteral("Daily news");
    page.URL = QStringLiteral("http://example.org/news?a=1&b=2");
    page.LastCheck = qint32(utc(2012, 3, 1, 9, 5, 7));
    // Both files are shorter than their closing lines, so the new entry and the closing lines are
    // appended after the existing bytes.
    QVERIFY(WriteFileBytes("UpdateLog.html", "<x>\r\n"));
    QVERIFY(WriteFileBytes("UpdateLog.xml", "<x>"));
    TLogSettings settings = AllLogs();
    // With the text log switched off, no text file is created.
    settings.Log = false;
    WriteUpdateLogs(page, settings);
    QCOMPARE(ReadFileBytes("UpdateLog.html"), "<x>\r\n" + Crlf(HtmlFirstRow) + Crlf(HtmlClosing));
    QCOMPARE(ReadFileBytes("UpdateLog.xml"),
             "<x>"
                     + Crlf("  <Update>\n"
                            "    <URL>http://example.org/news?a=1&amp;b=2</URL>\n"
                            "    <Description>Daily news</Description>\n"
                            "    <Datestamp>20120301090507</Datestamp>\n"
                            "  </Update>\n</Updates>"));
    QVERIFY(!QFile::exists("UpdateLog.txt"));
}

void TestUpdateLog::cannotOpen_data()
{
    // A directory with the log's name makes opening fail. The written column lists the logs that
    // exist afterwards, which are the ones written before the blocked one in the order text, HTML,
    // XML.
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("text") << "UpdateLog.txt"
                          << "Cannot open text format update log file.\nIs a directory"
                          << QStringList();
    QTest::newRow("HTML") << "UpdateLog.html"
                          << "Cannot open HTML format update log file.\nIs a directory"
                          << QStringList{"UpdateLog.txt"};
    QTest::newRow("XML") << "UpdateLog.xml"
                         << "Cannot open XML format update log file.\nIs a directory"
                         << QStringList{"UpdateLog.txt", "UpdateLog.html"};
}

// A log that cannot be opened is reported and skips the logs after it.
void TestUpdateLog::cannotOpen()
{
    QFETCH(QString, blocked);
    QFETCH(QString, message);
    QFETCH(QStringList, written);
    QVERIFY(QDir().mkdir(blocked));
    TWebPage page;
    page.Description = QStringLiteral("Daily news");
    page.URL = QStringLiteral("http://example.org/");

    TMessageHook hook;
    WriteUpdateLogs(page, AllLogs());
    // Reported, not shown from inside the check's path.
    QVERIFY(hook.Texts().isEmpty());
    // QTRY_COMPARE spins the event loop until the queued message arrives.
    QTRY_COMPARE(hook.Texts(), QStringList{message});
    QCOMPARE(hook.Messages().at(0).Icon, MsgIcon::Error);
    QCOMPARE(hook.Messages().at(0).Title, MessageTitle());
    QVERIFY(hook.Messages().at(0).TopMost);
    // The blocked name is a directory and is skipped.
    for (const QString name : {"UpdateLog.txt", "UpdateLog.html", "UpdateLog.xml"}) {
        if (name != blocked)
            QCOMPARE(QFileInfo(name).isFile(), written.contains(name));
    }
}

// Not in the folder the program was started from; an absolute name stays as it is. Without a
// home page the HTML head is plain text.
void TestUpdateLog::relativeNamesAreInTheDataFolder()
{
    TWebPage page;
    page.Description = QStringLiteral("Daily news");
    page.URL = QStringLiteral("http://example.org/news?a=1&b=2");
    page.LastCheck = qint32(utc(2012, 3, 1, 9, 5, 7));
    // The current folder is moved away from the data folder, and relative names must still resolve
    // in the data folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    TLogSettings settings = AllLogs();
    // A relative name with a folder lands in the data folder's logs subfolder, which the test
    // creates first. The XML name is absolute, inside m_dir.
    settings.LogFileHTML = QStringLiteral("logs/UpdateLog.html");
    settings.LogFileXML = m_dir->filePath(QStringLiteral("UpdateLog.xml"));
    // With no home page, the header is plain text with no link.
    settings.HomePage.clear();
    QVERIFY(QDir(TestEnvironment().DataFolder()).mkdir(QStringLiteral("logs")));
    TMessageHook hook;
    WriteUpdateLogs(page, settings);
    QVERIFY(hook.Texts().isEmpty());

    const QString data = TestEnvironment().DataFolder() + QLatin1Char('/');
    QVERIFY(QFileInfo::exists(data + QStringLiteral("UpdateLog.txt")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("UpdateLog.txt"))));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("UpdateLog.xml"))));
    QByteArray head = Crlf(HtmlHead);
    head.replace(R"(<a href="https://tavrel.example.org/" class="header">Tavrel update log</a>)",
                 "Tavrel update log");
    QVERIFY(head.contains("    <p class=\"header\">Tavrel update log</p>\r\n"));
    QCOMPARE(ReadFileBytes(data + QStringLiteral("logs/UpdateLog.html")),
             head + Crlf(HtmlFirstRow) + Crlf(HtmlClosing));
}

namespace {
// One log of the three switched on, at `fileName`.
TLogSettings OneLog(const QString &kind, const QString &fileName)
{
    TLogSettings s;
    s.Log = kind == QLatin1String("text");
    s.LogHTML = kind == QLatin1String("HTML");
    s.LogXML = kind == QLatin1String("XML");
    // All three names point at the same file, and only the kind switched on writes to it.
    s.LogFile = s.LogFileHTML = s.LogFileXML = fileName;
    s.HomePage = QStringLiteral("https://tavrel.example.org/");
    return s;
}

// An entry larger than a page of the disk: it cannot fit in what the log's last block has left.
void MakeLargeEntry(TWebPage &page)
{
    page.Description = QStringLiteral("Large ") + QString(6000, QLatin1Char('x'));
    page.URL = QStringLiteral("http://example.org/large");
    page.LastCheck = qint32(utc(2012, 3, 2, 10, 0, 0));
}
} // namespace

void TestUpdateLog::fullDiskLeavesTheLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("existing");
    QTest::newRow("text") << "text" << true;
    QTest::newRow("HTML") << "HTML" << true;
    QTest::newRow("XML") << "XML" << true;
    QTest::newRow("new HTML log") << "HTML" << false;
}

// An entry that the disk cannot hold leaves the log as it was (part of it fits where the log's
// last block has room, over the closing lines of an HTML or XML log); it is reported with the
// reason, and once there is room again the log takes the entry as if nothing had happened.
void TestUpdateLog::fullDiskLeavesTheLog()
{
    QFETCH(QString, kind);
    QFETCH(bool, existing);
    // A 600 KiB disk that the test can fill and free again.
    TAVREL_SMALL_DISK(disk, 600 * 1024);
    const QString log = disk.FilePath(QStringLiteral("UpdateLog"));
    // A log on the normal disk gets the same writes and shows what a complete log must hold.
    const QString reference = m_dir->filePath(QStringLiteral("UpdateLog"));
    TWebPage first;
    first.Description = QStringLiteral("Daily news");
    first.URL = QStringLiteral("http://example.org/news");
    first.LastCheck = qint32(utc(2012, 3, 1, 9, 5, 7));
    // For an existing log, one small entry is written first, and the failed large write must leave
    // that entry in place.
    if (existing) {
        QVERIFY(WriteUpdateLogs(first, OneLog(kind, log)));
        QVERIFY(WriteUpdateLogs(first, OneLog(kind, reference)));
    }
    TWebPage large;
    MakeLargeEntry(large);
    QVERIFY(WriteUpdateLogs(large, OneLog(kind, reference)));
    const QByteArray before = ReadFileBytes(log);

    QVERIFY(disk.Fill());
    TMessageHook hook;
    // The failure shows in the return value at once, and the message follows through the event
    // loop.
    QVERIFY(!WriteUpdateLogs(large, OneLog(kind, log)));
    QTRY_COMPARE(hook.Texts(),
                 QStringList{QStringLiteral("Cannot write %1 format update log file.\n"
                                            "No space left on device")
                                     .arg(kind)});
    // A new log whose first write failed is not left behind.
    QCOMPARE(QFileInfo::exists(log), existing);
    QCOMPARE(ReadFileBytes(log), before);

    disk.Free();
    QVERIFY(WriteUpdateLogs(large, OneLog(kind, log)));
    // After space is freed, the retry writes the entry once. The log then matches the reference
    // byte for byte with no trace of the failed attempt, and no second message appears.
    QCOMPARE(ReadFileBytes(log), ReadFileBytes(reference));
    QCOMPARE(hook.Texts().size(), 1);
}

// The dispatcher writes the logs of a change inside the check's path: the failure is shown once
// the check has ended, and kept for whoever ran the check (the command line's exit code).
void TestUpdateLog::fullDiskIsShownAfterTheCheck()
{
    TAVREL_SMALL_DISK(disk, 600 * 1024);
    // Only the XML log is switched on, and it lives on the small disk.
    TPrefs prefs;
    prefs.LogXML = true;
    prefs.LogFileXML = disk.FilePath(QStringLiteral("UpdateLog.xml"));
    TPageList pages;
    TChecker checker(pages, prefs);
    TCheckDispatcher dispatcher(checker, prefs, nullptr);
    TWebPage page;
    MakeLargeEntry(page);
    // A bare Changed outcome is enough to make the dispatcher write the logs.
    TCheckOutcome changed;
    changed.Result = TCheckResult::Changed;
    QVERIFY(disk.Fill());

    TMessageHook hook;
    dispatcher.Dispatch(&page, changed);
    // Nothing is shown during Dispatch. LogFailed is already set, and the message arrives later
    // through the event loop.
    QVERIFY(hook.Texts().isEmpty());
    QVERIFY(dispatcher.LogFailed());
    QTRY_COMPARE(hook.Texts(),
                 QStringList{QStringLiteral("Cannot write XML format update log file.\n"
                                            "No space left on device")});
    QCOMPARE(hook.Messages().at(0).Icon, MsgIcon::Error);
    // The large entry did not fit, so the new XML log is not left on the disk.
    QVERIFY(!QFileInfo::exists(prefs.LogFileXML));
}

// The class is declared in this source file, so the .moc include below is needed.
TAVREL_TEST_MAIN(TestUpdateLog, QCoreApplication)
#include "tst_updatelog.moc"

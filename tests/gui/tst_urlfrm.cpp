/*
 * Drives the address dialog through its edit and buttons, and checks the helpers it relies on:
 * address validation, frameset detection, page-title extraction and status texts. Each GUI case
 * builds a Dialog fixture, which wires an edit session to a page, preferences and a description
 * field. It then fills the address edit, queues the user's action on a zero-delay timer so it runs
 * inside the modal loop, and reads the exec result. A local HTTP server serves canned responses
 * and records each request, while a message hook answers and records message boxes instead of
 * showing them. init resets the environment and the shared timeout unit before every case.
 */
#include "check/Download.h"
#include "check/EditSession.h"
#include "check/UpdateLog.h"
#include "common/Utils.h"
#include "dialogs/Url_frm.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Expected text of the warning raised when a downloaded HTML page holds a frameset tag; the
// frameset row of testDownload compares the hook's texts against it.
const QString FramesetText = QStringLiteral(
        "The web page you have specified contains a \"Frameset\" HTML tag, which implies that the "
        "page is only used to describe the layout of the page, rather than having any "
        "content.\n\nIf you want to monitor the contents of a frame, right-click the frame in "
        "your browser, select \"Properties\" or \"View frame info\" (etc) and copy its address.");

// One address dialog over a page and a description field, as the add dialog uses it.
struct Dialog
{
    // Records the message boxes raised while the fixture lives, so tests read their texts, icons
    // and buttons and queue answers without a user.
    TMessageHook hook;
    TPrefs prefs;
    TWebPage page;
    QLineEdit description;
    // Returned by the online test installed in the constructor and read at confirm time, so a test
    // can flip it after construction; false makes the session skip the download.
    bool online = true;
    QList<bool> busy; // the tray switch, in order
    // Members are built in declaration order, so page and prefs exist before the session takes
    // them, and the session exists before frm is built from it in the constructor's initializer.
    TEditSession session{&page, prefs};
    TURLFrm frm;

    // AddPage unless a case needs another role, as browserAddressReportsChange passes
    // BrowserAddress.
    explicit Dialog(TURLRole role = TURLRole::AddPage)
        : frm(session, role)
    {
        session.SetOnlineTest([this] { return online; });
        // Every switch of the tray state is appended, so testDownload can demand exactly one on
        // and one off per download.
        session.SetBusySwitch([this](bool on) { busy << on; });
        frm.SetDescriptionEdit(&description);
    }
    // Shows the dialog with `text` in its edit and runs `act` once it is up; the result.
    int run(const QString &text, const std::function<void()> &act)
    {
        // The text is set before exec, so the dialog opens with it already in the edit.
        frm.edURL()->setText(text);
        // The action is queued on a zero-delay timer because exec blocks in its own event loop;
        // the timer fires inside that loop once the dialog is up, and the action ends it by
        // confirming, cancelling or escaping.
        QTimer::singleShot(0, &frm, act);
        return frm.exec();
    }
    // Types nothing new and presses Enter.
    int confirm(const QString &text)
    {
        // Enter in the edit confirms the dialog as if OK were pressed, so the whole confirm path
        // (validation, download, title) runs.
        return run(text, [this] { QTest::keyClick(frm.edURL(), Qt::Key_Return); });
    }
};

// Wraps head and body in a minimal page, e.g. Html("<meta>") gives
// "<html><head><meta></head><body>text</body></html>".
QByteArray Html(const QByteArray &head, const QByteArray &body = "text")
{
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
}

} // namespace

class TestURLFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void validateURL_data();
    void validateURL();
    void frameset_data();
    void frameset();
    void pageTitle_data();
    void pageTitle();
    void statusTexts();
    void testDownload_data();
    void testDownload();
    void cancelDuringDownload();
    void timeout();
    void skippedDownload_data();
    void skippedDownload();
    void refusedAddressClosesWithZero();
    void browserAddressReportsChange_data();
    void browserAddressReportsChange();
    void unchangedAddressTakesEarlierTitle();
    void okFollowsEdit();
    void titleReachesTheCommandLine();
};

void TestURLFrm::init()
{
    // Each case starts from a fresh environment, so files and settings written by one case never
    // reach the next.
    TestEnvironment().Reset();
    // TimeoutUnitMs is global and timeout lowers it to 50, so it is set back to 10000 before every
    // case.
    TimeoutUnitMs = 10000;
}

void TestURLFrm::validateURL_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("autoValidate");
    // Answers are queued on the hook in order, one for each Yes/No/Cancel question the validation
    // asks.
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QString>("accepted"); // "<refused>" for a refusal
    QTest::addColumn<QStringList>("messages");

    const QString prefix = QStringLiteral(
            "The address does not start with 'http://'\nAdd 'http://' to the beginning and "
            "continue?\n\nFrom:\t");
    const QString bookmark =
            QStringLiteral("The URL contains a bookmark which will cause an error - remove it and "
                           "continue?\n\nFrom:\t");
    const QString ftp = QStringLiteral("Tavrel cannot monitor FTP sites.");
    using L = QList<MsgResult>;

    QTest::newRow("plain") << "http://a.org/x" << false << L{} << "http://a.org/x" << QStringList{};
    QTest::newRow("capital scheme")
            << "HTTP://a.org/" << false << L{} << "HTTP://a.org/" << QStringList{};
    QTest::newRow("https accepted")
            << "https://a.org/" << false << L{} << "https://a.org/" << QStringList{};
    QTest::newRow("mixed-case https")
            << "Https://a.org/" << false << L{} << "Https://a.org/" << QStringList{};
    // FTP is refused whatever the case of the scheme and whether or not validation is automatic,
    // with one error message and no question.
    QTest::newRow("ftp") << "ftp://a.org/" << false << L{} << "<refused>" << QStringList{ftp};
    QTest::newRow("FTP capitals") << "FTP://a.org/" << true << L{} << "<refused>"
                                  << QStringList{ftp};
    QTest::newRow("no scheme, yes") << "a.org" << false << L{MsgResult::Yes} << "http://a.org"
                                    << QStringList{prefix + "a.org\nTo:\thttp://a.org"};
    QTest::newRow("no scheme, no") << "a.org" << false << L{MsgResult::No} << "a.org"
                                   << QStringList{prefix + "a.org\nTo:\thttp://a.org"};
    QTest::newRow("no scheme, cancel") << "a.org" << false << L{MsgResult::Cancel} << "<refused>"
                                       << QStringList{prefix + "a.org\nTo:\thttp://a.org"};
    const QString noHost = QStringLiteral("The address has no host name:\n\n");
    const QString blankHost = QStringLiteral("The host name in the address contains a blank:\n\n");
    QTest::newRow("leading blank: prefixed, then a blank in the host")
            << " http://a.org" << false << L{MsgResult::Yes} << "<refused>"
            << QStringList{prefix + " http://a.org\nTo:\thttp:// http://a.org",
                           blankHost + "http:// http://a.org"};
    // With automatic validation the prefix is added without a question, so only the blank-host
    // error is shown.
    QTest::newRow("words: prefixed, then a blank in the host")
            << "hello world" << true << L{} << "<refused>"
            << QStringList{blankHost + "http://hello world"};
    // These rows pin what counts as no host: nothing after the scheme, a path straight after it,
    // or only a port.
    QTest::newRow("no host") << "http://" << false << L{} << "<refused>"
                             << QStringList{noHost + "http://"};
    QTest::newRow("no host before the path")
            << "https:///p" << false << L{} << "<refused>" << QStringList{noHost + "https:///p"};
    QTest::newRow("only a port") << "http://:8080/" << false << L{} << "<refused>"
                                 << QStringList{noHost + "http://:8080/"};
    QTest::newRow("tab in the host") << "http://a\t.org/" << false << L{} << "<refused>"
                                     << QStringList{blankHost + "http://a\t.org/"};
    // Only the host is checked for blanks, so blanks in the path and query pass unchanged, as does
    // user info with a port.
    QTest::newRow("blanks after the host are kept")
            << "http://user@a.org:81/a b?c d" << false << L{} << "http://user@a.org:81/a b?c d"
            << QStringList{};
    QTest::newRow("IPv6 host") << "http://[::1]:81/" << false << L{} << "http://[::1]:81/"
                               << QStringList{};
    QTest::newRow("bookmark, yes")
            << "http://a.org/p#s" << false << L{MsgResult::Yes} << "http://a.org/p"
            << QStringList{bookmark + "http://a.org/p#s\nTo:\thttp://a.org/p"};
    QTest::newRow("bookmark, cancel")
            << "http://a.org/p#s" << false << L{MsgResult::Cancel} << "<refused>"
            << QStringList{bookmark + "http://a.org/p#s\nTo:\thttp://a.org/p"};
    // Both questions are asked and both refused: the bookmark question works on the unprefixed
    // text and would cut at the first '#', giving "a.org/p", but No keeps the whole text.
    QTest::newRow("no to both keeps the text")
            << "a.org/p#s#t" << false << L{MsgResult::No, MsgResult::No} << "a.org/p#s#t"
            << QStringList{prefix + "a.org/p#s#t\nTo:\thttp://a.org/p#s#t",
                           bookmark + "a.org/p#s#t\nTo:\ta.org/p"};
    QTest::newRow("auto: prefixed and cut silently")
            << "a.org/p#s" << true << L{} << "http://a.org/p" << QStringList{};
}

void TestURLFrm::validateURL()
{
    QFETCH(QString, address);
    QFETCH(bool, autoValidate);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QString, accepted);
    QFETCH(QStringList, messages);
    // A hook of its own, since ValidateURL is called directly here without a Dialog.
    TMessageHook hook;
    for (MsgResult answer : answers)
        hook.Answer(answer);
    const std::optional<QString> result = ValidateURL(address, autoValidate, AskUser);
    // A refusal comes back as an empty optional and is mapped to the "<refused>" marker the data
    // rows use.
    QCOMPARE(result.value_or(QStringLiteral("<refused>")), accepted);
    QCOMPARE(hook.Texts(), messages);
    // Every message carries either no title or the program's message title.
    for (const TMessage &m : hook.Messages())
        QVERIFY(m.Title.isEmpty() || m.Title == MessageTitle());
    // A last message with only an OK button marks a refusal: it must be an error and not top-most;
    // otherwise messages were questions, and the first one must offer Yes, No and Cancel.
    if (!messages.isEmpty() && hook.Messages().last().Buttons == MsgButtons::Ok) {
        // A refusal is an error with one button.
        QCOMPARE(accepted, QStringLiteral("<refused>"));
        QCOMPARE(hook.Messages().last().Icon, MsgIcon::Error);
        QVERIFY(!hook.Messages().last().TopMost);
    } else if (!messages.isEmpty()) {
        QCOMPARE(hook.Messages().first().Icon, MsgIcon::Question);
        QCOMPARE(hook.Messages().first().Buttons, MsgButtons::YesNoCancel);
    }
}

void TestURLFrm::frameset_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("found");
    // The rows pin the matching: case is ignored and the tag may end the document, but a cut-short
    // word fails, and "<<frameset>" is not found while "<frame <frameset" is.
    QTest::newRow("lower") << QByteArray("<html><frameset cols=2>") << true;
    QTest::newRow("capitals") << QByteArray("<HTML><FRAMESET>") << true;
    QTest::newRow("mixed") << QByteArray("x<FrameSet rows=1>") << true;
    QTest::newRow("after a second <") << QByteArray("<<frameset>") << false;
    QTest::newRow("broken then whole") << QByteArray("<frame <frameset") << true;
    QTest::newRow("at the very end") << QByteArray("abc<frameset") << true;
    QTest::newRow("cut short") << QByteArray("<framese") << false;
    QTest::newRow("none") << QByteArray("<frame src=a>") << false;
}

void TestURLFrm::frameset()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, found);
    QCOMPARE(ContainsFrameset(document), found);
}

void TestURLFrm::pageTitle_data()
{
    QTest::addColumn<QByteArray>("document");
    // Titles are compared after DecodeEntities, so these rows test extraction and entity decoding
    // together.
    QTest::addColumn<QString>("title"); // after DecodeEntities
    QTest::newRow("plain") << Html("<title>Hello</title>") << "Hello";
    QTest::newRow("capital tags") << Html("<TITLE>Hi</Title>") << "Hi";
    QTest::newRow("missing") << Html("<meta>") << "";
    QTest::newRow("unterminated") << QByteArray("<title>never ends") << "";
    // A closing tag that comes before any opening tag yields no title, even when an opening tag
    // follows.
    QTest::newRow("end tag only before") << QByteArray("</title>x<title>y") << "";
    // Carriage returns, line feeds and tabs are dropped outright, not turned into blanks:
    // "One\r\n\ttwo\nthree" gives "Onetwothree".
    QTest::newRow("split over lines")
            << Html("<title>One\r\n\ttwo\nthree</title>") << "Onetwothree";
    // Only some entities are decoded: &amp;, &LT; and &gt; become characters while &nbsp; and
    // &#169; stay as written.
    QTest::newRow("entities in and outside the table")
            << Html("<title>A &amp; B &nbsp;&#169; &LT;x&gt;</title>") << "A & B &nbsp;&#169; <x>";
    // "&amp;lt;" first decodes to "&lt;" and then to "<", so decoding runs twice.
    QTest::newRow("double escape decodes twice") << Html("<title>&amp;lt;</title>") << "<";
    QTest::newRow("utf-8 kept") << Html("<title>Caf\xc3\xa9</title>") << QString::fromUtf8("Café");
    QTest::newRow("cut to 80") << Html("<title>" + QByteArray(100, 'x') + "</title>")
                               << QString(80, QLatin1Char('x'));
    // 79 letters and an emoji (two UTF-16 units): the cut drops the emoji whole, never half.
    QTest::newRow("cut before a character outside the BMP")
            << Html("<title>" + QByteArray(79, 'x') + "\xf0\x9f\x98\x80y</title>")
            << QString(79, QLatin1Char('x'));
    QTest::newRow("empty title") << Html("<title></title>") << "";
    // The page's own charset, as its text is read.
    QTest::newRow("meta charset") << Html(
            "<meta charset=\"iso-8859-1\"><title>Caf\xe9 M\xfcller</title>")
                                  << QString::fromUtf8("Café Müller");
    // The charset is taken from the meta tag even when that tag comes after the title.
    QTest::newRow("meta charset after the title")
            << Html("<title>\xa3 5</title><meta http-equiv=\"Content-Type\" "
                    "content=\"text/html; charset=windows-1252\">")
            << QString::fromUtf8("£ 5");
    // Without a declared charset, bytes that are not valid UTF-8 are still read: 0xFC gives "ü".
    QTest::newRow("no charset, not UTF-8")
            << Html("<title>M\xfcller</title>") << QString::fromUtf8("Müller");
    // The cut counts decoded characters: 100 bytes of 0xE9 in ISO-8859-1 give 100 "é", cut to 80.
    QTest::newRow("cut to 80 characters, not bytes")
            << Html("<meta charset=\"iso-8859-1\"><title>" + QByteArray(100, '\xe9') + "</title>")
            << QString(80, QChar(0xe9));
}

void TestURLFrm::pageTitle()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, title);
    QCOMPARE(DecodeEntities(FindPageTitle(document)), title);
}

void TestURLFrm::statusTexts()
{
    QCOMPARE(TEditSession::StateText(THttpCli::TState::Ready), QString());
    QCOMPARE(TEditSession::StateText(THttpCli::TState::Connecting), QStringLiteral("Connecting"));
    QCOMPARE(TEditSession::StateText(THttpCli::TState::WaitingHeader),
             QStringLiteral("Getting info"));
    QCOMPARE(TEditSession::StateText(THttpCli::TState::Receiving), QStringLiteral("Downloading"));
    QCOMPARE(TEditSession::StateText(THttpCli::TState::Aborting), QStringLiteral("Aborting"));
    // Without a usable length: whole kilobytes, no blank before "Kb".
    QCOMPARE(TEditSession::ProgressText(1023, -1), QStringLiteral("Downloaded 0Kb"));
    QCOMPARE(TEditSession::ProgressText(1024, -1), QStringLiteral("Downloaded 1Kb"));
    // A length below the byte count is not used: 5000 bytes of 100 fall back to 5000 / 1024 = 4Kb.
    QCOMPARE(TEditSession::ProgressText(5000, 100), QStringLiteral("Downloaded 4Kb"));
    // 50 of 101 is 49.5%, shown as "50%", so the percentage is rounded rather than cut; 1000 of
    // 2000 gives exactly 50%.
    QCOMPARE(TEditSession::ProgressText(50, 101), QStringLiteral("Downloaded 50%"));
    QCOMPARE(TEditSession::ProgressText(1000, 2000), QStringLiteral("Downloaded 50%"));
}

void TestURLFrm::testDownload_data()
{
    QTest::addColumn<TTestResponse>("response");
    QTest::addColumn<QString>("description"); // what the description field shows after
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("errorText");

    TTestResponse html;
    html.HeaderLines = {"Content-Type: text/html"};
    html.Body = Html("<title>News &amp; more</title>");
    QTest::newRow("title") << html << "News & more" << QStringList{} << "";

    // A title in the page's own charset: from the <meta> tag, or the one the header names.
    TTestResponse latin1 = html;
    latin1.Body = Html("<meta charset=\"iso-8859-1\"><title>Caf\xe9 M\xfcller</title>");
    QTest::newRow("title in the meta charset")
            << latin1 << QString::fromUtf8("Café Müller") << QStringList{} << "";
    TTestResponse declared = html;
    declared.HeaderLines = {"Content-Type: text/html; charset=ISO-8859-1"};
    // The header's ISO-8859-1 wins over the page's meta utf-8; the bytes 0xE9 and 0xFC are not
    // valid UTF-8, so only the header's charset yields the expected title.
    declared.Body = Html("<meta charset=\"utf-8\"><title>Caf\xe9 M\xfcller</title>");
    QTest::newRow("title in the declared charset")
            << declared << QString::fromUtf8("Café Müller") << QStringList{} << "";

    TTestResponse frames = html;
    frames.Body = Html("<title>Frames</title>", "<FRAMESET cols=2></FRAMESET>");
    // A frameset page still gives its title, and the frameset warning is shown as well.
    QTest::newRow("frameset") << frames << "Frames" << QStringList{FramesetText} << "";

    TTestResponse image;
    image.HeaderLines = {"Content-Type: image/png"};
    image.Body = "<title>not a title</title><frameset>";
    // A body that is not HTML is neither searched for a title nor for a frameset, though it holds
    // both.
    QTest::newRow("image left unexamined") << image << "" << QStringList{} << "";

    TTestResponse missing;
    missing.Status = 404;
    missing.Reason = "Not Found";
    missing.Body = Html("<title>Error page</title>");
    // A failed download takes no title from its error page; the server's reason phrase becomes
    // both the message and the page's error text.
    QTest::newRow("failed") << missing << ""
                            << QStringList{QStringLiteral("Download error: Not Found")}
                            << "Not Found";
}

void TestURLFrm::testDownload()
{
    QFETCH(TTestResponse, response);
    QFETCH(QString, description);
    QFETCH(QStringList, messages);
    QFETCH(QString, errorText);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/p", response);
    Dialog d;
    // A stale error is planted so the check shows a successful download clears it and a failed one
    // replaces it.
    d.page.ErrorText = QStringLiteral("old error");
    // The address is accepted with 1 even when the download fails.
    QCOMPARE(d.confirm(server.Url("/p")), 1);
    QCOMPARE(d.description.text(), description);
    QCOMPARE(d.hook.Texts(), messages);
    QCOMPARE(d.page.ErrorText, errorText);
    QVERIFY(d.session.HasResult());
    QCOMPARE(d.session.ResultAddress(), server.Url("/p"));
    // The tray switch goes on once when the download starts and off once when it ends.
    QCOMPARE(d.busy, (QList<bool>{true, false}));
    QCOMPARE(server.RequestCount("/p"), 1);
    const TTestRequest &request = server.Requests().first();
    QCOMPARE(request.Header("Accept"), QByteArray("*/*"));
    QVERIFY(request.Header("If-Modified-Since").isNull());
    QCOMPARE(request.Header("User-Agent"), DefaultUserAgent().toLatin1());
    // After the download, OK is visible again and the status line is cleared.
    QVERIFY(d.frm.btnOK()->isVisibleTo(&d.frm));
    QVERIFY(d.frm.lblStatus()->text().isEmpty());
}

void TestURLFrm::cancelDuringDownload()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse stall;
    // The server sends headers and then stalls, so the download can only end through Escape.
    stall.Body = QByteArray(10000, 'x');
    stall.Delivery = TTestResponse::TDelivery::StallAfterHeader;
    server.Route("/slow", stall);
    Dialog d;
    // statuses and okHidden are written inside the action so the checks after exec can see what
    // the dialog showed mid-download.
    QStringList statuses;
    bool okHidden = false;
    const int result = d.run(server.Url("/slow"), [&] {
        QTest::keyClick(d.frm.edURL(), Qt::Key_Return);
        QVERIFY(!d.frm.btnOK()->isVisible());
        // Once the transfer is under way, the status line follows it; then Escape cancels.
        QTRY_VERIFY(!d.frm.lblStatus()->text().isEmpty());
        statuses << d.frm.lblStatus()->text();
        okHidden = !d.frm.btnOK()->isVisible();
        // Enter is ignored while downloading.
        QTest::keyClick(d.frm.edURL(), Qt::Key_Return);
        QTest::keyClick(d.frm.edURL(), Qt::Key_Escape);
    });
    QVERIFY(okHidden);
    // Cancelling the download does not refuse the address; the abort is reported as a warning and
    // stored as the page's error text.
    QCOMPARE(result, 1); // the address stays accepted
    QCOMPARE(d.hook.Texts(),
             QStringList{QStringLiteral("Download error: Connection aborted on request")});
    QCOMPARE(d.hook.Messages().first().Icon, MsgIcon::Warning);
    QCOMPARE(d.page.ErrorText, QStringLiteral("Connection aborted on request"));
    QCOMPARE(d.session.Result().Outcome, TDownloadOutcome::Aborted);
    // The abort request on the page is cleared once the download ends, and the tray switch still
    // goes on and off once.
    QVERIFY(!d.page.AbortRequested);
    QCOMPARE(d.busy, (QList<bool>{true, false}));
}

void TestURLFrm::timeout()
{
    // A short unit keeps the case fast; init restores the default before the next case.
    TimeoutUnitMs = 50;
    TTestHttpServer server;
    QVERIFY(server.Listen());
    // The data keeps coming, but the connection time-out limits the whole download.
    TTestResponse drip;
    // At one byte per 20 ms the body needs 400 × 20 = 8000 ms, so bytes keep arriving often, but
    // only the time-out can end the transfer.
    drip.Body = QByteArray(400, 'x');
    drip.Delivery = TTestResponse::TDelivery::Drip;
    drip.DripBytes = 1;
    drip.DripMs = 20;
    server.Route("/drip", drip);
    Dialog d;
    d.prefs.ConnTimeout = 3;
    QCOMPARE(d.confirm(server.Url("/drip")), 1);
    // A time-out is reported like other download errors, and the dialog still closes with 1.
    QCOMPARE(d.hook.Texts(), QStringList{QStringLiteral("Download error: Check timed out")});
    QCOMPARE(d.session.Result().Outcome, TDownloadOutcome::TimedOut);
}

void TestURLFrm::skippedDownload_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("addressDL");
    // Either being offline or having AddressDL off skips the download entirely: no request, no
    // result, no message, yet the address is still accepted.
    QTest::newRow("off line") << false << true;
    QTest::newRow("preference off") << true << false;
}

void TestURLFrm::skippedDownload()
{
    QFETCH(bool, online);
    QFETCH(bool, addressDL);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    Dialog d;
    d.online = online;
    d.prefs.AddressDL = addressDL;
    QCOMPARE(d.confirm(server.Url("/p")), 1);
    QCOMPARE(server.Requests().size(), 0);
    QVERIFY(!d.session.HasResult());
    QVERIFY(d.hook.Texts().isEmpty());
}

void TestURLFrm::refusedAddressClosesWithZero()
{
    Dialog d;
    // A refused address ends the dialog with 0 after its error message.
    QCOMPARE(d.confirm(QStringLiteral("ftp://files.example.org/")), 0);
    QCOMPARE(d.hook.Texts(), QStringList{QStringLiteral("Tavrel cannot monitor FTP sites.")});
    // Cancel and Escape close with 0 too, without a download.
    QCOMPARE(d.run(QStringLiteral("http://x.invalid/"),
                   [&] { QTest::mouseClick(d.frm.btnCancel(), Qt::LeftButton); }),
             0);
    QCOMPARE(d.run(QStringLiteral("http://x.invalid/"),
                   [&] { QTest::keyClick(d.frm.edURL(), Qt::Key_Escape); }),
             0);
    QVERIFY(!d.session.HasResult());
}

void TestURLFrm::browserAddressReportsChange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("result");
    QTest::newRow("same") << "" << 0;
    // Even an FTP address with a bookmark passes unchecked: no message, no download, result 1.
    QTest::newRow("changed, not checked") << "ftp://other#x" << 1;
}

void TestURLFrm::browserAddressReportsChange()
{
    QFETCH(QString, typed);
    QFETCH(int, result);
    // In the BrowserAddress role with automatic validation off, the result only says whether the
    // text changed.
    Dialog d(TURLRole::BrowserAddress);
    d.prefs.AutoValidate = false;
    QCOMPARE(d.run(QStringLiteral("http://a.org/"),
                   [&] {
                       if (!typed.isEmpty())
                           d.frm.edURL()->setText(typed);
                       QTest::keyClick(d.frm.edURL(), Qt::Key_Return);
                   }),
             result);
    QVERIFY(d.hook.Texts().isEmpty());
    QVERIFY(!d.session.HasResult());
}

void TestURLFrm::unchangedAddressTakesEarlierTitle()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse html;
    html.Body = Html("<title>Earlier &amp; now</title>");
    server.Route("/p", html);
    Dialog d;
    // With Title off, the first download must leave the description empty, so the title seen later
    // can only come from the stored result.
    d.prefs.Title = false; // the first download leaves the description alone
    QCOMPARE(d.confirm(server.Url("/p")), 1);
    QCOMPARE(d.description.text(), QString());
    // The same address again: no download; the title fills the empty description.
    d.frm.SetRole(TURLRole::ModifyAddress);
    // The same address in the ModifyAddress role closes with 0; the request count staying at 1
    // proves no second download took place.
    QCOMPARE(d.confirm(server.Url("/p")), 0);
    QCOMPARE(d.description.text(), QStringLiteral("Earlier & now"));
    QCOMPARE(server.RequestCount("/p"), 1);
}

void TestURLFrm::okFollowsEdit()
{
    Dialog d;
    QStringList seen;
    QCOMPARE(d.run(QString(),
                   [&] {
                       // An empty edit leaves OK disabled ("0"), and Enter is ignored.
                       seen << QString::number(d.frm.btnOK()->isEnabled());
                       // Enter does nothing while OK is disabled.
                       QTest::keyClick(d.frm.edURL(), Qt::Key_Return);
                       QTest::keyClicks(d.frm.edURL(), QStringLiteral("x"));
                       // One typed character enables OK ("1").
                       seen << QString::number(d.frm.btnOK()->isEnabled());
                       d.frm.edURL()->setText(QString(2000, QLatin1Char('y')));
                       // The edit holds at most 1024 characters: setting 2000 leaves 1024.
                       seen << QString::number(d.frm.edURL()->text().size());
                       // Escape closes with 0, the value the run is checked against.
                       QTest::keyClick(d.frm.edURL(), Qt::Key_Escape);
                   }),
             0);
    QCOMPARE(seen, (QStringList{"0", "1", "1024"}));
}

// The title taken by the dialog is what the command line prints of the page.
void TestURLFrm::titleReachesTheCommandLine()
{
    const QString binary = qEnvironmentVariable("TAVREL_BINARY");
    // The case needs the built program, named by the environment variable; otherwise it is
    // skipped, not failed.
    if (binary.isEmpty() || !QFile::exists(binary))
        QSKIP("TAVREL_BINARY does not name the built program");
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse page;
    page.HeaderLines = {"Content-Type: text/html"};
    page.Body = Html("<meta charset=\"iso-8859-1\"><title>Caf\xe9 M\xfcller</title>");
    server.Route("/cafe", page);
    Dialog d;
    // The dialog's download decodes the ISO-8859-1 title, which then travels through the saved
    // page list to the program.
    QCOMPARE(d.confirm(server.Url("/cafe")), 1);
    const QString title = QString::fromUtf8("Café Müller");
    QCOMPARE(d.description.text(), title);

    const QString list = TestEnvironment().Root() + QStringLiteral("/cafe.dat");
    const QString ini = TestEnvironment().Root() + QStringLiteral("/cafe.ini");
    // A prefs file with only an empty [Integers] section, so the program runs on its defaults.
    QVERIFY(WriteFileBytes(ini, "[Integers]\n"));
    SetPagesFileOption(list);
    {
        TPageList pages;
        auto *added = new TWebPage;
        added->SetDescription(d.description.text());
        added->URL = server.Url("/cafe");
        added->Interval = 60;
        pages.Add(added);
        QVERIFY(pages.SavePages());
    }
    // Resets the page-list file name so later cases do not go on using cafe.dat.
    ResetPageListFileName();
    // The program must exit with 0 within 60 s and print the title both when only listing and when
    // checking every page against the server, which is still listening.
    for (const char *mode : {"--list", "--check-all"}) {
        QProcess program;
        program.start(binary,
                      {QLatin1String(mode), QStringLiteral("-pages"), list,
                       QStringLiteral("-prefs"), ini});
        QSignalSpy finished(&program, &QProcess::finished);
        QVERIFY(finished.wait(60000));
        QCOMPARE(program.exitCode(), 0);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        // On failure the program's whole output is printed, to show what it printed in place of
        // the title.
        QVERIFY2(out.contains(title), qPrintable(out));
    }
}

// A QApplication rather than a core application, since the cases create and show widgets.
TAVREL_TEST_MAIN(TestURLFrm, QApplication)
#include "tst_urlfrm.moc"

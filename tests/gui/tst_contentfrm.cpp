/*
 * Qt Test GUI tests for the content dialog, which shows a downloaded page and colours the region
 * between a typed start text and stop text. Each test builds a Dialog fixture that holds a local
 * HTTP server serving one page, the prefs, a web page, an edit session built on both, and the form
 * built on the session. The test opens the form, waits until its download settles, then drives
 * widgets found by object name with keys and clicks. It checks the status label, the selection,
 * the buttons' states and the colour of every displayed character, read back from the rendered
 * pixels.
 */
#include "check/ContentRegion.h"
#include "check/EditSession.h"
#include "check/Region.h"
#include "desktop/Help_frm.h"
#include "dialogs/Content_frm.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

namespace {

const QByteArray PagePath = "/page";

// Builds a response carrying only a Content-Type header and the body; callers set the status,
// reason or delivery mode on the returned copy themselves.
TTestResponse Page(const QByteArray &body, const QByteArray &type = "text/html")
{
    TTestResponse response;
    response.HeaderLines = {"Content-Type: " + type};
    response.Body = body;
    return response;
}

// The content dialog of one operation on a page served by the local server.
struct Dialog
{
    // Members are built in declaration order, so the page and prefs exist before the session takes
    // them, and the session exists before the form is built on it.
    TTestHttpServer server;
    TPrefs prefs;
    TWebPage page;
    TEditSession session{&page, prefs};
    // The session reads this through the lambda on every request, so a test that reassigns it
    // after construction changes what later downloads fetch.
    QString address;
    TContentFrm frm{session};

    explicit Dialog(const TTestResponse &response = Page("<html>text</html>"))
    {
        server.Listen();
        server.Route(PagePath, response);
        address = server.Url(PagePath);
        session.SetAddressSource([this] { return address; });
    }

    template<typename T = QWidget>
    T *child(const char *name) const
    {
        // Looks up by object name anywhere under the form; the assert stops a debug run at once
        // when a name is wrong, rather than failing later on a null pointer.
        T *widget = frm.findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    QPlainTextEdit *text() const { return child<QPlainTextEdit>("WebPage"); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    QLabel *status() const { return child<QLabel>("lblStatus"); }
    // The status text's own colour, which tests compare with Red whenever a non-empty message is
    // shown.
    QColor statusColour() const { return status()->palette().color(QPalette::WindowText); }

    // Shows the dialog and waits until its first download (if any) is over.
    bool open()
    {
        frm.show();
        // Returns false if idle() is still false when qWaitFor's default timeout ends, so
        // QVERIFY(d.open()) fails instead of hanging.
        return QTest::qWaitFor([this] { return idle(); });
    }
    bool idle() const
    {
        // Idle means shown, no session running, the download button back on its download label,
        // and either a result exists or prefs.ContentDL is off, in which case no download is
        // expected.
        return frm.isVisible() && !session.Running()
                && button("btnDownload")->text() == QLatin1String("&Download page")
                && (session.HasResult() || !prefs.ContentDL);
    }
    // One letter per displayed character, read from the text control as it is drawn: k black,
    // g green, b blue, r red, s silver, and - where nothing is drawn (blanks, line breaks).
    // Scrolls through the text page by page; lines must fit the control's width.
    QString colours() const
    {
        QPlainTextEdit *edit = text();
        const int width = edit->cursorWidth();
        // Width is restored after the scan so tests that go on typing still see the caret.
        edit->setCursorWidth(0); // the caret would draw over a character
        QScrollBar *bar = edit->verticalScrollBar();
        const int oldScroll = bar->value();
        QString letters;
        for (QTextBlock block = edit->document()->begin(); block.isValid();) {
            // The scroll bar value is taken as the number of the block at the top, which holds
            // while no line wraps.
            bar->setValue(block.blockNumber());
            const QImage image = edit->viewport()->grab().toImage();
            const QTextBlock first = block;
            for (; block.isValid(); block = block.next()) {
                const QRect line = edit->cursorRect(QTextCursor(block));
                // The first block of each screen is always read, so every pass moves forward; a
                // later block whose bottom falls below the grabbed image ends the pass, and the
                // next pass scrolls it to the top.
                if (block != first && line.bottom() >= image.height())
                    break;
                letters += blockColours(block, image);
                if (block.next().isValid())
                    letters += QLatin1Char('-'); // the line break
            }
        }
        // Scroll position and caret width are put back, so calling colours() between checks does
        // not move what a test compares with bar->value().
        bar->setValue(oldScroll);
        edit->setCursorWidth(width);
        return letters;
    }
    QString blockColours(const QTextBlock &block, const QImage &image) const
    {
        QString letters;
        const QString shown = block.text();
        for (int i = 0; i < shown.size(); ++i) {
            // A character outside the BMP takes two positions: both get its colour.
            if (shown.at(i).isLowSurrogate() && i > 0) {
                // The i > 0 guard keeps a stray low surrogate at the start of a block from reading
                // an empty string's last letter.
                letters += letters.back();
                continue;
            }
            const int width = shown.at(i).isHighSurrogate() ? 2 : 1;
            QTextCursor at(text()->document());
            at.setPosition(block.position() + i);
            const QRect left = text()->cursorRect(at);
            at.setPosition(block.position() + i + width);
            const QRect right = text()->cursorRect(at);
            // The box spans from the character's left caret edge to one pixel before the next
            // caret edge, over the full line height, so ink from neighbouring characters stays
            // out.
            letters += inkColour(
                    image,
                    QRect(QPoint(left.x(), left.top()), QPoint(right.x() - 1, left.bottom())));
        }
        return letters;
    }
    // The colour of the most strongly drawn pixel. Anti-aliasing blends a colour with the
    // white background, which keeps the ratios of what it takes away from white.
    static QChar inkColour(const QImage &image, const QRect &box)
    {
        int best = 0;
        QColor ink;
        const QRect inside = box.intersected(image.rect());
        if (inside != box)
            return QLatin1Char('?'); // not on screen
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Darkness is how much of white's 765 channel total the pixel lacks: pure white
                // gives 0, pure black 765.
                const int taken = 765 - c.red() - c.green() - c.blue();
                if (taken > best) {
                    best = taken;
                    ink = c;
                }
            }
        }
        // Below 30 nothing is really drawn, as for a blank, giving '-'.
        if (best < 30)
            return QLatin1Char('-');
        // Each channel's distance from white, scaled by the largest, survives blending with white:
        // a pixel a parts ink over white is 255 minus a times (255 - ink), so the ratios stay the
        // same.
        const double r = 255 - ink.red(), g = 255 - ink.green(), b = 255 - ink.blue();
        const double top = std::max({r, g, b});
        const auto near = [&](double x, double y, double z) {
            return std::abs(r / top - x) < 0.2 && std::abs(g / top - y) < 0.2
                    && std::abs(b / top - z) < 0.2;
        };
        // Equal ratios mean grey: black (0,0,0) gives top 255, so 'k'; a light grey such as
        // (192,192,192) gives top 63, which is at most 100, so 's'.
        if (near(1, 1, 1))
            return QLatin1Char(top > 100 ? 'k' : 's');
        // For example (0,192,0) gives distances 255, 63, 255, so ratios 1, 0.25, 1, which match
        // green within 0.2.
        if (near(1, 63.0 / 255, 1))
            return QLatin1Char('g');
        // Blue (0,0,255) lacks all red and green and no blue, ratios 1, 1, 0; red (255,0,0) gives
        // 0, 1, 1.
        if (near(1, 1, 0))
            return QLatin1Char('b');
        if (near(0, 1, 1))
            return QLatin1Char('r');
        // Any other hue, or a pixel partway between two of these, yields '?', so it fails the
        // comparison.
        return QLatin1Char('?');
    }
    // The expected letters with - wherever the text holds a blank or a line break.
    QString inked(QString letters) const
    {
        // Blanks and line breaks draw no ink, so an expected colour letter there is turned into
        // '-' to match colours(); isSpace covers the '\n' line breaks of toPlainText.
        const QString shown = text()->toPlainText();
        for (int p = 0; p < letters.size() && p < shown.size(); ++p)
            if (shown.at(p).isSpace())
                letters[p] = QLatin1Char('-');
        return letters;
    }
    QString inkedAt(int from, const QString &letters) const
    {
        // Pads with '?' up to from so positions line up with the document text, then drops the
        // padding; for example inkedAt(11, "gggggb...") leaves the b on position 16 as '-' because
        // that is a blank.
        return inked(QString(from, QLatin1Char('?')) + letters).mid(from);
    }
    QString selected() const { return text()->textCursor().selectedText(); }
    void select(int begin, int end)
    {
        QTextCursor cursor(text()->document());
        cursor.setPosition(begin);
        // The anchor stays at begin and the caret moves to end, so selectionStart() is begin and
        // position() is end.
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        text()->setTextCursor(cursor);
    }
};

// The colour expected for every non-empty status message.
const QColor Red(Qt::red);

} // namespace

class TestContentFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() before each test function, so every test starts from a reset
    // environment.
    void init();
    void colourRegion_data();
    void colourRegion();
    void typingRecoloursKeepingCaretAndScroll();
    void goToAndUseSelectedText();
    void findNext_data();
    void findNext();
    void keysAndFindPanel();
    void downloadOutcome_data();
    void downloadOutcome();
    void noDownloadWithoutContentDL();
    void cancelDownload();
    void earlierResultShown_data();
    void earlierResultShown();
    void typedLimitKeepsLongerTexts();
};

void TestContentFrm::init()
{
    TestEnvironment().Reset();
}

void TestContentFrm::colourRegion_data()
{
    // Each row gives the served bytes, the start and stop texts, one expected colour letter per
    // displayed character (before inked() masks blanks), and the expected status text.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("colours");
    QTest::addColumn<QString>("status");

    const QString startMissing = "Error: Can't find \"Start checking\" text.";
    const QString stopMissing = "Error: Can't find the \"Stop checking\" text.";
    // With both texts empty the whole page is checked, so every character is blue.
    QTest::newRow("both empty") << QByteArray("ab\ncd") << ""
                                << ""
                                << "bbbbb"
                                << "";
    // The two x's before the start are black, ABC green, the yy between blue, DEF red and zz after
    // the stop black again.
    QTest::newRow("start and stop") << QByteArray("xxABCyyDEFzz") << "ABC"
                                    << "DEF"
                                    << "kkgggbbrrrkk"
                                    << "";
    // Counts trace the text: "<html>\n<div>" is 12 black, "BEGIN PRICES" 12 green,
    // "</div>\n<div>9.99</div>\n<div>" 28 blue, "END PRICES" 10 red and "</div>\n</html>" 14
    // black.
    QTest::newRow("start and stop on lines of their own") << QByteArray(
            "<html>\n<div>BEGIN PRICES</div>\n<div>9.99</div>\n<div>END PRICES</div>\n"
            "</html>") << "BEGIN PRICES"
                                                          << "END PRICES"
                                                          << QString(12, 'k') + QString(12, 'g')
                    + QString(28, 'b') + QString(10, 'r') + QString(14, 'k')
                                                          << "";
    // Only the first ABC starts the region and the first DEF after it stops it; the later repeats
    // stay black.
    QTest::newRow("first occurrences") << QByteArray("ABCABCDEFDEF") << "ABC"
                                       << "DEF"
                                       << "gggbbbrrrkkk"
                                       << "";
    // A start at the very end leaves an empty blue range and still no error.
    QTest::newRow("start at the end") << QByteArray("xxABC") << "ABC"
                                      << ""
                                      << "kkggg"
                                      << "";
    QTest::newRow("stop right after start") << QByteArray("ABCDEF") << "ABC"
                                            << "DEF"
                                            << "gggrrr"
                                            << "";
    // A missing start or stop paints the whole page silver and shows the red error text.
    QTest::newRow("start missing") << QByteArray("xxABC") << "QQ"
                                   << ""
                                   << "sssss" << startMissing;
    QTest::newRow("stop missing") << QByteArray("xxABC") << ""
                                  << "QQ"
                                  << "sssss" << stopMissing;
    // DEF appears only ahead of ABC, so no stop follows the start and the stop error is shown.
    QTest::newRow("stop only before start") << QByteArray("DEFxABC") << "ABC"
                                            << "DEF"
                                            << "sssssss" << stopMissing;
    // With no start text the region runs from the first character: DEFx is blue up to ABC, which
    // is red.
    QTest::newRow("stop text only") << QByteArray("DEFxABC") << ""
                                    << "ABC"
                                    << "bbbbrrr"
                                    << "";
    // Matching is case sensitive for the start and stop texts alike, as the next row shows too.
    QTest::newRow("start differs in case") << QByteArray("xxabcyy") << "ABC"
                                           << ""
                                           << "sssssss" << startMissing;
    QTest::newRow("stop differs in case") << QByteArray("xxABCdef") << "ABC"
                                          << "DEF"
                                          << "ssssssss" << stopMissing;
    // Texts are stored with CR LF; one line break is one displayed character.
    QTest::newRow("CR LF page") << QByteArray("a\r\nSTART\r\nb\r\nEND") << "START\r\nb"
                                << "END"
                                << "kkgggggggbrrr"
                                << "";
    // A page with bare LF breaks still matches the CR LF start text and gives the same colours.
    QTest::newRow("LF page") << QByteArray("a\nSTART\nb\nEND") << "START\r\nb"
                             << "END"
                             << "kkgggggggbrrr"
                             << "";
    // Expects the CR LF start text not to match here: all thirteen displayed characters silver and
    // the start error.
    QTest::newRow("LF page with a CR in its first line")
            << QByteArray("a\r\nSTART\nb\nEND") << "START\r\nb"
            << ""
            << "sssssssssssss" << startMissing;
    QTest::newRow("UTF-8 page") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80START x")
                                << "START"
                                << ""
                                << "kkkkgggggbb"
                                << "";
    QTest::newRow("UTF-8 page, byte order mark")
            << QByteArray("\xEF\xBB\xBFxSTART\xC3\xA9") << QString::fromUtf8("START\xC3\xA9") << ""
            << "kgggggg"
            << "";
    // Far past the first line, where positions are counted from stored marks.
    QTest::newRow("long UTF-8 CR LF page")
            << QByteArray("\xC3\xA9\r\n").repeated(2000) + "\xF0\x9F\x98\x80START\r\nEND"
            << "START"
            << "END" << QString(4002, 'k') + "gggggbrrr"
            << "";
    QTest::newRow("Latin-1 page") << QByteArray("\xE9\xE9START\xE9") << "START"
                                  << ""
                                  << "kkgggggb"
                                  << "";
    // A check compares the typed text's UTF-8 bytes: not in this page.
    QTest::newRow("Latin-1 page, accented start")
            << QByteArray("\xE9START") << QString::fromUtf8("\xC3\xA9START") << ""
            << "ssssss" << startMissing;
}

void TestContentFrm::colourRegion()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, colours);
    QFETCH(QString, status);
    Dialog d(Page(document, "text/html; charset=utf-8"));
    d.frm.SetStartText(start);
    d.frm.SetStopText(stop);
    QVERIFY(d.open());
    QVERIFY(d.frm.Loaded());
    // inked() turns the expected letters of blanks and line breaks into '-', as colours() reads
    // them.
    QCOMPARE(d.colours(), d.inked(colours));
    QCOMPARE(d.status()->text(), status);
    if (!status.isEmpty())
        QCOMPARE(d.statusColour(), Red);
    // Setting a non-empty text also selects the matching radio button; an empty one leaves it
    // unchecked.
    QCOMPARE(d.child<QRadioButton>("rbStartText")->isChecked(), !start.isEmpty());
    QCOMPARE(d.child<QRadioButton>("rbStopText")->isChecked(), !stop.isEmpty());

    // The blue range is exactly what a check compares.
    const TRegionResult region = RegionChecksum(document, start, stop);
    QCOMPARE(region.Ok, status.isEmpty());
    if (region.Ok) {
        const TContentText shown(document);
        // Relies on the blue letters forming one contiguous run, so the first index and the count
        // describe it.
        const QString blue = shown.Text().mid(colours.indexOf('b'), colours.count('b'));
        QCOMPARE(blue, TContentText(document.mid(region.Begin, region.End - region.Begin)).Text());
    }
}

void TestContentFrm::typingRecoloursKeepingCaretAndScroll()
{
    QByteArray document;
    for (int line = 0; line < 400; ++line)
        document += "<p>line " + QByteArray::number(line) + "</p>\n";
    Dialog d(Page(document));
    d.frm.resize(500, 400);
    QVERIFY(d.open());
    // With no texts set every character is blue; the expected string is built from the measured
    // length, so only the colours are checked.
    QCOMPARE(d.colours(), d.inked(QString(d.colours().size(), 'b')));

    QScrollBar *bar = d.text()->verticalScrollBar();
    // A selection far down and a scroll offset of 200 are set before typing so the checks below
    // can show that recolouring keeps both.
    const int lineStart = d.text()->document()->findBlockByNumber(210).position();
    d.select(lineStart, lineStart + 4);
    bar->setValue(200);
    QTest::keyClicks(d.edit("edStart"), "line 30");
    QCOMPARE(d.edit("edStart")->text(), QString("line 30"));
    QVERIFY(d.child<QRadioButton>("rbStartText")->isChecked());
    QCOMPARE(bar->value(), 200);
    // The caret stays at the end of the selection, which is given up.
    QCOMPARE(d.text()->textCursor().position(), lineStart + 4);
    QVERIFY(!d.text()->textCursor().hasSelection());
    const int at = d.text()->document()->findBlockByNumber(30).position() + 3;
    QCOMPARE(d.colours().mid(at - 1, 9), d.inkedAt(at - 1, "kgggggggb"));

    QTest::keyClicks(d.edit("edStop"), "line 99");
    QCOMPARE(bar->value(), 200);
    const int stop = d.text()->document()->findBlockByNumber(99).position() + 3;
    QCOMPARE(d.colours().mid(stop - 1, 9), d.inkedAt(stop - 1, "brrrrrrrk"));

    // Clicking "From the beginning" empties the start text and recolours.
    QTest::mouseClick(d.child<QRadioButton>("rbBeginning"), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(d.edit("edStart")->text().isEmpty());
    // The first three characters, "<p>", were black before the start; with the start emptied they
    // are blue.
    QCOMPARE(d.colours().left(3), QString("bbb"));
    QCOMPARE(bar->value(), 200);
}

void TestContentFrm::goToAndUseSelectedText()
{
    // Displayed as "stop\nfirst START line\nsecond\nstop here\n", so START starts at 11 and the
    // second "stop" at 29.
    Dialog d(Page("stop\r\nfirst START line\r\nsecond\r\nstop here\r\n"));
    d.frm.SetStartText("START");
    d.frm.SetStopText("stop");
    QVERIFY(d.open());
    // Copy buttons stay disabled until the text holds a selection.
    QVERIFY(!d.button("btnCopyStart")->isEnabled());

    QTest::mouseClick(d.button("btnGoStart"), Qt::LeftButton);
    QCOMPARE(d.selected(), QString("START"));
    QCOMPARE(d.text()->textCursor().selectionStart(), 11);
    QCOMPARE(d.frm.focusWidget(), d.text());
    QVERIFY(d.button("btnCopyStart")->isEnabled());
    QVERIFY(d.button("btnCopyStop")->isEnabled());

    // The stop text is the one after the start text, not the first line.
    QTest::mouseClick(d.button("btnGoStop"), Qt::LeftButton);
    // The first "stop" at 0 lies before START, so Go to stop selects the one at 29.
    QCOMPARE(d.text()->textCursor().selectionStart(), 29);
    QCOMPARE(d.selected(), QString("stop"));

    // A selection over a line break becomes a text with CR LF, and recolours.
    d.select(17, 28); // "line\nsecond"
    QTest::mouseClick(d.button("btnCopyStop"), Qt::LeftButton);
    QCOMPARE(d.frm.StopText(), QString("line\r\nsecond"));
    QCOMPARE(d.frm.focusWidget(), d.text());
    // From 11: START green, the blank at 16 blue shown as '-', the eleven characters
    // "line\nsecond" red, then the line break and "st" black.
    QCOMPARE(d.colours().mid(11, 20), d.inkedAt(11, "gggggbrrrrrrrrrrrkkk"));

    // A start text that is not found: Go to does nothing, and neither does Go to stop.
    d.select(0, 2);
    QTest::mouseClick(d.button("btnCopyStart"), Qt::LeftButton);
    QCOMPARE(d.frm.StartText(), QString("st"));
    // With the edit's caret placement unknown to the test, the added X only needs to make the
    // start text one that the page lacks.
    QTest::keyClicks(d.edit("edStart"), "X");
    QCOMPARE(d.status()->text(), QString("Error: Can't find \"Start checking\" text."));
    d.select(5, 7);
    QTest::mouseClick(d.button("btnGoStart"), Qt::LeftButton);
    QTest::mouseClick(d.button("btnGoStop"), Qt::LeftButton);
    // The "fi" selection made before the two clicks is still there, so neither Go button moved it.
    QCOMPARE(d.selected(), QString("fi"));
}

void TestContentFrm::findNext_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("enter");
    // The chosen rows all find three-letter words, which lets the test expect a selection end of
    // start + 3.
    QTest::addColumn<QList<int>>("found"); // selection start after each press; -1 unchanged
    QTest::addColumn<QStringList>("statuses");

    const QString wrapped = "End of page reached.  Searching from beginning.";
    // Text is "one Two two TWO" with words at 0, 4, 8 and 12; the search ignores case and runs
    // from the caret, so from 0 it finds 4, 8, 12 and then wraps to 4.
    QTest::newRow("any case, wraps")
            << "two" << 0 << false << QList<int>{4, 8, 12, 4} << QStringList{"", "", "", wrapped};
    // The caret sits at 10 after selecting 9 to 10, so the first match is at 12, then the search
    // wraps to 4.
    QTest::newRow("from the caret, with Enter")
            << "TWO" << 9 << true << QList<int>{12, 4} << QStringList{"", wrapped};
    // The caret is at 1, past the only "one", so every press wraps and finds 0 again with the wrap
    // message.
    QTest::newRow("only one") << "one" << 0 << false << QList<int>{0, 0}
                              << QStringList{wrapped, wrapped};
    // A failed search leaves the selection of from to from + 1 untouched.
    QTest::newRow("missing") << "three" << 5 << true << QList<int>{-1}
                             << QStringList{"Can't find search text."};
}

void TestContentFrm::findNext()
{
    QFETCH(QString, what);
    QFETCH(int, from);
    QFETCH(bool, enter);
    QFETCH(QList<int>, found);
    QFETCH(QStringList, statuses);
    Dialog d(Page("one Two two TWO"));
    // Set before opening so the find panel, and with it the find box, is shown.
    d.prefs.FindVisible = true;
    QVERIFY(d.open());
    d.select(from, from + 1);
    QTest::keyClicks(d.edit("edFind"), what);
    QVERIFY(d.button("btnFind")->isEnabled());
    for (int i = 0; i < found.size(); ++i) {
        if (enter)
            QTest::keyClick(d.edit("edFind"), Qt::Key_Return);
        else
            QTest::mouseClick(d.button("btnFind"), Qt::LeftButton);
        QVERIFY(d.frm.isVisible()); // Enter in the find box is not OK
        // -1 in the data means the search kept the selection made by select(from, from + 1).
        const int start = found[i] < 0 ? from : found[i];
        QCOMPARE(d.text()->textCursor().selectionStart(), start);
        QCOMPARE(d.text()->textCursor().selectionEnd(), found[i] < 0 ? from + 1 : start + 3);
        QCOMPARE(d.status()->text(), statuses[i]);
        if (!statuses[i].isEmpty())
            QCOMPARE(d.statusColour(), Red);
    }
}

void TestContentFrm::keysAndFindPanel()
{
    Dialog d;
    QVERIFY(d.open());
    // F1 pressed in a child control opens the help on the dialog's topic; the help window is
    // closed before going on.
    QTest::keyClick(d.edit("edStart"), Qt::Key_F1);
    QVERIFY(THelpFrm::Instance());
    QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QString("Content.htm"));
    THelpFrm::Instance()->close();

    QWidget *panel = d.child("plFind");
    QVERIFY(panel->isHidden());
    QCOMPARE(d.button("btnShowFind")->text(), QString("&Find"));

    QTest::keyClick(d.text(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(panel->isVisible());
    QCOMPARE(d.button("btnShowFind")->text(), QString("Hide &find"));
    QCOMPARE(d.frm.focusWidget(), d.edit("edFind"));
    // Enter in the empty find box does nothing, not even OK.
    QTest::keyClick(d.edit("edFind"), Qt::Key_Return);
    QVERIFY(d.frm.isVisible());
    // Return in the text control does accept the dialog, hiding it with Accepted as its result.
    QTest::keyClick(d.text(), Qt::Key_Return);
    QVERIFY(!d.frm.isVisible());
    QCOMPARE(d.frm.result(), int(QDialog::Accepted));
    // The panel's visibility is written to prefs when the dialog closes, and is used when it opens
    // again.
    QVERIFY(d.prefs.FindVisible);

    // Shown again as it was left; hidden and cancelled with Escape.
    QVERIFY(d.open());
    QVERIFY(panel->isVisible());
    // The session still holds its earlier result, so reopening does not start a second download.
    QCOMPARE(d.session.HasResult(), true);
    QTest::mouseClick(d.button("btnShowFind"), Qt::LeftButton);
    QVERIFY(panel->isHidden());
    QTest::keyClick(d.text(), Qt::Key_Escape);
    QVERIFY(!d.frm.isVisible());
    QCOMPARE(d.frm.result(), int(QDialog::Rejected));
    QVERIFY(!d.prefs.FindVisible);
    // The text stayed loaded: nothing was downloaded again.
    QCOMPARE(d.server.RequestCount(PagePath), 1);
}

void TestContentFrm::downloadOutcome_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("text");

    QTest::newRow("text") << 200 << QByteArray("text/html") << true << "";
    QTest::newRow("XML") << 200 << QByteArray("application/xml") << true << "";
    QTest::newRow("image") << 200 << QByteArray("image/png") << false
                           << "Page does not contain printable text";
    QTest::newRow("server error") << 500 << QByteArray("text/html") << false
                                  << "Download error: Server Error";
}

void TestContentFrm::downloadOutcome()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, type);
    QFETCH(bool, loaded);
    QFETCH(QString, text);
    // The start text "<html>" makes the loaded text read 6 green letters, then "A</html>" 8 blue
    // ones.
    TTestResponse response = Page("<html>A</html>", type);
    response.Status = httpStatus;
    // The reason phrase is what the status shows after "Download error: ".
    response.Reason = httpStatus == 200 ? "OK" : "Server Error";
    Dialog d(response);
    d.frm.SetStartText("<html>");
    QVERIFY(d.open());
    QCOMPARE(d.frm.Loaded(), loaded);
    QCOMPARE(d.session.ContentLoaded(), loaded);
    QCOMPARE(d.status()->text(), text);
    if (!loaded) {
        QCOMPARE(d.statusColour(), Red);
        QVERIFY(d.text()->toPlainText().isEmpty());
        // With no text loaded, going to the start text is disabled while OK stays enabled.
        QVERIFY(!d.button("btnGoStart")->isEnabled());
    } else {
        QCOMPARE(d.text()->toPlainText(), QString("<html>A</html>"));
        QCOMPARE(d.colours(), QString("ggggggbbbbbbbb"));
        QVERIFY(d.button("btnGoStart")->isEnabled());
    }
    QVERIFY(d.button("btnOK")->isEnabled());
    QCOMPARE(d.frm.focusWidget(), d.text());
    // Each outcome, failures included, comes from exactly one request.
    QCOMPARE(d.server.RequestCount(PagePath), 1);
}

void TestContentFrm::noDownloadWithoutContentDL()
{
    Dialog d(Page("one two"));
    d.prefs.ContentDL = false;
    d.prefs.FindVisible = true;
    d.frm.SetStartText("one");
    QVERIFY(d.open());
    // The dialog decides on its first timer whether to download: it has started none.
    const QTimer *init = d.frm.findChild<QTimer *>(QStringLiteral("Init"));
    QVERIFY(init);
    // Waits until the Init timer has fired, so the absence of any request is checked after the
    // dialog's decision and not before it.
    QTRY_VERIFY(!init->isActive());
    QVERIFY(!d.session.Running());
    QCOMPARE(d.server.RequestCount(PagePath), 0);
    QTest::keyClicks(d.edit("edFind"), "two");
    // Without a loaded text, the Go, Copy and Find buttons stay disabled even with a search term
    // typed.
    for (const char *name : {"btnGoStart", "btnGoStop", "btnCopyStart", "btnFind"})
        QVERIFY2(!d.button(name)->isEnabled(), name);

    QTest::mouseClick(d.button("btnDownload"), Qt::LeftButton);
    QTRY_VERIFY(d.frm.Loaded());
    // "one two" with start text "one": one green, the blank and two blue, the blank masked to '-'.
    QCOMPARE(d.colours(), d.inked("gggbbbb"));
    QVERIFY(d.button("btnGoStart")->isEnabled());
    QVERIFY(d.button("btnFind")->isEnabled());

    // The owner empties the text when the address changes.
    d.session.ClearContent();
    QVERIFY(!d.frm.Loaded());
    QVERIFY(d.text()->toPlainText().isEmpty());
}

void TestContentFrm::cancelDownload()
{
    TTestResponse response = Page("<html></html>");
    // The server never answers, so the download stays running until it is cancelled.
    response.Delivery = TTestResponse::TDelivery::NeverAnswer;
    Dialog d(response);
    bool busy = false;
    QList<bool> busySwitches;
    // Records every busy on/off switch the session makes, to check they pair up exactly once.
    d.session.SetBusySwitch([&](bool on) {
        busy = on;
        busySwitches << on;
    });
    d.frm.show();
    // Only show() is used, because open() would wait for an idle state that this never-answered
    // download does not reach.
    QTRY_COMPARE(d.button("btnDownload")->text(), QString("Cancel &download"));
    QVERIFY(!d.button("btnOK")->isEnabled());
    QVERIFY(!d.button("btnCancel")->isEnabled());
    QVERIFY(busy);
    // Escape waits for the download's end.
    QTest::keyClick(d.text(), Qt::Key_Escape);
    // Escape is ignored while the download runs, so the dialog is still shown.
    QVERIFY(d.frm.isVisible());

    // While running, the download button acts as cancel; its label returns once the session stops.
    QTest::mouseClick(d.button("btnDownload"), Qt::LeftButton);
    QTRY_COMPARE(d.button("btnDownload")->text(), QString("&Download page"));
    QCOMPARE(d.status()->text(), QString("Download error: Connection aborted on request"));
    QCOMPARE(d.statusColour(), Red);
    QVERIFY(!d.frm.Loaded());
    QVERIFY(d.button("btnOK")->isEnabled());
    QVERIFY(d.button("btnCancel")->isEnabled());
    // One switch on at the start and one off after the cancel, in that order.
    QCOMPARE(busySwitches, (QList<bool>{true, false}));
    QCOMPARE(d.page.ErrorText, QString("Connection aborted on request"));
}

void TestContentFrm::earlierResultShown_data()
{
    QTest::addColumn<QString>("pageError");
    QTest::addColumn<bool>("addressChanged");
    QTest::addColumn<int>("requests");

    // Each row sets the page's earlier error text and whether the address changed after the first
    // download, with the number of requests expected in all.
    QTest::newRow("earlier download") << "" << false << 1;
    // The region error of the last check is no download error: the text shows to mend it.
    QTest::newRow("page keeps a region error") << StartTextMissing << false << 1;
    QTest::newRow("address changed since") << "" << true << 2;
}

void TestContentFrm::earlierResultShown()
{
    QFETCH(QString, pageError);
    QFETCH(bool, addressChanged);
    QFETCH(int, requests);
    Dialog d(Page("<b>x</b>"));
    d.server.Route("/other", Page("<i>y</i>"));
    d.page.ErrorText = pageError;
    QSignalSpy done(&d.session, &TEditSession::Done);
    // Downloads once through the session before the dialog exists, so the dialog can reuse that
    // result.
    QVERIFY(d.session.Start(d.address));
    QVERIFY(done.wait());
    // The finished download leaves the error text that was set before it.
    QCOMPARE(d.page.ErrorText, pageError);
    if (addressChanged)
        d.address = d.server.Url("/other");

    d.frm.SetStartText("<b>");
    QVERIFY(d.open());
    QTRY_VERIFY(d.frm.Loaded());
    // The same address reuses the earlier download, one request; a changed one fetches /other, two
    // requests.
    QCOMPARE(d.server.Requests().size(), requests);
    QCOMPARE(d.text()->toPlainText(), QString(addressChanged ? "<i>y</i>" : "<b>x</b>"));
    // "<i>y</i>" holds no "<b>", so only the refetched page shows the start error.
    QCOMPARE(d.status()->text(),
             addressChanged ? QString("Error: Can't find \"Start checking\" text.") : QString());
}

void TestContentFrm::typedLimitKeepsLongerTexts()
{
    Dialog d;
    d.prefs.ContentDL = false;
    const QString longText(2000, 'a');
    // Set from code, the 2000-character text is kept whole, even though typing into the edit is
    // limited to TContentFrm::MaxTyped characters.
    d.frm.SetStartText(longText);
    QVERIFY(d.open());
    QCOMPARE(d.frm.StartText(), longText);
    QTest::keyClick(d.edit("edStart"), Qt::Key_End);
    // The edit refuses more characters at this length, so the start text is unchanged.
    QTest::keyClicks(d.edit("edStart"), "bb");
    QCOMPARE(d.frm.StartText(), longText);
    // Deleting still works and shortens the kept text to 1999.
    QTest::keyClick(d.edit("edStart"), Qt::Key_Backspace);
    QCOMPARE(d.frm.StartText().size(), 1999);

    // Typing past the limit stops at TContentFrm::MaxTyped characters; the six extra keys are
    // dropped.
    QTest::keyClicks(d.edit("edStop"), QString(TContentFrm::MaxTyped + 6, 'c'));
    QCOMPARE(d.frm.StopText().size(), TContentFrm::MaxTyped);
}

TAVREL_TEST_MAIN(TestContentFrm, QApplication)
#include "tst_contentfrm.moc"

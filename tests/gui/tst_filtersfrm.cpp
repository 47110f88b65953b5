/*
 * Tests the filters dialog against a page served by a local HTTP server. Window owns the server,
 * prefs, page and an edit session that reads its address from the address field. It builds
 * TFiltersFrm with three host callbacks: getters for the start and stop texts, and a counter of
 * region-text edits. open() shows the dialog and waits until a document is loaded and no preview
 * is pending. The tests then drive controls with mouse and keys and read back Rules(), Preview()
 * and the labels. They check that one download serves every preview, that refused rules disable
 * OK, and that stale previews do not show.
 */
#include "check/EditSession.h"
#include "dialogs/Filters_frm.h"
#include "filter/FilterRules.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The "Visitors today" line is the one the tests' ignore rule "visitors" matches. The h1 line is
// what the CSS selector "h1" keeps, and the "First story" line is what it leaves out.
const QByteArray Body = "<html><body>\n"
                        "<h1>News</h1>\n"
                        "<p>Visitors today: 5123</p>\n"
                        "<p>First story</p>\n"
                        "</body></html>\n";

// The filters window of one operation on a page served by the local server.
struct Window
{
    TTestHttpServer server;
    TPrefs prefs;
    TWebPage page;
    // Members are constructed in declaration order, so session is built after page and prefs. frm
    // is built after session and after the strings its callbacks read.
    TEditSession session{&page, prefs};
    QString address;
    QString start;
    QString stop;
    int regionEdits = 0;
    TFiltersFrm frm{session,
                    TFiltersHost{[this] { return start; }, [this] { return stop; },
                                 [this] {
                                     // Counts calls, so a test can prove the region-texts button
                                     // went through the host rather than editing the rules itself.
                                     ++regionEdits;
                                 }}};

    Window()
    {
        server.Listen();
        TTestResponse response;
        // The content type names utf-8 as the charset of the served body.
        response.HeaderLines = {"Content-Type: text/html; charset=utf-8"};
        response.Body = Body;
        server.Route("/page", response);
        address = server.Url("/page");
        // The session asks this lambda for the address each time it downloads, so it always reads
        // the current value of address.
        session.SetAddressSource([this] { return address; });
    }

    template<typename T = QWidget>
    T *child(const char *name) const
    {
        // Widgets are found by object name, so renaming one in the dialog breaks these helpers.
        T *widget = frm.findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    // Clicks a choice on its round button (the row is wider than what takes a click).
    void choose(const char *name) const
    {
        auto *rb = child<QRadioButton>(name);
        QTest::mouseClick(rb, Qt::LeftButton, {}, QPoint(6, rb->height() / 2));
    }
    QLabel *status() const { return child<QLabel>("lblPreviewStatus"); }
    QPlainTextEdit *preview() const { return child<QPlainTextEdit>("rePreview"); }
    QListWidget *ignore() const { return child<QListWidget>("lbIgnore"); }
    QPushButton *ok() const { return child<QPushButton>("btnOK"); }

    // Shows the window and waits for the preview of its first download.
    bool open()
    {
        frm.show();
        // qWaitFor uses its default timeout here. open() returns false if the first download's
        // preview never settles.
        return QTest::qWaitFor([this] { return frm.HasDocument() && !frm.PreviewPending(); });
    }
    // Adds an ignore rule as the user does: Add, type it, Enter.
    void addIgnore(const QString &rule)
    {
        QTest::mouseClick(child<QPushButton>("btnAddIgnore"), Qt::LeftButton);
        // The Add button must leave keyboard focus in an inline editor inside the ignore list.
        // Typing goes there, not to the list itself.
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && ignore()->isAncestorOf(editor));
        QTest::keyClicks(editor, rule);
        QTest::keyClick(editor, Qt::Key_Return);
        // The list takes the text from its editor a moment later.
        QTRY_COMPARE(ignore()->currentItem()->text(), rule);
    }
    int blockOf(const QString &text) const
    {
        // Returns the number of the first preview block that contains the text, or -1 when none
        // does.
        for (QTextBlock b = preview()->document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(text))
                return b.blockNumber();
        return -1;
    }
    // The darkest pixel drawn on a line of the preview.
    int darkest(int blockNumber) const
    {
        QPlainTextEdit *edit = preview();
        // A zero cursor width keeps the text cursor out of the grab, so it cannot darken the
        // scanned line.
        edit->setCursorWidth(0);
        const QTextBlock block = edit->document()->findBlockByNumber(blockNumber);
        const QImage image = edit->viewport()->grab().toImage();
        // The cursor rectangle at the block's start gives the line's vertical band in viewport
        // coordinates.
        const QRect line = edit->cursorRect(QTextCursor(block)).adjusted(0, 0, 0, 0);
        const qreal ratio = image.devicePixelRatio();
        int dark = 255;
        // The band is scaled by devicePixelRatio into image pixels and scanned across the full
        // width. The result is 255 when the band is all white.
        for (int y = int(line.top() * ratio); y <= int(line.bottom() * ratio); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (y >= 0 && y < image.height())
                    dark = qMin(dark, qGray(image.pixel(x, y)));
        return dark;
    }
};

} // namespace

class TestFiltersFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void typingARuleUpdatesThePreview();
    void ignoredLinesAreGreyAndStruck();
    void refusedRuleShowsItsReasonAndBlocksOk_data();
    void refusedRuleShowsItsReasonAndBlocksOk();
    void aFailingSelectorShowsItsError();
    void staleResultsAreDropped();
    void rulesRoundTripThroughTheControls();
    void fitsASmallScreen();
};

void TestFiltersFrm::init()
{
    // init runs before each test function, so every Window starts from a reset environment.
    TestEnvironment().Reset();
    TimeoutUnitMs = 10000;
}

void TestFiltersFrm::typingARuleUpdatesThePreview()
{
    Window w;
    QVERIFY(w.open());
    // Opening downloads the page exactly once. The later previews must reuse that document.
    QCOMPARE(w.server.RequestCount("/page"), 1);
    QVERIFY(w.frm.Preview().Ok);
    const int lines = w.frm.Preview().ComparedLines;
    QVERIFY(lines > 0);
    QCOMPARE(w.frm.Preview().IgnoredLines, 0);
    const QString checksum = w.child<QLabel>("lblChecksum")->text();
    QVERIFY(checksum.startsWith(QLatin1String("Checksum: ")));

    // An ignore rule is previewed while it is typed, before its editing ends.
    QTest::mouseClick(w.child<QPushButton>("btnAddIgnore"), Qt::LeftButton);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && w.ignore()->isAncestorOf(editor));
    QTest::keyClicks(editor, QStringLiteral("visitors"));
    // The preview updates while the editor is still open. Ignoring one line moves it from compared
    // to ignored, so the compared count drops from lines to lines - 1.
    QTRY_COMPARE(w.status()->text(), QStringLiteral("%1 lines compared, 1 ignored").arg(lines - 1));
    QVERIFY(editor->isVisible());
    QTest::keyClick(editor, Qt::Key_Return);
    // The checksum changes once the rule is committed, since the ignored line no longer feeds it.
    QVERIFY(w.child<QLabel>("lblChecksum")->text() != checksum);
    // The window stayed open: Enter ended the rule's editing, not the window.
    QVERIFY(w.frm.isVisible());
    QCOMPARE(w.frm.Rules().Ignore, QStringList{QStringLiteral("visitors")});

    // Typing into the expression is previewed as it goes.
    w.choose("rbCss");
    QTest::keyClicks(w.child<QLineEdit>("edExpression"), QStringLiteral("h1"));
    QTRY_VERIFY(!w.frm.PreviewPending());
    QCOMPARE(w.frm.Rules().Region, TRegionKind::Css);
    QCOMPARE(w.frm.Rules().Expression, QStringLiteral("h1"));
    // Restricted to the h1 element, only the heading line is compared.
    QTRY_COMPARE(w.status()->text(), QStringLiteral("1 line compared, 0 ignored"));
    QVERIFY(w.preview()->toPlainText().contains(QLatin1String("News")));
    QVERIFY(!w.preview()->toPlainText().contains(QLatin1String("First story")));
    // One download for everything.
    QCOMPARE(w.server.RequestCount("/page"), 1);
}

void TestFiltersFrm::ignoredLinesAreGreyAndStruck()
{
    Window w;
    QVERIFY(w.open());
    // Text comparison is chosen before the rule is added.
    w.choose("rbText");
    w.addIgnore(QStringLiteral("visitors"));
    QTRY_VERIFY(!w.frm.PreviewPending() && w.frm.Preview().IgnoredLines == 1);
    const int ignored = w.blockOf(QStringLiteral("Visitors today"));
    const int kept = w.blockOf(QStringLiteral("First story"));
    QVERIFY(ignored >= 0 && kept >= 0);

    const QTextBlock block = w.preview()->document()->findBlockByNumber(ignored);
    const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    // One format range covers the ignored block from its start to its end, less one for the block
    // separator, and it strikes the text through.
    QCOMPARE(formats.size(), 1);
    QCOMPARE(formats.first().start, 0);
    QCOMPARE(formats.first().length, block.length() - 1);
    QVERIFY(formats.first().format.fontStrikeOut());
    // The compared line carries no extra formatting.
    QVERIFY(w.preview()->document()->findBlockByNumber(kept).layout()->formats().isEmpty());

    // As drawn: the compared line in black, the ignored one no darker than its grey.
    QVERIFY2(w.darkest(kept) < 80, qPrintable(QString::number(w.darkest(kept))));
    // Gray runs from 0 (black) to 255 (white). The compared line must reach below 80, and the
    // ignored one must never go below 140.
    QVERIFY2(w.darkest(ignored) >= 140, qPrintable(QString::number(w.darkest(ignored))));
}

void TestFiltersFrm::refusedRuleShowsItsReasonAndBlocksOk_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("errorLabel");
    QTest::addColumn<QString>("reason");
    // Each row names the control to type into, the rule, the label that must show the error, and
    // the text the error must contain.
    QTest::newRow("selector") << "edExpression"
                              << "div:hover"
                              << "lblExpressionError"
                              << "This selector is not supported: ";
    QTest::newRow("removed elements") << "edRemove"
                                      << "p::before"
                                      << "lblRemoveError"
                                      << "This selector is not supported: ";
    QTest::newRow("ignore rule") << "lbIgnore"
                                 << "/visitors (/"
                                 << "lblIgnoreError"
                                 << "Ignore rule 1: missing closing parenthesis";
    QTest::newRow("alert text") << "edAlertText"
                                << "/[a-/"
                                << "lblAlertError"
                                << "Alert text: missing terminating ]";
}

void TestFiltersFrm::refusedRuleShowsItsReasonAndBlocksOk()
{
    QFETCH(QString, control);
    QFETCH(QString, rule);
    QFETCH(QString, errorLabel);
    QFETCH(QString, reason);
    Window w;
    QVERIFY(w.open());
    QSignalSpy finished(&w.frm, &QDialog::finished);
    auto *error = w.child<QLabel>(errorLabel.toLatin1().constData());
    QVERIFY(!error->isVisible());
    QVERIFY(w.ok()->isEnabled());

    // The expression line edit only takes a CSS rule once the CSS choice is selected.
    if (control == QLatin1String("edExpression"))
        w.choose("rbCss");
    // An ignore rule goes in through the list's inline editor. The other controls are line edits
    // that take keystrokes.
    if (control == QLatin1String("lbIgnore"))
        w.addIgnore(rule);
    else
        QTest::keyClicks(w.child<QLineEdit>(control.toLatin1().constData()), rule);

    // At once, before any preview: the reason beside the rule, naming it.
    QVERIFY(error->isVisible());
    QVERIFY2(error->text().contains(reason), qPrintable(error->text()));
    // The label's text comes from RefusedRule on the current rules. The status line shows the same
    // text once the preview settles.
    QCOMPARE(error->text(), RefusedRule(w.frm.Rules()));
    QVERIFY(!w.ok()->isEnabled());
    QTRY_VERIFY(!w.frm.PreviewPending());
    QCOMPARE(w.status()->text(), RefusedRule(w.frm.Rules()));

    // Enter does not take it either.
    QTest::keyClick(w.child<QRadioButton>("rbText"), Qt::Key_Return);
    QVERIFY(w.frm.isVisible());
    QCOMPARE(finished.count(), 0);

    // Mended, it goes.
    if (control == QLatin1String("lbIgnore"))
        w.ignore()->item(0)->setText(QStringLiteral("visitors"));
    else
        w.child<QLineEdit>(control.toLatin1().constData())->setText(QStringLiteral("h1"));
    QVERIFY(!error->isVisible());
    QVERIFY(w.ok()->isEnabled());
    QTest::mouseClick(w.ok(), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(w.frm.result(), int(QDialog::Accepted));
}

void TestFiltersFrm::aFailingSelectorShowsItsError()
{
    Window w;
    QVERIFY(w.open());
    w.choose("rbCss");
    QTest::keyClicks(w.child<QLineEdit>("edExpression"), QStringLiteral("div.price"));
    QTRY_VERIFY(!w.frm.PreviewPending());
    // A selector that matches nothing shows its message in red, with an empty preview and an empty
    // checksum label.
    QCOMPARE(w.status()->text(),
             QStringLiteral("Nothing on the page matches the selector div.price"));
    QCOMPARE(w.status()->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(w.preview()->toPlainText().isEmpty());
    QVERIFY(w.child<QLabel>("lblChecksum")->text().isEmpty());
    // Failing on this page is no reason to refuse the rule.
    QVERIFY(w.ok()->isEnabled());
}

void TestFiltersFrm::staleResultsAreDropped()
{
    // A large page, so that a preview is still being worked out when the next key comes.
    QByteArray large = "<html><body>\n";
    for (int i = 0; i < 6000; ++i)
        large += "<p>line " + QByteArray::number(i) + " of the page</p>\n";
    Window w;
    // The document is given directly, not downloaded, so this test does not depend on the server.
    w.frm.ShowDocument(large, QStringLiteral("utf-8"));
    w.frm.show();
    QTRY_VERIFY(!w.frm.PreviewPending());
    QSignalSpy shown(&w.frm, &TFiltersFrm::PreviewShown);
    // An empty rule is added first, so the loop below can change one item's text step by step.
    w.addIgnore(QString());
    // Each key a new rule; only the last one's preview may show.
    auto *item = w.ignore()->item(0);
    for (const char *rule : {"l", "li", "lin", "line 1"}) {
        item->setText(QString::fromLatin1(rule));
        // Processing events after each change lets each edit start its own preview before the next
        // one replaces it.
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!w.frm.PreviewPending());
    // At least one preview has been shown. The rules and the preview must both match the last
    // text, not an earlier one.
    QVERIFY(shown.count() >= 1);
    QCOMPARE(w.frm.Rules().Ignore, QStringList{QStringLiteral("line 1")});
    // "line 1", "line 10".."line 19", "line 100".."line 199", "line 1000".."line 1999"
    QCOMPARE(w.frm.Preview().IgnoredLines, 1 + 10 + 100 + 1000);
}

void TestFiltersFrm::rulesRoundTripThroughTheControls()
{
    TFilterRules rules;
    rules.Region = TRegionKind::XPath;
    rules.Expression = QStringLiteral("//div[@id='main']");
    rules.Remove = QStringLiteral(".ad, time");
    rules.CompareText = true;
    rules.Ignore = {QStringLiteral("visitors"), QStringLiteral("/\\d+ views/")};
    rules.IgnoreNumbers = true;
    rules.SortLines = true;
    rules.AlertWhen = TAlertWhen::AddedLineContains;
    rules.AlertText = QStringLiteral("sale");
    Window w;
    w.frm.SetRules(rules);
    // Every field set above comes back unchanged after SetRules, and the controls reflect it:
    // XPath is chosen and the list has two ignore rules.
    QCOMPARE(w.frm.Rules(), rules);
    QVERIFY(w.child<QRadioButton>("rbXPath")->isChecked());
    QCOMPARE(w.ignore()->count(), 2);

    // Rules a later release wrote come back whole while nothing is changed.
    TFilterRules later = rules;
    later.LaterVersion = "{\"version\":9}";
    w.frm.SetRules(later);
    QCOMPARE(w.frm.Rules(), later);
    // Touching any control drops LaterVersion. Here the click also turns sorting off.
    w.child<QCheckBox>("cbSortLines")->click();
    QVERIFY(w.frm.Rules().LaterVersion.isEmpty());
    QVERIFY(!w.frm.Rules().SortLines);

    // The region's texts are the add/modify dialog's: shown and changed through it.
    w.start = QStringLiteral("<h1>");
    // The start text is read through the host getter and shown quoted. The button only calls the
    // host, which leaves the empty rules empty.
    w.frm.SetRules({});
    QVERIFY(w.child<QLabel>("lblRegionTexts")->text().contains(QLatin1String("\"<h1>\"")));
    QTest::mouseClick(w.child<QPushButton>("btnRegionTexts"), Qt::LeftButton);
    QCOMPARE(w.regionEdits, 1);
    QVERIFY(w.frm.Rules().IsEmpty());

    // Removing a rule.
    w.frm.SetRules(rules);
    // Selecting the first rule and pressing Remove leaves only the second.
    w.ignore()->item(0)->setSelected(true);
    QTest::mouseClick(w.child<QPushButton>("btnRemoveIgnore"), Qt::LeftButton);
    QCOMPARE(w.frm.Rules().Ignore, QStringList{QStringLiteral("/\\d+ views/")});
}

void TestFiltersFrm::fitsASmallScreen()
{
    // Everything reachable in a small work area: the rules scroll, the buttons stay.
    Window w;
    // Resized to its minimum hint, which must fit within 620 x 360.
    w.frm.resize(w.frm.minimumSizeHint());
    QVERIFY2(w.frm.minimumSizeHint().width() <= 620 && w.frm.minimumSizeHint().height() <= 360,
             qPrintable(QStringLiteral("%1x%2")
                                .arg(w.frm.minimumSizeHint().width())
                                .arg(w.frm.minimumSizeHint().height())));
    w.frm.show();
    for (const char *name : {"btnOK", "btnCancel", "btnHelp"}) {
        QWidget *button = w.child(name);
        QVERIFY(button->isVisible());
        // Each button's rectangle is mapped into dialog coordinates and must lie wholly inside the
        // dialog.
        const QRect inside = QRect(button->mapTo(&w.frm, QPoint()), button->size());
        QVERIFY(w.frm.rect().contains(inside));
    }
}

TAVREL_TEST_MAIN(TestFiltersFrm, QApplication)
#include "tst_filtersfrm.moc"

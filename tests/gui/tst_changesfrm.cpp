/*
 * Tests the changes dialog. Each test records page bodies as versions in a fresh history store,
 * opens the dialog on the page with a callback that records open requests, and drives it through
 * the widgets and counters it exposes. The cases cover list order and sizes, coloured and
 * struck-through differences in the text and source views, moving between changes, white space,
 * charsets, copying and opening, geometry saved in the preferences, large comparisons on a worker
 * thread, and ignore rules. init builds the page, store and preferences anew for each test.
 */
#include "common/Utils.h"
#include "dialogs/Changes_frm.h"
#include "filter/FilterRules.h"
#include "history/HistoryStore.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThreadPool>
#include <QTreeWidget>

namespace {
// The oldest version's time; each later one is stored 60 seconds on.
constexpr qint64 First = 1700000000;

// A page of 12,000 numbered paragraphs (about 190 KB), with the given ones changed: two of
// them are large enough to be compared on a worker thread.
QByteArray LargePage(const QList<int> &changed = {})
{
    // Each paragraph is a line and a block of its own, so block n of the shown text is paragraph
    // n.
    QByteArray page;
    for (int i = 0; i < 12000; ++i)
        page += (changed.contains(i) ? "<p>changed " : "<p>line ") + QByteArray::number(i)
                + "</p>\n";
    return page;
}

// Lets a worker that is still busy finish, and delivers what it posts.
void FinishWorkers()
{
    // Waits for the pool, then delivers what the workers posted, so results arrive before the next
    // checks.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Scans every pixel for an exact match of the colour.
bool HasColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}
} // namespace

class TestChangesFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listsVersionsNewestFirst();
    void showsTheChangeInColour();
    void movesBetweenChanges();
    void twoSelectedVersionsCompareThoseTwo();
    void oneVersionHasNoChanges();
    void whiteSpaceOnlyIsNoVisibleChange_data();
    void whiteSpaceOnlyIsNoVisibleChange();
    void latin1PageShowsItsCharacters();
    void openCopyAndADeletedPage();
    void remembersItsSizeAndSplitter();
    void largeVersionsAreComparedInTheBackground();
    void aLaterSelectionWinsOverOneStillWorkedOut();
    void closingWhileWorkingIsSafe();
    void ignoredLinesShowOnRequest();

private:
    // Stores the bodies as versions of the page, oldest first.
    void store(const QList<QByteArray> &bodies, const QString &charset = {});
    std::unique_ptr<TChangesFrm> open();

    // Held so a test can delete the page while the dialog still shows it.
    std::unique_ptr<TWebPage> m_page;
    std::unique_ptr<THistoryStore> m_store;
    TPrefs m_prefs;
    // Pages handed to the dialog's open callback, in order.
    QList<TWebPage *> m_opened;
};

void TestChangesFrm::init()
{
    TestEnvironment().Reset();
    m_page = std::make_unique<TWebPage>();
    m_page->URL = QStringLiteral("http://example.invalid/page");
    m_page->Description = QStringLiteral("Example");
    m_store = std::make_unique<THistoryStore>(THistoryStore::DefaultFileName());
    m_prefs = TPrefs();
    m_opened.clear();
}

void TestChangesFrm::cleanup()
{
    m_store.reset();
    m_page.reset();
}

void TestChangesFrm::store(const QList<QByteArray> &bodies, const QString &charset)
{
    // Version i gets time First + 60 * i, number i + 1 and the whole body; Flush makes them
    // readable through the store's reader.
    for (int i = 0; i < bodies.size(); ++i)
        m_store->Record(THistoryKey::Of(*m_page), First + 60 * i, quint32(i + 1), charset,
                        bodies.at(i), 0, bodies.at(i).size());
    m_store->Flush();
}

std::unique_ptr<TChangesFrm> TestChangesFrm::open()
{
    // Showing the dialog and making it active lets key clicks reach it and visibility checks hold.
    auto frm = std::make_unique<TChangesFrm>(m_page.get(), m_store->Reader(), m_prefs,
                                             [this](TWebPage *page) { m_opened << page; });
    frm->show();
    QApplication::setActiveWindow(frm.get());
    return frm;
}

void TestChangesFrm::listsVersionsNewestFirst()
{
    store({"<p>one</p>", "<p>one two</p>", QByteArray(2000, 'x')});
    const auto frm = open();
    QTreeWidget *list = frm->lvVersions();
    QCOMPARE(list->topLevelItemCount(), 3);
    // Newest first: row 0 is the third version, First + 120.
    QCOMPARE(list->topLevelItem(0)->text(0), DateTimeText(First + 120));
    QCOMPARE(list->topLevelItem(2)->text(0), DateTimeText(First));
    QCOMPARE(list->topLevelItem(0)->text(1), QLocale().toString(2000) + " bytes");
    // The size is of the stored body: "<p>one two</p>" is 3 + 7 + 4 = 14 bytes.
    QCOMPARE(list->topLevelItem(1)->text(1), "14 bytes");
    // The size column fits its widest text (asked of the view, which measures every row).
    QVERIFY(list->header()->sectionSize(1)
            >= static_cast<QAbstractItemView *>(list)->sizeHintForColumn(1));
    // On opening, the newest version is selected and shown in the text view.
    QVERIFY(list->topLevelItem(0)->isSelected());
    QVERIFY(frm->lblMessage()->isHidden());
    QVERIFY(frm->rbText()->isChecked());

    // The second version against the first: the page's text, one inserted word.
    list->setCurrentItem(list->topLevelItem(1));
    // The text view drops the tags.
    QCOMPARE(frm->reChanges()->toPlainText(), "one two");
    QCOMPARE(frm->Changes(), 1);
    // The first version has none before it.
    list->setCurrentItem(list->topLevelItem(2));
    QCOMPARE(frm->reChanges()->toPlainText(), "one");
    QCOMPARE(frm->lblMessage()->text(), "This is the first stored version.");
    QCOMPARE(frm->Changes(), 0);
    QVERIFY(frm->reChanges()->document()->firstBlock().layout()->formats().isEmpty());
    // The source view shows the tags.
    list->setCurrentItem(list->topLevelItem(1));
    frm->rbSource()->click();
    QCOMPARE(frm->reChanges()->toPlainText(), "<p>one two</p>");
    QCOMPARE(frm->Changes(), 1);
}

void TestChangesFrm::showsTheChangeInColour()
{
    store({"<p>keep old keep</p>", "<p>keep new keep</p>"});
    const auto frm = open();
    // The removed word and the inserted one follow each other with nothing between them.
    QCOMPARE(frm->reChanges()->toPlainText(), "keep oldnew keep");
    const QImage image = frm->reChanges()->viewport()->grab().toImage();
    QVERIFY(HasColour(image, TChangesFrm::InsertedColor()));
    QVERIFY(HasColour(image, TChangesFrm::RemovedColor()));
    // The removed word is struck through.
    const QTextBlock block = frm->reChanges()->document()->firstBlock();
    bool struck = false;
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (range.format.fontStrikeOut())
            struck = block.text().mid(range.start, range.length) == "old";
    QVERIFY(struck);
}

void TestChangesFrm::movesBetweenChanges()
{
    QByteArray before;
    QByteArray after;
    // Paragraphs 10 and 150 change, giving two changes, each in its own block.
    for (int i = 0; i < 200; ++i) {
        before += "<p>line " + QByteArray::number(i) + "</p>";
        after += "<p>line " + QByteArray::number(i == 10 || i == 150 ? 1000 + i : i) + "</p>";
    }
    store({before, after});
    const auto frm = open();
    QCOMPARE(frm->Changes(), 2);
    // Opening puts the cursor on the first change, so Previous starts disabled.
    QCOMPARE(frm->CurrentChange(), 1);
    QCOMPARE(frm->reChanges()->textCursor().blockNumber(), 10);
    QVERIFY(!frm->btnPrevious()->isEnabled());
    // F8 moves to the next change and Shift+F8 to the previous one.
    QTest::keyClick(frm.get(), Qt::Key_F8);
    QCOMPARE(frm->CurrentChange(), 2);
    QCOMPARE(frm->reChanges()->textCursor().blockNumber(), 150);
    QVERIFY(!frm->btnNext()->isEnabled());
    QTest::keyClick(frm.get(), Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(frm->CurrentChange(), 1);
    frm->btnNext()->click();
    QCOMPARE(frm->CurrentChange(), 2);
}

void TestChangesFrm::twoSelectedVersionsCompareThoseTwo()
{
    store({"a", "b", "c"});
    const auto frm = open();
    QTreeWidget *list = frm->lvVersions();
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    // Selecting the newest and the oldest compares those two: "a" struck through, then "c", in two
    // format ranges.
    QCOMPARE(frm->reChanges()->toPlainText(), "ac");
    const QTextBlock first = frm->reChanges()->document()->firstBlock();
    QCOMPARE(first.layout()->formats().size(), 2);
    QVERIFY(first.layout()->formats().first().format.fontStrikeOut());
    QCOMPARE(first.layout()->formats().first().length, 1);
}

void TestChangesFrm::oneVersionHasNoChanges()
{
    store({"<p>only</p>"});
    const auto frm = open();
    QCOMPARE(frm->lblMessage()->text(), "No changes are stored for this page yet.");
    QVERIFY(frm->lblMessage()->isVisibleTo(frm.get()));
    QCOMPARE(frm->reChanges()->toPlainText(), "only");
    QVERIFY(!frm->btnNext()->isEnabled());
}

void TestChangesFrm::whiteSpaceOnlyIsNoVisibleChange_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("invisible");
    // In the text view, blanks, line breaks and paragraph breaks between the same words do not
    // count; in the source view they do.
    QTest::newRow("blanks and a line break inside a paragraph")
            << QByteArray("<p>a b</p>\n") << QByteArray("<p>a\n   b</p>") << true;
    QTest::newRow("a paragraph split in two")
            << QByteArray("<p>a b</p>") << QByteArray("<p>a</p><p>b</p>") << true;
    QTest::newRow("two words run together")
            << QByteArray("<p>a b</p>") << QByteArray("<p>ab</p>") << false;
    QTest::newRow("a word added at the end")
            << QByteArray("<p>a b</p>") << QByteArray("<p>a b c</p>") << false;
}

void TestChangesFrm::whiteSpaceOnlyIsNoVisibleChange()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, invisible);
    store({before, after});
    const auto frm = open();
    if (!invisible) {
        QVERIFY(frm->lblMessage()->isHidden());
        QCOMPARE(frm->Changes(), 1);
        return;
    }
    QCOMPARE(frm->lblMessage()->text(), "No visible change in the page text.");
    QVERIFY(frm->lblMessage()->isVisibleTo(frm.get()));
    QCOMPARE(frm->Changes(), 0);
    frm->rbSource()->click();
    QVERIFY(frm->lblMessage()->isHidden());
    QVERIFY(frm->Changes() > 0);
}

void TestChangesFrm::latin1PageShowsItsCharacters()
{
    // The bodies are stored with this charset, and the dialog decodes them by it.
    store({"<p>caf\xe9</p>", "<p>th\xe9</p>"}, "ISO-8859-1");
    const auto frm = open();
    QCOMPARE(frm->reChanges()->toPlainText(), QString::fromUtf8("caféthé"));
}

void TestChangesFrm::openCopyAndADeletedPage()
{
    store({"<p>one</p>", "<p>two</p>"});
    const auto frm = open();
    // Copy is enabled only while text is selected, and copies plain text.
    QVERIFY(!frm->btnCopy()->isEnabled());
    frm->reChanges()->selectAll();
    QVERIFY(frm->btnCopy()->isEnabled());
    frm->btnCopy()->click();
    QCOMPARE(QApplication::clipboard()->text(), "onetwo");
    frm->btnOpen()->click();
    QCOMPARE(m_opened, QList<TWebPage *>{m_page.get()});

    // Once the page is gone, Open is disabled and clicking it calls nothing; what was read stays
    // shown.
    m_page.reset();
    QVERIFY(!frm->btnOpen()->isEnabled());
    frm->btnOpen()->click();
    QCOMPARE(m_opened.size(), 1);
    frm->rbSource()->click(); // what was read still shows
    QCOMPARE(frm->reChanges()->toPlainText(), "<p>onetwo</p>");
}

void TestChangesFrm::remembersItsSizeAndSplitter()
{
    store({"a", "b"});
    int left = 0;
    {
        const auto frm = open();
        frm->resize(700, 500); // within the test screen's work area
        frm->Splitter()->setSizes({150, 500});
        // The splitter may adjust the sizes asked for, so the width it actually took is read back.
        left = frm->Splitter()->sizes().first();
        frm->reject();
    }
    // Closing the dialog writes its size and splitter position into m_prefs, and the next one
    // opens with them.
    QCOMPARE(m_prefs.ChangesWidth, 700);
    QCOMPARE(m_prefs.ChangesHeight, 500);
    QCOMPARE(m_prefs.ChangesSplitter, left);
    const auto again = open();
    QCOMPARE(again->size(), QSize(700, 500));
    QCOMPARE(again->Splitter()->sizes().first(), left);
}

void TestChangesFrm::largeVersionsAreComparedInTheBackground()
{
    // Two large versions go to a worker; the view shows a busy cursor until ChangesShown arrives.
    store({LargePage(), LargePage({5000})});
    const auto frm = open();
    QVERIFY(frm->Computing());
    QCOMPARE(frm->reChanges()->viewport()->cursor().shape(), Qt::BusyCursor);
    QSignalSpy shown(frm.get(), &TChangesFrm::ChangesShown);
    QVERIFY(shown.wait(20000));
    QVERIFY(!frm->Computing());
    QVERIFY(frm->reChanges()->viewport()->cursor().shape() != Qt::BusyCursor);
    QCOMPARE(frm->Changes(), 1);
    QCOMPARE(frm->reChanges()->textCursor().blockNumber(), 5000);
    const QTextBlock block = frm->reChanges()->textCursor().block();
    // The removed word "line" is struck through, then "changed" follows.
    QCOMPARE(block.text(), "linechanged 5000");
    QCOMPARE(block.layout()->formats().size(), 2);
    QVERIFY(block.layout()->formats().first().format.fontStrikeOut());

    // The next version down the list needs no worker: its newer text is at hand, and the
    // older one alone is below the size that goes to one.
    frm->lvVersions()->setCurrentItem(frm->lvVersions()->topLevelItem(1));
    QVERIFY(!frm->Computing());
    QCOMPARE(frm->lblMessage()->text(), "This is the first stored version.");
}

void TestChangesFrm::aLaterSelectionWinsOverOneStillWorkedOut()
{
    // The first version is selected while the worker is still busy; its later result must not
    // replace what is shown.
    store({LargePage(), LargePage({100})});
    const auto frm = open();
    QVERIFY(frm->Computing()); // the two versions, on a worker
    // The first version alone is shown at once, while the worker is still busy.
    QTreeWidget *list = frm->lvVersions();
    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(!frm->Computing());
    FinishWorkers(); // what the worker posts comes too late to show
    QCOMPARE(frm->lblMessage()->text(), "This is the first stored version.");
    QCOMPARE(frm->Changes(), 0);
    QCOMPARE(frm->reChanges()->document()->findBlockByNumber(100).text(), "line 100");
}

void TestChangesFrm::closingWhileWorkingIsSafe()
{
    // The dialog is closed and destroyed while its worker runs; the workers are then let finish.
    store({LargePage(), LargePage({1})});
    {
        const auto frm = open();
        QVERIFY(frm->Computing());
        frm->reject();
    }
    FinishWorkers();
    // And the store is still read as before.
    const auto again = open();
    QTRY_VERIFY_WITH_TIMEOUT(!again->Computing(), 20000);
    QCOMPARE(again->Changes(), 1);
}

void TestChangesFrm::ignoredLinesShowOnRequest()
{
    // A page with rules keeps its content before the ignore rules.
    TFilterRules rules;
    // The rules are kept in the page; the store keeps the content as it was before the ignore
    // rules.
    rules.CompareText = true;
    rules.Ignore = {QStringLiteral("visitors")};
    rules.StoreIn(*m_page);
    QVERIFY(!TFilterRules::Of(*m_page).IsEmpty());
    store({"News\nVisitors: 10\nFirst story", "News\nVisitors: 12\nFirst story\nSecond story"});
    const auto frm = open();
    // With rules, a show-ignored box takes the place of the text and source choice.
    QVERIFY(frm->cbShowIgnored()->isVisible());
    QVERIFY(!frm->rbText()->isVisible());
    QVERIFY(!frm->cbShowIgnored()->isChecked());
    // Lines the rules ignore are left out until asked for.
    QCOMPARE(frm->reChanges()->toPlainText(), QStringLiteral("News\nFirst story\nSecond story"));
    QCOMPARE(frm->Changes(), 1);

    frm->cbShowIgnored()->click();
    // Showing ignored lines may be worked out in the background.
    QTRY_VERIFY(!frm->Computing());
    const QString shown = frm->reChanges()->toPlainText();
    QVERIFY2(shown.contains(QLatin1String("Visitors: ")), qPrintable(shown));
    // The ignored lines are greyed; the others are not.
    QTextDocument *document = frm->reChanges()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        bool grey = false;
        // A line counts as grey when one range covers all of its text; length minus one leaves out
        // the block's end.
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            grey = grey
                    || (range.format.foreground().color() == TChangesFrm::IgnoredColor()
                        && range.start == 0 && range.length == block.length() - 1);
        QCOMPARE(grey, block.text().startsWith(QLatin1String("Visitors")));
    }

    frm->cbShowIgnored()->click();
    QTRY_COMPARE(frm->reChanges()->toPlainText(),
                 QStringLiteral("News\nFirst story\nSecond story"));
}

TAVREL_TEST_MAIN(TestChangesFrm, QApplication)
#include "tst_changesfrm.moc"

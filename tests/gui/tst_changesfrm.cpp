#include "common/Utils.h"
#include "dialogs/Changes_frm.h"
#include "history/HistoryStore.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>

namespace {
constexpr qint64 First = 1700000000;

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
    void whiteSpaceOnlyIsNoVisibleChange();
    void latin1PageShowsItsCharacters();
    void openCopyAndADeletedPage();
    void remembersItsSizeAndSplitter();

private:
    // Stores the bodies as versions of the page, oldest first.
    void store(const QList<QByteArray> &bodies, const QString &charset = {});
    std::unique_ptr<TChangesFrm> open();

    std::unique_ptr<TWebPage> m_page;
    std::unique_ptr<THistoryStore> m_store;
    TPrefs m_prefs;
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
    for (int i = 0; i < bodies.size(); ++i)
        m_store->Record(THistoryKey::Of(*m_page), First + 60 * i, quint32(i + 1), charset,
                        bodies.at(i), 0, bodies.at(i).size());
    m_store->Flush();
}

std::unique_ptr<TChangesFrm> TestChangesFrm::open()
{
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
    QCOMPARE(list->topLevelItem(0)->text(0), DateTimeText(First + 120));
    QCOMPARE(list->topLevelItem(2)->text(0), DateTimeText(First));
    QCOMPARE(list->topLevelItem(0)->text(1), QLocale().toString(2000) + " bytes");
    QCOMPARE(list->topLevelItem(1)->text(1), "14 bytes");
    QVERIFY(list->topLevelItem(0)->isSelected());
    QVERIFY(frm->lblMessage()->isHidden());
    QVERIFY(frm->rbText()->isChecked());

    // The second version against the first: the page's text, one inserted word.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(frm->reChanges()->toPlainText(), "one two");
    QCOMPARE(frm->Changes(), 1);
    // The first version has none before it.
    list->setCurrentItem(list->topLevelItem(2));
    QCOMPARE(frm->reChanges()->toPlainText(), "one");
    QCOMPARE(frm->lblMessage()->text(), "This is the first stored version.");
    QCOMPARE(frm->Changes(), 0);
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
    for (int i = 0; i < 200; ++i) {
        before += "<p>line " + QByteArray::number(i) + "</p>";
        after += "<p>line " + QByteArray::number(i == 10 || i == 150 ? 1000 + i : i) + "</p>";
    }
    store({before, after});
    const auto frm = open();
    QCOMPARE(frm->Changes(), 2);
    QCOMPARE(frm->CurrentChange(), 1);
    QCOMPARE(frm->reChanges()->textCursor().blockNumber(), 10);
    QVERIFY(!frm->btnPrevious()->isEnabled());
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

void TestChangesFrm::whiteSpaceOnlyIsNoVisibleChange()
{
    store({"<p>a b</p>\n", "<p>a\n   b</p>"});
    const auto frm = open();
    QCOMPARE(frm->lblMessage()->text(), "No visible change in the page text.");
    QVERIFY(frm->lblMessage()->isVisibleTo(frm.get()));
    QCOMPARE(frm->Changes(), 0);
    frm->rbSource()->click();
    QVERIFY(frm->lblMessage()->isHidden());
    QVERIFY(frm->Changes() > 0);
}

void TestChangesFrm::latin1PageShowsItsCharacters()
{
    store({"<p>caf\xe9</p>", "<p>th\xe9</p>"}, "ISO-8859-1");
    const auto frm = open();
    QCOMPARE(frm->reChanges()->toPlainText(), QString::fromUtf8("caféthé"));
}

void TestChangesFrm::openCopyAndADeletedPage()
{
    store({"<p>one</p>", "<p>two</p>"});
    const auto frm = open();
    QVERIFY(!frm->btnCopy()->isEnabled());
    frm->reChanges()->selectAll();
    QVERIFY(frm->btnCopy()->isEnabled());
    frm->btnCopy()->click();
    QCOMPARE(QApplication::clipboard()->text(), "onetwo");
    frm->btnOpen()->click();
    QCOMPARE(m_opened, QList<TWebPage *>{m_page.get()});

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
        frm->resize(900, 500);
        frm->Splitter()->setSizes({150, 500});
        left = frm->Splitter()->sizes().first();
        frm->reject();
    }
    QCOMPARE(m_prefs.ChangesWidth, 900);
    QCOMPARE(m_prefs.ChangesHeight, 500);
    QCOMPARE(m_prefs.ChangesSplitter, left);
    const auto again = open();
    QCOMPARE(again->size(), QSize(900, 500));
    QCOMPARE(again->Splitter()->sizes().first(), left);
}

TAVREL_TEST_MAIN(TestChangesFrm, QApplication)
#include "tst_changesfrm.moc"

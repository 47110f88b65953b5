/*
 * Tests the main window's Find window and the batch-modify dialog for check intervals and check
 * windows. Window writes a prefs file, starts the main form, and adds pages in the given order;
 * the tests expect rows in that same order. It selects rows directly through the selection model.
 * The interval dialog runs modally, which blocks the call that opens it. So OnIntervalFrm is armed
 * first: it polls for the active modal TIntervalFrm and runs the test's action inside it. Find
 * placement is tested as a pure function of owner rectangle, work area and window size.
 */
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "check/CheckWindow.h"
#include "common/Utils.h"
#include "dialogs/CheckWindowBox.h"
#include "dialogs/Find_frm.h"
#include "dialogs/IntervalGroup.h"
#include "dialogs/Interval_frm.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

// The main window after start-up with the given pages (description, address).
struct Window
{
    TMessageHook hook;
    TMainFrm frm;

    explicit Window(const QList<QPair<QString, QString>> &pages)
    {
        ResetPageListFileName();
        TestEnvironment().Reset();
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       QByteArrayLiteral("[Integers]\nShutdownOK=1\nSort=0\n"));
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // The hook is cleared before any pages are added, so only messages raised by the tests are
        // counted.
        hook.Clear();
        for (const auto &p : pages) {
            auto *page = new TWebPage;
            page->SetDescription(p.first);
            page->URL = p.second;
            page->NoChecksum = false;
            frm.Pages()->Add(page);
        }
        frm.show();
    }
    TWebPage *page(int index) const { return frm.Pages()->Items(index); }
    void select(const QList<int> &rows)
    {
        QListView *view = frm.lvURLs();
        // Any earlier selection is cleared first. An empty list leaves nothing selected, which is
        // the "from the top" case.
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select);
    }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : frm.lvURLs()->selectionModel()->selectedRows())
            rows << index.row();
        // Sorted, so comparisons do not depend on the order the selection model reports rows.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    TFindFrm *openFind()
    {
        frm.Commands().miFind->trigger();
        // The main form keeps the Find window it opened. Tests compare that pointer to see whether
        // a window was reused or destroyed.
        return frm.FindFrm();
    }
};

// Runs `action` on the batch interval dialog once it is the active modal window.
void OnIntervalFrm(std::function<void(TIntervalFrm *)> action)
{
    // The timer polls every 5 ms until the active modal widget is a visible TIntervalFrm, then
    // stops and deletes itself.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto *frm = qobject_cast<TIntervalFrm *>(QApplication::activeModalWidget());
        if (!frm || !frm->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        // The action is queued with frm as context, so it runs from the dialog's own event loop.
        // Qt drops it if frm is destroyed first.
        QTimer::singleShot(0, frm, [frm, action] {
            action(frm);
            // A failed QCOMPARE returns from the action early. Rejecting then closes the dialog,
            // so the modal call that opened it returns instead of waiting forever.
            if (QTest::currentTestFailed() && frm->isVisible())
                frm->reject();
        });
    });
    timer->start();
}

} // namespace

class TestFindInterval : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findNext_data();
    void findNext();
    void findWindowOpensOnceAndClears();
    void findKeysAndEmptyText();
    void findFollowsChangingList();
    void findPlacement_data();
    void findPlacement();
    void batchIntervalSetsAllOrNone_data();
    void batchIntervalSetsAllOrNone();
    void batchIntervalRefusesZero();
    void batchIntervalSurvivesDeletedPage();
    void batchCheckWindow();
};

void TestFindInterval::findNext_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<QString>("status");
    // Rows: 0 "Alpha news" http://a.example/, 1 "Beta" http://NEWS.example/,
    // 2 "Gamma" http://c.example/ with the alternative address http://hidden.example/.
    QTest::newRow("from the top") << QList<int>{} << "news" << QList<int>{0} << "Match found";
    QTest::newRow("after the selected row")
            << QList<int>{0} << "news" << QList<int>{1} << "Match found";
    QTest::newRow("wraps to the first row")
            << QList<int>{1} << "news" << QList<int>{0} << "Match found";
    // Row 2 is the only match, so the search wraps all the way back to the selected row itself.
    QTest::newRow("only match is the selected row")
            << QList<int>{2} << "gamma" << QList<int>{2} << "Match found";
    QTest::newRow("several selected: from the top")
            << QList<int>{1, 2} << "example" << QList<int>{0} << "Match found";
    QTest::newRow("lower case finds capitals")
            << QList<int>{0} << "news.EXAMPLE" << QList<int>{1} << "Match found";
    // Only the main address and the description are searched. A match in AltURL leaves the
    // selection as it was and reports no match.
    QTest::newRow("alternative address is not searched")
            << QList<int>{0} << "hidden" << QList<int>{0} << "No match found";
}

void TestFindInterval::findNext()
{
    QFETCH(QList<int>, selected);
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    QFETCH(QString, status);
    Window w({{"Alpha news", "http://a.example/"},
              {"Beta", "http://NEWS.example/"},
              {"Gamma", "http://c.example/"}});
    w.page(2)->AltURL = QStringLiteral("http://hidden.example/");
    w.select(selected);
    TFindFrm *find = w.openFind();
    QVERIFY(find);
    QTest::keyClicks(find->edFindText(), text);
    QTest::mouseClick(find->btnFind(), Qt::LeftButton);
    QCOMPARE(w.selectedRows(), expected);
    QCOMPARE(find->lblStatus()->text(), status);
    // Typing again empties the outcome.
    QTest::keyClick(find->edFindText(), Qt::Key_X);
    // Any edit of the text clears the previous outcome.
    QCOMPARE(find->lblStatus()->text(), QString());
}

void TestFindInterval::findWindowOpensOnceAndClears()
{
    Window w(QList<QPair<QString, QString>>{{"a", "http://a.example/"}});
    TFindFrm *first = w.openFind();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowTitle(), QStringLiteral("Find"));
    QTest::keyClicks(first->edFindText(), QStringLiteral("abc"));
    // Repeating the command reuses the open window.
    QCOMPARE(w.openFind(), first); // brought to the front, not made again

    // Closed by its title-bar button: gone, and the next command makes a fresh one.
    first->close();
    // After closing, the main form no longer holds the window; QTRY waits until it lets it go.
    QTRY_VERIFY(!w.frm.FindFrm());
    TFindFrm *second = w.openFind();
    QVERIFY(second);
    QCOMPARE(second->edFindText()->text(), QString()); // the text is not kept
    QTest::mouseClick(second->btnClose(), Qt::LeftButton);
    QTRY_VERIFY(!w.frm.FindFrm());
    QVERIFY(w.openFind());
}

void TestFindInterval::findKeysAndEmptyText()
{
    Window w({{"a", "http://a.example/"}, {"b", "http://b.example/"}});
    TFindFrm *find = w.openFind();
    // With empty text, the Find button is disabled and Return does nothing.
    QVERIFY(!find->btnFind()->isEnabled());
    QTest::keyClick(find->edFindText(), Qt::Key_Return); // empty text: nothing
    QCOMPARE(find->lblStatus()->text(), QString());
    QCOMPARE(w.selectedRows(), QList<int>{});
    QCOMPARE(find->edFindText()->maxLength(), 80);

    QTest::keyClicks(find->edFindText(), QStringLiteral("b.ex"));
    QVERIFY(find->btnFind()->isEnabled());
    QTest::keyClick(find->edFindText(), Qt::Key_Return);
    // "b.ex" appears only in row 1's address.
    QCOMPARE(w.selectedRows(), QList<int>{1});
    // Escape closes the window, just as the Close button does.
    QTest::keyClick(find->edFindText(), Qt::Key_Escape);
    QTRY_VERIFY(!w.frm.FindFrm());
}

void TestFindInterval::findFollowsChangingList()
{
    Window w({{"one", "http://one.example/"}, {"two", "http://two.example/"}});
    TFindFrm *find = w.openFind();
    QTest::keyClicks(find->edFindText(), QStringLiteral("two"));
    find->btnFindClick();
    QCOMPARE(w.selectedRows(), QList<int>{1});
    // The found page goes while the window is open.
    w.frm.Pages()->Destroy(1);
    find->btnFindClick();
    QCOMPARE(find->lblStatus()->text(), QStringLiteral("No match found"));
    w.frm.Pages()->Destroy(0);
    find->btnFindClick();
    // An empty list gives its own message, not "No match found".
    QCOMPARE(find->lblStatus()->text(), QStringLiteral("No pages to search"));
    auto *page = new TWebPage;
    page->SetDescription(QStringLiteral("two again"));
    w.frm.Pages()->Add(page);
    find->btnFindClick();
    QCOMPARE(find->lblStatus()->text(), QStringLiteral("Match found"));
    // A page added later is searched by its description alone, since it has no address.
    QCOMPARE(w.selectedRows(), QList<int>{0});
}

void TestFindInterval::findPlacement_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("expected");
    // Work area 1000 x 800; the find window 200 x 100.
    QTest::newRow("below") << QRect(300, 100, 400, 500) << QPoint(400, 608);
    // The window does not fit below (750 + 8 + 100 > 800), so it goes right: x = 500 + 8 = 508,
    // and y centres on the owner: 100 + (650 - 100) / 2 = 375.
    QTest::newRow("right") << QRect(100, 100, 400, 650) << QPoint(508, 375);
    // Neither below nor right fits (900 + 8 + 200 > 1000), so it goes left: x = 500 - 8 - 200 =
    // 292.
    QTest::newRow("left") << QRect(500, 100, 400, 650) << QPoint(292, 375);
    // Below, right and left fail, so it goes above: y = 300 - 8 - 100 = 192, and x = 100 + (780 -
    // 200) / 2 = 390.
    QTest::newRow("above") << QRect(100, 300, 780, 450) << QPoint(390, 192);
    // No side fits, so the window is centred in the work area: ((1000 - 200) / 2, (800 - 100) / 2)
    // = (400, 350).
    QTest::newRow("centred") << QRect(50, 50, 900, 700) << QPoint(400, 350);
    // Below but hanging out on the left: kept 8 pixels inside.
    QTest::newRow("kept inside") << QRect(-150, 100, 200, 500) << QPoint(8, 608);
}

void TestFindInterval::findPlacement()
{
    QFETCH(QRect, owner);
    QFETCH(QPoint, expected);
    QCOMPARE(FindFrmPosition(owner, QRect(0, 0, 1000, 800), QSize(200, 100)), expected);
}

void TestFindInterval::batchIntervalSetsAllOrNone_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestFindInterval::batchIntervalSetsAllOrNone()
{
    QFETCH(bool, ok);
    Window w({{"a", "http://a/"}, {"b", "http://b/"}, {"c", "http://c/"}, {"d", "http://d/"}});
    // Page 2 keeps 60 while the three selected pages all end at 120. It shows that an unselected
    // page is left alone.
    const QList<int> before{60, 120, 60, 300};
    for (int i = 0; i < 4; ++i)
        w.page(i)->Interval = before[i];
    w.page(0)->Interval = 120; // all three selected pages share one interval
    w.select({0, 1, 3});
    w.page(3)->Interval = 120;
    bool seen = false;
    // The handler is armed before the command, because the command does not return until the modal
    // dialog closes.
    OnIntervalFrm([&](TIntervalFrm *frm) {
        seen = true;
        QCOMPARE(frm->windowTitle(), QStringLiteral("Batch-modify 3 web pages' check intervals"));
        // Always 1 hour to start with.
        QCOMPARE(frm->gbInterval()->sbMinutes()->value(), 0);
        QCOMPARE(frm->gbInterval()->sbHours()->value(), 1);
        QCOMPARE(frm->gbInterval()->sbDays()->value(), 0);
        QCOMPARE(frm->gbInterval()->title(), QStringLiteral(" Interval between checks: 1 hour "));
        // Only the selected pages are marked as being edited while the dialog is open.
        QVERIFY(w.page(0)->Editing && w.page(1)->Editing && w.page(3)->Editing);
        QVERIFY(!w.page(2)->Editing);
        frm->gbInterval()->sbDays()->setValue(2);
        frm->gbInterval()->sbMinutes()->setValue(5);
        QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("lblIntervalDays"))->text(),
                 QStringLiteral("Days: 2"));
        // Return accepts and Escape cancels, both sent from a spin box.
        QTest::keyClick(frm->gbInterval()->sbHours(), ok ? Qt::Key_Return : Qt::Key_Escape);
    });
    w.frm.Commands().miModify->trigger();
    QVERIFY(seen);
    // In minutes: 5 minutes + the 1 hour kept from the start + 2 days of 1440 each = 2945.
    const int set = 5 + 60 + 2 * 1440;
    QCOMPARE(w.page(0)->Interval, ok ? set : 120);
    QCOMPARE(w.page(1)->Interval, ok ? set : 120);
    QCOMPARE(w.page(2)->Interval, 60);
    QCOMPARE(w.page(3)->Interval, ok ? set : 120);
    // Editing is cleared on every page, and the form drops its dialog pointer, whether OK or
    // Cancel was used.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!w.page(i)->Editing);
    QVERIFY(!w.frm.IntervalFrm());
    QVERIFY(w.hook.Texts().isEmpty());
}

void TestFindInterval::batchIntervalRefusesZero()
{
    Window w({{"a", "http://a/"}, {"b", "http://b/"}});
    w.select({0, 1});
    bool stayed = false;
    OnIntervalFrm([&](TIntervalFrm *frm) {
        // With the starting 1 hour set to 0, and minutes and days already 0, the total is zero.
        frm->gbInterval()->sbHours()->setValue(0);
        QCOMPARE(frm->gbInterval()->title(),
                 QStringLiteral(" Interval between checks: Zero [Invalid] "));
        QTest::mouseClick(frm->btnOK(), Qt::LeftButton);
        stayed = frm->isVisible();
        // OK is refused: an error message is shown, the dialog stays open, and focus moves to the
        // minutes box.
        QCOMPARE(QApplication::focusWidget(), frm->gbInterval()->sbMinutes());
        QTest::mouseClick(frm->btnCancel(), Qt::LeftButton);
    });
    w.frm.tbModifyClick();
    QVERIFY(stayed);
    QCOMPARE(w.hook.Texts(), QStringList{"Interval between checks cannot be zero."});
    QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Error);
    // After the Cancel, page 0 keeps its interval of 1440 minutes.
    QCOMPARE(w.page(0)->Interval, 1440);
    QVERIFY(!w.page(0)->Editing && !w.page(1)->Editing);
}

void TestFindInterval::batchIntervalSurvivesDeletedPage()
{
    Window w({{"a", "http://a/"}, {"b", "http://b/"}, {"c", "http://c/"}});
    w.select({0, 1, 2});
    OnIntervalFrm([&](TIntervalFrm *frm) {
        // A selected page is destroyed while the dialog is open. OK must then apply only to the
        // pages that remain.
        w.frm.Pages()->Destroy(1);
        frm->gbInterval()->sbHours()->setValue(3);
        frm->btnOKClick();
    });
    w.frm.tbModifyClick();
    QCOMPARE(w.frm.Pages()->Count(), 2);
    // 3 hours is 180 minutes. After the removal, rows 0 and 1 are the former pages a and c.
    QCOMPARE(w.page(0)->Interval, 180);
    QCOMPARE(w.page(1)->Interval, 180);
    QVERIFY(!w.page(0)->Editing && !w.page(1)->Editing);
}

// Batch-modify sets one check window for every page, and leaves each page's own alone unless
// it is changed; it shows the window the pages share.
void TestFindInterval::batchCheckWindow()
{
    Window w({{"a", "http://a/"}, {"b", "http://b/"}, {"c", "http://c/"}});
    const TCheckWindow weekdays = TCheckWindow::FromText("1111100 08:00-18:00");
    SetCheckWindow(*w.page(0), weekdays);
    SetCheckWindow(*w.page(1), TCheckWindow::FromText("0000011 10:00-12:00"));
    w.select({0, 1, 2});
    bool shownAlways = false;
    OnIntervalFrm([&](TIntervalFrm *frm) {
        // The pages' check windows differ (page 2 has none), so the box opens unchecked. OK
        // without touching it keeps each page's own window.
        shownAlways = !frm->gbCheckWindow()->cbCheckOnly()->isChecked();
        frm->btnOKClick();
    });
    w.frm.tbModifyClick();
    QVERIFY(shownAlways);
    QCOMPARE(CheckWindowOf(*w.page(0)), weekdays);
    QCOMPARE(CheckWindowOf(*w.page(1)), TCheckWindow::FromText("0000011 10:00-12:00"));
    QVERIFY(CheckWindowOf(*w.page(2)).Always());

    OnIntervalFrm([&](TIntervalFrm *frm) {
        TCheckWindowBox *box = frm->gbCheckWindow();
        // Checking the box and pressing OK applies one window to all three pages; all three end
        // with weekdays.
        QTest::mouseClick(box->cbCheckOnly(), Qt::LeftButton);
        frm->btnOKClick();
    });
    w.frm.tbModifyClick();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(CheckWindowOf(*w.page(i)), weekdays);

    bool shownShared = false;
    OnIntervalFrm([&](TIntervalFrm *frm) {
        // Now that all three share one window, the dialog shows it. Cancel leaves the pages as
        // they are.
        shownShared = frm->gbCheckWindow()->Window() == weekdays;
        frm->btnCancelClick();
    });
    w.frm.tbModifyClick();
    QVERIFY(shownShared);
}

TAVREL_TEST_MAIN(TestFindInterval, QApplication)
#include "tst_findinterval.moc"

/*
 * Drives the main window through its actions, keys and slots, then checks the page list, the
 * view's order, which commands the selection enables, status and info labels, the tray icon, the
 * settings file and the message boxes raised. Each test builds a Window: it resets the test
 * environment, writes a prefs.ini so start-up shows no first-run box, runs FormCreate on that
 * file, adds the pages and shows the form. The message hook records and answers boxes, and the
 * fake browser records opened addresses. Some tests run real checks against a local HTTP server,
 * and QTRY waits cover edits, checks and history writes that finish in the event loop.
 */
#include "Session.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/PageInfoPanel.h"
#include "app/PageSelection.h"
#include "app/Tray.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "dialogs/Prefs_frm.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/FakeBrowser.h"
#include "support/gui/ViewSelection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The main window after start-up with a few pages, and the browser faked.
struct Window
{
    // Declared before frm, so it is built before the window and destroyed after it: C++ constructs
    // members in declaration order.
    TMessageHook hook;
    TMainFrm frm;
    // Tests compare its Opened list with the addresses the window was asked to open.
    TFakeBrowser browser;

    // Each pair is a description and its IsNew flag. sort is written as the Sort setting (0 and 1
    // are the manual and alphabetical rows below; 2 is the status-sorted view), and info writes
    // ShowInfo so the info panel starts visible.
    explicit Window(const QList<QPair<QString, bool>> &pages = {}, int sort = 0, bool info = false)
    {
        // Both resets come before the settings file is written and the form created, so nothing
        // from an earlier test feeds start-up.
        ResetPageListFileName();
        TestEnvironment().Reset();
        // A settings store that exists: no first-run box.
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       QStringLiteral("[Integers]\nShutdownOK=1\nSort=%1\nShowInfo=%2\n")
                               .arg(sort)
                               .arg(info ? 1 : 0)
                               .toUtf8());
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // Drops anything recorded during start-up, so Texts() holds only what the test itself
        // triggers.
        hook.Clear();
        for (const auto &p : pages) {
            auto *page = new TWebPage;
            page->SetDescription(p.first);
            page->URL = QStringLiteral("http://example.org/") + p.first;
            page->IsNew = p.second;
            page->NoChecksum = false;
            frm.Pages()->Add(page);
        }
        // Set after FormCreate, so these values win over whatever start-up loaded from prefs.ini.
        frm.Prefs()->DefaultBrowser = true;
        frm.Prefs()->NewBrowser = false;
        frm.show();
    }

    TWebPage *page(int index) const { return frm.Pages()->Items(index); }
    TMainCommands &commands() const { return frm.Commands(); }
    // Selects the view's rows (view order).
    void select(const QList<int> &rows) { SelectRows(frm.lvURLs(), rows); }
    // Reads column 0's display text row by row from the view's model. In a sorted view this can
    // differ from listOrder, which walks Pages() in stored order.
    QStringList viewOrder() const
    {
        QStringList order;
        const QAbstractItemModel *model = frm.lvURLs()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            order << model->index(row, 0).data().toString();
        return order;
    }
    QStringList listOrder() const
    {
        QStringList order;
        for (int i = 0; i < frm.Pages()->Count(); ++i)
            order << page(i)->Description;
        return order;
    }
    // The name must be the objectName of an existing QLabel in the form.
    QString label(const char *name) const
    {
        return frm.findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
};

// Pages "p00", "p01", ... in the list's order.
QList<QPair<QString, bool>> numberedPages(int count)
{
    // Two-digit padding makes names sort as the list does: index 7 gives "p07" and 42 gives "p42",
    // which holds for counts up to 100.
    QList<QPair<QString, bool>> pages;
    for (int i = 0; i < count; ++i)
        pages << qMakePair(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), false);
    return pages;
}

} // namespace

// Qt Test runs each private slot as a test function; a slot ending in _data supplies the rows for
// the test of the same name.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void deleteAsksAndKeepsPagesUnderCheck_data();
    void deleteAsksAndKeepsPagesUnderCheck();
    void toggleDisableAndCancelNew();
    void copyAndOpenAddresses();
    void moveKeysFollowSortOrder_data();
    void moveKeysFollowSortOrder();
    void inPlaceEdit();
    void commandsFollowSelection();
    void infoPanel();
    void offlineCaptionAndTray();
    void checkCommandsAndCancel();
    void rowUpdatesLeaveTheSelectionAlone();
    void commandsFollowTheSelectionWhenACheckEnds_data();
    void commandsFollowTheSelectionWhenACheckEnds();
    void deleteScatteredRows_data();
    void deleteScatteredRows();
    void commandOnManyPagesReachesASortedView();
    void logFileOpens_data();
    void logFileOpens();
    void fewerVersionsPruneHistoryAtOnce();
};

// Qt Test calls init before every test, so a fixed time set by one test (infoPanel) cannot leak
// into the next.
void TestMainWindow::init()
{
    SetCurrentTimeForTests(std::nullopt);
}

void TestMainWindow::deleteAsksAndKeepsPagesUnderCheck_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("asked, Yes") << true << MsgResult::Yes;
    QTest::newRow("asked, No") << true << MsgResult::No;
    QTest::newRow("not asked") << false << MsgResult::Yes;
}

// Four pages, the first three selected, the middle one under check. With Yes, a and c go, b is
// refused with its own message and d was never selected; with No, nothing is deleted and only the
// question appears.
void TestMainWindow::deleteAsksAndKeepsPagesUnderCheck()
{
    QFETCH(bool, confirm);
    QFETCH(MsgResult, answer);
    Window w({{"a", false}, {"b", false}, {"c", false}, {"d", false}});
    w.frm.Prefs()->ConfDelete = confirm;
    // Set by hand, with no real check, so the flag must be cleared before the window is destroyed.
    w.page(1)->Checking = true; // the middle one of the three is under check
    w.select({0, 1, 2});
    w.hook.Answer(answer);
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Delete);
    QStringList expectedTexts;
    if (confirm)
        expectedTexts << QStringLiteral("Delete these 3 web pages - Are you sure?");
    if (answer == MsgResult::Yes)
        expectedTexts << QStringLiteral(
                "Can't delete \"b\" as it's currently being checked for updates.");
    QCOMPARE(w.hook.Texts(), expectedTexts);
    const QStringList left =
            answer == MsgResult::Yes ? QStringList{"b", "d"} : QStringList{"a", "b", "c", "d"};
    QCOMPARE(w.listOrder(), left);
    // After a Yes, b is the first page left, so index 0 is the page that was put under check.
    w.page(0)->Checking = false;

    // One page: its name in the question.
    w.hook.Clear();
    w.frm.Prefs()->ConfDelete = true;
    w.select({0});
    w.hook.Answer(MsgResult::No);
    // The answer is No, so nothing is deleted; the expected text uses page(0)'s description,
    // whichever pages the first part left.
    w.frm.tbDeleteClick();
    QCOMPARE(w.hook.Texts().value(0),
             QStringLiteral("Delete '") + w.page(0)->Description
                     + QStringLiteral("' - Are you sure?"));
}

void TestMainWindow::toggleDisableAndCancelNew()
{
    Window w({{"on", false}, {"off", true}, {"plain", false}});
    w.page(1)->Disabled = true;
    w.select({0, 1});
    // Each selected page flips on its own: "on" becomes disabled while "off", already disabled,
    // becomes enabled.
    w.frm.tbDisableClick();
    QVERIFY(w.page(0)->Disabled);
    QVERIFY(!w.page(1)->Disabled);

    // Bit 0 of the tray's icon index is 1 while any page is new and 0 once none is.
    QCOMPARE(w.frm.Tray()->IconIndex() & 1, 1); // a page is new
    QVERIFY(w.commands().tbCancelNew->isEnabled());
    QVERIFY(w.commands().miOpenUpdated->isEnabled());
    // "off" is the only new page, so cancelling it disables both new-page commands.
    w.frm.tbCancelNewClick();
    QVERIFY(!w.page(1)->IsNew);
    QVERIFY(!w.commands().tbCancelNew->isEnabled());
    QVERIFY(!w.commands().miOpenUpdated->isEnabled());
    QCOMPARE(w.frm.Tray()->IconIndex() & 1, 0); // the last new page: the plain picture

    // Nothing new in the selection: nothing changes, the button is still disabled.
    w.select({2});
    w.frm.tbCancelNewClick();
    QVERIFY(!w.commands().tbCancelNew->isEnabled());
}

void TestMainWindow::copyAndOpenAddresses()
{
    Window w({{"one", true}, {"two", false}});
    w.page(0)->AltURL = QStringLiteral("http://example.org/alternative");
    w.page(0)->UseAltURL = true;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    w.select({0, 1});
    // Copy needs exactly one selected row; with two, the clipboard keeps its earlier text.
    w.frm.miCopyURLClick(); // two rows: nothing copied
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    w.select({0});
    // Ctrl+C copies URL, not AltURL, even though UseAltURL is on.
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://example.org/one"));

    // Open (Enter) takes the alternative address, which the row's tool tip names too, and
    // clears the new status.
    QCOMPARE(w.frm.lvURLs()->currentIndex().data(Qt::ToolTipRole).toString(),
             QStringLiteral("http://example.org/alternative"));
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return);
    QCOMPARE(w.browser.Opened, QStringList{"http://example.org/alternative"});
    QVERIFY(!w.page(0)->IsNew);

    // Open all updated pages, with RemoveUpdate off: they stay new.
    w.browser.Opened.clear();
    // Return already cleared page 0's new status, so only "two" is new and opened.
    w.page(1)->IsNew = true;
    w.frm.Prefs()->RemoveUpdate = false;
    w.frm.miOpenUpdatedClick();
    QCOMPARE(w.browser.Opened, QStringList{"http://example.org/two"});
    QVERIFY(w.page(1)->IsNew);
    QVERIFY(!w.commands().miOpenUpdated->isEnabled());
}

void TestMainWindow::moveKeysFollowSortOrder_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("manual") << 0 << QStringList{"b", "a", "c"};
    QTest::newRow("alphabetical") << 1 << QStringList{"a", "b", "c"};
}

// '<' moves the selected page up and '.' moves it down. In the alphabetical view the list is not
// reordered at all, and the view keeps a, b, c either way.
void TestMainWindow::moveKeysFollowSortOrder()
{
    QFETCH(int, sort);
    QFETCH(QStringList, after);
    Window w({{"a", false}, {"b", false}, {"c", false}}, sort);
    w.select({0});
    // Up on row 0 has nowhere to go, so the order is unchanged.
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Less); // up on the first row: nothing
    QCOMPARE(w.listOrder(), (QStringList{"a", "b", "c"}));
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Period); // down
    QCOMPARE(w.listOrder(), after);
    const QStringList shown = sort == 0 ? after : QStringList{"a", "b", "c"};
    QCOMPARE(w.viewOrder(), shown);
    if (sort == 0) {
        // The moved page stays selected; Ctrl+Down moves it on, to the last row.
        QCOMPARE(w.frm.Selection().SelectedPages().value(0)->Description, QStringLiteral("a"));
        QTest::keyClick(w.frm.lvURLs(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(w.listOrder(), (QStringList{"b", "c", "a"}));
        // '>' on the last row leaves the order unchanged.
        QTest::keyClick(w.frm.lvURLs(), Qt::Key_Greater); // already last
        QCOMPARE(w.listOrder(), (QStringList{"b", "c", "a"}));
    }
}

// A blank description is refused with a message and the old one kept; a 100-character name is cut
// to 80.
void TestMainWindow::inPlaceEdit()
{
    Window w({{"old name", false}, {"other", false}});
    w.select({0});
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_F2);
    auto *editor = w.frm.lvURLs()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits an edit from the event loop.
    QTRY_COMPARE(w.hook.Texts(), QStringList{"Description cannot be blank."});
    QCOMPARE(w.page(0)->Description, QStringLiteral("old name"));

    // The editor closes from the event loop, so F2 is pressed again only once it is gone.
    QTRY_VERIFY(!w.frm.lvURLs()->findChild<QLineEdit *>());
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_F2);
    editor = w.frm.lvURLs()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(QString(100, QLatin1Char('n')));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(w.page(0)->Description, QString(80, QLatin1Char('n')));

    // F2 with two rows selected edits nothing.
    w.select({0, 1});
    // Changing the selection ends the earlier edit; waiting for that keeps the next check about F2
    // alone.
    QTRY_VERIFY(!w.frm.lvURLs()->findChild<QLineEdit *>());
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_F2);
    QVERIFY(!w.frm.lvURLs()->findChild<QLineEdit *>());
}

// With no selection, commands on pages are off, Check All stays on because pages exist, and Cancel
// Check is off because nothing is under check. Two rows enable the commands that take many pages,
// while Copy URL still needs exactly one.
void TestMainWindow::commandsFollowSelection()
{
    Window w({{"a", false}, {"b", false}});
    w.select({});
    const TMainCommands &c = w.commands();
    for (QAction *action : {c.tbDelete, c.tbDisable, c.tbCheck, c.miCopyURL, c.tbCancelNew})
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(w.commands().tbCheckAll->isEnabled());
    QVERIFY(!w.commands().tbCancelCheck->isEnabled());
    w.select({0, 1});
    for (QAction *action : {c.tbDelete, c.tbDisable, c.tbCheck})
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(!w.commands().miCopyURL->isEnabled());
    QCOMPARE(w.label("StatusText"), QStringLiteral("2 pages selected"));

    // The list's menu shows nothing without a selection.
    auto *menu = w.frm.findChild<QMenu *>(QStringLiteral("pmURLs"));
    w.select({});
    for (QAction *action : menu->actions())
        QVERIFY(!action->isVisible());

    // Deleting every page disables Check All.
    w.frm.Prefs()->ConfDelete = false;
    w.select({0, 1});
    w.frm.tbDeleteClick();
    QVERIFY(!w.commands().tbCheckAll->isEnabled());
}

// Time is fixed at 1700000000. Interval is in minutes: 90 shows as "1 hour and 30 minutes". The
// last check was 30 minutes ago, so the next one is due 90 - 30 = 60 minutes later, "1 hour".
void TestMainWindow::infoPanel()
{
    SetCurrentTimeForTests(1700000000);
    Window w({{"one", false}, {"two", false}}, 0, true);
    QVERIFY(w.frm.PnlPageInfo()->isVisible());
    QCOMPARE(w.label("lblPageInfoStatus"), QStringLiteral("[No pages selected]"));
    // With no selection the status label is shown disabled.
    QVERIFY(!w.frm.findChild<QLabel *>(QStringLiteral("lblPageInfoStatus"))->isEnabled());
    w.page(0)->Interval = 90;
    w.page(0)->LastCheck = 1700000000 - 30 * 60; // due in an hour
    w.page(0)->ErrorText = QStringLiteral("Not Found");
    w.select({0});
    QCOMPARE(w.label("lblPageInfoDescription"), QStringLiteral("one"));
    QCOMPARE(w.label("lblPageInfoURL"), QStringLiteral("http://example.org/one"));
    QCOMPARE(w.label("lblPageInfoStatus"), QStringLiteral("Status: Not Found"));
    QCOMPARE(w.label("lblPageInfoInterval"), QStringLiteral("Interval: 1 hour and 30 minutes"));
    QCOMPARE(w.label("lblPageInfoNextCheck"), QStringLiteral("Check due: 1 hour"));
    QCOMPARE(w.label("StatusText"), QStringLiteral("Error: Not Found"));
    // One second past the due time (3600 + 1). Time moved without a timer firing, so ShowCheckDue
    // is called directly.
    SetCurrentTimeForTests(1700000000 + 3601);
    w.frm.ShowCheckDue();
    QCOMPARE(w.label("lblPageInfoNextCheck"), QStringLiteral("Check due: Now"));
    w.select({0, 1});
    // With two pages the status names the count and the per-page labels are blank.
    QCOMPARE(w.label("lblPageInfoStatus"), QStringLiteral("[2 pages selected]"));
    QCOMPARE(w.label("lblPageInfoDescription"), QString());
}

void TestMainWindow::offlineCaptionAndTray()
{
    Window w({{"a", false}});
    QCOMPARE(w.frm.windowTitle(), QStringLiteral("Tavrel 1.0.12"));
    // The menu item and the tray's Offline item stay in step: triggering either updates the other,
    // the title suffix and IsOnline.
    QAction *offline = w.commands().miOffline;
    QVERIFY(offline->isVisible());
    offline->trigger();
    QCOMPARE(w.frm.windowTitle(), QStringLiteral("Tavrel 1.0.12 [Offline]"));
    QVERIFY(w.commands().pmTrayOffline->isChecked());
    QVERIFY(w.frm.Tray()->TrayOffline());
    QVERIFY(!w.frm.IsOnline());
    w.commands().pmTrayOffline->trigger();
    QVERIFY(!offline->isChecked());
    QCOMPARE(w.frm.windowTitle(), QStringLiteral("Tavrel 1.0.12"));
    // The state is kept across runs.
    offline->trigger();
    // The offline state is written to prefs.ini during the exit sequence, as WorkOffline=1.
    w.frm.ExitSequence();
    QVERIFY(QString::fromUtf8(ReadFileBytes(TestEnvironment().Root() + "/prefs.ini"))
                    .contains(QStringLiteral("WorkOffline=1")));
}

void TestMainWindow::checkCommandsAndCancel()
{
    Window w({{"a", false}, {"b", false}});
    // Addresses that are refused at once: the checks end without any network.
    w.page(0)->URL = QStringLiteral("file:///etc/hostname");
    w.page(1)->URL = QStringLiteral("file:///etc/hostname");
    w.select({1});
    w.commands().tbCheck->trigger();
    // Checking is set as soon as the command runs, and Cancel Check is enabled while it lasts.
    QVERIFY(w.page(1)->Checking);
    QVERIFY(w.commands().tbCancelCheck->isEnabled());
    // The checks end asynchronously; an idle scheduler means the check of page 1 has finished.
    QTRY_VERIFY(w.frm.Scheduler()->Idle());
    QVERIFY(!w.page(1)->ErrorText.isEmpty());
    // Only the selected page was checked, so page 0 has no error.
    QVERIFY(w.page(0)->ErrorText.isEmpty());
    QVERIFY(!w.commands().tbCancelCheck->isEnabled());
    QCOMPARE(w.label("StatusText"), QStringLiteral("Error: ") + w.page(1)->ErrorText);
}

// A change within a row (a check's progress, a page's state) does not read the selection
// again: with thousands of rows selected that made every progress step take 30 ms.
void TestMainWindow::rowUpdatesLeaveTheSelectionAlone()
{
    // ScanCount counts how often the selection is read. Forty selected rows go through a check's
    // start, 20 progress steps and its end, then disable, new and rename changes, and the count
    // must not move.
    Window w(numberedPages(40), 0, true);
    w.frm.lvURLs()->selectAll();
    QCOMPARE(w.label("StatusText"), QStringLiteral("40 pages selected"));
    const int scans = w.frm.Selection().ScanCount();
    TWebPage *checked = w.page(7);
    checked->Checking = true;
    checked->RefreshItem();
    for (int i = 0; i < 20; ++i)
        checked->SetCaptionSuffix(QStringLiteral(" [Downloading %1%]").arg(i * 5));
    checked->Checking = false;
    checked->SetCaptionSuffix({});
    checked->RefreshItem();
    w.page(3)->SetDisabled(true);
    w.page(4)->SetNew(true);
    w.page(5)->SetDescription(QStringLiteral("renamed"));
    QCOMPARE(w.frm.Selection().ScanCount(), scans);
    QCOMPARE(w.label("StatusText"), QStringLiteral("40 pages selected"));

    // A change of the selection reads it and refreshes the commands.
    w.select({4});
    QVERIFY(w.frm.Selection().ScanCount() > scans);
    QVERIFY(w.commands().tbCancelNew->isEnabled());
    QVERIFY(w.commands().miCopyURL->isEnabled());
    QCOMPARE(w.label("lblPageInfoDescription"), QStringLiteral("p04"));
    // The one selected page is shown as its row changes, from what is known.
    const int single = w.frm.Selection().ScanCount();
    w.page(4)->SetDescription(QStringLiteral("p04 renamed"));
    QCOMPARE(w.label("lblPageInfoDescription"), QStringLiteral("p04 renamed"));
    w.page(4)->ErrorText = QStringLiteral("Not Found");
    w.page(4)->RefreshItem();
    QCOMPARE(w.label("StatusText"), QStringLiteral("Error: Not Found"));
    QCOMPARE(w.frm.Selection().ScanCount(), single);
}

void TestMainWindow::commandsFollowTheSelectionWhenACheckEnds_data()
{
    QTest::addColumn<bool>("moveSelection");
    QTest::newRow("the checked page stays selected") << false;
    QTest::newRow("another page selected meanwhile") << true;
}

// The "new" commands are set when a check ends, for the selection of that moment.
void TestMainWindow::commandsFollowTheSelectionWhenACheckEnds()
{
    // A stored checksum makes the served body count as a change, as IsNew after the check shows.
    // Popup is off so no window opens on the change.
    QFETCH(bool, moveSelection);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse changed;
    changed.Body = "<p>changed</p>";
    server.Route("/p", changed);
    Window w({{"checked", false}, {"other", false}});
    w.frm.Prefs()->Popup = false;
    w.page(0)->URL = server.Url("/p");
    w.page(0)->Checksum = 0x1234;
    w.select({0});
    QVERIFY(!w.commands().tbCancelNew->isEnabled());
    QVERIFY(!w.commands().miOpenUpdated->isEnabled());
    w.commands().tbCheck->trigger();
    QVERIFY(w.page(0)->Checking);
    if (moveSelection)
        w.select({1});
    QTRY_VERIFY_WITH_TIMEOUT(!w.page(0)->Checking, 10000);
    QVERIFY(w.page(0)->IsNew);
    // Cancel New follows the selection at the moment the check ends: on only if the checked page
    // is still selected. Open Updated is on either way, as a new page exists.
    QCOMPARE(w.commands().tbCancelNew->isEnabled(), !moveSelection);
    QVERIFY(w.commands().miOpenUpdated->isEnabled());
    QCOMPARE(w.frm.Tray()->IconIndex() & 1, 1);
    // The status line shows the URL of whichever page is selected.
    QCOMPARE(w.label("StatusText"), w.page(moveSelection ? 1 : 0)->URL);
    // And the selection still rules afterwards.
    w.select({moveSelection ? 0 : 1});
    QCOMPARE(w.commands().tbCancelNew->isEnabled(), moveSelection);
    QVERIFY(w.hook.Texts().isEmpty());
}

// Rows are view rows of 100 numbered pages; the busy row stays, and p20 was scrolled to the top
// before the delete.
void TestMainWindow::deleteScatteredRows_data()
{
    QTest::addColumn<QList<int>>("rows"); // selected in the view; the first is current
    QTest::addColumn<int>("busy"); // the selected row under check
    QTest::addColumn<QString>("current"); // afterwards
    QTest::addColumn<QString>("top"); // the top row afterwards (not asked when empty)
    QList<int> block;
    for (int row = 10; row < 20; ++row)
        block << row;
    QList<int> everyOther;
    for (int row = 10; row <= 50; row += 2)
        everyOther << row;
    QList<int> fromTheTop;
    for (int row = 0; row <= 40; row += 2)
        fromTheTop << row;
    // Rows 10-19 go except 15; row 10 was current and p09 is the nearest page left above it.
    QTest::newRow("one block") << block << 15 << "p09"
                               << "";
    // Rows 10, 12, ..., 50 go except 30; p09 lies above row 10, and p20 at the top went, so p21
    // becomes the top row.
    QTest::newRow("every other row") << everyOther << 30 << "p09"
                                     << "p21";
    // Rows 0, 2, ..., 40 go except 20; row 0 has nothing above, so the current row falls to p01.
    // p20 is the busy page and stays at the top.
    QTest::newRow("every other row from the first") << fromTheTop << 20 << "p01"
                                                    << "p20";
}

// However the deleted rows lie, the pages left keep their order, the page under check stays
// selected, and the current row moves to the nearest row left (above it first).
void TestMainWindow::deleteScatteredRows()
{
    // left is every page not selected plus the busy one, in list order: what the delete must leave
    // behind.
    QFETCH(QList<int>, rows);
    QFETCH(int, busy);
    Window w(numberedPages(100));
    w.frm.Prefs()->ConfDelete = false;
    w.page(busy)->Checking = true;
    QStringList left;
    for (int i = 0; i < 100; ++i)
        if (i == busy || !rows.contains(i))
            left << w.page(i)->Description;
    w.select(rows);
    QListView *view = w.frm.lvURLs();
    view->scrollTo(view->model()->index(20, 0), QAbstractItemView::PositionAtTop);
    // The scroll takes effect through layout, so the top row is polled until it shows p20.
    QTRY_COMPARE(view->indexAt(QPoint(1, 1)).data().toString(), QStringLiteral("p20"));
    w.frm.tbDeleteClick();
    QCOMPARE(w.listOrder(), left);
    QCOMPARE(w.viewOrder(), left);
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("Can't delete \"p%1\" as it's currently being checked "
                                        "for updates.")
                                 .arg(busy)});
    // Only the page under check remains selected after the delete.
    QCOMPARE(w.frm.Selection().SelectedPages().size(), 1);
    QCOMPARE(w.frm.Selection().SelectedPages().first()->Description,
             QStringLiteral("p%1").arg(busy));
    QCOMPARE(w.label("StatusText"), w.frm.Selection().SelectedPages().first()->URL);
    QTEST(view->currentIndex().data().toString(), "current");
    QFETCH(QString, top);
    if (!top.isEmpty())
        QTRY_COMPARE(view->indexAt(QPoint(1, 1)).data().toString(), top);
    // Cleared by hand, as it was set by hand.
    w.frm.Selection().SelectedPages().first()->Checking = false;
}

// A command on many pages tells the views once; a view sorted by status still re-sorts.
void TestMainWindow::commandOnManyPagesReachesASortedView()
{
    // Sort 2 orders by status, with a, c and e new. Cancelling new on all of them changes their
    // status, so the view's order must change, and a fresh sort by ApplyVisualPrefs must give the
    // same order.
    Window w({{"a", true}, {"b", false}, {"c", true}, {"d", false}, {"e", true}}, 2);
    const QStringList before = w.viewOrder();
    w.frm.lvURLs()->selectAll();
    w.frm.tbCancelNewClick();
    const QStringList after = w.viewOrder();
    QVERIFY(after != before);
    w.frm.ApplyVisualPrefs(); // sorts afresh
    QCOMPARE(w.viewOrder(), after);
    QCOMPARE(w.frm.Tray()->IconIndex() & 1, 0);
    QVERIFY(!w.commands().miOpenUpdated->isEnabled());

    // A check is under way on one of them: a status of its own.
    w.page(1)->Checking = true;
    w.page(1)->RefreshItem();
    // Page 1 is under check, and the disable still reaches every page, with the view re-sorted as
    // a fresh sort would.
    w.frm.tbDisableClick();
    for (int i = 0; i < 5; ++i)
        QVERIFY(w.page(i)->Disabled);
    const QStringList disabled = w.viewOrder();
    w.frm.ApplyVisualPrefs();
    QCOMPARE(w.viewOrder(), disabled);
    w.page(1)->Checking = false;
}

void TestMainWindow::logFileOpens_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name"); // "<root>" stands for the test folder
    QTest::addColumn<QString>("file"); // where it is looked for; "<data>": the data folder
    QTest::addColumn<bool>("exists");
    QTest::newRow("text, relative") << "pmText"
                                    << "UpdateLog.txt"
                                    << "<data>/UpdateLog.txt" << true;
    QTest::newRow("HTML, relative, in a subfolder") << "pmHTML"
                                                    << "logs/UpdateLog.html"
                                                    << "<data>/logs/UpdateLog.html" << true;
    QTest::newRow("XML, absolute") << "pmXML"
                                   << "<root>/x.xml"
                                   << "<root>/x.xml" << true;
    QTest::newRow("relative, missing") << "pmText"
                                       << "UpdateLog.txt"
                                       << "<data>/UpdateLog.txt" << false;
    QTest::newRow("absolute, missing") << "pmText"
                                       << "<root>/none.txt"
                                       << "<root>/none.txt" << false;
}

// Tools > Open log file opens the file the logs are written to.
void TestMainWindow::logFileOpens()
{
    // All three log names are set to the same value, so whichever command a row uses opens that
    // name.
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(bool, exists);
    Window w;
    const QString root = TestEnvironment().Root();
    name.replace(QStringLiteral("<root>"), root);
    file.replace(QStringLiteral("<root>"), root)
            .replace(QStringLiteral("<data>"), TestEnvironment().DataFolder());
    w.frm.Prefs()->LogFile = w.frm.Prefs()->LogFileHTML = w.frm.Prefs()->LogFileXML = name;
    if (exists) {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(WriteFileBytes(file, "log"));
    }
    // Where the program was started from plays no part.
    const QString current = QDir::currentPath();
    // The current folder is the test root, and a stray file with the relative name is put there.
    // Opening the data folder's copy shows relative names are not resolved against the current
    // folder.
    QVERIFY(QDir::setCurrent(root));
    if (QFileInfo(name).isRelative())
        QVERIFY(WriteFileBytes(root + QLatin1Char('/') + QFileInfo(name).fileName(), "stray"));
    w.frm.findChild<QAction *>(command)->trigger();
    // Restored before any check, so a failing check cannot leave the process in the test root.
    QDir::setCurrent(current);
    if (exists) {
        QVERIFY(w.hook.Texts().isEmpty());
        QCOMPARE(w.browser.Opened, QStringList{QUrl::fromLocalFile(file).toString()});
    } else {
        QVERIFY(w.browser.Opened.isEmpty());
        // A missing file gives one error box naming the full path and the shell error text;
        // nothing is opened.
        QCOMPARE(w.hook.Texts(),
                 QStringList{QStringLiteral("There was an error opening the log file:\n") + file
                             + QStringLiteral("\n\n") + ShellExecuteErrorText(2)});
        QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Error);
    }
}

// Fewer "Versions to keep for each page:" cut every page's history down when the preferences
// close with OK, not at each page's next version.
void TestMainWindow::fewerVersionsPruneHistoryAtOnce()
{
    // Each page gets five versions, bodies "version 1" to "version 5". Flush makes them visible to
    // the reader before counting.
    Window w({{"a", false}, {"b", false}});
    THistoryStore &history = *w.frm.Session()->History();
    for (int i = 0; i < 2; ++i)
        for (int v = 1; v <= 5; ++v) {
            const QByteArray body = "version " + QByteArray::number(v);
            history.Record(THistoryKey::Of(*w.page(i)), 1700000000 + v, quint32(v), {}, body, 0,
                           body.size());
        }
    history.Flush();
    const auto counts = [&] {
        return QList<qsizetype>{history.Reader().Versions(THistoryKey::Of(*w.page(0))).size(),
                                history.Reader().Versions(THistoryKey::Of(*w.page(1))).size()};
    };
    QCOMPARE(counts(), (QList<qsizetype>{5, 5}));

    // miPreferencesClick blocks in the modal dialog, so a 5 ms timer finds the dialog once it
    // shows, sets the history spin box and presses OK or Cancel; ran makes it act once. Flush
    // afterwards writes any pruning before counts() reads.
    const auto choose = [&](int versions, bool ok) {
        bool ran = false;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, &timer, [&] {
            auto *frm = qobject_cast<TPrefsFrm *>(QApplication::activeModalWidget());
            if (!frm || !frm->isVisible() || ran)
                return;
            ran = true;
            frm->SelectPage(TPrefsFrm::tsHistory);
            frm->findChild<QSpinBox *>(QStringLiteral("sbHistoryVersions"))->setValue(versions);
            if (ok)
                frm->btnOKClick();
            else
                frm->btnCancelClick();
        });
        timer.start();
        w.frm.miPreferencesClick();
        QVERIFY(ran);
        history.Flush();
    };
    // Cancel leaves both the setting and the stored versions alone.
    choose(2, false);
    QCOMPARE(counts(), (QList<qsizetype>{5, 5}));
    // OK with 3 cuts each page from 5 to 3 at once.
    choose(3, true);
    QCOMPARE(w.frm.Prefs()->HistoryVersions, 3);
    QCOMPARE(counts(), (QList<qsizetype>{3, 3}));
    // The first version returned is the newest, so the body kept must be the last one recorded,
    // "version 5".
    const qint64 newest = history.Reader().Versions(THistoryKey::Of(*w.page(1))).first().Id;
    QCOMPARE(*history.Reader().Body(newest), QByteArray("version 5"));
}

TAVREL_TEST_MAIN(TestMainWindow, QApplication)
#include "tst_mainwindow.moc"

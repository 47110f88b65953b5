/*
 * Checks that the application's windows fit a small screen. FitIntoWorkArea is tested on fixed
 * rectangles, then the main window, its modal dialogs, its free-standing windows and the pop-up
 * are opened and measured against the screen's work area. main configures Qt's offscreen platform
 * with a one-screen config file and a scale factor of 2 before the QApplication exists, so every
 * test sees the same 640 x 400 logical work area. Window builds a main window from a prefs file
 * written for the test. VerifyFits checks the frame, the minimum size and the buttons in reach.
 * OnModal polls for the modal dialog that a command opens and checks it from inside that dialog's
 * event loop.
 */
#include "alerts/Popup_frm.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/Tray.h"
#include "check/CheckOutcome.h"
#include "check/EditSession.h"
#include "common/Utils.h"
#include "desktop/FitScreen.h"
#include "desktop/Help_frm.h"
#include "dialogs/Changes_frm.h"
#include "dialogs/Content_frm.h"
#include "dialogs/Filters_frm.h"
#include "dialogs/Find_frm.h"
#include "dialogs/Prop_frm.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/FakeBrowser.h"
#include "support/gui/ViewSelection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

// Every window on a small screen: 1280 x 800 pixels at a scale of 2, a work area of 640 x 400.
namespace {

// The main window after start-up with a few pages, its saved bounds those given.
struct Window
{
    // Collects the messages the window shows.
    TMessageHook hook;
    TMainFrm frm;
    TFakeBrowser browser;

    // A default QRect() is invalid, so no bounds are written and the window starts as on a first
    // start.
    explicit Window(const QRect &saved = {})
    {
        // Both resets come before the prefs file is written, so the file lands in a fresh test
        // root and no page list is left over from an earlier test.
        ResetPageListFileName();
        TestEnvironment().Reset();
        QByteArray ini = "[Integers]\nShutdownOK=1\n";
        // For example, QRect(100, -30, 400, 300) writes Left=100, Top=-30, Width=400 and
        // Height=300 under [Integers].
        if (saved.isValid())
            ini += QStringLiteral("Left=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
                           .arg(saved.left())
                           .arg(saved.top())
                           .arg(saved.width())
                           .arg(saved.height())
                           .toUtf8();
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", ini);
        // The window reads its saved bounds from the file named after -prefs, so the rectangle
        // above is what it restores and must then fit.
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // Drops whatever start-up reported.
        hook.Clear();
        // Three pages give the selection-dependent commands rows to act on; mainWindowDialogsFit
        // selects one or two of them.
        for (const char *name : {"one", "two", "three"}) {
            auto *page = new TWebPage;
            page->SetDescription(QString::fromLatin1(name));
            page->URL = QStringLiteral("http://example.invalid/") + QString::fromLatin1(name);
            frm.Pages()->Add(page);
        }
        // Shown last, so the frame geometry that VerifyFits reads belongs to a visible, decorated
        // window.
        frm.show();
    }
};

QRect Area()
{
    // The available geometry leaves out panels; theScreenIsSmall pins it at 640 x 400.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window's frame and every button it shows lie in the work area.
void VerifyFits(QWidget *window)
{
    QVERIFY(window);
    QVERIFY(window->isVisible());
    const QRect area = Area();
    // frameGeometry includes the title bar, so this is stricter than checking geometry().
    QVERIFY2(area.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1: frame %2,%3 %4x%5 in %6x%7")
                                .arg(window->objectName())
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));
    // A minimum larger than the area would let no resizing bring the window back inside it.
    QVERIFY(window->minimumSize().width() <= area.width());
    QVERIFY(window->minimumSize().height() <= area.height());
    // findChildren is recursive, so buttons in nested panes and in child dialogs are both found.
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // Skips hidden buttons and those that belong to another top-level window parented under
        // this one; those are checked when that window is.
        if (!button->isVisibleTo(window) || button->window() != window)
            continue;
        // A button in a scrolled pane is reached by scrolling: its pane must be in reach.
        const QWidget *reach = button;
        // The loop goes on to the top, so `reach` ends as the outermost scroll area; only that
        // pane, not the button, has to be in reach.
        for (const QWidget *w = button; w && w != window; w = w->parentWidget())
            if (w->inherits("QAbstractScrollArea"))
                reach = w;
        // The rectangle in global coordinates, so it can be compared with the screen area and
        // mapped back into the window.
        const QRect r(reach->mapToGlobal(QPoint(0, 0)), reach->size());
        // Its centre must be on the screen and also inside the window's own rectangle, so a button
        // cut off by the window's edge fails even when the window is on screen.
        QVERIFY2(area.contains(r.center())
                         && window->rect().contains(window->mapFromGlobal(r.center())),
                 qPrintable(window->objectName() + QStringLiteral(": ") + button->text()));
    }
}

// Runs `check` on the modal window that `open` brings up, then closes it.
bool OnModal(const std::function<void()> &open, const std::function<void(QWidget *)> &check)
{
    // Stays false when open() returns without any modal window having appeared; the caller checks
    // it.
    bool seen = false;
    QTimer timer;
    // open() blocks in the dialog's exec(), so the check can only run from a timer that fires
    // inside that nested event loop; it polls every 5 ms.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // The modal widget may already be active before it is shown; waiting for isVisible gives
        // it its final geometry first.
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the check, so a modal window raised by the check itself is not taken up
        // again.
        timer.stop();
        seen = true;
        // QVERIFY inside check returns only from that lambda; the failure is recorded, which is
        // why the caller also tests currentTestFailed.
        check(modal);
        // Closing ends the dialog's exec(), so open() below returns.
        modal->close();
    });
    timer.start();
    open();
    return seen;
}

} // namespace

class TestFitScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void theScreenIsSmall();
    void fitIntoWorkArea_data();
    void fitIntoWorkArea();
    void restoredMainWindowFits_data();
    void restoredMainWindowFits();
    void mainWindowDialogsFit_data();
    void mainWindowDialogsFit();
    void pageDialogsFit();
    void changesWindowFitsAndShowsItsTimes();
    void propertiesShowWholeValues();
};

// Runs before each test function.
void TestFitScreen::init()
{
    TestEnvironment().Reset();
}

void TestFitScreen::theScreenIsSmall()
{
    // The fixed rectangles and sizes in the other tests hold only if the platform took the
    // configured screen and scale.
    QCOMPARE(Area().size(), QSize(640, 400));
}

void TestFitScreen::fitIntoWorkArea_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("fitted");
    // The result expected when the window is free to shrink to the whole area.
    const QRect a(0, 0, 640, 400);
    // An empty QSize() means no minimum size.
    QTest::newRow("inside") << QRect(10, 20, 300, 200) << QSize() << QRect(10, 20, 300, 200);
    // Only the position moves: y goes from -20 to 0 and the size stays 300 x 200.
    QTest::newRow("title bar above the screen")
            << QRect(40, -20, 300, 200) << QSize() << QRect(40, 0, 300, 200);
    // The minimum of 100 x 100 allows shrinking, so 1680 x 960 at (-100, -50) becomes exactly the
    // area, 640 x 400 at (0, 0).
    QTest::newRow("larger than the screen") << QRect(-100, -50, 1680, 960) << QSize(100, 100) << a;
    // Too large even at its smallest: the top-left corner, with the title bar, stays in.
    QTest::newRow("minimum larger")
            << QRect(100, 100, 700, 500) << QSize(700, 500) << QRect(0, 0, 700, 500);
}

void TestFitScreen::fitIntoWorkArea()
{
    QFETCH(QRect, bounds);
    QFETCH(QSize, minimum);
    QFETCH(QRect, fitted);
    // The arguments are the bounds, then the work area, then the minimum size.
    QCOMPARE(FitIntoWorkArea(bounds, QRect(0, 0, 640, 400), minimum), fitted);
}

void TestFitScreen::restoredMainWindowFits_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::newRow("first start") << QRect();
    // 900 x 640 is wider and taller than the 640 x 400 area, so the window must both shrink and
    // move.
    QTest::newRow("saved at scale 1") << QRect(300, 100, 900, 640);
    QTest::newRow("at the top") << QRect(100, 0, 400, 300);
    // A negative top would put the title bar off the screen.
    QTest::newRow("above the screen") << QRect(100, -30, 400, 300);
}

void TestFitScreen::restoredMainWindowFits()
{
    QFETCH(QRect, saved);
    Window w(saved);
    // Start-up itself has to fit the restored bounds; the test calls no fitting of its own.
    VerifyFits(&w.frm);
    // Once framed, the title bar is inside too.
    QVERIFY(w.frm.frameGeometry().top() >= Area().top());
}

void TestFitScreen::mainWindowDialogsFit_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("selected");
    // Each command runs with one row selected.
    for (const char *command :
         {"miPreferences", "miProperties", "miModify", "miImportExport", "miAbout", "miAdd"})
        QTest::newRow(command) << QString::fromLatin1(command) << 1;
    // Modify is also opened on a selection of two pages.
    QTest::newRow("interval of two pages") << QStringLiteral("miModify") << 2;
}

void TestFitScreen::mainWindowDialogsFit()
{
    QFETCH(QString, command);
    QFETCH(int, selected);
    Window w;
    // SelectRows selects row 0, or rows 0 and 1.
    SelectRows(w.frm.lvURLs(), selected == 1 ? QList<int>{0} : QList<int>{0, 1});
    // Looked up by object name first.
    QAction *action = w.frm.Commands().findChild<QAction *>(command);
    if (!action) {
        // Not every command has an object name: found by its member.
        TMainCommands &c = w.frm.Commands();
        const QHash<QString, QAction *> byName{{"miPreferences", c.miPreferences},
                                               {"miProperties", c.miProperties},
                                               {"miModify", c.miModify},
                                               {"miImportExport", c.miImportExport},
                                               {"miAdd", c.miAdd},
                                               {"miAbout", c.miAbout}};
        action = byName.value(command);
    }
    // Fails when neither the object name nor the member table knows the command.
    QVERIFY(action);
    // A disabled action's trigger does nothing, so OnModal would wait for a modal window that
    // never comes.
    QVERIFY(action->isEnabled());
    // OnModal returns true only if a modal window was seen; VerifyFits runs inside the dialog's
    // event loop, before the dialog is closed.
    QVERIFY(OnModal([&] { action->trigger(); }, [](QWidget *modal) { VerifyFits(modal); }));
    // Failures inside the modal callback do not leave this function, so they are picked up here.
    QVERIFY(!QTest::currentTestFailed());
}

void TestFitScreen::pageDialogsFit()
{
    Window w;
    // Help and Find stay open beside the list.
    w.frm.Commands().miContents->trigger();
    // The help window may come up after trigger returns, so QTRY spins the event loop while it
    // waits.
    QTRY_VERIFY(THelpFrm::Instance() && THelpFrm::Instance()->isVisible());
    VerifyFits(THelpFrm::Instance());
    // Closed so the help singleton does not stay open beside the windows checked next.
    THelpFrm::Instance()->close();

    // Find is triggered with a row selected.
    SelectRows(w.frm.lvURLs(), {0});
    w.frm.Commands().miFind->trigger();
    // The Find window is not modal; it exists as soon as the command has run.
    QVERIFY(w.frm.FindFrm());
    VerifyFits(w.frm.FindFrm());

    // The pop-up of a changed page.
    TWebPage *changed = w.frm.Pages()->Items(0);
    // A page marked new and given a Changed outcome is what ShowCheckOutcome gets here; the test
    // then waits for the pop-up.
    changed->SetNew(true);
    TCheckOutcome outcome;
    outcome.Result = TCheckResult::Changed;
    w.frm.ShowCheckOutcome(changed, outcome);
    QTRY_VERIFY(w.frm.PopupFrm() && w.frm.PopupFrm()->isVisible());
    VerifyFits(w.frm.PopupFrm());

    TPrefs prefs;
    TWebPage page;
    page.URL = QStringLiteral("http://127.0.0.1:9/");
    // The session is built over a local page and prefs, so the Content and Filters dialogs open
    // here without the main window.
    TEditSession session(&page, prefs);
    session.SetAddressSource([] { return QStringLiteral("http://127.0.0.1:9/"); });
    {
        // Each dialog lives in its own scope and is destroyed before the next one is shown.
        TContentFrm content(session);
        content.show();
        VerifyFits(&content);
    }
    {
        // The host's three callbacks give empty strings and do nothing.
        TFiltersFrm filters(session,
                            TFiltersHost{[] { return QString(); }, [] { return QString(); },
                                         [] {
                                         }});
        filters.show();
        VerifyFits(&filters);
    }
}

void TestFitScreen::changesWindowFitsAndShowsItsTimes()
{
    TWebPage page;
    page.URL = QStringLiteral("http://example.invalid/page");
    page.Description = QStringLiteral("Example");
    THistoryStore store(THistoryStore::DefaultFileName());
    // Two checks a second apart: only the seconds tell them apart.
    const qint64 first = 1797447543; // 16 December 2026, 18:59:03
    // Record times first and first + 1, one second apart.
    for (int i = 0; i < 2; ++i) {
        const QByteArray body = "<p>version " + QByteArray::number(i) + "</p>";
        store.Record(THistoryKey::Of(page), first + i, quint32(i + 1), QString(), body, 0,
                     body.size());
    }
    // Flushed before the reader is taken, so the window lists both versions.
    store.Flush();
    TPrefs prefs; // the designed 840 x 480 is larger than the screen
    // The callback does nothing.
    TChangesFrm frm(&page, store.Reader(), prefs, [](TWebPage *) {});
    frm.show();
    VerifyFits(&frm);
    // Column 0 shows each version's time.
    QTreeWidget *list = frm.lvVersions();
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QString text = list->topLevelItem(row)->text(0);
        // The section must hold the whole text plus the focus margin on both sides; an elided time
        // would hide the seconds that set the two rows apart.
        QVERIFY2(list->header()->sectionSize(0) >= metrics.horizontalAdvance(text)
                                 + 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin),
                 qPrintable(text));
    }
    // F1 opens the window's own topic.
    QApplication::setActiveWindow(&frm);
    // Sent to the list, which has the focus inside the window.
    QTest::keyClick(list, Qt::Key_F1);
    QTRY_VERIFY(THelpFrm::Instance());
    QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QStringLiteral("Changes.htm"));
    THelpFrm::Instance()->close();
}

void TestFitScreen::propertiesShowWholeValues()
{
    TPrefs prefs;
    TWebPage page;
    page.Description = QStringLiteral("A page with a description of some length");
    page.URL = QStringLiteral("https://www.example.invalid/news/2026/12/16/index.html");
    page.LastCheck = 1797447543;
    page.LastModified = QStringLiteral("Wed, 16 Dec 2026 18:59:03 GMT");
    TPropFrm frm(prefs);
    // Fill takes the page and a time; the same value as LastCheck is passed.
    frm.Fill(page, 1797447543);
    frm.show();
    VerifyFits(&frm);
    // Each listed value label must be at least as wide as its whole text in its own font, so no
    // value is cut short.
    for (const char *name :
         {"lblURL", "lblLastCheck", "lblLastMod", "lblCheckDue", "lblFailures"}) {
        QLabel *label = frm.Value(QString::fromLatin1(name));
        QVERIFY2(label->contentsRect().width()
                         >= label->fontMetrics().horizontalAdvance(label->text()),
                 name);
    }

    // An address wider than the screen is cut at the screen's edge, not beyond it.
    page.URL += QString(400, QLatin1Char('x'));
    // A second window is filled with the 400 extra characters.
    TPropFrm wide(prefs);
    wide.Fill(page, 1797447543);
    wide.show();
    // VerifyFits still has to pass: the long address may not push the window past the work area.
    VerifyFits(&wide);
}

int main(int argc, char **argv)
{
    // Called first so the test root exists before its path is used below.
    TestEnvironment();
    // A screen of 1280 x 800 pixels shown at a scale of 2.
    const QString config = TestEnvironment().Root() + QStringLiteral("/../small-screen.json");
    // One screen of 1280 x 800 at (0, 0) with a device pixel ratio of 1; QT_SCALE_FACTOR below
    // supplies the factor of 2.
    WriteFileBytes(config, R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280,
        "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Both variables are read when the platform plugin loads, so they must be set before the
    // QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestFitScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fitscreen.moc"

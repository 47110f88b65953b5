/*
 * Qt GUI tests for the page properties dialog, opened from the main window's Properties commands
 * or created directly. Each test builds its own window or dialog and checks the captions, label
 * texts, sizing, remembered width, help key, command enabling and filter-rule display. The test
 * clock is pinned before each test, so the due times and countdowns shown can be worked out
 * exactly. Opening the dialog runs a modal loop that blocks the test. A polling timer in
 * withProperties runs the checks inside that loop and then closes the dialog.
 */
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "check/CheckWindow.h"
#include "common/Utils.h"
#include "desktop/Help_frm.h"
#include "dialogs/Prop_frm.h"
#include "filter/FilterRules.h"
#include "model/PageList.h"
#include "model/Properties.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// A fixed time in seconds. Every page is last checked at this time, and the test clock is set
// relative to it.
constexpr qint64 Now = 1'300'000'000;

// The main window after start-up with three pages.
struct Window
{
    // Collects the messages the window shows. It is cleared after start-up, so a test sees only
    // the messages caused by its own steps.
    TMessageHook hook;
    TMainFrm frm;

    Window()
    {
        // Starts from a fresh environment and a prefs file of its own, so that no state carries
        // over from an earlier test.
        ResetPageListFileName();
        TestEnvironment().Reset();
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", "[Integers]\nShutdownOK=1\n");
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        frm.Prefs()->VaryCheckTimes = false; // the interval exactly, unless a test varies it
        hook.Clear();
        // With the clock at Now + 1800 and a 90-minute interval, each page is due at Now + 5400,
        // one hour ahead. The checksum 0xABCD is shown as "0000ABCD".
        for (const char *name : {"one", "two", "three"}) {
            auto *page = new TWebPage;
            page->SetDescription(QString::fromLatin1(name));
            page->URL = QStringLiteral("http://example.org/") + QLatin1String(name);
            page->LastCheck = qint32(Now);
            page->Interval = 90;
            page->NoChecksum = false;
            page->Checksum = 0xABCD;
            frm.Pages()->Add(page);
        }
        frm.show();
    }
    ~Window() { frm.ExitSequence(); }
    // Clears the selection first, so an empty list leaves no row selected. Rows are added one by
    // one with Select, not replacing the previous rows.
    void select(const QList<int> &rows)
    {
        QListView *view = frm.lvURLs();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select);
    }
    TMainCommands &commands() const { return frm.Commands(); }
};

// Runs `action` on the properties window once it is the active modal window, then closes
// it; returns whether it came up.
bool withProperties(std::function<void()> trigger, std::function<void(TPropFrm *)> action)
{
    // The timer fires inside the dialog's nested event loop, because `trigger` does not return
    // until the dialog closes. `seen` keeps `action` from running twice. The dialog is rejected
    // only if `action` left it open. The function returns false when no properties dialog appeared
    // while `trigger` ran.
    bool seen = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *frm = qobject_cast<TPropFrm *>(QApplication::activeModalWidget());
        if (!frm || !frm->isVisible() || seen)
            return;
        seen = true;
        timer.stop();
        action(frm);
        if (frm->isVisible())
            frm->reject();
    });
    timer.start();
    trigger();
    return seen;
}

} // namespace

// QtTest runs every private slot as a test, calls init before each one, and feeds the rows from
// widthIsKeptAndBounded_data to widthIsKeptAndBounded.
class TestPropFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void rowsAndCaption();
    void countdownFollowsTheSchedule();
    void widthIsKeptAndBounded_data();
    void widthIsKeptAndBounded();
    void keys();
    void commandsFollowSelection();
    void filterRulesAreNamed();
};

void TestPropFrm::init()
{
    // 1800 seconds after the pages' last check, so the 90-minute interval leaves 3600 seconds,
    // shown as "1 hour from now". A help window left open by keys is closed so that it does not
    // carry into the next test.
    SetCurrentTimeForTests(Now + 60 * 30); // due in an hour
    if (THelpFrm::Instance())
        THelpFrm::Instance()->close();
}

void TestPropFrm::rowsAndCaption()
{
    Window w;
    w.select({1});
    TWebPage *page = w.frm.Pages()->Items(1);
    page->ErrorText = QStringLiteral("Not Found");
    page->StartText = QStringLiteral("<h1>");
    // The date texts are built by the same function at the same clock, so the test does not depend
    // on the date format.
    const TPropertiesTexts expected = PropertiesTexts(*page, CurrentTime());
    const bool shown = withProperties(
            [&] { w.commands().miProperties->trigger(); },
            [&](TPropFrm *frm) {
                QCOMPARE(frm->windowTitle(), QStringLiteral("Properties of \"two\""));
                // 90 minutes is shown as "1 hour and 30 minutes". Values the page never set, such
                // as the last modification and the stop text, are shown as bracketed placeholders.
                const std::pair<const char *, QString> rows[] = {
                        {"lblDescription", QStringLiteral("two")},
                        {"lblURL", QStringLiteral("http://example.org/two")},
                        {"lblStatus", QStringLiteral("Not Found")},
                        {"lblInterval", QStringLiteral("1 hour and 30 minutes between checks")},
                        {"lblLastCheck", expected.LastCheck},
                        {"lblLastMod", QStringLiteral("[Not known]")},
                        {"lblCheckDue", expected.CheckDue},
                        {"lblCountdown", QStringLiteral("1 hour from now")},
                        {"lblChecksum", QStringLiteral("0000ABCD")},
                        {"lblStart", QStringLiteral("<h1>")},
                        {"lblStop", QStringLiteral("[at the end of the page]")}};
                for (const auto &[name, text] : rows)
                    QCOMPARE(frm->Value(QString::fromLatin1(name))->text(), text);
                // One line each: the labels do not grow with a long text.
                const int line = frm->Value(QStringLiteral("lblURL"))->height();
                QVERIFY(line <= frm->Value(QStringLiteral("lblURL"))->fontMetrics().height());
                QVERIFY(!frm->windowIcon().isNull());
            });
    QVERIFY(shown);
    // Opening and closing the dialog must not have raised any message.
    QVERIFY(w.hook.Texts().isEmpty());
}

void TestPropFrm::widthIsKeptAndBounded_data()
{
    QTest::addColumn<int>("stored");
    // -1: the work area's width, frame included; -2: the smallest width, or more where a value
    // needs it to show whole.
    QTest::addColumn<int>("expected");
    // The default width is kept as stored. 100 is below the minimum and gets widened. 50000 is cut
    // to the screen.
    QTest::newRow("default") << 329 << 329;
    QTest::newRow("too narrow") << 100 << -2;
    QTest::newRow("wider than the screen") << 50000 << -1;
}

void TestPropFrm::widthIsKeptAndBounded()
{
    QFETCH(int, stored);
    QFETCH(int, expected);
    TPrefs prefs;
    prefs.PropWidth = stored;
    TWebPage page;
    page.Description = QStringLiteral("p");
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    {
        TPropFrm frm(prefs);
        frm.Fill(page, Now);
        frm.show();
        // The frame width is the frame geometry minus the client width. The client can therefore
        // be at most the work area's width less that frame.
        if (expected == -1)
            expected = work.width() - (frm.frameGeometry().width() - frm.width());
        if (expected == -2) {
            QVERIFY(frm.width() >= int(TPropFrm::MinimumWidth));
            // Each listed label must be wide enough to show its whole text on one line.
            for (const char *name : {"lblURL", "lblLastCheck", "lblCheckDue", "lblFailures"}) {
                const QLabel *label = frm.Value(QString::fromLatin1(name));
                QVERIFY(label->contentsRect().width()
                        >= label->fontMetrics().horizontalAdvance(label->text()));
            }
        } else {
            QCOMPARE(frm.width(), expected);
        }
        // Fixed height: the designed one at 96 dots per inch, or what the font needs.
        QVERIFY(frm.height() >= TPropFrm::DesignedHeight);
        // Equal minimum and maximum heights mean that only the width can be resized.
        QCOMPARE(frm.minimumHeight(), frm.maximumHeight());
        QCOMPARE(frm.minimumWidth(), int(TPropFrm::MinimumWidth));
        QVERIFY(frm.maximumWidth() <= qMax(work.width(), int(TPropFrm::MinimumWidth)));
        QVERIFY(work.contains(frm.frameGeometry()));
        // Resized and closed: the next window opens with that width.
        frm.resize(400, frm.height());
        frm.btnOK()->click();
    }
    QCOMPARE(prefs.PropWidth, 400);
    TPropFrm next(prefs);
    next.Fill(page, Now);
    next.show();
    QCOMPARE(next.width(), 400);
}

void TestPropFrm::keys()
{
    TPrefs prefs;
    TWebPage page;
    TPropFrm frm(prefs);
    frm.Fill(page, Now);
    // A zero-delay single shot runs once exec has started its loop. F1 opens the help window, then
    // Escape rejects the dialog, so exec returns Rejected.
    QTimer::singleShot(0, &frm, [&frm] {
        QTest::keyClick(frm.btnOK(), Qt::Key_F1);
        QTest::keyClick(frm.btnOK(), Qt::Key_Escape);
    });
    QCOMPARE(frm.exec(), int(QDialog::Rejected));
    QVERIFY(THelpFrm::Instance());
    QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QStringLiteral("Properties.htm"));
}

void TestPropFrm::commandsFollowSelection()
{
    Window w;
    QAction *menu = w.commands().miProperties;
    QAction *popup = w.commands().pmProperties;
    QVERIFY(menu && popup);
    QCOMPARE(menu->text(), QStringLiteral("&Properties..."));
    QCOMPARE(popup->text(), QStringLiteral("&Properties..."));

    // The Page menu's item needs a selection; the pop-up's exactly one row.
    w.select({});
    QVERIFY(!menu->isEnabled());
    w.select({0, 2});
    QVERIFY(menu->isEnabled());
    QVERIFY(!withProperties([&] { menu->trigger(); }, [](TPropFrm *) {}));
    // The pop-up shows, but with its item disabled because two rows are selected. It is hidden
    // again so that it does not stay open for the next step.
    Q_EMIT w.frm.lvURLs()->customContextMenuRequested(QPoint(1, 1));
    QVERIFY(!popup->isEnabled());
    QVERIFY(popup->isVisible());
    w.frm.findChild<QMenu *>(QStringLiteral("pmURLs"))->hide();
    w.select({2});
    Q_EMIT w.frm.lvURLs()->customContextMenuRequested(QPoint(1, 1));
    QVERIFY(popup->isEnabled());
    w.frm.findChild<QMenu *>(QStringLiteral("pmURLs"))->hide();

    // Alt+Enter on the list shows the selected page's properties.
    QString caption;
    // Row 2 is still the only selected row, so the caption names "three".
    QVERIFY(withProperties(
            [&] { QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::AltModifier); },
            [&](TPropFrm *frm) { caption = frm->windowTitle(); }));
    QCOMPARE(caption, QStringLiteral("Properties of \"three\""));
}

void TestPropFrm::filterRulesAreNamed()
{
    Window w;
    TWebPage *page = w.frm.Pages()->Items(1);
    TFilterRules rules;
    rules.Region = TRegionKind::Css;
    rules.Expression = QStringLiteral("div.price");
    rules.CompareText = true;
    rules.Ignore = {QStringLiteral("visitors"), QStringLiteral("/\\d+ views/")};
    rules.AlertWhen = TAlertWhen::LinesAdded;
    // The rules are stored on page "two" only and read back from it. The summary must name the CSS
    // expression.
    rules.StoreIn(*page);
    const QString summary = TFilterRules::Of(*page).Summary();
    QVERIFY(!summary.isEmpty());
    QVERIFY2(summary.contains(QLatin1String("div.price")), qPrintable(summary));

    // The row's tool tip: the address, then the rules on a line of their own; a page without
    // rules keeps only its address.
    const QAbstractItemModel *model = w.frm.lvURLs()->model();
    // Tool tips are collected for all three rows. Exactly one of them may hold a line break: the
    // one for the page with rules.
    QString tips[3];
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model->index(row, 0);
        tips[row] = index.data(Qt::ToolTipRole).toString();
    }
    const QString address = page->URL;
    QVERIFY(std::find(std::begin(tips), std::end(tips), address + QLatin1Char('\n') + summary)
            != std::end(tips));
    QCOMPARE(std::count_if(std::begin(tips), std::end(tips),
                           [](const QString &tip) { return tip.contains(QLatin1Char('\n')); }),
             1);

    // Properties: a line of its own, only for a page with rules.
    for (int row : {0, 1}) {
        w.select({row});
        TWebPage *selected = w.frm.Pages()->Items(row);
        const bool shown = withProperties([&] { w.commands().miProperties->trigger(); },
                                          [&](TPropFrm *frm) {
                                              QLabel *filters =
                                                      frm->Value(QStringLiteral("lblFilters"));
                                              QCOMPARE(filters->isVisible(), selected == page);
                                              if (selected == page)
                                                  QCOMPARE(filters->text(), summary);
                                          });
        QVERIFY(shown);
    }
}

// The due time shown is the scheduler's: varied, and at the next opening of the page's window.
void TestPropFrm::countdownFollowsTheSchedule()
{
    Window w;
    // Turning VaryCheckTimes on makes the dialog add the page's offset to its due time. The offset
    // is checked to be non-zero, so the comparison tells the two cases apart.
    w.frm.Prefs()->VaryCheckTimes = true;
    w.select({0});
    TWebPage *page = w.frm.Pages()->Items(0);
    const qint64 now = CurrentTime();
    const qint64 varied = page->DueTime() + CheckTimeOffset(*page);
    QVERIFY(varied != page->DueTime());
    QString due;
    QVERIFY(withProperties(
            [&] { w.commands().miProperties->trigger(); },
            [&](TPropFrm *frm) { due = frm->Value(QStringLiteral("lblCheckDue"))->text(); }));
    QCOMPARE(due, DateTimeText(varied));

    // A window that opens in three hours, every day.
    const QTime opens = QDateTime::fromSecsSinceEpoch(now + 3 * 3600).time();
    const int from = opens.hour() * 60 + opens.minute();
    SetCheckWindow(*page, TCheckWindow{TCheckWindow::EveryDay, from, (from + 60) % 1440});
    // The expected due time is the window's next opening at or after the varied due time. The
    // varied due time is about an hour away, before the window opens, so the due time moves into
    // the window.
    const qint64 opening =
            TCheckWindow{TCheckWindow::EveryDay, from, (from + 60) % 1440}.NextOpening(varied);
    QString countdown;
    QVERIFY(withProperties([&] { w.commands().miProperties->trigger(); },
                           [&](TPropFrm *frm) {
                               due = frm->Value(QStringLiteral("lblCheckDue"))->text();
                               countdown = frm->Value(QStringLiteral("lblCountdown"))->text();
                           }));
    QCOMPARE(due, DateTimeText(opening));
    // The countdown is in whole minutes; integer division drops any seconds left over.
    QCOMPARE(countdown, IntervalText(int((opening - now) / 60)) + QStringLiteral(" from now"));
    // Confirms that the window really moved the due time, past the roughly one hour left before it
    // was set.
    QVERIFY(opening - now > 2 * 3600);
}

TAVREL_TEST_MAIN(TestPropFrm, QApplication)
#include "tst_propfrm.moc"

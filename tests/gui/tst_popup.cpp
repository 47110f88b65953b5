/*
 * Tests the alert note: its window flags, its place for each position setting, its size following
 * its texts, that it never takes the focus, and its queue. One alert shows while later ones wait
 * with PopupPending set; each expiry of the timer then shows either a single waiting page's note
 * or a summary that names up to five pages and counts the rest on a "more" line. Fixture drives
 * the note alone on its own page list and prefs and records the signals it emits, while MainWindow
 * drives it through the main form's ShowCheckOutcome with a fake browser. fire() stands in for the
 * timer and needs it running.
 */
#include "alerts/Popup_frm.h"
#include "alerts/SoundGui.h"
#include "app/Main_frm.h"
#include "app/Tray.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/FakeBrowser.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// A page list, the preferences and the note, with a record of what the note asked of the
// main window ("new commands", "open <address>").
struct Fixture
{
    TPageList pages;
    TPrefs prefs;
    // Declared after the page list and the prefs, so the note is built after them from the
    // finished members.
    std::unique_ptr<TPopupFrm> popup = std::make_unique<TPopupFrm>(pages, prefs);
    QStringList requests;

    Fixture()
    {
        // Each request the note makes is recorded as text, so data rows can list the expected
        // requests in order.
        QObject::connect(popup.get(), &TPopupFrm::UpdateNewCommandsRequested,
                         [this] { requests << QStringLiteral("new commands"); });
        QObject::connect(popup.get(), &TPopupFrm::OpenPageRequested,
                         [this](TWebPage *page, const QString &address) {
                             // A failing QVERIFY here returns from the lambda only; the request is
                             // then not recorded and a later comparison of requests fails instead.
                             QVERIFY(page);
                             requests << QStringLiteral("open ") + address;
                         });
    }

    TWebPage *add(const QString &name)
    {
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = QStringLiteral("http://example.org/") + name;
        page->NoChecksum = false;
        page->IsNew = true;
        pages.Add(page);
        return page;
    }

    // One PopupPending flag per page, in page-list order.
    QList<bool> pending() const
    {
        QList<bool> flags;
        for (const TWebPage *page : pages.All())
            flags << page->PopupPending;
        return flags;
    }
};

// Maps the names used in data rows to the widget to click; "link N" takes the Nth summary label,
// value() giving a null pointer when N is out of range, and any other name gives the note itself.
QWidget *part(TPopupFrm *popup, const QString &name)
{
    if (name == QLatin1String("description"))
        return popup->lblDescription();
    if (name == QLatin1String("heading"))
        return popup->lblUpdated();
    if (name == QLatin1String("more"))
        return popup->lblMore();
    if (name.startsWith(QLatin1String("link ")))
        return popup->lblPages().value(name.mid(5).toInt());
    return popup; // the note's margin
}

// The timer's expiry, fired by hand: a short delay would let a loaded machine skip a note.
void fire(TPopupFrm *popup)
{
    // invokeMethod emits the timer's timeout at once, without waiting for the interval; the check
    // before it ensures a stopped timer is never fired.
    QVERIFY(popup->Timer()->isActive());
    QVERIFY(QMetaObject::invokeMethod(popup->Timer(), "timeout"));
}

// What a summary reads: its visible lines below the heading.
QStringList lines(TPopupFrm *popup)
{
    // Only labels visible within the note count, so hidden link labels left from an earlier
    // summary are skipped.
    QStringList shown;
    for (const QLabel *link : popup->lblPages())
        if (link->isVisibleTo(popup))
            shown << link->text();
    if (popup->lblMore()->isVisibleTo(popup))
        shown << popup->lblMore()->text();
    return shown;
}

// Counts the times a window appears.
struct ShowCounter : QObject
{
    // The filter only counts Show events and returns false, so the window still receives them.
    int Shown = 0;
    explicit ShowCounter(QWidget *window) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++Shown;
        return false;
    }
};

// The main window after start-up with `count` pages "P0", "P1", ..., a tray to hide in, and
// the browser faked.
struct MainWindow
{
    TMessageHook hook;
    TMainFrm frm;
    TFakeBrowser browser;

    explicit MainWindow(int count)
    {
        // The tray is reported available for this test and put back to the default in the
        // destructor.
        SetTrayAvailableForTests(true);
        ResetPageListFileName();
        TestEnvironment().Reset();
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       "[Integers]\nShutdownOK=1\n"); // no first-run box
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // Discards messages from start-up so later checks of hook.Texts() cover only the test's
        // own steps.
        hook.Clear();
        for (int i = 0; i < count; ++i) {
            auto *page = new TWebPage;
            page->SetDescription(QStringLiteral("P%1").arg(i));
            page->URL = QStringLiteral("http://example.org/P%1").arg(i);
            page->NoChecksum = false;
            frm.Pages()->Add(page);
        }
        frm.Prefs()->DefaultBrowser = true;
        frm.Prefs()->NewBrowser = false;
        frm.show();
    }
    ~MainWindow() { SetTrayAvailableForTests(std::nullopt); }

    TWebPage *page(int index) const { return frm.Pages()->Items(index); }
    // What a check that finds the page changed asks of the window, in its order.
    void changed(TWebPage *page, const QStringList &added = {}, bool sameText = false)
    {
        // The page is marked new before the outcome reaches the window, in the order a check does
        // it.
        page->SetNew(true);
        TCheckOutcome outcome;
        outcome.Result = TCheckResult::Changed;
        outcome.AddedLines = added;
        outcome.SameText = sameText;
        frm.ShowCheckOutcome(page, outcome);
    }
};
} // namespace

class TestPopup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isAToolWindowAboveTheOthers();
    void placedByPosition_data();
    void placedByPosition();
    void sizeFollowsTheTexts();
    void neverTakesTheFocus();
    void popupOffShowsNothing();
    void oneWaitingAlertFollowsAlone();
    void withoutClosePopupTheAlertStays();
    void clicks_data();
    void clicks();
    void deletedPagesAreNeverTouched();
    void waitingAlertsShareOneNote_data();
    void waitingAlertsShareOneNote();
    void summaryClicks_data();
    void summaryClicks();
    void summaryEndsWhenItsPagesAreDone();
    void longDescriptionsAreCut_data();
    void longDescriptionsAreCut();
    void summaryLinksReachTheMainWindow();
    void aFloodGivesOneNote();
    void showsWhatTheChangeAdded_data();
    void showsWhatTheChangeAdded();
    void longAddedLinesAreCut();
};

void TestPopup::isAToolWindowAboveTheOthers()
{
    Fixture f;
    const Qt::WindowFlags flags = f.popup->windowFlags();
    // The mask isolates the window type from the hint flags, so the type must be exactly Tool.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // Closing the note must not end a program whose main window is hidden in the tray.
    QVERIFY(!f.popup->testAttribute(Qt::WA_QuitOnClose));
}

void TestPopup::placedByPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("top left") << 0;
    QTest::newRow("top right") << 1;
    QTest::newRow("centre") << 2;
    QTest::newRow("bottom left") << 3;
    QTest::newRow("bottom right") << 4;
    // 7 is not one of the five positions; the note must then stay where it was.
    QTest::newRow("unknown value") << 7;
}

void TestPopup::placedByPosition()
{
    QFETCH(int, position);
    Fixture f;
    f.prefs.Position = TPopupPosition(position);
    // The note is moved before it shows, so a position it does not know leaves it at 123, 45.
    f.popup->move(123, 45);
    f.popup->ShowAlert(f.add(QStringLiteral("Example")));
    QVERIFY(f.popup->isVisible());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize size = f.popup->size();
    const int right = area.x() + area.width() - size.width();
    const int bottom = area.y() + area.height() - size.height();
    // Indexed by position: corners are taken from the available area, the part of the screen not
    // covered by panels, while the centre is taken from the whole screen.
    const QPoint expected[] = {area.topLeft(),
                               {right, area.y()},
                               {screen.x() + (screen.width() - size.width()) / 2,
                                screen.y() + (screen.height() - size.height()) / 2},
                               {area.x(), bottom},
                               {right, bottom}};
    QCOMPARE(f.popup->geometry().topLeft(), position < 5 ? expected[position] : QPoint(123, 45));
}

void TestPopup::sizeFollowsTheTexts()
{
    Fixture f;
    // The longer page shows first and the shorter one waits.
    TWebPage *longer = f.add(QStringLiteral("A rather long description of a page, far wider "
                                            "than the heading"));
    TWebPage *shorter = f.add(QStringLiteral("Short"));
    f.popup->ShowAlert(longer);
    f.popup->ShowAlert(shorter);
    // Image, margins and the wider label, at 96 dots per inch.
    const int margins = 16 + 32 + 16 + 20;
    // Margins sum to 84 pixels; the description is wider than the heading, so the note's width
    // comes from the description's size hint.
    QCOMPARE(f.popup->width(), margins + f.popup->lblDescription()->sizeHint().width());
    QVERIFY(f.popup->height() >= TPopupFrm::DesignedHeight);
    QCOMPARE(f.popup->lblDescription()->text(), longer->Description);
    QCOMPARE(f.popup->lblDescription()->toolTip(), longer->URL);
    const int wide = f.popup->width();

    // Now "Short" is narrower than the heading, so the width follows the heading and the note
    // shrinks.
    f.popup->NextAlert();
    QCOMPARE(f.popup->AlertPage(), shorter);
    QCOMPARE(f.popup->width(), margins + f.popup->lblUpdated()->sizeHint().width());
    QVERIFY(f.popup->width() < wide);
    // Still flush with the work area's corner after shrinking.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(f.popup->geometry().bottomRight(), area.bottomRight());
}

void TestPopup::neverTakesTheFocus()
{
    // The window manager gives the focus; on X it reads the window's hints. Offscreen, every
    // window shown is made active, so there is nothing to learn there.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs an X server (xvfb-run with QT_QPA_PLATFORM=xcb).");
    // An empty result means xprop is not on the path.
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        QSKIP("Needs xprop.");
    Fixture f;
    QWidget typing;
    typing.show();
    // Another window is active first, so the test can see that showing the note leaves it active.
    typing.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&typing));
    f.popup->ShowAlert(f.add(QStringLiteral("Example")));
    QVERIFY(QTest::qWaitForWindowExposed(f.popup.get()));
    QCOMPARE(QApplication::activeWindow(), &typing);

    QProcess query;
    // Asks the X server for three properties of the note's window: its input hints, its user time
    // and its window type.
    query.start(xprop,
                {QStringLiteral("-id"), QString::number(f.popup->winId()),
                 QStringLiteral("WM_HINTS"), QStringLiteral("_NET_WM_USER_TIME"),
                 QStringLiteral("_NET_WM_WINDOW_TYPE")});
    QVERIFY(query.waitForFinished());
    const QString hints = QString::fromLocal8Bit(query.readAllStandardOutput());
    // On failure each check prints the whole xprop output.
    QVERIFY2(hints.contains(QStringLiteral("Client accepts input or input focus: False")),
             qPrintable(hints));
    QVERIFY2(hints.contains(QStringLiteral("_NET_WM_USER_TIME(CARDINAL) = 0")), qPrintable(hints));
    QVERIFY2(hints.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")), qPrintable(hints));
}

void TestPopup::popupOffShowsNothing()
{
    Fixture f;
    // With the note turned off nothing shows, and neither alert is queued.
    f.prefs.Popup = false;
    f.popup->ShowAlert(f.add(QStringLiteral("A")));
    f.popup->ShowAlert(f.add(QStringLiteral("B")));
    QVERIFY(!f.popup->isVisible());
    QCOMPARE(f.pending(), (QList<bool>{false, false}));
}

void TestPopup::oneWaitingAlertFollowsAlone()
{
    Fixture f;
    TWebPage *a = f.add(QStringLiteral("A"));
    TWebPage *b = f.add(QStringLiteral("B"));
    TWebPage *c = f.add(QStringLiteral("C"));
    QSignalSpy sounds(f.popup.get(), &TPopupFrm::AlertSoundRequested);
    f.popup->ShowAlert(c);
    // The note shows with its timer started, set to 8000 ms.
    QCOMPARE(f.popup->Timer()->interval(), 8000);
    QVERIFY(f.popup->Timer()->isActive());
    // C is showing, so B waits and only B's flag is set.
    f.popup->ShowAlert(b);
    QCOMPARE(f.popup->AlertPage(), c);
    QCOMPARE(f.pending(), (QList<bool>{false, true, false}));

    // A single waiting alert comes back as its own note, not as a summary.
    fire(f.popup.get());
    QCOMPARE(f.popup->AlertPage(), b);
    QVERIFY(!f.popup->ShowsSummary());
    QVERIFY(f.popup->isVisible());
    QVERIFY(f.popup->Timer()->isActive()); // restarted for the new alert
    QCOMPARE(f.pending(), (QList<bool>{false, true, false})); // b keeps it while it shows
    // The spy was made before C showed, yet counts 1 here: C's first showing did not emit the
    // signal.
    QCOMPARE(sounds.count(), 1); // the note of a waiting alert sounds when it appears
    // A arrives while B shows; after the next expiry A shows, B's flag is cleared and A's is set.
    f.popup->ShowAlert(a);
    fire(f.popup.get());
    QCOMPARE(f.popup->AlertPage(), a);
    QCOMPARE(f.pending(), (QList<bool>{true, false, false}));
    // With nothing waiting the expiry closes the note and stops its timer; QTRY waits for the hide
    // to take effect.
    fire(f.popup.get());
    QTRY_VERIFY(!f.popup->isVisible());
    QCOMPARE(f.pending(), (QList<bool>{false, false, false}));
    QVERIFY(!f.popup->Timer()->isActive());
    // Expiries never ask anything of the main window.
    QVERIFY(f.requests.isEmpty());
    QCOMPARE(sounds.count(), 2);
}

void TestPopup::withoutClosePopupTheAlertStays()
{
    Fixture f;
    // Without ClosePopup the note shows with no timer running, so it stays until clicked.
    f.prefs.ClosePopup = false;
    f.popup->ShowAlert(f.add(QStringLiteral("A")));
    QVERIFY(f.popup->isVisible());
    QVERIFY(!f.popup->Timer()->isActive());
}

void TestPopup::clicks_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("removeUpdate");
    QTest::addColumn<QStringList>("requests");
    // The note that shows next: nothing (closed), one page, or the pages of a summary.
    QTest::addColumn<QStringList>("showing");
    QTest::addColumn<QList<bool>>("pending"); // A, B, C, D
    QTest::addColumn<QList<bool>>("isNew");

    const QString updates = QStringLiteral("new commands");
    const QString openA = QStringLiteral("open http://example.org/alternative");
    const QString openB = QStringLiteral("open http://example.org/B");
    const QString openD = QStringLiteral("open http://example.org/D");
    const QStringList both{QStringLiteral("B"), QStringLiteral("D")};
    const QList<bool> none{false, false, false, false};
    // A shows; B and D wait; C does not. The two waiting ones share the next note.
    QTest::newRow("left") << "description" << Qt::LeftButton << false << true
                          << QStringList{updates, openA} << both << none
                          << QList<bool>{false, true, true, true};
    QTest::newRow("left, new status kept")
            << "heading" << Qt::LeftButton << false << false << QStringList{updates, openA} << both
            << none << QList<bool>{true, true, true, true};
    QTest::newRow("shift left opens every waiting page")
            << "margin" << Qt::LeftButton << true << true
            << QStringList{updates, openA, updates, openB, updates, openD} << QStringList{} << none
            << QList<bool>{false, false, true, false};
    QTest::newRow("right") << "margin" << Qt::RightButton << false << true << QStringList{} << both
                           << none << QList<bool>{true, true, true, true};
    QTest::newRow("shift right drops every waiting alert")
            << "description" << Qt::RightButton << true << true << QStringList{} << QStringList{}
            << none << QList<bool>{true, true, true, true};
    QTest::newRow("middle") << "description" << Qt::MiddleButton << true << true << QStringList{}
                            << QStringList{QStringLiteral("A")}
                            << QList<bool>{false, true, false, true}
                            << QList<bool>{true, true, true, true};
}

void TestPopup::clicks()
{
    QFETCH(QString, clicked);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, shift);
    QFETCH(bool, removeUpdate);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, showing);
    QFETCH(QList<bool>, pending);
    QFETCH(QList<bool>, isNew);

    Fixture f;
    f.prefs.RemoveUpdate = removeUpdate;
    TWebPage *a = f.add(QStringLiteral("A"));
    // With UseAltURL set, the open request carries the alternative address instead of the page's
    // own.
    a->AltURL = QStringLiteral("http://example.org/alternative");
    a->UseAltURL = true;
    const QList<TWebPage *> others{f.add(QStringLiteral("B")), f.add(QStringLiteral("C")),
                                   f.add(QStringLiteral("D"))};
    // The alerts arrive as A, D, B, yet the summary names B before D, in page-list order.
    f.popup->ShowAlert(a);
    f.popup->ShowAlert(others[2]);
    f.popup->ShowAlert(others[0]);

    QWidget *target = part(f.popup.get(), clicked);
    // The click lands two pixels inside the target's top-left corner.
    QTest::mouseClick(target, button, shift ? Qt::ShiftModifier : Qt::NoModifier, QPoint(2, 2));

    QCOMPARE(f.requests, requests);
    QCOMPARE(f.popup->isVisible(), !showing.isEmpty());
    // The note is a summary exactly when more than one page is expected in it.
    QCOMPARE(f.popup->ShowsSummary(), showing.size() > 1);
    QStringList shown;
    if (f.popup->ShowsSummary()) {
        for (const TWebPage *page : f.popup->NamedPages())
            shown << page->Description;
    } else if (!showing.isEmpty()) {
        shown << f.popup->AlertPage()->Description;
    }
    QCOMPARE(shown, showing);
    QCOMPARE(f.pending(), pending);
    QList<bool> newFlags;
    for (const TWebPage *page : f.pages.All())
        newFlags << page->IsNew;
    QCOMPARE(newFlags, isNew);
}

void TestPopup::deletedPagesAreNeverTouched()
{
    Fixture f;
    TWebPage *a = f.add(QStringLiteral("A"));
    TWebPage *b = f.add(QStringLiteral("B"));
    TWebPage *c = f.add(QStringLiteral("C"));
    f.add(QStringLiteral("D"));
    TWebPage *e = f.add(QStringLiteral("E"));
    f.popup->ShowAlert(a);
    for (TWebPage *page : {b, c})
        f.popup->ShowAlert(page);

    // A waiting page deleted: the queue goes on without it.
    f.pages.Destroy(f.pages.IndexOf(b));
    f.popup->NextAlert();
    QCOMPARE(f.popup->AlertPage(), c);

    // The showing page deleted without a word to the note: the next alert shows.
    f.popup->ShowAlert(e);
    // C is deleted while its note shows, without the note being told; E, which waited, shows at
    // once.
    f.pages.Destroy(f.pages.IndexOf(c));
    QVERIFY(f.popup->isVisible());
    QCOMPARE(f.popup->AlertPage(), e);

    // Opening one waiting page deletes another that waits: the deleted one is skipped.
    TWebPage *g = f.add(QStringLiteral("G"));
    TWebPage *h = f.add(QStringLiteral("H"));
    f.popup->ShowAlert(g);
    f.popup->ShowAlert(h);
    // This handler is connected after the Fixture's, so "open G" is recorded before H is deleted;
    // shift-click on E then opens E and G, skips H and closes the note.
    QObject::connect(f.popup.get(), &TPopupFrm::OpenPageRequested, f.popup.get(),
                     [&f, g, h](TWebPage *page) {
                         if (page == g)
                             f.pages.Destroy(f.pages.IndexOf(h));
                     });
    QTest::mouseClick(f.popup->lblDescription(), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(f.requests,
             (QStringList{
                     QStringLiteral("new commands"), QStringLiteral("open http://example.org/E"),
                     QStringLiteral("new commands"), QStringLiteral("open http://example.org/G")}));
    QVERIFY(!f.popup->isVisible());

    // The page of a showing alert deleted, then opened from that alert with "remove the new
    // status" on (a desktop notification's link holds its page the same way): nothing opens.
    f.prefs.RemoveUpdate = true;
    TWebPage *k = f.add(QStringLiteral("K"));
    f.popup->ShowAlert(k);
    // The QPointer is taken before the page is destroyed, as a desktop notification's link would
    // hold it.
    const QPointer<TWebPage> link = k;
    f.requests.clear();
    f.pages.Destroy(f.pages.IndexOf(k));
    f.popup->OpenPage(link);
    QVERIFY(f.requests.isEmpty());
}

void TestPopup::waitingAlertsShareOneNote_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QStringList>("expected"); // empty: the page's own note

    // A summary names at most five pages; the rest are counted on a line that says "page" for one
    // and "pages" for more.
    const QStringList five{"W0", "W1", "W2", "W3", "W4"};
    // A single waiting alert gets its own note, marked by an empty expected list.
    QTest::newRow("one") << 1 << QStringList{};
    QTest::newRow("two") << 2 << QStringList{"W0", "W1"};
    QTest::newRow("three") << 3 << QStringList{"W0", "W1", "W2"};
    QTest::newRow("five") << 5 << five;
    QTest::newRow("six") << 6 << five + QStringList{"and 1 more updated web page"};
    QTest::newRow("eight") << 8 << five + QStringList{"and 3 more updated web pages"};
}

void TestPopup::waitingAlertsShareOneNote()
{
    QFETCH(int, waiting);
    QFETCH(QStringList, expected);
    Fixture f;
    f.popup->ShowAlert(f.add(QStringLiteral("First")));
    QList<TWebPage *> pages;
    for (int i = 0; i < waiting; ++i)
        pages << f.add(QStringLiteral("W%1").arg(i));
    // They arrive in another order than the list's.
    for (auto it = pages.crbegin(); it != pages.crend(); ++it)
        f.popup->ShowAlert(*it);
    // The spy starts after the alerts are queued, so it counts only what the expiries bring.
    QSignalSpy sounds(f.popup.get(), &TPopupFrm::AlertSoundRequested);

    fire(f.popup.get());
    QVERIFY(f.popup->isVisible());
    QVERIFY(f.popup->Timer()->isActive());
    QCOMPARE(sounds.count(), 1); // once for the note, whatever it stands for
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(f.popup->geometry()));
    // The default position places the note at the bottom-right corner of the work area.
    QCOMPARE(f.popup->geometry().bottomRight(), area.bottomRight());
    if (expected.isEmpty()) {
        QVERIFY(!f.popup->ShowsSummary());
        QCOMPARE(f.popup->AlertPage(), pages.first());
        QCOMPARE(f.popup->lblUpdated()->text(), QStringLiteral("Updated web page:"));
        QCOMPARE(f.popup->lblDescription()->text(), QStringLiteral("W0"));
        QVERIFY(f.popup->lblDescription()->isVisible());
        QVERIFY(pages.first()->PopupPending); // while its note shows
    } else {
        QVERIFY(f.popup->ShowsSummary());
        QVERIFY(!f.popup->AlertPage());
        QCOMPARE(f.popup->lblUpdated()->text(), QStringLiteral("Updated web pages:"));
        QVERIFY(!f.popup->lblDescription()->isVisible());
        QCOMPARE(lines(f.popup.get()), expected);
        // The named pages are the first five in list order, although they were queued in reverse.
        QCOMPARE(f.popup->NamedPages(), pages.first(qMin(waiting, 5)));
        // For eight waiting pages, 8 - 5 = 3 are counted on the "more" line.
        QCOMPARE(f.popup->MoreCount(), qMax(0, waiting - 5));
        for (int i = 0; i < qMin(waiting, 5); ++i)
            QCOMPARE(f.popup->lblPages()[i]->toolTip(), pages[i]->URL);
        // Every page it names or counts is off the queue.
        for (const TWebPage *page : std::as_const(pages))
            QVERIFY(!page->PopupPending);
    }

    // An alert that comes meanwhile waits behind the note and has the next one.
    TWebPage *late = f.add(QStringLiteral("Late"));
    f.popup->ShowAlert(late);
    QCOMPARE(f.popup->isVisible(), true);
    QVERIFY(late->PopupPending);
    fire(f.popup.get());
    if (expected.isEmpty()) {
        QCOMPARE(f.popup->AlertPage(), late);
    } else {
        QVERIFY(!f.popup->ShowsSummary());
        QCOMPARE(f.popup->AlertPage(), late);
        QVERIFY(!f.popup->lblMore()->isVisible());
    }
    fire(f.popup.get());
    QVERIFY(!f.popup->isVisible());
    // The waiting pages plus "First" and "Late" make waiting + 2, and none is left pending.
    QCOMPARE(f.pending(), QList<bool>(waiting + 2, false));
    QCOMPARE(sounds.count(), 2);
}

void TestPopup::summaryClicks_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("restores");
    QTest::addColumn<QString>("showing"); // "summary", "Late" or empty: closed

    // Link 1 is C: after A, the pages B to F are named and G and H give "and 2 more".
    const QStringList openC{QStringLiteral("new commands"),
                            QStringLiteral("open http://example.org/C")};
    // B to H wait and share a note that names B to F; "Late" waits behind it.
    QTest::newRow("a link opens its page")
            << "link 1" << Qt::LeftButton << false << openC << 0 << "summary";
    QTest::newRow("a link with shift too")
            << "link 1" << Qt::LeftButton << true << openC << 0 << "summary";
    // The "more" line asks for the main window and ends the summary, so "Late" shows next.
    QTest::newRow("the more line restores the window")
            << "more" << Qt::LeftButton << false << QStringList{} << 1 << "Late";
    QTest::newRow("the heading does nothing")
            << "heading" << Qt::LeftButton << false << QStringList{} << 0 << "summary";
    QTest::newRow("the margin does nothing")
            << "margin" << Qt::LeftButton << true << QStringList{} << 0 << "summary";
    QTest::newRow("right dismisses")
            << "link 0" << Qt::RightButton << false << QStringList{} << 0 << "Late";
    // Shift with right click also drops "Late", so the note closes.
    QTest::newRow("shift right drops the waiting ones")
            << "more" << Qt::RightButton << true << QStringList{} << 0 << "";
}

void TestPopup::summaryClicks()
{
    QFETCH(QString, clicked);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, shift);
    QFETCH(QStringList, requests);
    QFETCH(int, restores);
    QFETCH(QString, showing);

    Fixture f;
    f.popup->ShowAlert(f.add(QStringLiteral("A")));
    QList<TWebPage *> waiting;
    for (const char *name : {"B", "C", "D", "E", "F", "G", "H"})
        waiting << f.add(QString::fromLatin1(name));
    for (TWebPage *page : std::as_const(waiting))
        f.popup->ShowAlert(page);
    fire(f.popup.get());
    QVERIFY(f.popup->ShowsSummary());
    QCOMPARE(f.popup->lblMore()->text(), QStringLiteral("and 2 more updated web pages"));
    TWebPage *late = f.add(QStringLiteral("Late"));
    f.popup->ShowAlert(late);
    // The spy starts after set-up, so only the click's restore request is counted.
    QSignalSpy restore(f.popup.get(), &TPopupFrm::RestoreRequested);

    QTest::mouseClick(part(f.popup.get(), clicked), button,
                      shift ? Qt::ShiftModifier : Qt::NoModifier, QPoint(2, 2));

    QCOMPARE(f.requests, requests);
    QCOMPARE(restore.count(), restores);
    QCOMPARE(f.popup->isVisible(), !showing.isEmpty());
    if (showing == QLatin1String("summary")) {
        QVERIFY(f.popup->ShowsSummary());
        QVERIFY(f.popup->Timer()->isActive());
        // Five links and the "more" line.
        QCOMPARE(lines(f.popup.get()).size(), 6);
        // An opened page stays named, drawn as a visited link.
        const bool opened = !requests.isEmpty();
        // waiting[1] is C: opening it clears its new status and draws its label as a visited link,
        // while link 0 keeps the plain link colour.
        QCOMPARE(waiting[1]->IsNew, !opened);
        QCOMPARE(f.popup->lblPages()[1]->foregroundRole(),
                 opened ? QPalette::LinkVisited : QPalette::Link);
        QCOMPARE(f.popup->lblPages()[0]->foregroundRole(), QPalette::Link);
        QVERIFY(late->PopupPending);
    } else if (!showing.isEmpty()) {
        QCOMPARE(f.popup->AlertPage()->Description, showing);
    } else {
        QVERIFY(!late->PopupPending);
    }
}

void TestPopup::summaryEndsWhenItsPagesAreDone()
{
    Fixture f;
    f.popup->ShowAlert(f.add(QStringLiteral("A")));
    TWebPage *b = f.add(QStringLiteral("B"));
    TWebPage *c = f.add(QStringLiteral("C"));
    TWebPage *d = f.add(QStringLiteral("D"));
    for (TWebPage *page : {b, c, d})
        f.popup->ShowAlert(page);
    fire(f.popup.get());
    QCOMPARE(lines(f.popup.get()), (QStringList{"B", "C", "D"}));

    // A named page deleted from the main window leaves the note.
    f.pages.Destroy(f.pages.IndexOf(c));
    QVERIFY(f.popup->isVisible());
    QCOMPARE(lines(f.popup.get()), (QStringList{"B", "D"}));
    QCOMPARE(f.popup->NamedPages(), (QList<TWebPage *>{b, d}));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(f.popup->geometry().bottomRight(), area.bottomRight());

    // Once every page it names is opened, and it counts none, the note has done its work.
    QTest::mouseClick(f.popup->lblPages()[1], Qt::LeftButton);
    QVERIFY(f.popup->isVisible());
    QTest::mouseClick(f.popup->lblPages()[0], Qt::LeftButton);
    QVERIFY(!f.popup->isVisible());
    QCOMPARE(f.requests,
             (QStringList{
                     QStringLiteral("new commands"), QStringLiteral("open http://example.org/D"),
                     QStringLiteral("new commands"), QStringLiteral("open http://example.org/B")}));

    // Every named page deleted: nothing is left to show.
    TWebPage *e = f.add(QStringLiteral("E"));
    TWebPage *g = f.add(QStringLiteral("G"));
    // "Showing" shows while E and G wait, so the expiry brings a summary of the two; deleting both
    // leaves it empty and it closes.
    f.popup->ShowAlert(f.add(QStringLiteral("Showing")));
    f.popup->ShowAlert(e);
    f.popup->ShowAlert(g);
    fire(f.popup.get());
    QVERIFY(f.popup->ShowsSummary());
    f.pages.Destroy(f.pages.IndexOf(e));
    f.pages.Destroy(f.pages.IndexOf(g));
    QVERIFY(!f.popup->isVisible());
}

void TestPopup::longDescriptionsAreCut_data()
{
    QTest::addColumn<int>("waiting");
    QTest::newRow("its own note") << 0;
    QTest::newRow("a summary") << 3;
}

void TestPopup::longDescriptionsAreCut()
{
    QFETCH(int, waiting);
    Fixture f;
    // The widest description there can be: 80 of the widest letter.
    const QString widest(80, QLatin1Char('W'));
    TWebPage *first = f.add(widest);
    f.popup->ShowAlert(first);
    QList<TWebPage *> pages;
    // emplaceBack returns the added element, so each page is recorded and queued in one step.
    for (int i = 0; i < waiting; ++i)
        f.popup->ShowAlert(pages.emplaceBack(f.add(widest)));
    // With waiting pages the expiry shows their summary; without, the first page's own note stays.
    if (waiting)
        fire(f.popup.get());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(f.popup->geometry()));
    const QList<QLabel *> links = waiting ? f.popup->lblPages().first(waiting)
                                          : QList<QLabel *>{f.popup->lblDescription()};
    for (const QLabel *link : links) {
        // A page's own note may show the whole text if it fits, but a cut text must end with an
        // ellipsis and its tip must hold the whole description, a newline and the address.
        if (link->text() != widest) {
            QVERIFY(link->text().endsWith(QChar(0x2026))); // "…"
            // The tip gives the whole description with the address.
            QCOMPARE(link->toolTip(), widest + QStringLiteral("\nhttp://example.org/") + widest);
        }
        // Summary lines are always cut, and each label is at most SummaryLineChars average
        // characters wide.
        if (waiting) {
            QVERIFY(link->text() != widest);
            QVERIFY(link->width()
                    <= link->fontMetrics().averageCharWidth() * TPopupFrm::SummaryLineChars);
        }
    }
}

void TestPopup::summaryLinksReachTheMainWindow()
{
    // Page 0 shows first; pages 8 down to 1 queue in reverse, so the summary names P1 to P5 in
    // list order and counts the other three.
    MainWindow w(9);
    w.changed(w.page(0));
    for (int i = 8; i > 0; --i)
        w.changed(w.page(i));
    TPopupFrm *popup = w.frm.PopupFrm();
    fire(popup);
    QCOMPARE(lines(popup),
             (QStringList{"P1", "P2", "P3", "P4", "P5", "and 3 more updated web pages"}));

    // A named page opens in the browser as the single note's page does.
    QTest::mouseClick(popup->lblPages()[2], Qt::LeftButton);
    QCOMPARE(w.browser.Opened, QStringList{QStringLiteral("http://example.org/P3")});
    QVERIFY(!w.page(3)->IsNew);
    QVERIFY(w.page(4)->IsNew);
    QVERIFY(popup->isVisible());

    // The "more" line brings back the window hidden in the tray.
    w.frm.AppMinimize();
    QVERIFY(!w.frm.isVisible());
    QTest::mouseClick(popup->lblMore(), Qt::LeftButton);
    QVERIFY(w.frm.isVisible());
    QVERIFY(!w.frm.isMinimized());
    QVERIFY(!popup->isVisible());
    QCOMPARE(w.browser.Opened.size(), 1);
    // On failure the recorded messages are printed joined by "|".
    QVERIFY2(w.hook.Texts().isEmpty(), qPrintable(w.hook.Texts().join('|')));
}

void TestPopup::aFloodGivesOneNote()
{
    MainWindow w(2000);
    TPopupFrm *popup = w.frm.PopupFrm();
    ShowCounter notes(popup);
    // The count before the flood, so only the requests it causes are compared.
    const int sounds = SoundRequests(TSound::Update);
    for (int i = 0; i < 2000; ++i)
        w.changed(w.page(i));
    // The first change has its note at once; the other 1,999 wait behind it, silent.
    QCOMPARE(notes.Shown, 1);
    QCOMPARE(popup->AlertPage(), w.page(0));
    QCOMPARE(SoundRequests(TSound::Update), sounds + 1);

    fire(popup);
    QCOMPARE(lines(popup),
             (QStringList{"P1", "P2", "P3", "P4", "P5", "and 1994 more updated web pages"}));
    QCOMPARE(notes.Shown, 2);
    QCOMPARE(SoundRequests(TSound::Update), sounds + 2);
    for (const TWebPage *page : w.frm.Pages()->All())
        QVERIFY(!page->PopupPending);

    // Nothing waits behind the summary, so its expiry closes the note with no further showing or
    // sound.
    fire(popup);
    QVERIFY(!popup->isVisible());
    QCOMPARE(notes.Shown, 2);
    QCOMPARE(SoundRequests(TSound::Update), sounds + 2);
}

void TestPopup::showsWhatTheChangeAdded_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("sameText");
    QTest::addColumn<QString>("shown"); // empty: the line is hidden
    // Added lines are joined by newlines and shown as plain text, so the markup appears as
    // written.
    QTest::newRow("added lines") << QStringList{"Tea 2.50", "<b>Cake</b> & pie"} << false
                                 << "Tea 2.50\n<b>Cake</b> & pie";
    // When only the source changed and no lines were added, a fixed sentence is shown.
    QTest::newRow("the source only")
            << QStringList() << true << "(no visible change in the page text)";
    // With no added lines and no source-only change the line is hidden.
    QTest::newRow("nothing known (no history)") << QStringList() << false << "";
}

// Under the description, the note shows what the change added; an alert that waited shows its
// own change, and a summary none.
void TestPopup::showsWhatTheChangeAdded()
{
    QFETCH(QStringList, added);
    QFETCH(bool, sameText);
    QFETCH(QString, shown);
    MainWindow w(4);
    TPopupFrm *popup = w.frm.PopupFrm();
    w.changed(w.page(0), added, sameText);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->lblDescription()->text(), QStringLiteral("P0"));
    QCOMPARE(popup->lblChanges()->isVisibleTo(popup), !shown.isEmpty());
    if (!shown.isEmpty()) {
        QCOMPARE(popup->lblChanges()->text(), shown);
        QCOMPARE(popup->lblChanges()->textFormat(), Qt::PlainText);
        // Below the description, inside the note.
        QVERIFY(popup->lblChanges()->geometry().top()
                >= popup->lblDescription()->geometry().bottom());
        QVERIFY(popup->rect().contains(popup->lblChanges()->geometry()));
    }

    // The next page waits with lines of its own, then shows them.
    w.changed(w.page(1), {QStringLiteral("second page's line")});
    QCOMPARE(popup->AlertPage(), w.page(0));
    fire(popup);
    QCOMPARE(popup->AlertPage(), w.page(1));
    QVERIFY(popup->lblChanges()->isVisibleTo(popup));
    QCOMPARE(popup->lblChanges()->text(), QStringLiteral("second page's line"));
    // A click on the lines opens the page, as anywhere on the note.
    QTest::mouseClick(popup->lblChanges(), Qt::LeftButton);
    QCOMPARE(w.browser.Opened, QStringList{QStringLiteral("http://example.org/P1")});

    // A summary names pages only.
    w.changed(w.page(0), added, sameText);
    w.changed(w.page(2), {QStringLiteral("x")});
    w.changed(w.page(3), {QStringLiteral("y")});
    fire(popup);
    QVERIFY(popup->ShowsSummary());
    QVERIFY(!popup->lblChanges()->isVisibleTo(popup));
    QVERIFY(w.hook.Texts().isEmpty());
}

// A long added line is cut to the note's width, which stays compact.
void TestPopup::longAddedLinesAreCut()
{
    MainWindow w(1);
    TPopupFrm *popup = w.frm.PopupFrm();
    // A line four times the limit is certain to need cutting.
    const QString longLine(TPopupFrm::ChangeLineChars * 4, QLatin1Char('W'));
    w.changed(w.page(0), {longLine, QStringLiteral("short")});
    const QStringList shown = popup->lblChanges()->text().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].endsWith(QChar(0x2026)));
    // The cut line is the start of the original followed by an ellipsis.
    QVERIFY(longLine.startsWith(shown[0].chopped(1)));
    QCOMPARE(shown[1], QStringLiteral("short"));
    const QFontMetrics metrics = popup->lblChanges()->fontMetrics();
    // The cut line is at most ChangeLineChars average characters wide, so the note stays within
    // the work area.
    QVERIFY(metrics.horizontalAdvance(shown[0])
            <= metrics.averageCharWidth() * TPopupFrm::ChangeLineChars);
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(popup->geometry()));
}

TAVREL_TEST_MAIN(TestPopup, QApplication)
#include "tst_popup.moc"

/*
 * GUI tests for adding and modifying a monitored web page through the main window's commands, its
 * list keys and its tray menu. Each test builds a Window: a message hook, a local HTTP server, the
 * started main form and a faked browser. It then queues Script steps naming the modal dialogs it
 * expects and triggers a command. Because those dialogs run modally, the trigger returns only
 * after they close. The test then checks that every step was dispatched and inspects the page
 * list, the saved list file, the server's request counts and the recorded messages.
 */
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/Tray.h"
#include "check/EditSession.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "dialogs/Addmod_frm.h"
#include "dialogs/CheckWindowBox.h"
#include "dialogs/RenderBox.h"
#include "dialogs/Url_frm.h"
#include "filter/FilterRules.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/FakeBrowser.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

// Acts on the modal dialogs as they come up: each step waits until its dialog is the active
// modal window (and its condition holds), then runs once.
class Script : public QObject
{
public:
    using TAction = std::function<void(QWidget *)>;
    // Polling starts at construction and stops when the Script is destroyed at the end of its
    // test. Steps must therefore be queued with on() before the command that opens the first
    // dialog is triggered.
    Script()
    {
        // The timer keeps firing inside the dialogs' modal event loops, which is what lets steps
        // run while the triggering call is still blocked.
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &Script::poll);
        m_timer.start();
    }
    // `name`: the dialog's object name ("URLFrm", "AddModFrm").
    Script &on(const char *name, TAction action, std::function<bool()> ready = {})
    {
        // Steps are kept in call order and poll only looks at the head. A step whose dialog never
        // appears holds back every later step and leaves done() false.
        m_steps.append({QString::fromLatin1(name), std::move(action), std::move(ready)});
        return *this;
    }
    // True once each step has been taken off the queue, which happens before its action runs, or
    // after a failed check cleared the queue.
    bool done() const { return m_steps.isEmpty(); }

private:
    // Name is matched against the active modal widget's object name. An empty Ready means the step
    // is ready as soon as its dialog is up.
    struct Step
    {
        QString Name;
        TAction Action;
        std::function<bool()> Ready;
    };
    void poll()
    {
        // Null when no modal dialog is open, for example between the address dialog closing and
        // the add/modify dialog opening.
        QWidget *modal = QApplication::activeModalWidget();
        // A failed check inside a step must not leave its dialog open for ever.
        if (QTest::currentTestFailed() && modal) {
            m_steps.clear();
            // The cast assumes every modal window here is a QDialog. done(0) ends its exec loop
            // with the Rejected result, so the triggering command returns and the test function
            // can report the failure.
            static_cast<QDialog *>(modal)->done(0);
            return;
        }
        // Nothing queued, or everything already dispatched: the timer keeps running but does
        // nothing.
        if (m_steps.isEmpty())
            return;
        // Only the head step is tried. Poll returns and retries on the next tick while another
        // dialog is active, the dialog is not yet visible, or Ready says no. Because of the
        // short-circuit, Ready runs only while the named dialog is up.
        const Step &step = m_steps.first();
        if (!modal || modal->objectName() != step.Name || !modal->isVisible()
            || (step.Ready && !step.Ready()))
            return;
        // Taken by value, because the reference to the head step would dangle once the step is
        // removed from the list.
        const Step current = m_steps.takeFirst();
        // A step may open a nested dialog, in which the next step runs; a timer is not
        // fired again while its handler runs, so the step runs apart from it.
        QTimer::singleShot(0, modal, [action = current.Action, modal] { action(modal); });
    }
    // Owned by the Script, so the timer stops with it and never outlives the test's captured
    // locals.
    QTimer m_timer;
    // Steps still waiting, oldest first.
    QList<Step> m_steps;
};

// findChild searches the whole widget tree under w by object name. Q_ASSERT stops a debug build
// when the name is missing; with it compiled out, the result is nullptr.
template<class T>
T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QString::fromLatin1(name));
    Q_ASSERT(found);
    return found;
}

// The named child must be a QPushButton. The click goes through the normal mouse event path, so a
// disabled button does not react.
void click(QWidget *w, const char *button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

// The URL dialog: type the address and press Enter.
Script::TAction enterAddress(const QString &address)
{
    // The address is captured by value, so the action stays valid after the caller's string is
    // gone. Pressing Return in the edit is how the tests submit this dialog instead of clicking a
    // button.
    return [address](QWidget *w) {
        auto *edit = child<QLineEdit>(w, "edURL");
        edit->setText(address);
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

// The main window after start-up, its browser faked, with a local server.
struct Window
{
    // Declared first, so it is constructed before the form starts and is destroyed last. Tests
    // read what it recorded through Texts() and Messages().
    TMessageHook hook;
    // Serves the routes added in the constructor; RequestCount tells whether a download happened
    // or was reused.
    TTestHttpServer server;
    TMainFrm frm;
    // Records the addresses the form asks the browser to open in Opened, as modifyAltURL checks.
    TFakeBrowser browser;

    Window()
    {
        // The page list file name and the test environment are reset first, so each test starts
        // from a fresh root without the previous test's saved list.
        ResetPageListFileName();
        TestEnvironment().Reset();
        // Written before FormCreate, which is pointed at this file through -prefs and reads it at
        // start-up.
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       QByteArray("[Integers]\nShutdownOK=1\nSort=0\n"));
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // Drops whatever messages start-up produced, so tests see only those caused by their own
        // steps.
        hook.Clear();
        // Must listen before server.Url() is used to build addresses.
        server.Listen();
        TTestResponse page;
        page.HeaderLines = {"Content-Type: text/html"};
        // The title holds an entity: addWithTestDownload expects the description "Site & news", so
        // the title is decoded before it becomes the description. The body's "hello" is what
        // filtersAndContentShareOneDownload looks for.
        page.Body = "<html><head><title>Site &amp; news</title></head><body>hello</body></html>";
        server.Route("/page", page);
        // A copy keeps the text/html header; only the body differs, so a changed address yields a
        // different checksum.
        TTestResponse other = page;
        other.Body = "<html><title>Other</title>different</html>";
        server.Route("/other", other);
        // Set after FormCreate, so these values override whatever the form loaded from the
        // preferences file.
        frm.Prefs()->DefaultBrowser = true;
        frm.Prefs()->NewBrowser = false;
        frm.Prefs()->Sound = false;
        frm.Prefs()->ErrorSound = false;
        // Shown so that key clicks on the list view reach a visible widget and dialogs have a
        // visible main window.
        frm.show();
        // A leftover clipboard text could prefill the address dialog (see clipboardPrefill), so
        // each test starts with it empty.
        QGuiApplication::clipboard()->clear();
    }

    TPageList &pages() const { return *frm.Pages(); }
    TWebPage *page(int i) const { return frm.Pages()->Items(i); }
    TMainCommands &commands() const { return frm.Commands(); }
    // Adds the page straight to the list without a dialog, so Modify tests have a page in place.
    // It does not save; tests that compare the saved file call SavePages themselves.
    TWebPage *addPage(const QString &description, const QString &url)
    {
        auto *p = new TWebPage;
        p->SetDescription(description);
        p->URL = url;
        pages().Add(p);
        return p;
    }
    // ClearAndSelect leaves exactly this row selected, which Modify needs, because several
    // selected rows open the interval dialog instead.
    void select(int row)
    {
        QListView *view = frm.lvURLs();
        view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect);
    }
    QByteArray savedList() const { return ReadFileBytes(PageListFileName()); }
    // Waits until the add/modify dialog is up with no download running.
    std::function<bool()> idle() const
    {
        // Captures the Window, so the predicate is only valid while it lives. It is true only when
        // the add/modify form exists, has a session and that session's download has finished, so
        // steps using it see the test download's result.
        return [this] {
            TAddModFrm *f = frm.AddModFrm();
            return f && f->Session() && !f->Session()->Running();
        };
    }
};

} // namespace

// QtTest runs the private slots in declaration order, calling init before each one; each data slot
// feeds the test slot of the same base name.
class TestAddMod : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void intervalParts_data();
    void intervalParts();
    void addWithTestDownload();
    void cancellingLeavesListAlone_data();
    void cancellingLeavesListAlone();
    void okValidation();
    void clipboardPrefill_data();
    void clipboardPrefill();
    void pasteKeyAdds();
    void trayAddRestoresWindow();
    void modifyKeepsChecksum();
    void modifyAddressTakesNewResult();
    void modifyAddressOfflineDropsOldDownload();
    void contentDialogUsesNewAddress();
    void modifyAltURL();
    void modifyRefusals();
    void noCheckWhileEditing();
    void exitWhileAdding_data();
    void exitWhileAdding();
    void filtersStoredOnlyOnAccept_data();
    void filtersStoredOnlyOnAccept();
    void filtersAndContentShareOneDownload();
    void checkWindow();
    void renderSettings();
    void renderWithoutEngine();
};

void TestAddMod::init()
{
    // Reset before every test because tests run in one process.
    TimeoutUnitMs = 10000;
}

// Split turns minutes into days, hours and minutes. For example 1501 = 1 × 1440 + 1 × 60 + 1, and
// 44639 = 30 × 1440 + 23 × 60 + 59, the largest value that fits.
void TestAddMod::intervalParts_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("d");
    QTest::addColumn<QString>("caption");
    QTest::newRow("one day") << 1440 << 0 << 0 << 1
                             << " Interval between checks: " + IntervalText(1440) + " ";
    QTest::newRow("mixed") << 1501 << 1 << 1 << 1
                           << " Interval between checks: " + IntervalText(1501) + " ";
    QTest::newRow("largest") << 44639 << 59 << 23 << 30
                             << " Interval between checks: " + IntervalText(44639) + " ";
    // 50000 minutes is 34 days, 17 hours and 20 minutes. Days are clamped to 30, so Total gives 30
    // × 1440 + 17 × 60 + 20 = 44240, the value the expected caption uses.
    QTest::newRow("above: days clamped")
            << 50000 << 20 << 17 << 30 << " Interval between checks: " + IntervalText(44240) + " ";
    // Zero has its own caption text instead of an IntervalText result; okValidation sees the same
    // text in the dialog.
    QTest::newRow("zero") << 0 << 0 << 0 << 0 << " Interval between checks: Zero [Invalid] ";
}

void TestAddMod::intervalParts()
{
    QFETCH(int, minutes);
    QFETCH(int, m);
    QFETCH(int, h);
    QFETCH(int, d);
    QFETCH(QString, caption);
    const TIntervalParts parts = TIntervalParts::Split(minutes);
    QCOMPARE(parts.Minutes, m);
    QCOMPARE(parts.Hours, h);
    QCOMPARE(parts.Days, d);
    // The caption is built from Total(), the recombined value, not the raw minutes, which is why
    // the clamped row compares against 44240.
    QCOMPARE(IntervalCaption(parts.Total()), caption);
}

// An existing "Zebra" page under alphabetical sorting checks that the added page is sorted into
// place. The default interval of 1500 minutes is 1 day, 1 hour and 0 minutes, hence the "Minutes:
// 0" and "Days: 1" labels.
void TestAddMod::addWithTestDownload()
{
    Window w;
    w.addPage(QStringLiteral("Zebra"), QStringLiteral("http://z.invalid/"));
    w.frm.Prefs()->Sort = TSortOrder::Alphabetical;
    w.frm.ApplyVisualPrefs();
    w.frm.Prefs()->DefaultInterval = 1500;
    const QString url = w.server.Url("/page");
    QString caption, description, minutes, days, urlLabel;
    // Counts pages while the address dialog is still open, to prove the page is listed before any
    // address is entered.
    int listedMeanwhile = 0;
    Script script;
    script.on("URLFrm", [&](QWidget *u) {
        QCOMPARE(u->windowTitle(), QStringLiteral("Add web page"));
        // The new page is in the list already, under its provisional name.
        listedMeanwhile = w.pages().Count();
        QCOMPARE(w.page(1)->Description, QStringLiteral("New web page"));
        QVERIFY(w.page(1)->Editing);
        enterAddress(url)(u);
    });
    // Waits for idle, so the test download has finished and the description already holds the page
    // title when it is read.
    script.on(
            "AddModFrm",
            [&](QWidget *f) {
                caption = child<QGroupBox>(f, "gbInterval")->title();
                description = child<QLineEdit>(f, "edDescription")->text();
                minutes = child<QLabel>(f, "lblIntervalMinutes")->text();
                days = child<QLabel>(f, "lblIntervalDays")->text();
                urlLabel = child<QLabel>(f, "URL")->text();
                QCOMPARE(f->focusWidget(), child<QLineEdit>(f, "edDescription"));
                // Return in the description field accepts the dialog.
                QTest::keyClick(child<QLineEdit>(f, "edDescription"), Qt::Key_Return);
            },
            w.idle());
    // Returns only after both dialogs have closed.
    w.commands().tbAdd->trigger();
    QVERIFY(script.done());
    QCOMPARE(listedMeanwhile, 2);
    QCOMPARE(caption, " Interval between checks: " + IntervalText(1500) + " ");
    QCOMPARE(minutes, QStringLiteral("Minutes: 0"));
    QCOMPARE(days, QStringLiteral("Days: 1"));
    QCOMPARE(description, QStringLiteral("Site & news"));
    QCOMPARE(urlLabel, url);
    QVERIFY(w.hook.Texts().isEmpty());

    QCOMPARE(w.pages().Count(), 2);
    TWebPage *added = w.page(1);
    QCOMPARE(added->Description, QStringLiteral("Site & news"));
    QCOMPARE(added->URL, url);
    // After OK, AltURL equals the monitored address while UseAltURL stays off.
    QCOMPARE(added->AltURL, url);
    QVERIFY(!added->UseAltURL);
    QCOMPARE(added->Interval, 1500);
    QVERIFY(!added->Editing);
    // The test download became the first result, without a second request.
    QVERIFY(!added->NoChecksum);
    QVERIFY(added->LastCheck != 0);
    QVERIFY(!added->IsNew);
    // A single request proves the test download was reused as the first check.
    QCOMPARE(w.server.RequestCount("/page"), 1);
    // Saved at once, selected, and sorted into place.
    QVERIFY(w.savedList().contains(url.toUtf8()));
    const QModelIndexList selected = w.frm.lvURLs()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // Row 0, because "Site & news" sorts before "Zebra".
    QCOMPARE(selected.first().row(), 0);
    QCOMPARE(selected.first().data().toString(), QStringLiteral("Site & news"));
    QVERIFY(w.commands().tbCheckAll->isEnabled());
    QVERIFY(w.commands().tbModify->isEnabled());
}

// how picks the exit: 0 and 1 leave the address dialog, and 2 enters an ftp address that is
// refused, so no further dialog opens. Cases 3 to 5 enter a served address and then leave the add
// dialog by Cancel, Escape or its close box.
void TestAddMod::cancellingLeavesListAlone_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("address dialog: Cancel") << 0;
    QTest::newRow("address dialog: Escape") << 1;
    QTest::newRow("address refused") << 2;
    QTest::newRow("dialog: Cancel") << 3;
    QTest::newRow("dialog: Escape") << 4;
    QTest::newRow("dialog: close box") << 5;
}

void TestAddMod::cancellingLeavesListAlone()
{
    QFETCH(int, how);
    Window w;
    w.addPage(QStringLiteral("Kept"), QStringLiteral("http://k.invalid/"));
    // Saved first, so the comparison below is against a real file and not a missing one.
    w.pages().SavePages();
    const QByteArray before = w.savedList();
    Script script;
    script.on("URLFrm", [&](QWidget *u) {
        switch (how) {
        case 0:
            click(u, "btnCancel");
            break;
        case 1:
            QTest::keyClick(child<QLineEdit>(u, "edURL"), Qt::Key_Escape);
            break;
        case 2:
            enterAddress(QStringLiteral("ftp://f.invalid/"))(u);
            break;
        default:
            enterAddress(w.server.Url("/page"))(u);
        }
    });
    // Only the cases that enter a served address reach the add/modify dialog; queuing its step
    // otherwise would leave done() false.
    if (how >= 3)
        script.on(
                "AddModFrm",
                [&](QWidget *f) {
                    if (how == 3)
                        click(f, "btnCancel");
                    else if (how == 4)
                        QTest::keyClick(child<QLineEdit>(f, "edDescription"), Qt::Key_Escape);
                    else
                        f->close();
                },
                w.idle());
    // The menu action is used here instead of the toolbar button, covering the second way to add.
    w.commands().miAdd->trigger();
    QVERIFY(script.done());
    // The provisional page that was listed while the address dialog was open is removed again.
    QCOMPARE(w.pages().Count(), 1);
    QCOMPARE(w.page(0)->Description, QStringLiteral("Kept"));
    QCOMPARE(w.savedList(), before);
    // The form pointer is cleared once the dialog is gone.
    QVERIFY(!w.frm.AddModFrm());
}

// With address downloads off there is no test download, so no step needs to wait for idle and the
// description stays empty. The checks show validation order: a zero interval is reported before
// the empty description.
void TestAddMod::okValidation()
{
    Window w;
    w.frm.Prefs()->AddressDL = false;
    QStringList focus;
    Script script;
    script.on("URLFrm", enterAddress(QStringLiteral("http://v.invalid/")));
    script.on("AddModFrm", [&](QWidget *f) {
        auto *description = child<QLineEdit>(f, "edDescription");
        auto *hours = child<QScrollBar>(f, "sbIntervalHours");
        auto *days = child<QScrollBar>(f, "sbIntervalDays");
        hours->setValue(0);
        days->setValue(0);
        // Read after hours and days are set to zero; the expected caption shows the minutes bar
        // was at zero as well.
        focus << child<QGroupBox>(f, "gbInterval")->title();
        // Zero is refused before the empty description is looked at.
        click(f, "btnOK");
        // After the zero-interval refusal, focus is on the minutes bar.
        focus << f->focusWidget()->objectName();
        child<QScrollBar>(f, "sbIntervalMinutes")->setValue(5);
        click(f, "btnOK");
        focus << f->focusWidget()->objectName();
        // Blanks are a description.
        description->setText(QStringLiteral("  "));
        click(f, "btnOK");
    });
    w.commands().tbAdd->trigger();
    QVERIFY(script.done());
    // Exactly two messages, in this order: one for each refused OK.
    QCOMPARE(w.hook.Texts(),
             (QStringList{QStringLiteral("Interval between checks cannot be zero."),
                          QStringLiteral("Please enter a description for this web page.")}));
    for (const TMessage &m : w.hook.Messages())
        QCOMPARE(m.Icon, MsgIcon::Error);
    QCOMPARE(focus,
             (QStringList{" Interval between checks: Zero [Invalid] ", "sbIntervalMinutes",
                          "edDescription"}));
    QCOMPARE(w.pages().Count(), 1);
    // 5 minutes, with hours and days at zero.
    QCOMPARE(w.page(0)->Interval, 5);
    QCOMPARE(w.page(0)->Description, QStringLiteral("  "));
    // No download: due at once.
    QCOMPARE(w.page(0)->LastCheck, 0);
    QVERIFY(w.page(0)->NoChecksum);
}

void TestAddMod::clipboardPrefill_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("prefill");
    // 13 characters of prefix plus 1987 make 2000, so the row shows that a prefill is cut to its
    // first 1024 characters.
    const QString longAddress = "http://a.org/" + QString(1987, QLatin1Char('p'));
    QTest::newRow("address") << "http://a.org/x"
                             << "http://a.org/x";
    QTest::newRow("capitals") << "HTTP://A.org/"
                              << "HTTP://A.org/";
    QTest::newRow("https") << "https://a.org/"
                           << "https://a.org/";
    // Only http and https texts, in any letter case and starting at the first character, are
    // prefilled; every other text leaves the field empty.
    QTest::newRow("ftp") << "ftp://a.org/"
                         << "";
    QTest::newRow("leading blank") << " http://a.org/"
                                   << "";
    QTest::newRow("words") << "some text"
                           << "";
    QTest::newRow("2000 characters") << longAddress << longAddress.left(1024);
}

void TestAddMod::clipboardPrefill()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, prefill);
    Window w;
    QGuiApplication::clipboard()->setText(clipboard);
    // The marker tells a dialog that never appeared apart from one shown with an empty field.
    QString seen = QStringLiteral("<not shown>");
    Script script;
    script.on("URLFrm", [&](QWidget *u) {
        seen = child<QLineEdit>(u, "edURL")->text();
        click(u, "btnCancel");
    });
    w.commands().tbAdd->trigger();
    QCOMPARE(seen, prefill);
    QCOMPARE(w.pages().Count(), 0);
}

// Ctrl+V in the list opens the address dialog prefilled from the clipboard, with the same filter
// as the Add command. A new Script per text is queued before each key press, which blocks until
// Escape closes the dialog.
void TestAddMod::pasteKeyAdds()
{
    Window w;
    QListView *view = w.frm.lvURLs();
    view->setFocus();
    for (const QString &text : {QStringLiteral("ftp://a.org/"), QStringLiteral("HTTP://A.org/"),
                                QStringLiteral("https://s.org/")}) {
        QGuiApplication::clipboard()->setText(text);
        QString seen;
        Script script;
        script.on("URLFrm", [&](QWidget *u) {
            seen = child<QLineEdit>(u, "edURL")->text();
            QTest::keyClick(child<QLineEdit>(u, "edURL"), Qt::Key_Escape);
        });
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        // The ftp text is not prefilled; the other two appear unchanged.
        QCOMPARE(seen, text.startsWith(QLatin1String("ftp")) ? QString() : text);
    }
    QCOMPARE(w.pages().Count(), 0);
}

// With the main window hidden, the tray's Add entry shows it again before the address dialog
// opens.
void TestAddMod::trayAddRestoresWindow()
{
    Window w;
    w.frm.hide();
    bool visibleMeanwhile = false;
    Script script;
    script.on("URLFrm", [&](QWidget *u) {
        visibleMeanwhile = w.frm.isVisible();
        click(u, "btnCancel");
    });
    QAction *trayAdd = w.commands().pmTrayAdd;
    QCOMPARE(trayAdd->text(), QStringLiteral("&Add page"));
    // The Add entry must be the first action of the tray menu.
    QCOMPARE(w.frm.Tray()->pmTray()->actions().first(), trayAdd);
    trayAdd->trigger();
    QVERIFY(script.done());
    QVERIFY(visibleMeanwhile);
}

// Modifying only the description and interval, and keeping the address, leaves the stored check
// result alone. The address dialog is opened and confirmed unchanged, which must not start a
// download.
void TestAddMod::modifyKeepsChecksum()
{
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Checked"), w.server.Url("/page"));
    p->Checksum = 1234;
    p->NoChecksum = false;
    p->LastCheck = 1000;
    p->Interval = 60;
    p->StartText = QStringLiteral("hel");
    w.select(0);
    QString title, focus, alt;
    bool altEnabled = true;
    Script script;
    script.on("AddModFrm", [&](QWidget *f) {
        title = f->windowTitle();
        focus = f->focusWidget()->objectName();
        alt = child<QLabel>(f, "AltURL")->text();
        // The alternate-address button stays disabled while its check box is off; modifyAltURL
        // ticks the box to enable it.
        altEnabled = child<QPushButton>(f, "btnAltURL")->isEnabled();
        child<QLineEdit>(f, "edDescription")->setText(QStringLiteral("Renamed"));
        child<QScrollBar>(f, "sbIntervalDays")->setValue(2);
        // The unchanged address: no download, the dialog stays.
        click(f, "btnModify");
    });
    script.on("URLFrm", [&](QWidget *u) {
        QCOMPARE(u->windowTitle(), QStringLiteral("Modify address"));
        // Return keeps the prefilled address unchanged.
        QTest::keyClick(child<QLineEdit>(u, "edURL"), Qt::Key_Return);
    });
    script.on(
            "AddModFrm", [&](QWidget *f) { click(f, "btnOK"); }, w.idle());
    // Ctrl+Enter in the list is Modify.
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(script.done());
    QCOMPARE(title, QStringLiteral("Modify web page"));
    QCOMPARE(focus, QStringLiteral("btnOK"));
    QCOMPARE(alt, w.server.Url("/page")); // an empty AltURL shows the address
    QVERIFY(!altEnabled);
    QCOMPARE(w.server.RequestCount("/page"), 0);
    QCOMPARE(p->Description, QStringLiteral("Renamed"));
    // Setting the days bar to 2 adds 2 × 1440 to the 60 minutes already set, giving 2940.
    QCOMPARE(p->Interval, 60 + 2 * 1440);
    QCOMPARE(p->Checksum, 1234u);
    QVERIFY(!p->NoChecksum);
    QCOMPARE(p->LastCheck, 1000);
    QCOMPARE(p->AltURL, w.server.Url("/page"));
    QVERIFY(!p->UseAltURL);
    QVERIFY(!p->Editing);
    QVERIFY(w.savedList().contains(QByteArray("Renamed")));
}

// A changed address is downloaded once, and that download becomes the page's new result: the
// checksum and LastCheck change, and IsNew stays false.
void TestAddMod::modifyAddressTakesNewResult()
{
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Moving"), w.server.Url("/page"));
    p->Checksum = 1234;
    p->NoChecksum = false;
    p->LastCheck = 1000;
    w.select(0);
    QString urlLabel;
    Script script;
    script.on("AddModFrm", [&](QWidget *f) { click(f, "btnModify"); });
    script.on("URLFrm", enterAddress(w.server.Url("/other")));
    script.on(
            "AddModFrm",
            [&](QWidget *f) {
                urlLabel = child<QLabel>(f, "URL")->text();
                click(f, "btnOK");
            },
            w.idle());
    w.commands().tbModify->trigger();
    QVERIFY(script.done());
    // The dialog's address label follows the new address before OK.
    QCOMPARE(urlLabel, w.server.Url("/other"));
    QCOMPARE(w.server.RequestCount("/other"), 1);
    QCOMPARE(p->URL, w.server.Url("/other"));
    // The description was not empty: the title does not replace it.
    QCOMPARE(p->Description, QStringLiteral("Moving"));
    QVERIFY(!p->NoChecksum);
    QVERIFY(p->Checksum != 1234u);
    QVERIFY(p->LastCheck > 1000);
    QVERIFY(!p->IsNew); // a first result raises no alert
    QVERIFY(p->ErrorText.isEmpty());
}

// The first step changes the address to one that is downloaded. The second turns address downloads
// off and changes it again.
void TestAddMod::modifyAddressOfflineDropsOldDownload()
{
    // A download of the first address must not become the result of the second one, which
    // was never downloaded.
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Two steps"), w.server.Url("/page"));
    w.select(0);
    Script script;
    script.on("AddModFrm", [&](QWidget *f) { click(f, "btnModify"); });
    // A predicate that always returns true behaves like giving none.
    script.on("URLFrm", enterAddress(w.server.Url("/other")), [&] { return true; });
    script.on(
            "AddModFrm",
            [&](QWidget *f) {
                // Turned off while the dialog is open, so the second address change starts no
                // download.
                w.frm.Prefs()->AddressDL = false;
                click(f, "btnModify");
            },
            w.idle());
    script.on("URLFrm", enterAddress(QStringLiteral("http://never.invalid/")));
    script.on(
            "AddModFrm", [&](QWidget *f) { click(f, "btnOK"); }, w.idle());
    w.commands().tbModify->trigger();
    QVERIFY(script.done());
    QCOMPARE(p->URL, QStringLiteral("http://never.invalid/"));
    QVERIFY(p->NoChecksum);
    // NoChecksum and LastCheck 0 show the earlier download was discarded instead of stored for the
    // new address.
    QCOMPARE(p->LastCheck, 0);
}

// With address downloads off, the content dialog makes the only download of the new address. Its
// start text is held by the form as pending until OK, and its download becomes the page's result.
void TestAddMod::contentDialogUsesNewAddress()
{
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Region"), w.server.Url("/page"));
    p->Checksum = 1234;
    p->NoChecksum = false;
    w.frm.Prefs()->AddressDL = false; // the new address is not test-downloaded
    w.frm.Prefs()->ContentDL = true;
    w.select(0);
    QString focusAfterContent;
    Script script;
    script.on("AddModFrm", [&](QWidget *f) { click(f, "btnModify"); });
    script.on("URLFrm", enterAddress(w.server.Url("/other")));
    script.on("AddModFrm", [&](QWidget *f) { click(f, "btnSpec"); });
    script.on(
            "ContentFrm",
            [&](QWidget *c) {
                child<QLineEdit>(c, "edStart")->setText(QStringLiteral("diff"));
                click(c, "btnOK");
            },
            [&] {
                // Waits until the content dialog's download of the new address has finished before
                // editing the start text.
                return w.server.RequestCount("/other") == 1
                        && !w.frm.AddModFrm()->Session()->Running();
            });
    script.on("AddModFrm", [&](QWidget *f) {
        // Focus may be on no widget, so the object name is read only when there is one.
        focusAfterContent = f->focusWidget() ? f->focusWidget()->objectName() : QString();
        QCOMPARE(w.frm.AddModFrm()->PendingStartText(), QStringLiteral("diff"));
        // Nothing reaches the page before OK.
        QVERIFY(p->StartText.isEmpty());
        click(f, "btnOK");
    });
    w.commands().tbModify->trigger();
    QVERIFY(script.done());
    QCOMPARE(focusAfterContent, QStringLiteral("btnOK"));
    QCOMPARE(w.server.RequestCount("/page"), 0);
    QCOMPARE(w.server.RequestCount("/other"), 1);
    QCOMPARE(p->URL, w.server.Url("/other"));
    QCOMPARE(p->StartText, QStringLiteral("diff"));
    // The content dialog's download became the first result of the new region.
    QVERIFY(!p->NoChecksum);
    QVERIFY(p->ErrorText.isEmpty());
    QVERIFY(p->Checksum != 1234u);
}

// Ticking the alternate-address box enables its button, whose address dialog uses its own title
// and group caption. The shared URL dialog then shows the monitoring caption again.
void TestAddMod::modifyAltURL()
{
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Alt"), QStringLiteral("http://main.invalid/"));
    p->AltURL = QStringLiteral("http://alt.invalid/");
    p->NoChecksum = false;
    w.select(0);
    QString groupDuring, groupAfter;
    Script script;
    script.on("AddModFrm", [&](QWidget *f) {
        QTest::mouseClick(child<QCheckBox>(f, "cbAltURL"), Qt::LeftButton);
        QVERIFY(child<QPushButton>(f, "btnAltURL")->isEnabled());
        click(f, "btnAltURL");
    });
    script.on("URLFrm", [&](QWidget *u) {
        groupDuring = child<QGroupBox>(u, "gbURL")->title();
        QCOMPARE(u->windowTitle(), QStringLiteral("Modify web browser address"));
        // An address without a scheme and with a fragment is accepted unchanged, with no message.
        enterAddress(QStringLiteral("www.no-scheme.invalid#x"))(u);
    });
    script.on("AddModFrm", [&](QWidget *f) {
        groupAfter = w.frm.AddModFrm()->URLDialog()->GroupCaption();
        // A click on the link opens it in the browser.
        QTest::mouseClick(child<QLabel>(f, "AltURL"), Qt::LeftButton);
        click(f, "btnOK");
    });
    w.commands().tbModify->trigger();
    QVERIFY(script.done());
    QCOMPARE(groupDuring,
             QStringLiteral(" Enter the address of the web page to open in your browser: "));
    QCOMPARE(groupAfter,
             QStringLiteral(" Enter the address of the web page to monitor for updates: "));
    QCOMPARE(w.browser.Opened, QStringList{QStringLiteral("www.no-scheme.invalid#x")});
    QCOMPARE(p->AltURL, QStringLiteral("www.no-scheme.invalid#x"));
    QVERIFY(p->UseAltURL);
    QVERIFY(w.hook.Texts().isEmpty());
    // Changing only the browser address keeps the result, because the monitored address did not
    // change.
    QVERIFY(!p->NoChecksum); // the monitored address did not change
}

// Modify is refused with a message for a page being checked. With several pages selected it opens
// the interval dialog, and no add/modify form is created.
void TestAddMod::modifyRefusals()
{
    Window w;
    TWebPage *a = w.addPage(QStringLiteral("Busy"), QStringLiteral("http://a.invalid/"));
    w.addPage(QStringLiteral("Other"), QStringLiteral("http://b.invalid/"));
    // No row is selected yet, so Modify is disabled.
    QVERIFY(!w.commands().tbModify->isEnabled());
    a->Checking = true;
    w.select(0);
    QVERIFY(w.commands().tbModify->isEnabled());
    // No Script is queued: the refusal shows only a message, which the hook records.
    w.commands().tbModify->trigger();
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral(
                     "Can't modify \"Busy\" while it's being checked for updates.")});
    a->Checking = false;
    // Several pages: the batch interval dialog opens instead.
    w.frm.lvURLs()->selectAll();
    bool addMod = true;
    Script script;
    script.on("IntervalFrm", [&](QWidget *f) {
        addMod = w.frm.AddModFrm() != nullptr;
        static_cast<QDialog *>(f)->reject();
    });
    w.commands().tbModify->trigger();
    QVERIFY(script.done());
    QVERIFY(!addMod);
    // The interval dialog adds no message to the one already recorded.
    QCOMPARE(w.hook.Texts().size(), 1);
}

// While a page is open in the dialog, a single check of it is refused and Check All skips it, so
// no request reaches the server.
void TestAddMod::noCheckWhileEditing()
{
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Locked"), w.server.Url("/page"));
    w.select(0);
    bool refused = false;
    bool editing = false;
    bool batchEnded = false;
    bool checked = false;
    Script script;
    script.on("AddModFrm", [&](QWidget *f) {
        editing = p->Editing;
        refused = !w.frm.Checker()->CheckPage(p, true, true);
        w.frm.tbCheckAllClick();
        // Check All has gone through the list, passing over the page.
        batchEnded = QTest::qWaitFor([&] { return w.frm.Scheduler()->Idle(); });
        checked = p->Checking;
        // After Cancel, the page's editing flag is cleared again.
        click(f, "btnCancel");
    });
    w.commands().tbModify->trigger();
    QVERIFY(script.done());
    QVERIFY(editing);
    QVERIFY(refused);
    QVERIFY(batchEnded);
    QVERIFY(!checked);
    QVERIFY(!p->Editing);
    QCOMPARE(w.server.RequestCount("/page"), 0);
}

// True exits while the address dialog's download hangs on a route that never answers; false exits
// from the add dialog after the description is edited.
void TestAddMod::exitWhileAdding_data()
{
    QTest::addColumn<bool>("inAddressDialog");
    QTest::newRow("address dialog, download running") << true;
    QTest::newRow("add dialog") << false;
}

void TestAddMod::exitWhileAdding()
{
    QFETCH(bool, inAddressDialog);
    Window w;
    w.addPage(QStringLiteral("Old"), QStringLiteral("http://old.invalid/"));
    TTestResponse stall;
    stall.Delivery = TTestResponse::TDelivery::NeverAnswer;
    w.server.Route("/stall", stall);
    Script script;
    script.on("URLFrm", [&](QWidget *u) {
        enterAddress(w.server.Url(inAddressDialog ? "/stall" : "/page"))(u);
        // ExitSequence runs right after Return, while the download of the stalled route is still
        // running.
        if (inAddressDialog)
            w.frm.ExitSequence();
    });
    if (!inAddressDialog)
        script.on(
                "AddModFrm",
                [&](QWidget *f) {
                    child<QLineEdit>(f, "edDescription")->setText(QStringLiteral("Unfinished"));
                    w.frm.ExitSequence();
                },
                w.idle());
    w.commands().tbAdd->trigger();
    QVERIFY(script.done());
    // Either way, only the old page is left and saved; neither the provisional name nor the edited
    // description reaches the file.
    QCOMPARE(w.pages().Count(), 1);
    const QByteArray saved = w.savedList();
    QVERIFY(saved.contains("Old"));
    QVERIFY(!saved.contains("New web page"));
    QVERIFY(!saved.contains("Unfinished"));
    QVERIFY(!w.frm.AddModFrm());
}

// Filter rules reach the page only when both the filters dialog and the add/modify dialog are
// confirmed.
void TestAddMod::filtersStoredOnlyOnAccept_data()
{
    QTest::addColumn<bool>("filtersOk");
    QTest::addColumn<bool>("dialogOk");
    QTest::newRow("both OK") << true << true;
    QTest::newRow("filters OK, dialog Cancel") << true << false;
    QTest::newRow("filters Cancel, dialog OK") << false << true;
}

void TestAddMod::filtersStoredOnlyOnAccept()
{
    QFETCH(bool, filtersOk);
    QFETCH(bool, dialogOk);
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Filtered"), w.server.Url("/page"));
    p->Checksum = 1234;
    p->NoChecksum = false;
    w.pages().SavePages();
    const QByteArray before = w.savedList();
    w.select(0);
    bool storedEarly = false;
    Script script;
    script.on(
            "AddModFrm", [&](QWidget *f) { click(f, "btnFilters"); }, w.idle());
    script.on("FiltersFrm", [&](QWidget *f) {
        child<QCheckBox>(f, "cbSortLines")->click();
        click(f, filtersOk ? "btnOK" : "btnCancel");
    });
    script.on(
            "AddModFrm",
            [&](QWidget *f) {
                // Read while the add/modify dialog is still open; the rules must not be on the
                // page yet.
                storedEarly = !TFilterRules::Of(*p).IsEmpty();
                click(f, dialogOk ? "btnOK" : "btnCancel");
            },
            w.idle());
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(script.done());
    QVERIFY(!storedEarly);
    const bool stored = filtersOk && dialogOk;
    QCOMPARE(TFilterRules::Of(*p).SortLines, stored);
    // New rules: the old checksum no longer holds.
    QCOMPARE(p->NoChecksum || p->Checksum != 1234u, stored);
    // Cancelling the add/modify dialog leaves the saved file byte for byte as it was.
    if (!dialogOk)
        QCOMPARE(w.savedList(), before);
}

// The filters dialog's preview download is reused by the content dialog, so the page is requested
// only once across both.
void TestAddMod::filtersAndContentShareOneDownload()
{
    Window w;
    w.frm.Prefs()->ContentDL = true;
    TWebPage *p = w.addPage(QStringLiteral("Shared"), w.server.Url("/page"));
    w.select(0);
    QString content;
    Script script;
    script.on(
            "AddModFrm", [&](QWidget *f) { click(f, "btnFilters"); }, w.idle());
    // The filters window downloads the page for its preview...
    script.on(
            "FiltersFrm", [&](QWidget *f) { click(f, "btnOK"); },
            [&] {
                return w.server.RequestCount("/page") == 1
                        && !w.frm.AddModFrm()->Session()->Running();
            });
    script.on(
            "AddModFrm", [&](QWidget *f) { click(f, "btnSpec"); }, w.idle());
    // ...and the content window shows that download.
    script.on(
            "ContentFrm",
            [&](QWidget *c) {
                content = child<QPlainTextEdit>(c, "WebPage")->toPlainText();
                click(c, "btnCancel");
            },
            [&] {
                // Runs only while the content dialog is the active modal, and waits until it has
                // filled its text from the shared download.
                QWidget *c = QApplication::activeModalWidget();
                return c && !child<QPlainTextEdit>(c, "WebPage")->toPlainText().isEmpty();
            });
    script.on(
            "AddModFrm", [&](QWidget *f) { click(f, "btnCancel"); }, w.idle());
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(script.done());
    QVERIFY(content.contains(QLatin1String("hello")));
    // Still one request after both dialogs.
    QCOMPARE(w.server.RequestCount("/page"), 1);
    Q_UNUSED(p);
}

// The check window: set in the dialog, refused without a day, and kept byte for byte when it
// is not touched (a hand-edited text that reads as always included).
void TestAddMod::checkWindow()
{
    // The schedule text is set to one the dialog cannot read as a window; it must show as no
    // window and survive OK unchanged.
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Windowed"), w.server.Url("/page"));
    p->ReservedTexts[PageExtras::ScheduleText] = "odd text";
    p->NoChecksum = false;
    w.select(0);
    bool shownAlways = false;
    Script untouched;
    untouched.on("AddModFrm", [&](QWidget *f) {
        shownAlways = !child<QCheckBox>(f, "cbCheckOnly")->isChecked()
                && !child<QToolButton>(f, "btnDay1")->isEnabled();
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(untouched.done());
    QVERIFY(shownAlways);
    QCOMPARE(p->ReservedTexts[PageExtras::ScheduleText], QByteArray("odd text"));

    bool stayed = false;
    QString focus;
    Script set;
    set.on("AddModFrm", [&](QWidget *f) {
        auto *box = child<TCheckWindowBox>(f, "gbCheckWindow");
        // Ticking "check only" and then clearing all seven days makes OK refuse, keep the dialog
        // open and move focus to the first day button.
        QTest::mouseClick(box->cbCheckOnly(), Qt::LeftButton);
        for (int day = 1; day <= 7; ++day)
            box->btnDay(day)->setChecked(false);
        click(f, "btnOK");
        stayed = f->isVisible();
        focus = f->focusWidget()->objectName();
        QTest::mouseClick(box->btnDay(5), Qt::LeftButton);
        QTest::mouseClick(box->btnDay(6), Qt::LeftButton);
        box->teFrom()->setTime(QTime(22, 0));
        // The window may cross midnight: it runs from 22:00 to 06:30.
        box->teTo()->setTime(QTime(6, 30));
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(set.done());
    QVERIFY(stayed);
    QCOMPARE(focus, QStringLiteral("btnDay1"));
    // A single message over both edits, so the untouched edit raised none.
    QCOMPARE(w.hook.Texts(), QStringList{QLatin1String(NoCheckDayText)});
    // Days 1 to 7 are stored as seven digits, so days 5 and 6 on give 0000110, followed by the
    // times.
    QCOMPARE(p->ReservedTexts[PageExtras::ScheduleText], QByteArray("0000110 22:00-06:30"));
    QVERIFY(w.savedList().contains("0000110 22:00-06:30"));

    // Shown again as stored; unticked, the page is checked at any time again.
    QList<bool> days;
    Script cleared;
    cleared.on("AddModFrm", [&](QWidget *f) {
        auto *box = child<TCheckWindowBox>(f, "gbCheckWindow");
        for (int day = 1; day <= 7; ++day)
            days << box->btnDay(day)->isChecked();
        QCOMPARE(box->teFrom()->time(), QTime(22, 0));
        QTest::mouseClick(box->cbCheckOnly(), Qt::LeftButton);
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(cleared.done());
    // The days read back match the stored text: only days 5 and 6 are on.
    QCOMPARE(days, (QList<bool>{false, false, false, false, true, true, false}));
    // Unticking "check only" empties the schedule text.
    QVERIFY(p->ReservedTexts[PageExtras::ScheduleText].isEmpty());
}

namespace {
// A PATH on which the engine program is found (a stand-in that is never started here), or
// none at all; the old PATH comes back with the object.
class EnginePath
{
public:
    // m_dir is constructed before m_old, in declaration order, so the directory exists before PATH
    // is read and replaced. When installed, a script that exits 1 is written under the engine's
    // program name and made readable and executable for its owner.
    explicit EnginePath(bool installed)
        : m_old(qgetenv("PATH"))
    {
        if (installed) {
            const QString program = m_dir.filePath(QLatin1String(EngineProgram));
            WriteFileBytes(program, "#!/bin/sh\nexit 1\n");
            QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        }
        // The temporary directory becomes the whole PATH, so no engine installed elsewhere is
        // found.
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    // PATH is restored before the directory is removed with the members.
    ~EnginePath() { qputenv("PATH", m_old); }

private:
    // Created when constructed and removed with its contents when destroyed.
    QTemporaryDir m_dir;
    QByteArray m_old;
};
} // namespace

void TestAddMod::renderSettings()
{
    // Constructed before the Window, so the form starts with the engine found on PATH.
    const EnginePath engine(true);
    Window w;
    TWebPage *p = w.addPage(QStringLiteral("Shop"), w.server.Url("/page"));
    p->Checksum = 1234;
    p->NoChecksum = false;
    p->AltURL = p->URL; // as the dialog's OK writes it
    w.select(0);
    // SavePages reports success, so the snapshot below is taken from a written file.
    QVERIFY(w.pages().SavePages());
    const QByteArray before = w.savedList();

    // Shown off; OK changes nothing of the record.
    bool waitEnabled = true;
    bool noEngineShown = true;
    Script untouched;
    untouched.on("AddModFrm", [&](QWidget *f) {
        auto *box = child<TRenderBox>(f, "RenderBox");
        QVERIFY(!box->cbRender()->isChecked());
        QVERIFY(box->cbRender()->isEnabled());
        QVERIFY(box->rbLoaded()->isChecked());
        // The wait choices are disabled while rendering is off.
        waitEnabled = box->rbText()->isEnabled();
        noEngineShown = box->lblNoEngine()->isVisible();
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(untouched.done());
    QVERIFY(!waitEnabled);
    QVERIFY(!noEngineShown);
    QCOMPARE(p->Checksum, 1234u);
    QVERIFY(!TRenderSettings::Of(*p).Render);

    // Turned on to wait for a text: refused without the text, stored with it.
    bool stayed = false;
    QString focus;
    Script set;
    set.on("AddModFrm", [&](QWidget *f) {
        auto *box = child<TRenderBox>(f, "RenderBox");
        QTest::mouseClick(box->cbRender(), Qt::LeftButton);
        QVERIFY(box->rbText()->isEnabled());
        QTest::mouseClick(box->rbText(), Qt::LeftButton);
        // Waiting for a text without one is refused: the dialog stays and focus goes to the text
        // field.
        click(f, "btnOK");
        stayed = f->isVisible();
        focus = f->focusWidget()->objectName();
        QTest::keyClicks(box->edWaitText(), QStringLiteral("In stock"));
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(set.done());
    QVERIFY(stayed);
    QCOMPARE(focus, QStringLiteral("edWaitText"));
    QCOMPARE(w.hook.Texts(), QStringList{QLatin1String(NoWaitTextText)});
    // The fields are render, wait mode, seconds and wait text.
    QCOMPARE(TRenderSettings::Of(*p),
             (TRenderSettings{true, TRenderRequest::TWait::Text, 0, QStringLiteral("In stock")}));
    // Another document from now on: the next check stores without an alert.
    QVERIFY(p->NoChecksum);
    QVERIFY(w.savedList().contains("In stock"));

    // Shown as stored; the seconds chosen instead.
    bool shownText = false;
    Script seconds;
    seconds.on("AddModFrm", [&](QWidget *f) {
        auto *box = child<TRenderBox>(f, "RenderBox");
        shownText = box->cbRender()->isChecked() && box->rbText()->isChecked()
                && box->edWaitText()->text() == QLatin1String("In stock");
        // Setting the seconds while the text choice is still checked stores a seconds wait and
        // drops the text.
        box->seSeconds()->setValue(7);
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(seconds.done());
    QVERIFY(shownText);
    QCOMPARE(TRenderSettings::Of(*p),
             (TRenderSettings{true, TRenderRequest::TWait::Seconds, 7, {}}));
    // The text no longer appears in the saved record after switching to seconds.
    QVERIFY(!w.savedList().contains("In stock"));

    // Off again: the record is as it was before, but for its state.
    Script off;
    off.on("AddModFrm", [&](QWidget *f) {
        QTest::mouseClick(child<TRenderBox>(f, "RenderBox")->cbRender(), Qt::LeftButton);
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(off.done());
    // Turning rendering off resets the settings to their defaults and clears ReservedNumber.
    QCOMPARE(TRenderSettings::Of(*p), TRenderSettings{});
    QCOMPARE(p->ReservedNumber, 0);
    // The check state is set back by hand before saving, so the rest of the record can be compared
    // byte for byte with the snapshot.
    p->Checksum = 1234;
    p->NoChecksum = false;
    p->LastCheck = 0;
    w.pages().SavePages();
    QCOMPARE(w.savedList(), before);
}

// Without an engine on PATH, the render box is disabled and its label names the missing package. A
// page that already renders keeps the box enabled until it is unticked.
void TestAddMod::renderWithoutEngine()
{
    const EnginePath engine(false);
    Window w;
    TWebPage *plain = w.addPage(QStringLiteral("Plain"), w.server.Url("/page"));
    TWebPage *rendered = w.addPage(QStringLiteral("Rendered"), w.server.Url("/other"));
    // Writes the render settings into the page's record before any dialog opens.
    TRenderSettings{true, TRenderRequest::TWait::Loaded, 0, {}}.StoreIn(*rendered);

    struct Shown
    {
        bool Checked = false;
        bool Enabled = false;
        bool TextShown = false;
        QString Text;
    };
    // Reads the box state at one moment, so it can be compared after the dialog has closed.
    const auto shown = [](QWidget *f) {
        auto *box = child<TRenderBox>(f, "RenderBox");
        return Shown{box->cbRender()->isChecked(), box->cbRender()->isEnabled(),
                     box->lblNoEngine()->isVisible(), box->lblNoEngine()->text()};
    };
    Shown plainShown, renderedShown;
    bool enabledAfterOff = true;
    w.select(0);
    Script first;
    first.on("AddModFrm", [&](QWidget *f) {
        plainShown = shown(f);
        click(f, "btnCancel");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(first.done());
    QVERIFY(!plainShown.Checked);
    QVERIFY(!plainShown.Enabled);
    QVERIFY(plainShown.TextShown);
    QCOMPARE(plainShown.Text,
             QStringLiteral("Pages that run scripts need the chromium-headless-shell package."));
    QVERIFY(!TRenderSettings::Of(*plain).Render);

    // A page that renders can still be turned back.
    w.select(1);
    Script second;
    second.on("AddModFrm", [&](QWidget *f) {
        renderedShown = shown(f);
        auto *box = child<TRenderBox>(f, "RenderBox");
        QTest::mouseClick(box->cbRender(), Qt::LeftButton);
        // Once unticked, the box becomes disabled because no engine is found.
        enabledAfterOff = box->cbRender()->isEnabled();
        click(f, "btnOK");
    });
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(second.done());
    QVERIFY(renderedShown.Checked);
    QVERIFY(renderedShown.Enabled);
    QVERIFY(renderedShown.TextShown);
    QVERIFY(!enabledAfterOff);
    QVERIFY(!TRenderSettings::Of(*rendered).Render);
}

// The moc output included after this is needed because the Q_OBJECT test class is declared in this
// source file.
TAVREL_TEST_MAIN(TestAddMod, QApplication)
#include "tst_addmod.moc"

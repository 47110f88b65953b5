/*
 * Drives the main window against a local HTTP server to test how a page that keeps failing is
 * shown. Window builds a fresh test environment and a prefs file whose DownAlert comes from its
 * argument, then creates and shows the main form. It also offers helpers to add a page, check it
 * and wait for the check to end, grab one row's pixels and read the status label. The main test
 * counts error-sound requests over four failing checks and one recovery. Other tests drive the
 * tray tool tip, a scheduler hold shown in the status bar, and the preferences and properties
 * dialogs.
 */
#include "Session.h"
#include "alerts/SoundGui.h"
#include "alerts/StateNote.h"
#include "alerts/UpdateAlerts.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/PageListModel.h"
#include "app/Tray.h"
#include "check/FailureCount.h"
#include "check/Politeness.h"
#include "check/Scheduler.h"
#include "common/Utils.h"
#include "dialogs/Prefs_frm.h"
#include "dialogs/Prop_frm.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/ViewSelection.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QSpinBox>
#include <QTest>

// What the window shows of a page that keeps failing: one alert and one error sound when it
// goes down, one alert when it is back, its own picture in the list, the tray's count, and
// Properties; and a server that asked to wait, in the status bar.

namespace {
struct Window
{
    TMessageHook hook;
    TMainFrm frm;

    explicit Window(bool alert)
    {
        // The environment and the page list file name are reset first, so the prefs file is
        // written into an empty root before FormCreate reads it through the -prefs argument.
        ResetPageListFileName();
        TestEnvironment().Reset();
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       QStringLiteral("[Integers]\nShutdownOK=1\nDownAlert=%1\n")
                               .arg(alert ? 1 : 0)
                               .toUtf8());
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // Clearing after FormCreate drops anything shown during start-up, so later checks of
        // hook.Texts() see only messages raised by the test itself.
        hook.Clear();
        frm.show();
    }

    TWebPage *addPage(const QString &description, const QString &url)
    {
        auto *page = new TWebPage;
        page->SetDescription(description);
        page->URL = url;
        page->NoChecksum = false;
        page->Checksum = 0x1234;
        frm.Pages()->Add(page);
        return page;
    }
    bool check(TWebPage *page)
    {
        // Only this page's row is selected, so the Check command acts on it alone. The wait gives
        // up after 10000 ms and returns false, which every caller wraps in QVERIFY.
        SelectRows(frm.lvURLs(), {frm.Pages()->IndexOf(page)});
        frm.Commands().tbCheck->trigger();
        return QTest::qWaitFor([page] { return !page->Checking; }, 10000);
    }
    QImage row(int index) const
    {
        QListView *view = frm.lvURLs();
        // Only the row's visual rectangle is grabbed from the viewport, so two grabs of the same
        // row differ only when that row's drawing changed.
        return view->viewport()->grab(view->visualRect(view->model()->index(index, 0))).toImage();
    }
    QString statusText() const
    {
        return frm.findChild<QLabel *>(QStringLiteral("StatusText"))->text();
    }
};
} // namespace

class TestDownState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pageGoesDownAndComesBack_data();
    void pageGoesDownAndComesBack();
    void trayToolTip_data();
    void trayToolTip();
    void heldServerInTheStatusBar();
    void preferencesAndProperties();
};

void TestDownState::pageGoesDownAndComesBack_data()
{
    QTest::addColumn<bool>("alert");
    QTest::newRow("alert on") << true;
    // With DownAlert off, every failing check requests its own error sound, as the counts in the
    // test below expect.
    QTest::newRow("alert off: every failure is heard") << false;
}

void TestDownState::pageGoesDownAndComesBack()
{
    QFETCH(bool, alert);
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/p", answer("down", 500, "Internal Server Error"));
    Window w(alert);
    w.frm.Prefs()->Popup = false; // the state alert is not an update alert: it still shows
    TWebPage *page = w.addPage(QStringLiteral("Shop"), server.Url("/p"));
    // The baseline is taken after the window exists, so sound requests made during start-up or by
    // earlier rows do not count.
    const int sounds = SoundRequests(TSound::Error);

    QVERIFY(w.check(page));
    // With the alert on, the first failure makes no error sound; with it off, it makes one.
    QCOMPARE(SoundRequests(TSound::Error), sounds + (alert ? 0 : 1));
    // This is captured after one failure, while the page is not yet down, for comparison with the
    // row's drawing after the later checks.
    const QImage failedOnce = w.row(0);
    QVERIFY(w.check(page));
    QVERIFY(w.check(page));
    // With the alert on, one sound has come by the third failure; with it off there is one per
    // failure, so 1 + 2 = 3.
    QCOMPARE(SoundRequests(TSound::Error), sounds + (alert ? 1 : 3));
    QVERIFY(w.check(page));
    // With the alert on, the fourth failure adds no sound because the page is already down; with
    // it off, the count reaches 4.
    QCOMPARE(SoundRequests(TSound::Error), sounds + (alert ? 1 : 4));
    QCOMPARE(IsDown(*page), alert);
    QCOMPARE(w.frm.Tray()->TrayDownCount(), alert ? 1 : 0);
    QCOMPARE(w.frm.Tray()->Icon()->toolTip(), TTray::TrayToolTip(alert ? 1 : 0));
    // The row draws the down picture instead of the error one.
    const QVariant picture = w.frm.lvURLs()->model()->index(0, 0).data(Qt::DecorationRole);
    // Comparing cacheKey tells whether the model returned the same icon as DownIcon(), not merely
    // an equal-looking one.
    QCOMPARE(picture.value<QIcon>().cacheKey() == TPageListModel::DownIcon().cacheKey(), alert);
    QCOMPARE(w.row(0) != failedOnce, alert);
    TStateNote *note = w.frm.Alerts()->StateNote();
    if (alert) {
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->Entries(),
                 (QList<std::pair<QString, QString>>{
                         {QStringLiteral("Web page is not reachable:"),
                          QStringLiteral("Shop\nInternal Server Error")}}));
        QVERIFY(note->lblText()->text().contains(QStringLiteral("Internal Server Error")));
    } else {
        QVERIFY(!note);
    }

    // Recovery check: the page answers again, no error sound is added, the page stops being down,
    // and the tray count drops to 0.
    server.Route("/p", answer("up"));
    QVERIFY(w.check(page));
    QCOMPARE(SoundRequests(TSound::Error), sounds + (alert ? 1 : 4));
    QVERIFY(!IsDown(*page));
    QCOMPARE(w.frm.Tray()->TrayDownCount(), 0);
    if (alert) {
        // The note keeps the down entry and appends the recovery entry after it.
        QCOMPARE(note->Entries().size(), 2);
        QCOMPARE(note->Entries().last(),
                 std::make_pair(QStringLiteral("Web page is reachable again:"),
                                QStringLiteral("Shop")));
    }
    // No message box was raised at any point in the run.
    QVERIFY(w.hook.Texts().isEmpty());
}

void TestDownState::trayToolTip_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("tip");
    QTest::newRow("none") << 0 << QStringLiteral("Tavrel");
    QTest::newRow("one") << 1 << QStringLiteral("Tavrel\n1 page is not reachable");
    QTest::newRow("two") << 2 << QStringLiteral("Tavrel\n2 pages are not reachable");
}

// The static formatter is checked first. The same text must then come from counting a real page
// list.
void TestDownState::trayToolTip()
{
    QFETCH(int, count);
    QFETCH(QString, tip);
    QCOMPARE(TTray::TrayToolTip(count), tip);
    // Counted from the list when the window starts.
    Window w(true);
    for (int i = 0; i < 3; ++i) {
        TWebPage *page = w.addPage(QStringLiteral("p%1").arg(i), QStringLiteral("http://x.test/"));
        page->ErrorText = QStringLiteral("Not Found");
        // Every page has ErrorText, so only a nonzero DownSinceNumber marks a page as down. For
        // count 2, pages p0 and p1 count and p2 does not, giving "2 pages are not reachable".
        page->ReservedNumbers[PageExtras::DownSinceNumber] = i < count ? 1700000000 : 0;
    }
    w.frm.Tray()->TrayUpdateDown(*w.frm.Pages());
    QCOMPARE(w.frm.Tray()->Icon()->toolTip(), tip);
}

void TestDownState::heldServerInTheStatusBar()
{
    // Time is frozen at the current second, so until (now + 600 s) and its HH:mm text cannot drift
    // between the computations below.
    SetCurrentTimeForTests(CurrentLocalDateTime().toSecsSinceEpoch());
    Window w(true);
    TWebPage *page = w.addPage(QStringLiteral("Shop"), QStringLiteral("http://shop.test:8080/a"));
    w.addPage(QStringLiteral("Other"), QStringLiteral("http://other.test/"));
    const qint64 until = CurrentTime() + 600;
    // The hold key "shop.test:8080" is the first page's host and port, so only that page is
    // affected.
    w.frm.Session()->Scheduler()->Hold(QStringLiteral("shop.test:8080"), until);
    SelectRows(w.frm.lvURLs(), {0});
    const QString text = WaitingText(QStringLiteral("shop.test:8080"), until);
    QCOMPARE(text,
             QStringLiteral("Waiting for shop.test:8080 until ")
                     + QDateTime::fromSecsSinceEpoch(until).toString(QStringLiteral("HH:mm")));
    // With the held page selected, the status bar shows the waiting text and the page's caption
    // carries it in brackets.
    QCOMPARE(w.statusText(), text);
    QCOMPARE(page->Caption(), QStringLiteral("Shop [") + text + QLatin1Char(']'));
    SelectRows(w.frm.lvURLs(), {1});
    // The second page has no hold, so selecting it shows only its address.
    QCOMPARE(w.statusText(), QStringLiteral("http://other.test/"));
    // Resetting to std::nullopt returns the clock to real time for later tests.
    SetCurrentTimeForTests(std::nullopt);
}

// The preference and its check box, the renamed conditional-request text, and the count in
// Properties.
void TestDownState::preferencesAndProperties()
{
    TPrefs prefs;
    prefs.DownAlert = false;
    prefs.DownAfter = 7;
    TPrefsFrm frm(TPrefsHost{prefs});
    // ToDialog loads the prefs into the controls. With DownAlert false, the spin box shows 7 but
    // is disabled until the box is checked.
    frm.ToDialog();
    auto *box = frm.findChild<QCheckBox *>(QStringLiteral("cbDownAlert"));
    auto *count = frm.findChild<QSpinBox *>(QStringLiteral("sbDownAfter"));
    QVERIFY(box && count);
    QCOMPARE(box->text(),
             QStringLiteral("Tell me when a page has failed this many checks in a row:"));
    QVERIFY(!box->isChecked());
    QCOMPARE(count->value(), 7);
    QVERIFY(!count->isEnabled());
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 100);
    box->setChecked(true);
    QVERIFY(count->isEnabled());
    // 100 is the spin box's maximum, so the value round-trips through FromDialog at the top of its
    // range.
    count->setValue(100);
    frm.FromDialog();
    QVERIFY(prefs.DownAlert);
    QCOMPARE(prefs.DownAfter, 100);
    QCOMPARE(frm.findChild<QCheckBox *>(QStringLiteral("cbLastModified"))->text(),
             QStringLiteral("Ask the server whether the page has changed (If-Modified-Since, "
                            "If-None-Match)"));

    TWebPage page;
    page.URL = QStringLiteral("http://x.test/");
    page.ErrorText = QStringLiteral("Not Found");
    page.ReservedNumbers[PageExtras::FailuresNumber] = 4;
    page.ReservedNumbers[PageExtras::DownSinceNumber] = 1700000000;
    TPropFrm prop(prefs);
    // Fill receives a current time 600 s after DownSinceNumber, ten minutes later. The label must
    // equal FailuresText(page) and start with the failure count of 4.
    prop.Fill(page, 1700000600);
    const QString failures = prop.findChild<QLabel *>(QStringLiteral("lblFailures"))->text();
    QCOMPARE(failures, FailuresText(page));
    QVERIFY(failures.startsWith(QStringLiteral("4 (not reachable since ")));
}

TAVREL_TEST_MAIN(TestDownState, QApplication)
#include "tst_downstate.moc"

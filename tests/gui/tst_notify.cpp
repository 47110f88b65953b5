/*
 * Tests how update and state alerts reach the desktop's notification service over a private D-Bus
 * session bus, and how they fall back to the program's own pop-up or note. FakeService takes the
 * service's name on its own connection to that bus and records every Notify call. It can answer
 * each call at once, answer with an error, or hold the reply until Release, and it sends
 * NotificationClosed and ActionInvoked only when a test asks. The Alerts helper builds
 * TUpdateAlerts over its own page list and prefs and records the signals it sends. initTestCase
 * must run first: it starts the bus, sets the global `bus` that every FakeService constructor
 * reads, and points the session bus at it. Before each test, init waits until no fake from an
 * earlier test still owns the name.
 */
#include "Session.h"
#include "alerts/DesktopNotifier.h"
#include "alerts/Popup_frm.h"
#include "alerts/StateNote.h"
#include "alerts/UpdateAlerts.h"
#include "app/Main_frm.h"
#include "app/PageListModel.h"
#include "app/Tray.h"
#include "common/Utils.h"
#include "dialogs/Changes_frm.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"
#include "support/gui/FakeBrowser.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// The fake registers and signals under these exact names, so they come from TDesktopNotifier
// rather than being spelt out again here.
const QString Service = QLatin1String(TDesktopNotifier::ServiceName);
const QString Path = QLatin1String(TDesktopNotifier::ObjectPath);
const QString Interface = QLatin1String(TDesktopNotifier::InterfaceName);

// Set in initTestCase and cleared in cleanupTestCase; the FakeService constructor dereferences it,
// so no fake may be built outside that window.
TPrivateBus *bus = nullptr;

// The arguments of one Notify call, except the icon argument, which Notify ignores.
struct TNotification
{
    QString AppName;
    uint ReplacesId = 0;
    QString Summary;
    QString Body;
    QStringList Actions;
    QVariantMap Hints;
    int Timeout = -1;
};

// The desktop's notification service, as the test needs it: it records what it is asked,
// answers at once or when told to, and sends its signals when told to.
class FakeService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Each instance takes its own connection name ("service1", "service2", ...).
    // QDBusConnection::connectToBus returns the existing connection when a name is reused, so
    // without a fresh name a second fake would share the first one's connection, and disconnecting
    // one would drop the other.
    explicit FakeService(const QStringList &capabilities = {QStringLiteral("actions"),
                                                            QStringLiteral("body")})
        : Caps(capabilities)
        , m_bus(QDBusConnection::connectToBus(bus->Address,
                                              QStringLiteral("service%1").arg(++s_count)))
    { }
    // The service leaves the bus when the fake goes out of scope; init and serviceQuitsWhileShown
    // depend on this.
    ~FakeService() override { Quit(); }

    // The object is exported at Path before the name is taken, so a caller that finds the name can
    // already reach the object. The && skips registering the name when the export fails.
    bool Start()
    {
        return m_bus.registerObject(Path, this, QDBusConnection::ExportAllSlots)
                && m_bus.registerService(Service);
    }
    // The service leaves the bus.
    void Quit()
    {
        // This also makes a second call harmless, such as the destructor after an explicit Quit.
        if (!m_bus.isConnected())
            return;
        m_bus.unregisterService(Service);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    // Broadcasts NotificationClosed as a real service would. The id is not checked against those
    // handed out, so tests can close ids that are not yet known to the notifier.
    void Close(uint id, uint reason = 1)
    {
        QDBusMessage signal =
                QDBusMessage::createSignal(Path, Interface, QStringLiteral("NotificationClosed"));
        signal << id << reason;
        m_bus.send(signal);
    }
    // Sends ActionInvoked for any id and action key, including keys the notifier never offered.
    void Invoke(uint id, const QString &action)
    {
        QDBusMessage signal =
                QDBusMessage::createSignal(Path, Interface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }
    // Answers the Notify calls held back so far.
    void Release()
    {
        for (const QDBusMessage &call : std::as_const(Held))
            m_bus.send(call.createReply(QVariant::fromValue(uint(++m_lastId))));
        Held.clear();
    }
    // Counts only ids actually handed out, so while a call is held, LastId() + 1 is the id that
    // call will get once released.
    uint LastId() const { return m_lastId; }

    // Read only when the notifier calls GetCapabilities, so changing it affects only later
    // queries.
    QStringList Caps;
    bool HoldReplies = false;
    // Checked before HoldReplies in Notify, so a rejected call is never held.
    bool RejectNotify = false;
    // Holds every call, including rejected and held ones.
    QList<TNotification> Received;
    // Only ids passed to CloseNotification; closes sent through Close() are not recorded here.
    QList<uint> Closed;
    QList<QDBusMessage> Held;

public Q_SLOTS:
    QStringList GetCapabilities() { return Caps; }
    // The trailing QDBusMessage is filled in by QtDBus and is not part of the D-Bus signature. The
    // call is recorded before any branch, so rejected and held calls still show up in Received.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout, const QDBusMessage &message)
    {
        Received << TNotification{appName, replacesId, summary, body, actions, hints, timeout};
        if (RejectNotify) {
            m_bus.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no")));
            return 0;
        }
        if (HoldReplies) {
            // With a delayed reply, QtDBus does not send the return value. The caller keeps
            // waiting until Release replies, and no id is used up until then.
            message.setDelayedReply(true);
            Held << message;
            return 0;
        }
        // Ids start at 1 and grow with each answered call; openingThePageClosesItsNotification
        // expects 1 for the first and 2 for the second.
        return ++m_lastId;
    }
    // Answers with NotificationClosed, so the notifier learns of its own close the same way as one
    // the service starts.
    void CloseNotification(uint id)
    {
        Closed << id;
        Close(id, 3);
    }

private:
    // Shared by all instances and never reset, so connection names stay unique for the whole run.
    static inline int s_count = 0;
    QDBusConnection m_bus;
    uint m_lastId = 0;
};

// The picture in the notification's hints: width, height, bytes per row, alpha, bits per
// sample, channels and the size of its pixel data.
QList<int> imageOf(const TNotification &n)
{
    const QVariant value = n.Hints.value(QStringLiteral("image-data"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> data;
    argument.endStructure();
    return {width, height, stride, alpha ? 1 : 0, bits, channels, int(data.size())};
}

// The pixels of the notification's picture.
QByteArray imageBytes(const TNotification &n)
{
    const QVariant value = n.Hints.value(QStringLiteral("image-data"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> stride >> alpha >> bits >> channels >> data;
    argument.endStructure();
    return data;
}

// The pixels of a picture of the page list, as a notification carries them.
QByteArray statusPicture(int iconIndex)
{
    const int size = TDesktopNotifier::PictureSize;
    const QImage image = TPageListModel::StatusIcon(iconIndex)
                                 .pixmap(QSize(size, size))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGBA8888);
    return QByteArray(reinterpret_cast<const char *>(image.constBits()),
                      qsizetype(image.sizeInBytes()));
}

// The alerts over a page list of their own, on the private bus (or `connection`).
struct Alerts
{
    // Tests check that its Texts() stays empty, which shows no message was raised on the alert
    // path.
    TMessageHook hook;
    TPageList pages;
    TPrefs prefs;
    QDBusConnection connection;
    std::unique_ptr<TUpdateAlerts> alerts;
    QStringList requests;
    int sounds = 0;
    // Pages for which SetHasVersions answers true; this decides whether the "changes" action is
    // offered.
    QSet<const TWebPage *> withVersions;

    // The default is the session bus, which initTestCase pointed at the private bus;
    // fallsBackToThePopup passes a connection that cannot reach any bus.
    explicit Alerts(const QDBusConnection &on = QDBusConnection::sessionBus())
        : connection(on)
    {
        // Set after construction, and changed again by popupStyleNeverCallsTheService, so the
        // style is read each time an alert is shown.
        prefs.AlertStyle = TAlertStyle::Notification;
        // The connection is handed over through a callback that reads the member each time, rather
        // than as a copied value.
        alerts = std::make_unique<TUpdateAlerts>(pages, prefs, [this] { return connection; });
        alerts->SetHasVersions(
                [this](const TWebPage &page) { return withVersions.contains(&page); });
        QObject::connect(alerts.get(), &TUpdateAlerts::OpenPageRequested,
                         [this](TWebPage *, const QString &address) {
                             requests << QStringLiteral("open ") + address;
                         });
        QObject::connect(alerts.get(), &TUpdateAlerts::ShowChangesRequested,
                         [this](TWebPage *page) {
                             requests << QStringLiteral("changes ") + page->Description;
                         });
        QObject::connect(alerts.get(), &TUpdateAlerts::RestoreRequested,
                         [this] { requests << QStringLiteral("restore"); });
        QObject::connect(alerts.get(), &TUpdateAlerts::AlertSoundRequested, [this] { ++sounds; });
    }

    TWebPage *add(const QString &name)
    {
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = QStringLiteral("http://example.org/") + QString::number(pages.Count());
        page->NoChecksum = false;
        pages.Add(page);
        return page;
    }
    // What a check that finds the page changed asks for.
    void changed(TWebPage *page)
    {
        page->SetNew(true);
        alerts->ShowAlert(page);
    }
    TDesktopNotifier *notifier() const { return alerts->Notifier(); }

    TPopupFrm *popup() const { return alerts->Popup(); }
};

} // namespace

// QTest runs initTestCase once, then init before each function and each data row, then
// cleanupTestCase.
class TestNotify : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void notifyArguments_data();
    void notifyArguments();
    void actionsReachTheMainWindow_data();
    void actionsReachTheMainWindow();
    void oneAtATimeThenASummary();
    void openingThePageClosesItsNotification();
    void fallsBackToThePopup_data();
    void fallsBackToThePopup();
    void slowServiceNeverBlocks();
    void serviceQuitsWhileShown_data();
    void serviceQuitsWhileShown();
    void popupStyleNeverCallsTheService();
    void stateAlertsGoBesideTheQueue_data();
    void stateAlertsGoBesideTheQueue();
    void bodyTellsWhatTheChangeAdded_data();
    void bodyTellsWhatTheChangeAdded();
    void pictureIsTheUpdatedPage_data();
    void pictureIsTheUpdatedPage();

private:
    std::unique_ptr<TPrivateBus> m_bus;
};

void TestNotify::initTestCase()
{
    // If dbus-daemon cannot be started, the whole run is skipped rather than failed.
    m_bus = std::make_unique<TPrivateBus>(TPrivateBus::TKind::Session);
    if (!m_bus->Start())
        QSKIP("dbus-daemon could not be started (scripts/deps installs it)");
    bus = m_bus.get();
    // The program's session bus is the private one, for the main window too.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->Address.toUtf8());
    // This comes after qputenv, because the session connection is made on its first use and reads
    // the address then.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             qPrintable(QDBusConnection::sessionBus().lastError().message()));
    // Checks that a fake can take the name on this bus. The probe leaves when it goes out of
    // scope, and init waits for that before the first test.
    FakeService probe;
    QVERIFY(probe.Start());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(Service));
}

void TestNotify::cleanupTestCase()
{
    // Cleared before the bus is destroyed, so no dangling pointer remains for a fake built late.
    bus = nullptr;
    m_bus.reset();
}

void TestNotify::init()
{
    TestEnvironment().Reset();
    // No service of an earlier test is left on the bus.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(Service));
}

// Rows vary the capabilities, ClosePopup and whether the page has versions. "with versions" has no
// "body" capability yet still expects the plain body. "without actions" expects no actions even
// with versions. Only "body-markup" makes the description HTML-escaped.
void TestNotify::notifyArguments_data()
{
    QTest::addColumn<QStringList>("caps");
    QTest::addColumn<bool>("closePopup");
    QTest::addColumn<bool>("versions");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");
    const QString name = QStringLiteral("Fish & <Chips>");
    // The default action (a click on the notification) has no label of its own: a service that
    // lists it would show "Open page" twice.
    const QStringList open = {"default", "", "open", "Open page"};
    QTest::newRow("closes after 8 s")
            << QStringList{"actions", "body"} << true << false << name << open;
    QTest::newRow("stays") << QStringList{"actions", "body"} << false << false << name << open;
    QTest::newRow("with versions") << QStringList{"actions"} << true << true << name
                                   << (open + QStringList{"changes", "Show changes"});
    QTest::newRow("markup is escaped") << QStringList{"actions", "body", "body-markup"} << true
                                       << false << "Fish &amp; &lt;Chips&gt;" << open;
    QTest::newRow("without actions")
            << QStringList{"body"} << true << true << name << QStringList();
}

// Checks every argument of the first Notify call for one changed page.
void TestNotify::notifyArguments()
{
    QFETCH(QStringList, caps);
    QFETCH(bool, closePopup);
    QFETCH(bool, versions);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);
    FakeService service(caps);
    QVERIFY(service.Start());
    Alerts a;
    a.prefs.ClosePopup = closePopup;
    TWebPage *page = a.add(QStringLiteral("Fish & <Chips>"));
    if (versions)
        a.withVersions << page;
    a.changed(page);
    // Checked before any event is processed, so the notifier counts itself busy from the moment
    // its asynchronous call goes out.
    QVERIFY(a.notifier()->Busy());
    QTRY_COMPARE(service.Received.size(), 1);
    const TNotification &n = service.Received.first();
    QCOMPARE(n.AppName, QStringLiteral("Tavrel"));
    QCOMPARE(n.ReplacesId, 0u);
    QCOMPARE(n.Summary, QStringLiteral("Updated web page:"));
    QCOMPARE(n.Body, body);
    QCOMPARE(n.Actions, actions);
    // Example: ClosePopup on gives an 8000 ms timeout; off gives 0.
    QCOMPARE(n.Timeout, closePopup ? 8000 : 0);
    const int size = TDesktopNotifier::PictureSize;
    QCOMPARE(imageOf(n), (QList<int>{size, size, size * 4, 1, 8, 4, size * size * 4}));
    QCOMPARE(n.Hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tavrel"));
    // Waited for, because the id is stored only when the asynchronous reply is handled.
    QTRY_COMPARE(a.notifier()->Id(), service.LastId());
    QVERIFY(!a.popup()->isVisible());
    QVERIFY(a.hook.Texts().isEmpty());
}

// "default" (a click on the body) and "open" both open the page in the browser; "changes" opens
// the changes window instead.
void TestNotify::actionsReachTheMainWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("changes");
    QTest::newRow("body") << "default" << true << false;
    QTest::newRow("Open page") << "open" << true << false;
    QTest::newRow("Show changes") << "changes" << false << true;
}

// Runs the real main window over the fake service, from a check outcome to the browser or the
// changes window.
void TestNotify::actionsReachTheMainWindow()
{
    QFETCH(QString, action);
    QFETCH(bool, opened);
    QFETCH(bool, changes);
    FakeService service;
    QVERIFY(service.Start());

    TMessageHook hook;
    SetTrayAvailableForTests(true);
    ResetPageListFileName();
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                   "[Integers]\nShutdownOK=1\nAlertStyle=1\n"); // no first-run box
    TFakeBrowser browser;
    {
        TMainFrm frm;
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        QCOMPARE(frm.Prefs()->AlertStyle, TAlertStyle::Notification);
        // These make the page's address appear in browser.Opened when the page is opened.
        frm.Prefs()->DefaultBrowser = true;
        frm.Prefs()->NewBrowser = false;
        auto *page = new TWebPage;
        page->SetDescription(QStringLiteral("P0"));
        page->URL = QStringLiteral("http://example.org/P0");
        page->NoChecksum = false;
        frm.Pages()->Add(page);
        // Records and flushes one stored version, after which the notification offers the
        // "changes" action (checked below).
        THistoryStore *history = frm.Session()->History();
        history->Record(THistoryKey::Of(*page), 1700000000, 1, QString(), "<p>one</p>", 0, 10);
        history->Flush();
        frm.show();
        // Cleared after setup, so only messages raised by the alert count.
        hook.Clear();

        page->SetNew(true);
        TCheckOutcome changed;
        changed.Result = TCheckResult::Changed;
        frm.ShowCheckOutcome(page, changed);
        QTRY_VERIFY(frm.Alerts()->Notifier()->Id() != 0);
        QVERIFY(service.Received.first().Actions.contains(QStringLiteral("changes")));
        // Another notification's action, and one we never offered, do nothing: the action
        // that follows them still finds the notification there.
        const uint id = frm.Alerts()->Notifier()->Id();
        service.Invoke(id + 1, QStringLiteral("open"));
        service.Invoke(id, QStringLiteral("other"));
        service.Invoke(id, action);
        // Answered: the notification goes, as the pop-up does after a click.
        QTRY_COMPARE(service.Closed, QList<uint>{id});
        QTRY_VERIFY(!frm.Alerts()->Notifier()->Busy());
        if (opened) {
            QTRY_COMPARE(browser.Opened, QStringList{"http://example.org/P0"});
            QVERIFY(!page->IsNew); // RemoveUpdate
        }
        // Returns the first visible TChangesFrm among the top-level windows, or a typed null so
        // both returns share one type.
        const auto changesWindow = [] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *shown = qobject_cast<TChangesFrm *>(window); shown && shown->isVisible())
                    return shown;
            return static_cast<TChangesFrm *>(nullptr);
        };
        if (changes) {
            QTRY_VERIFY(changesWindow());
            QVERIFY(changesWindow()->windowTitle().contains(QStringLiteral("P0")));
            QVERIFY(page->IsNew);
        }
        // Exactly the rows that open the page reach the browser; "changes" must not.
        QCOMPARE(browser.Opened.isEmpty(), !opened);
        QVERIFY(!frm.PopupFrm()->isVisible());
        QVERIFY(hook.Texts().isEmpty());
        // Shuts the window down before it is destroyed at the end of this scope.
        frm.ExitSequence();
    }
    // Restores the tray setting only after the main window is gone.
    SetTrayAvailableForTests(std::nullopt);
}

// Eight pages: P0 shows alone, and the seven others wait.
void TestNotify::oneAtATimeThenASummary()
{
    FakeService service;
    QVERIFY(service.Start());
    Alerts a;
    QList<TWebPage *> pages;
    for (int i = 0; i < 8; ++i)
        pages << a.add(QStringLiteral("P%1").arg(i));
    // The first shows; the others wait, whatever order they come in.
    a.changed(pages[0]);
    // Queued in reverse, to show that the summary follows list order, not arrival order.
    for (int i = 7; i >= 1; --i)
        a.changed(pages[i]);
    QTRY_VERIFY(a.notifier()->Id() != 0);
    QCOMPARE(service.Received.size(), 1);
    QCOMPARE(service.Received[0].Body, QStringLiteral("P0"));
    QVERIFY(a.alerts->Showing());
    QCOMPARE(a.sounds, 0);

    // Closed by the user: one summary for all that waited, in list order.
    service.Close(service.LastId());
    QTRY_COMPARE(service.Received.size(), 2);
    const TNotification &summary = service.Received[1];
    QCOMPARE(summary.Summary, QStringLiteral("Updated web pages:"));
    // Seven waited; the first five are named (P1 to P5), and the remaining 7 − 5 = 2 are counted.
    QCOMPARE(summary.Body, QStringLiteral("P1\nP2\nP3\nP4\nP5\nand 2 more updated web pages"));
    // The summary's click (the "default" key) is labelled Restore.
    QCOMPARE(summary.Actions, (QStringList{"default", "Restore"}));
    QCOMPARE(a.sounds, 1);
    for (const TWebPage *page : std::as_const(pages))
        QVERIFY(!page->PopupPending);

    // Its body brings the main window back; nothing follows.
    QTRY_VERIFY(a.notifier()->Id() != 0);
    service.Invoke(service.LastId(), QStringLiteral("default"));
    QTRY_VERIFY(!a.notifier()->Busy());
    QCOMPARE(a.requests, QStringList{"restore"});

    // One that the service closes before its answer reaches us still frees the way for the
    // next one.
    service.HoldReplies = true;
    a.changed(pages[1]);
    a.changed(pages[2]);
    QTRY_COMPARE(service.Held.size(), 1);
    service.Close(service.LastId() + 1, 2);
    service.Release();
    QTRY_COMPARE(service.Received.size(), 4);
    QCOMPARE(service.Received[3].Body, QStringLiteral("P2"));
    QVERIFY(!a.popup()->isVisible());
}

// The second page waits behind the first.
void TestNotify::openingThePageClosesItsNotification()
{
    FakeService service;
    QVERIFY(service.Start());
    Alerts a;
    TWebPage *first = a.add(QStringLiteral("first"));
    TWebPage *second = a.add(QStringLiteral("second"));
    a.changed(first);
    a.changed(second);
    // Opened from the list while its notification is still on its way.
    a.alerts->PageHandled(first);
    QTRY_COMPARE(service.Closed, QList<uint>{1});
    QTRY_COMPARE(service.Received.size(), 2);
    QCOMPARE(service.Received[1].Body, QStringLiteral("second"));
    // Another page's handling leaves it alone; its own closes it.
    QTRY_COMPARE(a.notifier()->Id(), 2u);
    // Handling the first page again does nothing, because id 2 belongs to the second page.
    a.alerts->PageHandled(first);
    a.alerts->PageHandled(second);
    QTRY_COMPARE(service.Closed, (QList<uint>{1, 2}));
    QTRY_VERIFY(!a.alerts->Showing());
    QCOMPARE(service.Received.size(), 2);
}

// No name on the bus; a connection to a socket path that does not exist; a service that answers
// Notify with an error.
void TestNotify::fallsBackToThePopup_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::newRow("no service") << "no service";
    QTest::newRow("no session bus") << "no bus";
    QTest::newRow("call fails") << "rejects";
}

void TestNotify::fallsBackToThePopup()
{
    QFETCH(QString, desktop);
    FakeService service;
    if (desktop == QLatin1String("rejects")) {
        service.RejectNotify = true;
        QVERIFY(service.Start());
    }
    // Connecting to a path that cannot exist gives a connection that is not connected, named
    // "nobus".
    const QDBusConnection connection = desktop == QLatin1String("no bus")
            ? QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                            QStringLiteral("nobus"))
            : QDBusConnection::sessionBus();
    Alerts a(connection);
    TWebPage *first = a.add(QStringLiteral("first"));
    TWebPage *second = a.add(QStringLiteral("second"));
    a.changed(first);
    QTRY_VERIFY(a.popup()->isVisible());
    QCOMPARE(a.popup()->AlertPage(), first);
    QVERIFY(!a.notifier()->Busy());
    // The pop-up's queue goes on as usual.
    a.changed(second);
    QVERIFY(second->PopupPending);
    a.popup()->NextAlert();
    QCOMPARE(a.popup()->AlertPage(), second);
    QVERIFY(a.hook.Texts().isEmpty());
    // Only the rejecting service ever receives a call.
    QCOMPARE(service.Received.size(), desktop == QLatin1String("rejects") ? 1 : 0);
    // Closed so the pop-up does not carry over into the next row.
    a.popup()->close();
}

// A timer ticking every 10 ms shows the event loop keeps running while a reply is held.
void TestNotify::slowServiceNeverBlocks()
{
    FakeService service;
    service.HoldReplies = true;
    QVERIFY(service.Start());
    Alerts a;
    TWebPage *first = a.add(QStringLiteral("first"));
    TWebPage *second = a.add(QStringLiteral("second"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    a.changed(first);
    QTRY_COMPARE(service.Held.size(), 1);
    // The program goes on while the answer is pending.
    const int before = ticks;
    QTRY_VERIFY(ticks >= before + 3);
    QVERIFY(a.notifier()->Busy());
    // The id stays 0 until the held reply arrives.
    QCOMPARE(a.notifier()->Id(), 0u);
    // A second alert waits for it rather than showing beside it.
    a.changed(second);
    QVERIFY(second->PopupPending);
    QVERIFY(!a.popup()->isVisible());
    QCOMPARE(service.Received.size(), 1);

    // The first reply goes out; closing that notification releases the second page, whose call is
    // held again.
    service.Release();
    QTRY_COMPARE(a.notifier()->Id(), service.LastId());
    service.Close(service.LastId());
    QTRY_COMPARE(service.Held.size(), 1);
    QCOMPARE(service.Received[1].Body, QStringLiteral("second"));
    service.Release();
    QTRY_COMPARE(a.notifier()->Id(), service.LastId());
    QVERIFY(!a.popup()->isVisible());
}

void TestNotify::serviceQuitsWhileShown_data()
{
    QTest::addColumn<int>("waiting");
    QTest::newRow("one waits") << 1;
    QTest::newRow("a flood waits") << 7;
}

// The service quits while one notification shows and either one page or seven pages are waiting.
void TestNotify::serviceQuitsWhileShown()
{
    QFETCH(int, waiting);
    auto service = std::make_unique<FakeService>();
    QVERIFY(service->Start());
    Alerts a;
    QList<TWebPage *> pages;
    for (int i = 0; i <= waiting; ++i)
        pages << a.add(QStringLiteral("P%1").arg(i));
    a.changed(pages[0]);
    QTRY_VERIFY(a.notifier()->Id() != 0);
    for (int i = 1; i <= waiting; ++i)
        a.changed(pages[i]);
    // Destroying the fake makes it leave the bus.
    service.reset();
    // The waiting alerts are not stuck behind the lost notification: the pop-up shows them,
    // the pages a summary only counts as well.
    QTRY_VERIFY(a.popup()->isVisible());
    if (waiting == 1) {
        QCOMPARE(a.popup()->AlertPage(), pages[1]);
    } else {
        QVERIFY(a.popup()->ShowsSummary());
        QCOMPARE(a.popup()->NamedPages(), pages.mid(1, TPopupFrm::MaxNamed));
        QCOMPARE(a.popup()->MoreCount(), waiting - TPopupFrm::MaxNamed);
    }
    QVERIFY(!a.notifier()->Busy());
    QVERIFY(a.hook.Texts().isEmpty());

    // A service that comes back is used again, and asked afresh what it can do.
    a.popup()->NextAlert();
    // Offers only "body", so the empty action list proves the capabilities were asked for again.
    FakeService again({QStringLiteral("body")});
    QVERIFY(again.Start());
    a.changed(pages[0]);
    QTRY_COMPARE(again.Received.size(), 1);
    QCOMPARE(again.Received[0].Actions, QStringList());
}

// With the pop-up style, the pop-up shows at once and the service gets no call.
void TestNotify::popupStyleNeverCallsTheService()
{
    FakeService service;
    QVERIFY(service.Start());
    Alerts a;
    a.prefs.AlertStyle = TAlertStyle::Popup;
    TWebPage *page = a.add(QStringLiteral("page"));
    a.changed(page);
    QVERIFY(a.popup()->isVisible());
    QVERIFY(!a.notifier()->Busy());
    // Pop-up alerts off: neither kind shows.
    a.popup()->NextAlert();
    a.prefs.AlertStyle = TAlertStyle::Notification;
    a.prefs.Popup = false;
    a.changed(page);
    QVERIFY(!a.alerts->Showing());
    QVERIFY(!a.popup()->isVisible());
}

// The refused row still expects the plain body, since the service was asked before it refused.
void TestNotify::stateAlertsGoBesideTheQueue_data()
{
    QTest::addColumn<QStringList>("caps");
    QTest::addColumn<bool>("reject");
    QTest::addColumn<QString>("body");
    QTest::newRow("plain") << QStringList{"body"} << false << "Fish & <Chips>\nNot Found";
    QTest::newRow("markup is escaped")
            << QStringList{"body", "body-markup"} << false << "Fish &amp; &lt;Chips&gt;\nNot Found";
    QTest::newRow("refused: the pop-up shows it")
            << QStringList{"body"} << true << "Fish & <Chips>\nNot Found";
}

// A page that went down is told at once, while an update's notification still shows, and by
// Tavrel's own note when the service cannot show it.
void TestNotify::stateAlertsGoBesideTheQueue()
{
    QFETCH(QStringList, caps);
    QFETCH(bool, reject);
    QFETCH(QString, body);
    FakeService service(caps);
    QVERIFY(service.Start());
    Alerts a;
    TWebPage *changed = a.add(QStringLiteral("Changed"));
    a.changed(changed);
    QTRY_COMPARE(service.Received.size(), 1);
    QTRY_VERIFY(a.notifier()->Id() != 0);
    // Set only after the update's notification is shown, so only the state alert is refused.
    service.RejectNotify = reject;
    TWebPage *down = a.add(QStringLiteral("Fish & <Chips>"));
    a.alerts->ShowStateAlert(down, QStringLiteral("Web page is not reachable:"),
                             QStringLiteral("Not Found"));
    QTRY_COMPARE(service.Received.size(), 2);
    const TNotification &n = service.Received.last();
    QCOMPARE(n.Summary, QStringLiteral("Web page is not reachable:"));
    QCOMPARE(n.Body, body);
    QVERIFY(n.Actions.isEmpty());
    // The update's notification is still the one the queue follows.
    QCOMPARE(a.notifier()->Id(), 1u);
    QVERIFY(a.notifier()->Busy());
    if (reject) {
        QTRY_VERIFY(a.alerts->StateNote() && a.alerts->StateNote()->isVisible());
        // The note holds the text without markup escaping.
        QCOMPARE(a.alerts->StateNote()->Entries().first().second,
                 QStringLiteral("Fish & <Chips>\nNot Found"));
    } else {
        QVERIFY(!a.alerts->StateNote());
    }
    QVERIFY(!a.popup()->isVisible());
    QVERIFY(a.hook.Texts().isEmpty());
}

// Rows cover added lines, escaped added lines, a change only in the source (SameText with no
// lines), and a change with nothing known.
void TestNotify::bodyTellsWhatTheChangeAdded_data()
{
    QTest::addColumn<QStringList>("caps");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("sameText");
    QTest::addColumn<QString>("body");
    const QStringList plain{"actions", "body"};
    const QStringList markup{"actions", "body", "body-markup"};
    QTest::newRow("added lines") << plain << QStringList{"Tea <b>2.50</b>", "Cake & pie"} << false
                                 << "Fish & <Chips>\nTea <b>2.50</b>\nCake & pie";
    QTest::newRow("markup is escaped")
            << markup << QStringList{"Tea <b>2.50</b>", "Cake & pie"} << false
            << "Fish &amp; &lt;Chips&gt;\nTea &lt;b&gt;2.50&lt;/b&gt;\nCake &amp; pie";
    QTest::newRow("the source only") << plain << QStringList() << true
                                     << "Fish & <Chips>\n(no visible change in the page text)";
    QTest::newRow("nothing known") << plain << QStringList() << false << "Fish & <Chips>";
}

// The body shows what the change added under the description, as the pop-up does; a
// notification that waited shows its own page's change.
void TestNotify::bodyTellsWhatTheChangeAdded()
{
    QFETCH(QStringList, caps);
    QFETCH(QStringList, added);
    QFETCH(bool, sameText);
    QFETCH(QString, body);
    FakeService service(caps);
    QVERIFY(service.Start());
    Alerts a;
    TWebPage *page = a.add(QStringLiteral("Fish & <Chips>"));
    TWebPage *other = a.add(QStringLiteral("Other"));
    TCheckOutcome outcome;
    outcome.Result = TCheckResult::Changed;
    outcome.AddedLines = added;
    outcome.SameText = sameText;
    page->SetNew(true);
    // AlertLines turns the outcome into the lines shown under the description.
    a.alerts->ShowAlert(page, AlertLines(outcome));
    other->SetNew(true);
    // This page waits behind the first, and once the first closes it must show its own line, not
    // the first page's.
    a.alerts->ShowAlert(other, {QStringLiteral("other line")});
    QTRY_COMPARE(service.Received.size(), 1);
    QCOMPARE(service.Received[0].Body, body);
    QTRY_VERIFY(a.notifier()->Id() != 0);
    service.Close(service.LastId());
    QTRY_COMPARE(service.Received.size(), 2);
    QCOMPARE(service.Received[1].Body, QStringLiteral("Other\nother line"));
    QVERIFY(a.hook.Texts().isEmpty());
}

// The three rows are a page shown at once, a page whose notification waited while it was checked
// again, and a disabled page.
void TestNotify::pictureIsTheUpdatedPage_data()
{
    QTest::addColumn<bool>("waits");
    QTest::addColumn<bool>("disabled");
    QTest::newRow("shown at once") << false << false;
    QTest::newRow("waited, its page under check again") << true << false;
    QTest::newRow("a disabled page") << false << true;
}

// The picture is the list's picture of an updated page, whatever the page is doing when its
// notification goes out: never the magnifier of a check under way.
void TestNotify::pictureIsTheUpdatedPage()
{
    QFETCH(bool, waits);
    QFETCH(bool, disabled);
    FakeService service;
    QVERIFY(service.Start());
    Alerts a;
    TWebPage *first = a.add(QStringLiteral("first"));
    TWebPage *page = a.add(QStringLiteral("page"));
    // Disabled pages use a different updated picture; the expected index below adds 1 for them.
    page->Disabled = disabled;
    const auto changed = [&a](TWebPage *p) {
        p->SetNew(true);
        a.alerts->ShowAlert(p, {});
    };
    if (waits) {
        changed(first);
        QTRY_VERIFY(a.notifier()->Id() != 0);
        changed(page);
        QVERIFY(page->PopupPending);
    } else {
        changed(page);
    }
    // A check of the page starts before its notification goes out (the tray shows checks).
    page->Checking = true;
    // After this, IconIndex() gives the checking picture, which the last check compares against.
    page->RefreshItem();
    if (waits)
        service.Close(service.LastId());
    QTRY_COMPARE(service.Received.size(), waits ? 2 : 1);
    const QByteArray picture = imageBytes(service.Received.last());
    // The updated picture's index, as the test computes it from psNew, plus 1 for a disabled page.
    const int updated = 2 * psNew + (disabled ? 1 : 0);
    QCOMPARE(picture.size(), statusPicture(updated).size());
    QVERIFY(picture == statusPicture(updated));
    QVERIFY(picture != statusPicture(page->IconIndex())); // the checking picture
    // Resets Checking so the page is not left marked as being checked.
    page->Checking = false;
}

// QTEST_MAIN supplies main. The moc include that follows is needed because FakeService and
// TestNotify declare Q_OBJECT in this .cpp.
QTEST_MAIN(TestNotify)
#include "tst_notify.moc"

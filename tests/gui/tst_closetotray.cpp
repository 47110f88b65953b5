#include "app/CloseToTray.h"
#include "app/Main_frm.h"
#include "app/Tray.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

const QString Question =
        QStringLiteral("Keep Tavrel running in the tray when its window is closed?");

// The main window after start-up, shown, with or without a tray to hide in.
struct Window
{
    TMessageHook hook;
    std::unique_ptr<TMainFrm> frm = std::make_unique<TMainFrm>();

    explicit Window(bool tray)
    {
        SetTrayAvailableForTests(tray);
        ResetPageListFileName();
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", "[Integers]\nShutdownOK=1\n");
        frm->FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        hook.Clear();
        frm->show();
    }
    ~Window() { SetTrayAvailableForTests(std::nullopt); }

    // What the window system sends when the user clicks the title bar's close button.
    bool closeByTitleBar()
    {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        // Delivered as the window system delivers it: sendEvent would clear the flag.
        QApplication::instance()->notify(frm.get(), &event);
        return event.isAccepted();
    }
};

std::optional<quint32> Stored(const QString &name)
{
    TSettingsKey key;
    if (!key.Open(false))
        return std::nullopt;
    return key.ReadNumber(name);
}

} // namespace

class TestCloseToTray : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstCloseAsks_data();
    void firstCloseAsks();
    void askedOnlyOnce();
    void notAskedWithoutTheUser_data();
    void notAskedWithoutTheUser();
};

void TestCloseToTray::init()
{
    TestEnvironment().Reset();
}

void TestCloseToTray::cleanup()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestCloseToTray::firstCloseAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: keeps running in the tray") << true;
    QTest::newRow("no: ends as before") << false;
}

void TestCloseToTray::firstCloseAsks()
{
    QFETCH(bool, yes);
    QApplication::setQuitOnLastWindowClosed(false);
    Window w(true);
    w.hook.Answer(yes ? MsgResult::Yes : MsgResult::No);
    const bool closed = w.closeByTitleBar();
    QCOMPARE(w.hook.Texts(), QStringList{Question});
    QCOMPARE(w.hook.Messages().first().Buttons, MsgButtons::YesNo);
    QCOMPARE(closed, !yes);
    QCOMPARE(w.frm->Prefs()->CloseMin, yes);
    // The answer is kept; Yes is saved at once with the preference, No with the exit.
    QCOMPARE(Stored(QLatin1String(CloseToTrayAskedName)), std::optional<quint32>(1));
    QCOMPARE(Stored(QStringLiteral("CloseMin")), std::optional<quint32>(yes ? 1 : 0));
    if (yes)
        QVERIFY(!w.frm->isVisible()); // hidden to the tray
    else
        QCOMPARE(Stored(QStringLiteral("ShutdownOK")), std::optional<quint32>(1));
}

void TestCloseToTray::askedOnlyOnce()
{
    QApplication::setQuitOnLastWindowClosed(false);
    {
        Window w(true);
        w.hook.Answer(MsgResult::No);
        QVERIFY(w.closeByTitleBar());
    }
    // The next run closes without a word.
    Window w(true);
    QVERIFY(w.closeByTitleBar());
    QVERIFY(w.hook.Texts().isEmpty());
    QVERIFY(!w.frm->Prefs()->CloseMin);
}

void TestCloseToTray::notAskedWithoutTheUser_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("byTitleBar");
    QTest::newRow("no tray") << false << true;
    // A close from code (another start asking this one to end) or from the session's end.
    QTest::newRow("closed by the program") << true << false;
}

void TestCloseToTray::notAskedWithoutTheUser()
{
    QFETCH(bool, tray);
    QFETCH(bool, byTitleBar);
    QApplication::setQuitOnLastWindowClosed(false);
    Window w(tray);
    QVERIFY(byTitleBar ? w.closeByTitleBar() : w.frm->close());
    QVERIFY(w.hook.Texts().isEmpty());
    QVERIFY(!w.frm->Prefs()->CloseMin);
    QCOMPARE(Stored(QLatin1String(CloseToTrayAskedName)), std::nullopt);
}

TAVREL_TEST_MAIN(TestCloseToTray, QApplication)
#include "tst_closetotray.moc"

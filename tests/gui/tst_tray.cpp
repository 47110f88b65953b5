/*
 * Tests TTray, the tray icon wrapper: the picture index for the new, busy and offline states,
 * adding and removing the icon, the context menu built from the window's actions, clicks that ask
 * for a restore, minimising to the tray and the SVG pictures themselves. Most tests make a bare
 * TTray and call TrayAdd before using Icon(), which is null while the icon is removed.
 * SetTrayAvailableForTests forces whether a system tray is reported, and cleanup clears it. The
 * shown picture is compared by QIcon cache key, so a match proves the loaded icon itself is shown,
 * not just a similar image.
 */
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/Tray.h"
#include "model/Webpage.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QWidget>

namespace {
// Tooltip the icon must keep through every state change.
const QString Tip = QStringLiteral("Tavrel");

// The shown picture is the one loaded for `index`.
bool showsPicture(const TTray &tray, int index)
{
    // False while no icon exists or the picture for index is not loaded. Otherwise the cache keys
    // match only when the shown icon shares that picture's data.
    return tray.Icon() && !tray.TrayIcons(index).isNull()
            && tray.Icon()->icon().cacheKey() == tray.TrayIcons(index).cacheKey();
}

QImage render(int index, int size)
{
    // Draws the index's SVG onto a transparent square of the given size, bypassing QIcon's own
    // pixmap cache and scaling.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(TTray::TrayIconFile(index));
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}
} // namespace

class TestTray : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void pictureFollowsTheStates_data();
    void pictureFollowsTheStates();
    void newStateComesFromThePageList();
    void removeAndAddAgain();
    void menuIsMadeOfTheWindowsActions();
    void windowsTrayMenu();
    void clicksRestore_data();
    void clicksRestore();
    void minimizeAndRestore_data();
    void minimizeAndRestore();
    void picturesRender_data();
    void picturesRender();
    void picturesDifferAtSixteenPixels();
};

void TestTray::cleanup()
{
    // Removes the forced availability, so a value forced in one test never reaches the next.
    SetTrayAvailableForTests(std::nullopt);
}

void TestTray::pictureFollowsTheStates_data()
{
    QTest::addColumn<bool>("hasNew");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("index");
    // The index adds 1 for new, 2 for checking and 4 for off line. Off line, checking and new
    // gives 1 + 2 + 4 = 7.
    QTest::newRow("normal") << false << false << false << 0;
    QTest::newRow("new") << true << false << false << 1;
    QTest::newRow("checking") << false << true << false << 2;
    QTest::newRow("checking, new") << true << true << false << 3;
    QTest::newRow("off line") << false << false << true << 4;
    QTest::newRow("off line, new") << true << false << true << 5;
    QTest::newRow("off line, checking") << false << true << true << 6;
    QTest::newRow("off line, checking, new") << true << true << true << 7;
}

void TestTray::pictureFollowsTheStates()
{
    QFETCH(bool, hasNew);
    QFETCH(bool, busy);
    QFETCH(bool, offline);
    QFETCH(int, index);
    QCOMPARE(TTray::TrayIconIndex(hasNew, busy, offline), index);

    TTray tray;
    tray.TrayAdd();
    // A freshly added icon shows picture 0 before any state is set.
    QVERIFY(showsPicture(tray, 0));
    tray.TrayUpdateNew(hasNew);
    tray.TraySetBusy(busy);
    tray.TraySetOffline(offline);
    QCOMPARE(tray.ShownIndex(), index);
    QVERIFY(showsPicture(tray, index));
    QCOMPARE(tray.Icon()->toolTip(), Tip);

    // Each state is undone on its own and the picture follows back to normal.
    tray.TraySetBusy(false);
    QCOMPARE(tray.ShownIndex(), TTray::TrayIconIndex(hasNew, false, offline));
    tray.TrayUpdateNew(false);
    tray.TraySetOffline(false);
    QCOMPARE(tray.ShownIndex(), 0);
    QVERIFY(showsPicture(tray, 0));
    QCOMPARE(tray.Icon()->toolTip(), Tip);
}

void TestTray::newStateComesFromThePageList()
{
    TTypedList<TWebPage> pages;
    pages.Add(new TWebPage);
    pages.Add(new TWebPage);
    TTray tray;
    tray.TrayAdd();
    // Two pages, none new, so the picture stays normal.
    tray.TrayUpdateNew(pages);
    QCOMPARE(tray.ShownIndex(), 0);

    // One new page in the list is enough to turn the new state on.
    pages.Items(1)->SetNew(true);
    tray.TrayUpdateNew(pages);
    QVERIFY(tray.TrayHasNew());
    QCOMPARE(tray.ShownIndex(), 1);

    pages.Items(1)->SetNew(false); // the last new page is cancelled
    tray.TrayUpdateNew(pages);
    QCOMPARE(tray.ShownIndex(), 0);

    // An empty list also leaves the new state off.
    tray.TrayUpdateNew(TTypedList<TWebPage>());
    QCOMPARE(tray.ShownIndex(), 0);
}

void TestTray::removeAndAddAgain()
{
    TTray tray;
    tray.TraySetOffline(true); // nothing is shown yet
    QCOMPARE(tray.ShownIndex(), -1);
    // TrayAdd(5) starts at picture 5 and sets the matching states: new and off line, not busy.
    tray.TrayAdd(5);
    QVERIFY(tray.TrayHasNew() && tray.TrayOffline() && !tray.TrayBusy());
    QVERIFY(showsPicture(tray, 5));
    tray.TraySetBusy(true);
    // Busy on top of 5 gives 5 + 2 = 7.
    QVERIFY(showsPicture(tray, 7));

    // Removing drops the icon, and the shown index goes back to -1. States can still be changed
    // while removed.
    tray.TrayRemove();
    QVERIFY(!tray.IsAdded());
    QCOMPARE(tray.Icon(), nullptr);
    QCOMPARE(tray.ShownIndex(), -1);
    tray.TraySetBusy(false);

    tray.TrayAdd();
    // TrayAdd with no index shows picture 0 again.
    QVERIFY(showsPicture(tray, 0)); // the pictures are loaded again
    QCOMPARE(tray.Icon()->toolTip(), Tip);
}

void TestTray::menuIsMadeOfTheWindowsActions()
{
    QMenu logMenu(QStringLiteral("logs")); // a submenu, as the window's log files are
    QObject window;
    // The actions belong to another object, so the tray must not delete them with its menu.
    QPointer<QAction> add = new QAction(QStringLiteral("add"), &window);
    QPointer<QAction> logs = logMenu.menuAction();
    QPointer<QAction> restore = new QAction(QStringLiteral("restore"), &window);
    QPointer<QAction> exit = new QAction(QStringLiteral("exit"), &window);
    QPointer<QMenu> menu;
    {
        TTray tray;
        // A nullptr entry becomes a separator, and the second argument becomes the menu's default
        // action.
        tray.SetMenu({add, logs, nullptr, restore, exit}, restore); // before the icon exists
        menu = tray.pmTray();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("pmTray"));
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0], add.data());
        QCOMPARE(items[1], logs.data());
        QVERIFY(items[2]->isSeparator());
        QCOMPARE(items[3], restore.data());
        QCOMPARE(items[4], exit.data());
        QCOMPARE(menu->defaultAction(), restore.data());

        tray.TrayAdd();
        // The same menu is attached each time the icon is added, including after a removal.
        QCOMPARE(tray.Icon()->contextMenu(), menu.data());
        tray.TrayRemove();
        tray.TrayAdd();
        QCOMPARE(tray.Icon()->contextMenu(), menu.data());

        tray.SetMenu({exit}, exit); // after the icon exists
        // Setting a new menu deletes the old one, which the QPointer sees as null. The live icon
        // takes the new menu.
        QVERIFY(!menu); // the first menu is gone
        QCOMPARE(tray.Icon()->contextMenu(), tray.pmTray());
    }
    // The window's actions outlive the tray and its menu.
    QVERIFY(add && logs && restore && exit);
    // The submenu is still the one the log action came from.
    QCOMPARE(logs->menu<QMenu *>(), &logMenu);
}

void TestTray::windowsTrayMenu()
{
    TMessageHook hook;
    TMainFrm main;
    // ShutdownOK=1 in the prefs file, so start-up raises no unclean-shutdown warning.
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", "[Integers]\nShutdownOK=1\n");
    main.FormCreate(
            TArguments::Parse({QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
    QMenu *menu = main.Tray()->pmTray();
    QVERIFY(menu);
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // The tray menu shows these window commands in this order, with one separator before Restore.
    QCOMPARE(texts,
             QStringList({"&Add page", "&Check all pages", "&Open updated pages", "Open &log file",
                          "&Work offline", "-", "&Restore", "E&xit"}));
    // The log files are the Tools menu's commands, which keep their own caption there.
    const QMenu *logs = menu->actions().at(3)->menu();
    QVERIFY(logs);
    QCOMPARE(logs->actions(),
             QList<QAction *>(
                     {main.Commands().pmText, main.Commands().pmHTML, main.Commands().pmXML}));
    QStringList toolsLogs;
    // Searches every menu of the window except the tray's log submenu for ones holding the same
    // text-log action.
    for (const QMenu *other : main.findChildren<QMenu *>()) {
        if (other != logs && other->actions().contains(main.Commands().pmText))
            toolsLogs << other->title();
    }
    QCOMPARE(toolsLogs, QStringList{QStringLiteral("&Open log file")});
}

void TestTray::clicksRestore_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<int>("restores");
    // Only a click or a double click asks for a restore; every other reason does nothing.
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << 1;
    QTest::newRow("click") << QSystemTrayIcon::Trigger << 1;
    QTest::newRow("right click") << QSystemTrayIcon::Context << 0;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << 0;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << 0;
}

void TestTray::clicksRestore()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(int, restores);
    TTray tray;
    tray.TrayAdd();
    QSignalSpy spy(&tray, &TTray::RestoreRequested);
    // Emitting the icon's signal goes through the tray's connection. Calling HandleTrayNotify
    // directly must add the same count again.
    Q_EMIT tray.Icon()->activated(reason);
    QCOMPARE(spy.count(), restores);
    tray.HandleTrayNotify(reason);
    QCOMPARE(spy.count(), 2 * restores);
}

void TestTray::minimizeAndRestore_data()
{
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<bool>("iconShown");
    QTest::addColumn<int>("startState");
    QTest::addColumn<bool>("hides");
    // The states are plain ints so they can be combined, as in maximised and minimised together.
    const int normal = Qt::WindowNoState;
    const int minimized = Qt::WindowMinimized;
    const int maximized = Qt::WindowMaximized;
    // The window hides only when a system tray is reported and the icon is added; otherwise it
    // minimises normally.
    QTest::newRow("tray") << true << true << normal << true;
    QTest::newRow("tray, minimised by its button") << true << true << minimized << true;
    QTest::newRow("tray, maximised") << true << true << maximized << true;
    QTest::newRow("tray, maximised and minimised")
            << true << true << (maximized | minimized) << true;
    QTest::newRow("no system tray") << false << true << normal << false;
    QTest::newRow("no system tray, maximised") << false << true << maximized << false;
    QTest::newRow("no tray icon") << true << false << normal << false;
}

void TestTray::minimizeAndRestore()
{
    QFETCH(bool, trayAvailable);
    QFETCH(bool, iconShown);
    QFETCH(int, startState);
    QFETCH(bool, hides);
    SetTrayAvailableForTests(trayAvailable);
    TTray tray;
    if (iconShown)
        tray.TrayAdd();
    QCOMPARE(tray.MinimizesToTray(), hides);

    QWidget window;
    window.setWindowState(Qt::WindowStates(startState));
    window.show();
    tray.AppMinimize(&window);
    if (hides) {
        QVERIFY(!window.isVisible());
    } else {
        // Still reachable from the taskbar.
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());
    }

    tray.AppRestore(&window);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    // A window minimised while maximised comes back maximised.
    QCOMPARE(window.isMaximized(), bool(startState & Qt::WindowMaximized));

    // Minimising twice in a row changes nothing more.
    tray.AppMinimize(&window);
    tray.AppMinimize(&window);
    QCOMPARE(window.isVisible(), !hides);
    tray.AppRestore(&window);
    QVERIFY(window.isVisible() && !window.isMinimized());
}

void TestTray::picturesRender_data()
{
    QTest::addColumn<int>("index");
    // One row per picture, from 0 to IconCount - 1.
    for (int i = 0; i < TTray::IconCount; ++i)
        QTest::addRow("tray-%d", i) << i;
}

void TestTray::picturesRender()
{
    QFETCH(int, index);
    const QString file = TTray::TrayIconFile(index);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QSvgRenderer renderer(file);
    QVERIFY(renderer.isValid());
    // The SVGs are drawn for 16 pixels; the loop checks that they also scale to 22 and 24.
    QCOMPARE(renderer.defaultSize(), QSize(16, 16));

    for (int size : {16, 22, 24}) {
        const QImage image = QIcon(file).pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        // More than a third of the pixels must be fully opaque: at 16 pixels that is more than 85
        // of 256.
        QVERIFY2(opaque > size * size / 3, qPrintable(QString::number(opaque)));
    }
}

void TestTray::picturesDifferAtSixteenPixels()
{
    QList<QImage> images;
    for (int i = 0; i < TTray::IconCount; ++i)
        images.append(render(i, 16));
    // Every pair is compared at the smallest size, so no two states look the same there. Eight
    // pictures give 28 pairs.
    for (int i = 0; i < TTray::IconCount; ++i)
        for (int j = i + 1; j < TTray::IconCount; ++j)
            QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 = %2").arg(i).arg(j)));
}

// Entry point for the tray tests, built with a QApplication because they use widgets and menus.
TAVREL_TEST_MAIN(TestTray, QApplication)
#include "tst_tray.moc"

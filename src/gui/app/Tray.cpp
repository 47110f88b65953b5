/*
 * Shows the program's tray icon, whose picture is picked from eight icons by a three-bit index of
 * the new, busy and off-line states, and whose tool tip counts the pages that cannot be reached.
 * TrayAdd loads the icons, makes the icon and shows it, and TrayRemove drops both. Until TrayAdd
 * runs, the state setters only record their flags. The menu from SetMenu is attached at once or
 * when the icon is made later. An activation of the icon emits RestoreRequested, and AppMinimize
 * chooses between hiding and minimising by whether the icon can bring the window back.
 */
#include "app/Tray.h"
#include "check/FailureCount.h"
#include "model/Webpage.h"

#include <QMenu>
#include <QWidget>

namespace {
// The override that SetTrayAvailableForTests sets; while it is empty, Qt is asked.
std::optional<bool> &trayAvailableForTests()
{
    static std::optional<bool> available;
    return available;
}
} // namespace

bool TrayAvailable()
{
    if (trayAvailableForTests())
        return *trayAvailableForTests();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTrayAvailableForTests(std::optional<bool> available)
{
    trayAvailableForTests() = available;
}

TTray::TTray(QObject *parent)
    : QObject(parent)
{ }

TTray::~TTray() = default;

// For example, new pages while off line give 1 + 4 = 5, which TrayIconFile turns into
// ":/icons/tray-5.svg".
int TTray::TrayIconIndex(bool hasNew, bool busy, bool offline)
{
    return (hasNew ? 1 : 0) + (busy ? 2 : 0) + (offline ? 4 : 0);
}

QString TTray::TrayIconFile(int index)
{
    return QStringLiteral(":/icons/tray-%1.svg").arg(index);
}

QIcon TTray::TrayIcons(int index) const
{
    if (index < 0 || index >= IconCount)
        return {};
    return m_icons[size_t(index)];
}

void TTray::TrayAdd(int index)
{
    // A null first icon means the set is not loaded, either before the first add or after
    // TrayRemove cleared it, so adding again reloads all eight.
    if (m_icons[0].isNull()) {
        for (int i = 0; i < IconCount; ++i)
            m_icons[size_t(i)] = QIcon(TrayIconFile(i));
    }
    // The index's bits become the three flags, so later single-state changes build on the picture
    // shown; index 6, for example, sets busy and off line. An index out of range still sets the
    // flags, but TraySetIcon then shows nothing new.
    m_hasNew = index & 1;
    m_busy = index & 2;
    m_offline = index & 4;
    // The icon is made only once, and a repeated TrayAdd only changes its picture.
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        // The count kept while no icon existed goes into the tool tip now.
        m_icon->setToolTip(TrayToolTip(m_downCount));
        if (m_menu)
            m_icon->setContextMenu(m_menu.get());
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, &TTray::HandleTrayNotify);
    }
    TraySetIcon(index);
    m_icon->show();
}

void TTray::TrayRemove()
{
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
    m_icons.fill(QIcon());
    m_shownIndex = -1;
}

void TTray::TraySetIcon(int index)
{
    // Without an icon, the state setters keep their flags but nothing is shown, and ShownIndex
    // stays -1.
    if (!m_icon || index < 0 || index >= IconCount)
        return;
    m_icon->setIcon(m_icons[size_t(index)]);
    m_shownIndex = index;
}

void TTray::TrayUpdateNew(const TTypedList<TWebPage> &pages)
{
    bool any = false;
    // Stops at the first new page.
    for (const TWebPage *page : pages.All()) {
        if (page->IsNew) {
            any = true;
            break;
        }
    }
    TrayUpdateNew(any);
}

void TTray::TrayUpdateNew(bool anyPageNew)
{
    if (anyPageNew == m_hasNew)
        return;
    m_hasNew = anyPageNew;
    TraySetIcon(IconIndex());
}

void TTray::TraySetBusy(bool on)
{
    if (on == m_busy)
        return;
    m_busy = on;
    TraySetIcon(IconIndex());
}

void TTray::TraySetOffline(bool on)
{
    if (on == m_offline)
        return;
    m_offline = on;
    TraySetIcon(IconIndex());
}

void TTray::TrayUpdateDown(const TTypedList<TWebPage> &pages)
{
    int count = 0;
    for (const TWebPage *page : pages.All())
        if (IsDown(*page))
            ++count;
    TraySetDownCount(count);
}

void TTray::TraySetDownCount(int count)
{
    if (count == m_downCount)
        return;
    m_downCount = count;
    if (m_icon)
        m_icon->setToolTip(TrayToolTip(count));
}

QString TTray::TrayToolTip(int downCount)
{
    QString tip = QStringLiteral("Tavrel");
    // For example, 3 gives "Tavrel" with "3 pages are not reachable" below it, and 0 or less gives
    // "Tavrel" alone.
    if (downCount == 1)
        tip += QStringLiteral("\n1 page is not reachable");
    else if (downCount > 1)
        tip += QStringLiteral("\n%1 pages are not reachable").arg(downCount);
    return tip;
}

void TTray::SetMenu(const QList<QAction *> &actions, QAction *defaultAction)
{
    // The new menu is attached before it replaces the old one, so the icon never keeps a menu that
    // has been destroyed.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("pmTray"));
    for (QAction *action : actions) {
        if (action)
            menu->addAction(action);
        else
            menu->addSeparator();
    }
    menu->setDefaultAction(defaultAction);
    if (m_icon)
        m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

bool TTray::MinimizesToTray() const
{
    // Both an added icon and a tray offered by the desktop are needed.
    return m_icon && TrayAvailable();
}

void TTray::AppMinimize(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    if (MinimizesToTray())
        mainWindow->hide(); // its taskbar entry goes with it
    else
        mainWindow->showMinimized();
}

void TTray::AppRestore(QWidget *mainWindow)
{
    if (!mainWindow)
        return;
    // A window hidden from the minimised state would come back minimised.
    mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
    // The window is shown before it is raised and activated, since a hidden window cannot be
    // brought to the front.
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
}

void TTray::HandleTrayNotify(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu pops up by itself on a right click. Many trays report only a single
    // click (activation), so it restores as a double click does.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        Q_EMIT RestoreRequested();
}

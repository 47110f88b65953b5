#pragma once

#include "model/Typedlist.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <array>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class TWebPage;

// Whether the desktop offers a system tray now. Tests set the answer (offscreen has none).
bool TrayAvailable();
void SetTrayAvailableForTests(std::optional<bool> available);

// The program's icon in the system tray. Its picture shows at once whether some page is new,
// whether a check runs and whether the program is off line. The main window owns the tray
// and the menu's actions; the tray owns only the menu that shows them.
class TTray : public QObject
{
    Q_OBJECT
public:
    static constexpr int IconCount = 8;

    explicit TTray(QObject *parent = nullptr);
    ~TTray() override;

    // 1 for new pages + 2 while checking + 4 when off line.
    static int TrayIconIndex(bool hasNew, bool busy, bool offline);
    static QString TrayIconFile(int index); // ":/icons/tray-<index>.svg"

    // Shows the icon with the picture `index` (its bits also set the three states).
    void TrayAdd(int index = 0);
    void TrayRemove();
    bool IsAdded() const { return m_icon != nullptr; }
    void TraySetIcon(int index);

    // Each changes the picture only when its state changes.
    void TrayUpdateNew(const TTypedList<TWebPage> &pages);
    void TrayUpdateNew(bool anyPageNew);
    void TraySetBusy(bool on);
    void TraySetOffline(bool on);
    // The tool tip counts the pages that are not reachable.
    void TrayUpdateDown(const TTypedList<TWebPage> &pages);
    void TraySetDownCount(int count);
    int TrayDownCount() const { return m_downCount; }
    // "Tavrel", and on a second line "1 page is not reachable" or "<n> pages are not reachable".
    static QString TrayToolTip(int downCount);

    bool TrayHasNew() const { return m_hasNew; }
    bool TrayBusy() const { return m_busy; }
    bool TrayOffline() const { return m_offline; }
    int IconIndex() const { return TrayIconIndex(m_hasNew, m_busy, m_offline); }
    int ShownIndex() const { return m_shownIndex; } // -1 while no icon is shown

    // The tray menu pmTray, made of the window's actions in their order (a null entry is a
    // separator); `defaultAction` is shown bold. The window applies its enabling rules on
    // pmTray()->aboutToShow.
    void SetMenu(const QList<QAction *> &actions, QAction *defaultAction);
    QMenu *pmTray() const { return m_menu.get(); }

    QSystemTrayIcon *Icon() const { return m_icon.get(); }
    QIcon TrayIcons(int index) const;

    // Minimising hides the window and its taskbar entry when the tray icon can bring it
    // back; without a system tray the window is minimised to the taskbar instead, so that
    // it can always be reached again.
    void AppMinimize(QWidget *mainWindow);
    void AppRestore(QWidget *mainWindow);
    bool MinimizesToTray() const;

public Q_SLOTS:
    void HandleTrayNotify(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    // The user double-clicked the icon: restore the main window.
    void RestoreRequested();

private:
    std::array<QIcon, IconCount> m_icons;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon; // after m_menu: goes first
    bool m_hasNew = false;
    bool m_busy = false;
    bool m_offline = false;
    int m_shownIndex = -1;
    int m_downCount = 0;
};

#pragma once

#include "platform/Messages.h"
#include "prefs/Choices.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The user's preferences. Loaded from the settings store once at start-up and saved once at
// exit; everything in between reads and writes the members directly. With "-prefs <file>"
// an INI file mirrors the store: imported before the load, exported after the save.
//
// The window's own values (the list font, the window bounds, WorkOffline) are plain
// members here too, so that this class needs no window: the main window copies them out
// after Load and back in before Save.
class TPrefs
{
public:
    // A made-up host: the dialog refuses it as a real proxy server.
    static constexpr char ExampleProxyServer[] = "proxy.example.invalid";

    bool Popup = true;
    bool ClosePopup = true;
    TPopupPosition Position = TPopupPosition::BottomRight;
    bool Sound = true;
    bool DefSound = true;
    QString SoundFile;
    bool AlertCmd = false;
    QString AlertCmdline;
    bool ErrorSound = true;
    bool ErrorDefSound = true;
    QString ErrorSoundFile;
    bool Log = false;
    QString LogFile = QStringLiteral("UpdateLog.txt");
    bool LogHTML = false;
    QString LogFileHTML = QStringLiteral("UpdateLog.html");
    bool LogXML = false;
    QString LogFileXML = QStringLiteral("UpdateLog.xml");
    TConnectionMode Connection = TConnectionMode::OfflineSwitch;
    int ConnTimeout = 3; // tens of seconds
    int TxTimeout = 3; // tens of seconds
    int MaxConns = 5;
    bool Proxy = false;
    QString ProxyServer = QLatin1String(ExampleProxyServer);
    QString ProxyPort = QStringLiteral("80");
    QString ProxyExclude;
    bool Auth = false;
    QString Username;
    QString Password; // in the clear only in memory; stored protected
    bool RowSelect = true;
    bool ShowToolbar = true;
    bool ShowStatusbar = true;
    bool AlwaysOnTop = false;
    bool ShowInfo = false;
    TSortOrder Sort = TSortOrder::Manual;
    bool DefaultBrowser = true;
    bool NewBrowser = true;
    QString BrowserExecutable;
    int DefaultInterval = 1440; // minutes
    bool AutoSavePages = true;
    bool AutoValidate = true;
    bool Title = true;
    bool Frameset = true;
    bool AddressDL = true;
    bool ContentDL = true;
    bool RemoveUpdate = true;
    bool StartCheck = false;
    bool CheckEachStart = false;
    bool CloseMin = false;
    bool ShutdownCheck = true;
    bool ConfDelete = true;
    bool NoData = false;
    bool IECookies = true;
    bool LastModified = true;
    bool WorkOffline = false;
    int PropWidth = 329;
    QString UserAgent; // loaded, never saved
    // The password every Linux build of the Chromium family encrypts cookies with when the
    // desktop has no keyring (their "v10" values); loaded, never saved.
    QString ChromiumPlainPassword = QStringLiteral("peanuts");
    bool FindVisible = false;
    // The change history.
    bool KeepHistory = true;
    int HistoryVersions = 20; // versions kept for each page, 1 to 1000
    THistoryView HistoryView = THistoryView::PageText;
    int ChangesWidth = -1; // the change history window; -1: not stored
    int ChangesHeight = -1;
    int ChangesSplitter = -1; // width of its list of versions
    // How an update is shown when Popup is on (the pop-up still stands in for a notification
    // when the desktop has no notification service).
    TAlertStyle AlertStyle = TAlertStyle::Popup;
    // Automatic checks fall due up to a tenth of their interval early or late, and pages that
    // fell due while the program could not check are spread over a minute.
    bool VaryCheckTimes = true;
    int ServerPace = 0; // seconds between two requests to one server, 0 to 60
    // Tell the user once when a page has failed DownAfter checks in a row (1 to 100), and
    // once when it is reachable again.
    bool DownAlert = true;
    int DownAfter = 3;
    // "Pages rendered at once:" by the engine that runs pages' scripts, 1 to 4.
    int RenderAtOnce = 1;
    // The page list as a table with a header (View > Details), its columns in the order shown,
    // each "column:width", a negative width for a hidden column ("0:220,3:120,1:-130"), and its
    // sort: 0 the Sort preference's order, otherwise 2 × column, plus 1 when descending.
    bool DetailsView = false;
    QString DetailsColumns;
    int DetailsSort = 0;

    // The page list's font and the main window's bounds.
    int ListFontCharset = 1; // the default character set; stored as its low 8 bits
    QString ListFontName = QStringLiteral("MS Sans Serif");
    int ListFontSize = 8;
    bool ListFontBold = false;
    bool ListFontItalic = false;
    int Left = -1; // -1: not stored, the window keeps its designed size, centred
    int Top = -1;
    int Width = -1;
    int Height = -1;
    bool Maximized = false;

    // From the command line (TSession::ApplyArguments); never stored.
    bool UsePrefsFile = false;
    QString PrefsFileName;
    bool UsePagesFile = false;
    QString PagesFileName;

    // Copies the -prefs file into the store (creating it), when one is in use and exists.
    void ImportIniFile();
    // False when there is no store (nothing read, the defaults stay). Without dial-up
    // networking, Connection is 2 whatever is stored.
    bool Load(bool dialUpAvailable);
    // False when the store cannot be opened or created (silently) or cannot be written (then
    // SaveProblem tells the user which value failed, and the system's reason).
    bool Save();
    // Of the last Save or ExportIniFile; its text is empty when there is none.
    TMessage SaveProblem;
    // Copies the store into the -prefs file, when one is in use. False when the file cannot be
    // written (SaveProblem says so).
    bool ExportIniFile();
};

// The member that holds the stored value `name`; nothing for a name that is not stored. The
// preferences dialog moves its controls' values through the same table as the store.
// A choice (Choices.h) is reached through its number.
struct TPrefChoice
{
    int (*Get)(const TPrefs &prefs);
    void (*Set)(TPrefs &prefs, int value);
};
using TPrefMember = std::variant<bool TPrefs::*, int TPrefs::*, QString TPrefs::*, TPrefChoice>;
std::optional<TPrefMember> PrefMember(const QString &name);

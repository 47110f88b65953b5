/*
 * Builds and runs the preferences dialog: a category tree on the left selects one of eleven
 * stacked pages, each a scrollable column of group boxes. Controls are looked up by object name,
 * so the Bindings table ties a control's name to a stored preference, and ToDialog and FromDialog
 * copy values between the controls and m_host.Prefs through PrefMember. ApplyRules re-evaluates
 * which controls are enabled whenever a check box or radio button toggles, and updateLiveLabels
 * rewrites the labels that show slider and interval values. The first show loads, enables, sizes
 * and places the dialog; OK checks the entries with PrefsProblems before anything is stored.
 */
#include "dialogs/Prefs_frm.h"

#include "alerts/SoundGui.h"
#include "common/Startup.h"
#include "desktop/FileChooser.h"
#include "desktop/FitScreen.h"
#include "desktop/FontChooser.h"
#include "dialogs/Addmod_frm.h"
#include "dialogs/Url_frm.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"
#include "prefs/PrefsChecks.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>
#include <tuple>

namespace {

// One entry per page: the caption shown in the category tree, the object name the page is built
// with, and the help file F1 shows for it.
struct TCategory
{
    const char *Text;
    const char *Page;
    const char *Topic;
};

// Indexed by page number, so the order must match the order of the builders in buildPages; tree
// rows and HelpTopic both rely on it.
constexpr TCategory Categories[TPrefsFrm::PageCount] = {
        {"Update alerts", "tsUpdateAlerts", "Prefs-Alerts.htm"},
        {"Error alerts", "tsErrorAlerts", "Prefs-Errors.htm"},
        {"Update logging", "tsUpdateLogging", "Prefs-Logging.htm"},
        {"Connections", "tsConnection", "Prefs-Conn.htm"},
        {"Proxy server", "tsProxy", "Prefs-Proxy.htm"},
        {"Visual settings", "tsVisual", "Prefs-Visual.htm"},
        {"Web browser", "tsBrowser", "Prefs-Browser.htm"},
        {"Default interval", "tsInterval", "Prefs-Interval.htm"},
        {"Automation", "tsAuto", "Prefs-Auto.htm"},
        {"Miscellaneous", "tsMisc", "Prefs-Misc.htm"},
        {"Change history", "tsHistory", "Prefs-History.htm"},
};

// Each control that edits a stored preference, with the preference's value name. A check
// box or radio button edits a bool, a track bar or drop-down list a number, an edit field a
// text. A radio button stands for true; its partner below for false.
struct TBinding
{
    const char *Control;
    const char *Pref;
};

// ToDialog and FromDialog walk this table; every name here must be known to PrefMember and every
// control name must be created by some page builder, or the assertion in ToDialog fails in debug
// builds.
constexpr TBinding Bindings[] = {
        {"cbPopup", "Popup"},
        {"cbClosePopup", "ClosePopup"},
        {"cbPosition", "Position"},
        {"cbAlertStyle", "AlertStyle"},
        {"cbSound", "Sound"},
        {"rbDefSound", "DefSound"},
        {"edSoundFile", "SoundFile"},
        {"cbAlertCmd", "AlertCmd"},
        {"edAlertCmdline", "AlertCmdline"},
        {"cbErrorSound", "ErrorSound"},
        {"rbErrorDefSound", "ErrorDefSound"},
        {"edErrorSoundFile", "ErrorSoundFile"},
        {"cbLog", "Log"},
        {"edLogFile", "LogFile"},
        {"cbLogHTML", "LogHTML"},
        {"edLogFileHTML", "LogFileHTML"},
        {"cbLogXML", "LogXML"},
        {"edLogFileXML", "LogFileXML"},
        {"tbConnTimeout", "ConnTimeout"},
        {"tbTxTimeout", "TxTimeout"},
        {"tbMaxConns", "MaxConns"},
        {"cbProxy", "Proxy"},
        {"edProxyServer", "ProxyServer"},
        {"edProxyPort", "ProxyPort"},
        {"edProxyExclude", "ProxyExclude"},
        {"cbAuth", "Auth"},
        {"edUsername", "Username"},
        {"edPassword", "Password"},
        {"cbShowToolbar", "ShowToolbar"},
        {"cbShowStatusbar", "ShowStatusbar"},
        {"cbShowInfo", "ShowInfo"},
        {"cbRowSelect", "RowSelect"},
        {"cbAlwaysOnTop", "AlwaysOnTop"},
        {"rbDefBrowser", "DefaultBrowser"},
        {"cbNewBrowser", "NewBrowser"},
        {"edBrowserFilename", "BrowserExecutable"},
        {"cbAutoSavePages", "AutoSavePages"},
        {"cbAddressDL", "AddressDL"},
        {"cbTitle", "Title"},
        {"cbFrameset", "Frameset"},
        {"cbContentDL", "ContentDL"},
        {"cbAutoValidate", "AutoValidate"},
        {"cbRemoveUpdate", "RemoveUpdate"},
        {"cbStartCheck", "StartCheck"},
        {"rbCheckEachStart", "CheckEachStart"},
        {"cbCloseMin", "CloseMin"},
        {"cbShutdownCheck", "ShutdownCheck"},
        {"cbConfDelete", "ConfDelete"},
        {"cbNoData", "NoData"},
        {"cbIECookies", "IECookies"},
        {"cbLastModified", "LastModified"},
        {"cbKeepHistory", "KeepHistory"},
        {"sbHistoryVersions", "HistoryVersions"},
        {"cbVaryCheckTimes", "VaryCheckTimes"},
        {"sbServerPace", "ServerPace"},
        {"cbDownAlert", "DownAlert"},
        {"sbDownAfter", "DownAfter"},
        {"sbRenderAtOnce", "RenderAtOnce"},
};

// The first of each pair is the radio listed in Bindings and is checked for true; the second is
// checked for false. FromDialog needs no partner, since the listed radio's own checked state is
// the value.
constexpr std::pair<const char *, const char *> RadioPartners[] = {
        {"rbDefSound", "rbCustSound"},
        {"rbErrorDefSound", "rbErrorCustSound"},
        {"rbDefBrowser", "rbCustomBrowser"},
        {"rbCheckEachStart", "rbCheckEachDay"},
};

// Every control gets an object name because the binding table, ApplyRules and the handlers below
// find controls only by name.
template<class T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox *checkBox(const char *name, const char *caption, QWidget *parent)
{
    return named(new QCheckBox(QString::fromLatin1(caption), parent), name);
}

QRadioButton *radio(const char *name, const char *caption, QWidget *parent)
{
    return named(new QRadioButton(QString::fromLatin1(caption), parent), name);
}

QLabel *label(const char *name, const char *caption, QWidget *parent)
{
    auto *l = named(new QLabel(QString::fromLatin1(caption), parent), name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Fields start disabled and each is enabled by a rule in ApplyRules; a maxLength of 0 leaves the
// default length, as for the browser file name.
QLineEdit *edit(const char *name, int maxLength, QWidget *parent)
{
    auto *e = named(new QLineEdit(parent), name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setEnabled(false);
    return e;
}

QPushButton *button(const char *name, const char *caption, QWidget *parent)
{
    auto *b = named(new QPushButton(QString::fromLatin1(caption), parent), name);
    b->setAutoDefault(false); // Enter is the dialog's OK
    return b;
}

QGroupBox *group(const char *name, const char *caption, QWidget *parent)
{
    return named(new QGroupBox(QString::fromLatin1(caption), parent), name);
}

// The range starts at 1; updateLiveLabels shows the timeout bars' positions times 10 seconds, e.g.
// 18 reads as 180 seconds.
QSlider *trackBar(const char *name, int maximum, QWidget *parent)
{
    auto *bar = named(new QSlider(Qt::Horizontal, parent), name);
    bar->setRange(1, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(1);
    return bar;
}

// Unlike trackBar these start at 0, so any one unit of the interval can be left out.
QScrollBar *intervalBar(const char *name, int maximum, QWidget *parent)
{
    auto *bar = named(new QScrollBar(Qt::Horizontal, parent), name);
    bar->setRange(0, maximum);
    bar->setPageStep(1);
    return bar;
}

// A page: its groups from the top, the rest of the height left empty.
QWidget *page(const char *name, std::initializer_list<QWidget *> groups, QWidget *parent)
{
    auto *w = named(new QWidget(parent), name);
    // A page taller or wider than a small screen leaves scrolls instead of pushing the
    // buttons off it.
    auto *area = new TFitScrollArea(w);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The inner widget is handed to the area, and setWidgetResizable lets it follow the area's
    // width.
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *g : groups) {
        // Reparenting moves each group from the dialog into the scrolled widget.
        g->setParent(inner);
        layout->addWidget(g);
    }
    // The stretch takes the spare height so the groups stay packed at the top.
    layout->addStretch(1);
    area->setWidget(inner);
    auto *outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    return w;
}

// A row indented under the check box it depends on.
QHBoxLayout *indented(QWidget *widget, int indent)
{
    auto *row = new QHBoxLayout;
    row->addSpacing(indent);
    row->addWidget(widget, 1);
    return row;
}

int indentOf(const QWidget *w)
{
    // One line of text plus 6 pixels; with a font 16 pixels high the indent is 22.
    return w->fontMetrics().height() + 6;
}

} // namespace

TPrefsFrm::TPrefsFrm(TPrefsHost host, QWidget *parent)
    : TKeyDialog(parent)
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("PrefsFrm"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Order matters: buildPages connects to the tree made by buildCategories,
    // buildButtonsAndLayout places both, and connectRules and RouteChildKeys search the children,
    // so they run once every control exists.
    buildCategories();
    buildPages();
    buildButtonsAndLayout();
    connectRules();
    RouteChildKeys();
}

void TPrefsFrm::buildCategories()
{
    m_tvCategories = named(new QTreeWidget(this), "tvCategories");
    m_tvCategories->setHeaderHidden(true);
    m_tvCategories->setRootIsDecorated(false);
    m_tvCategories->setItemsExpandable(false);
    m_tvCategories->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tvCategories->setAllColumnsShowFocus(true);
    m_tvCategories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree is fixed to the widest caption plus four average characters and its frame on both
    // sides.
    int treeWidth = 0;
    for (const TCategory &c : Categories) {
        auto *item = new QTreeWidgetItem(m_tvCategories, {QString::fromLatin1(c.Text)});
        treeWidth = qMax(treeWidth, m_tvCategories->fontMetrics().horizontalAdvance(item->text(0)));
    }
    m_tvCategories->setFixedWidth(treeWidth + 4 * m_tvCategories->fontMetrics().averageCharWidth()
                                  + 2 * m_tvCategories->frameWidth());
}

void TPrefsFrm::buildPages()
{
    m_pageControl = named(new QStackedWidget(this), "PageControl");
    // A braced list evaluates the builders left to right, so stack index i is the page for
    // Categories[i].
    for (QWidget *w : {buildUpdateAlerts(), buildErrorAlerts(), buildUpdateLogging(),
                       buildConnection(), buildProxy(), buildVisual(), buildBrowser(),
                       buildInterval(), buildAuto(), buildMisc(), buildHistory()})
        m_pageControl->addWidget(w);
    connect(m_tvCategories, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) {
                // A null current item leaves the page as it is; otherwise the tree row is the
                // stack index.
                if (current)
                    m_pageControl->setCurrentIndex(m_tvCategories->indexOfTopLevelItem(current));
            });
}

void TPrefsFrm::buildButtonsAndLayout()
{
    m_btnOK = button("btnOK", "OK", this);
    m_btnCancel = button("btnCancel", "Cancel", this);
    connect(m_btnOK, &QPushButton::clicked, this, &TPrefsFrm::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TPrefsFrm::btnCancelClick);

    auto *top = new QHBoxLayout;
    top->addWidget(m_tvCategories);
    top->addWidget(m_pageControl, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    // Only the top row stretches, so extra height goes to the pages and the buttons stay at the
    // bottom.
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

void TPrefsFrm::connectRules()
{
    // Every enabling rule is evaluated whenever a control it depends on changes.
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, &TPrefsFrm::ApplyRules);
    for (QRadioButton *button : findChildren<QRadioButton *>())
        connect(button, &QRadioButton::toggled, this, &TPrefsFrm::ApplyRules);
    // Sliders and scroll bars drive no enabling rule, only label texts.
    for (QSlider *bar : findChildren<QSlider *>())
        connect(bar, &QSlider::valueChanged, this, &TPrefsFrm::updateLiveLabels);
    // findChildren also returns the scroll bars of the page scroll areas and of the category tree;
    // for them this is only an extra label refresh.
    for (QScrollBar *bar : findChildren<QScrollBar *>())
        connect(bar, &QScrollBar::valueChanged, this, &TPrefsFrm::updateLiveLabels);
}

QWidget *TPrefsFrm::buildUpdateAlerts()
{
    auto *gbAlerts = group("gbAlerts", " Pop-up alerts: ", this);
    // The selected item's index is what ToDialog and FromDialog exchange with the preference, so
    // the item order is part of the stored value.
    auto *cbPosition = named(new QComboBox(gbAlerts), "cbPosition");
    cbPosition->addItems({QStringLiteral("Top left"), QStringLiteral("Top right"),
                          QStringLiteral("Centre"), QStringLiteral("Bottom left"),
                          QStringLiteral("Bottom right")});
    auto *alerts = new QGridLayout(gbAlerts);
    alerts->addWidget(
            checkBox("cbPopup", "Display a pop-up alert when an update is found", gbAlerts), 0, 0,
            1, 3);
    alerts->addWidget(
            checkBox("cbClosePopup", "Automatically close alerts after 8 seconds", gbAlerts), 1, 0,
            1, 3);
    alerts->addWidget(label("lblPosition", "Alert position on screen:", gbAlerts), 2, 0);
    alerts->addWidget(cbPosition, 2, 1);
    auto *cbAlertStyle = named(new QComboBox(gbAlerts), "cbAlertStyle");
    cbAlertStyle->addItems(
            {QStringLiteral("Tavrel's own pop-up"), QStringLiteral("Desktop notification")});
    alerts->addWidget(label("lblAlertStyle", "Alert style:", gbAlerts), 3, 0);
    alerts->addWidget(cbAlertStyle, 3, 1);
    alerts->setColumnStretch(2, 1);

    auto *gbSound = group("gbSound", " Alert sound: ", this);
    auto *sound = new QGridLayout(gbSound);
    sound->addWidget(checkBox("cbSound", "Play a sound when an updated page is found:", gbSound), 0,
                     0, 1, 3);
    // Both radios share gbSound as parent, which makes them exclude each other.
    auto *rbDefSound = radio("rbDefSound", "Default sound", gbSound);
    auto *rbCustSound = radio("rbCustSound", "Custom sound:", gbSound);
    sound->addWidget(rbDefSound, 1, 0);
    sound->addWidget(button("btnTestSound", "Test sound", gbSound), 1, 2, Qt::AlignRight);
    sound->addWidget(rbCustSound, 2, 0);
    sound->addWidget(edit("edSoundFile", 256, gbSound), 2, 1);
    sound->addWidget(button("btnSoundBrowse", "Browse...", gbSound), 2, 2);
    sound->setColumnStretch(1, 1);

    auto *gbCommand = group("GroupBox2", " Run command: ", this);
    auto *command = new QVBoxLayout(gbCommand);
    command->addWidget(checkBox("cbAlertCmd",
                                "Run the following command when an update is found:", gbCommand));
    command->addWidget(edit("edAlertCmdline", 1024, gbCommand));
    auto *desc = label("lblAlertCmdDesc",
                       "%1=URL, %2=Description, %3=Date & Time, %4=Datestamp, %%=Percent sign",
                       gbCommand);
    // The label appears in no rule of ApplyRules, so it always stays disabled.
    desc->setEnabled(false);
    command->addWidget(desc);

    // findChild searches recursively, so the buttons are found inside their group box; the edit
    // field is looked up when the button is clicked.
    connect(findChild<QPushButton *>(QStringLiteral("btnTestSound")), &QPushButton::clicked, this,
            [this] { testSound(true); });
    connect(findChild<QPushButton *>(QStringLiteral("btnSoundBrowse")), &QPushButton::clicked, this,
            [this] { browseSound(Find<QLineEdit>("edSoundFile")); });
    return page("tsUpdateAlerts", {gbAlerts, gbSound, gbCommand}, this);
}

QWidget *TPrefsFrm::buildErrorAlerts()
{
    auto *gb = group("gbErrorSound", " Error alert sound: ", this);
    auto *grid = new QGridLayout(gb);
    grid->addWidget(checkBox("cbErrorSound", "Play a sound when a download error occurs:", gb), 0,
                    0, 1, 3);
    grid->addWidget(radio("rbErrorDefSound", "Default sound", gb), 1, 0);
    grid->addWidget(button("btnErrorTestSound", "Test sound", gb), 1, 2, Qt::AlignRight);
    grid->addWidget(radio("rbErrorCustSound", "Custom sound:", gb), 2, 0);
    grid->addWidget(edit("edErrorSoundFile", 256, gb), 2, 1);
    grid->addWidget(button("btnErrorSoundBrowse", "Browse...", gb), 2, 2);
    grid->setColumnStretch(1, 1);
    connect(findChild<QPushButton *>(QStringLiteral("btnErrorTestSound")), &QPushButton::clicked,
            this, [this] { testSound(false); });
    connect(findChild<QPushButton *>(QStringLiteral("btnErrorSoundBrowse")), &QPushButton::clicked,
            this, [this] { browseSound(Find<QLineEdit>("edErrorSoundFile")); });
    auto *gbDown = group("gbDownAlert", " Pages that cannot be reached: ", this);
    auto *down = new QHBoxLayout(gbDown);
    down->addWidget(checkBox("cbDownAlert",
                             "Tell me when a page has failed this many checks in a row:", gbDown));
    auto *downAfter = named(new QSpinBox(gbDown), "sbDownAfter");
    // 1..100 failed checks; ToDialog clamps a stored value into this range.
    downAfter->setRange(1, 100);
    down->addWidget(downAfter);
    down->addStretch(1);
    return page("tsErrorAlerts", {gb, gbDown}, this);
}

QWidget *TPrefsFrm::buildUpdateLogging()
{
    struct TLogGroup
    {
        const char *Group, *Caption, *Check, *Edit, *Browse;
    };
    const TLogGroup groups[] = {
            {"gbLog", " Plain-text format log file: ", "cbLog", "edLogFile", "btnLogBrowse"},
            {"gbLogHTML", " HTML format log file: ", "cbLogHTML", "edLogFileHTML",
             "btnLogBrowseHTML"},
            {"gbLogXML", " XML format log file: ", "cbLogXML", "edLogFileXML", "btnLogBrowseXML"},
    };
    QList<QWidget *> boxes;
    // kind is 0 for text, 1 for HTML and 2 for XML, the same index browseLog uses for its tables;
    // each button captures its own copy.
    for (int kind = 0; kind < 3; ++kind) {
        const TLogGroup &g = groups[kind];
        auto *gb = group(g.Group, g.Caption, this);
        auto *row = new QHBoxLayout(gb);
        row->addWidget(checkBox(g.Check, "Log to:", gb));
        row->addWidget(edit(g.Edit, 256, gb), 1);
        auto *browse = button(g.Browse, "Browse...", gb);
        row->addWidget(browse);
        connect(browse, &QPushButton::clicked, this, [this, kind] { browseLog(kind); });
        boxes << gb;
    }
    return page("tsUpdateLogging", {boxes[0], boxes[1], boxes[2]}, this);
}

QWidget *TPrefsFrm::buildConnection()
{
    auto *gbConnection = group("gbConnection", " Connection type: ", this);
    auto *connection = new QVBoxLayout(gbConnection);
    // rbManual and rbDialup are not in Bindings; ToDialog and FromDialog map them to
    // prefs.Connection by hand.
    connection->addWidget(
            radio("rbManual", "Manually specify when on-line (see \"File\" menu)", gbConnection));
    connection->addWidget(
            radio("rbDialup", "Automatically detect when this computer is on line", gbConnection));
    auto *noDUN = label("lblNoDUN",
                        "Automatic detect disabled: the system does not report its network state",
                        gbConnection);
    noDUN->setWordWrap(true);
    connection->addWidget(noDUN);

    auto *gbTimeout = group("gbTimeout", " Connection timeouts: ", this);
    auto *timeout = new QVBoxLayout(gbTimeout);
    // Both timeouts run 1..18, shown as 10..180 seconds; the labels below start empty and are
    // filled by updateLiveLabels.
    timeout->addWidget(trackBar("tbConnTimeout", 18, gbTimeout));
    timeout->addWidget(label("lblCon", "", gbTimeout));
    timeout->addWidget(trackBar("tbTxTimeout", 18, gbTimeout));
    timeout->addWidget(label("lblTX", "", gbTimeout));

    auto *gbMaxConns = group("gbMaxConns", " Simultaneous connections: ", this);
    auto *maxConns = new QVBoxLayout(gbMaxConns);
    // 1..30 simultaneous connections, shown by lblMaxConns.
    maxConns->addWidget(trackBar("tbMaxConns", 30, gbMaxConns));
    maxConns->addWidget(label("lblMaxConns", "", gbMaxConns));
    // The engine that runs pages' scripts takes far more memory than a download.
    auto *renderRow = new QHBoxLayout;
    auto *renders = label("lblRenderAtOnce", "Pages rendered at once:", gbMaxConns);
    auto *renderCount = named(new QSpinBox(gbMaxConns), "sbRenderAtOnce");
    // A larger stored value is clamped to 4 when loaded.
    renderCount->setRange(1, 4);
    renders->setBuddy(renderCount);
    renderRow->addWidget(renders);
    renderRow->addWidget(renderCount);
    renderRow->addStretch(1);
    maxConns->addLayout(renderRow);
    // buildPace returns a bare group box that joins this page rather than a page of its own.
    return page("tsConnection", {gbConnection, gbTimeout, gbMaxConns, buildPace()}, this);
}

QWidget *TPrefsFrm::buildPace()
{
    auto *gb = group("gbPace", " Checking politely: ", this);
    auto *grid = new QGridLayout(gb);
    auto *vary = checkBox("cbVaryCheckTimes",
                          "Vary check times a little so that sites do not see a fixed pattern", gb);
    grid->addWidget(vary, 0, 0, 1, 3);
    auto *pace = label("lblServerPace",
                       "Wait at least this long between requests to the same server:", gb);
    pace->setWordWrap(true);
    grid->addWidget(pace, 1, 0);
    auto *seconds = named(new QSpinBox(gb), "sbServerPace");
    // 0..60 seconds, shown with an " s" suffix.
    seconds->setRange(0, 60);
    seconds->setSuffix(QStringLiteral(" s"));
    pace->setBuddy(seconds);
    grid->addWidget(seconds, 1, 1);
    grid->setColumnStretch(0, 1);
    return gb;
}

QWidget *TPrefsFrm::buildProxy()
{
    auto *gb = group("gbProxy", " Proxy server configuration: ", this);
    auto *grid = new QGridLayout(gb);
    grid->addWidget(checkBox("cbProxy", "Use proxy server:", gb), 0, 0, 1, 4);
    // Column 0 stays empty at the indent width, so every row below cbProxy sits indented under it.
    const int indent = indentOf(gb);
    grid->setColumnMinimumWidth(0, indent);
    grid->addWidget(label("lblProxyServer", "Server name:", gb), 1, 1);
    grid->addWidget(edit("edProxyServer", 80, gb), 1, 2);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(label("lblProxyPort", "Port:", gb));
    auto *port = edit("edProxyPort", 5, gb);
    // Wide enough for six digits plus a margin, while the field takes at most five characters,
    // e.g. 65535.
    port->setFixedWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    portRow->addWidget(port);
    grid->addLayout(portRow, 1, 3);
    // cbAuth is in the proxy rule, so it is disabled while cbProxy is off; the user name and
    // password need both.
    grid->addWidget(checkBox("cbAuth", "Proxy server requires authentication:", gb), 2, 1, 1, 3);
    grid->addWidget(label("lblUsername", "User name:", gb), 3, 1);
    grid->addWidget(edit("edUsername", 80, gb), 3, 2, 1, 2);
    grid->addWidget(label("lblPassword", "Password:", gb), 4, 1);
    auto *password = edit("edPassword", 80, gb);
    password->setEchoMode(QLineEdit::Password);
    grid->addWidget(password, 4, 2, 1, 2);
    auto *exclude = label("lblProxyExclude",
                          "Do not use the proxy server to monitor pages that are on the following "
                          "servers:",
                          gb);
    exclude->setWordWrap(true);
    grid->addWidget(exclude, 5, 1, 1, 3);
    grid->addWidget(edit("edProxyExclude", 1024, gb), 6, 1, 1, 3);
    auto *descr = label("lblProxyExcludeDescr",
                        "(Use parts of, or complete server names, separated by semi-colons, no "
                        "spaces)",
                        gb);
    descr->setWordWrap(true);
    grid->addWidget(descr, 7, 1, 1, 3);
    grid->setColumnStretch(2, 1);
    return page("tsProxy", {gb}, this);
}

QWidget *TPrefsFrm::buildVisual()
{
    auto *gbVisual = group("gbVisual", " Visual settings: ", this);
    auto *visual = new QGridLayout(gbVisual);
    visual->addWidget(checkBox("cbShowToolbar", "Show toolbar", gbVisual), 0, 0);
    visual->addWidget(checkBox("cbShowStatusbar", "Show status bar", gbVisual), 1, 0);
    visual->addWidget(checkBox("cbShowInfo", "Show web page info box", gbVisual), 2, 0);
    visual->addWidget(checkBox("cbRowSelect", "Full row select in web page list", gbVisual), 0, 1);
    visual->addWidget(checkBox("cbAlwaysOnTop", "Always on top", gbVisual), 1, 1);

    // The sort radios share gbSort as parent and so exclude each other; they are mapped to
    // prefs.Sort by hand, not through Bindings.
    auto *gbSort = group("gbSort", " Web page list sorting: ", this);
    auto *sort = new QVBoxLayout(gbSort);
    sort->addWidget(
            radio("rbNoSort", "Manually sort using the < and > keys to move pages", gbSort));
    sort->addWidget(radio("rbAlphaSort", "Automatically sort alphabetically", gbSort));
    sort->addWidget(radio("rbStatusSort",
                          "Automatically sort by status (New -> Error -> Unknown -> Normal)",
                          gbSort));

    auto *gbListFont = group("gbListFont", " Web page list font: ", this);
    auto *font = new QHBoxLayout(gbListFont);
    // Starts empty; ShowListFont fills it on the first show and after each font choice.
    font->addWidget(label("lblListFont", "", gbListFont), 1);
    auto *choose = button("btnListFontChoose", "Choose...", gbListFont);
    font->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, &TPrefsFrm::chooseListFont);
    return page("tsVisual", {gbVisual, gbSort, gbListFont}, this);
}

QWidget *TPrefsFrm::buildBrowser()
{
    auto *gb = group("gbBrowser", " Opening pages in a web browser: ", this);
    auto *grid = new QGridLayout(gb);
    const int indent = indentOf(gb);
    grid->setColumnMinimumWidth(0, indent);
    // rbDefBrowser and rbCustomBrowser share gb and so exclude each other; the rows that depend on
    // them are indented through the empty column 0.
    grid->addWidget(radio("rbDefBrowser", "Use the system default web browser", gb), 0, 0, 1, 3);
    grid->addWidget(checkBox("cbNewBrowser", "Open web pages in a new browser window", gb), 1, 1, 1,
                    2);
    grid->addWidget(radio("rbCustomBrowser", "Specify a web browser:", gb), 2, 0, 1, 3);
    grid->addWidget(label("Label1", "Web browser executable filename:", gb), 3, 1, 1, 2);
    grid->addWidget(edit("edBrowserFilename", 0, gb), 4, 1);
    auto *browse = button("btnBrowserBrowse", "Browse...", gb);
    grid->addWidget(browse, 4, 2);
    grid->setColumnStretch(1, 1);
    connect(browse, &QPushButton::clicked, this, &TPrefsFrm::browseBrowser);
    return page("tsBrowser", {gb}, this);
}

QWidget *TPrefsFrm::buildInterval()
{
    auto *gb = group("gbInterval", " Default interval between checks when adding a page: ", this);
    auto *grid = new QGridLayout(gb);
    // Label name, bar name and maximum for each unit; the labels get their text from
    // updateLiveLabels.
    const std::tuple<const char *, const char *, int> bars[] = {
            {"lblIntervalMinutes", "sbIntervalMinutes", 59},
            {"lblIntervalHours", "sbIntervalHours", 23},
            {"lblIntervalDays", "sbIntervalDays", 30},
    };
    int row = 0;
    for (const auto &[labelName, barName, maximum] : bars) {
        auto *l = label(labelName, "", gb);
        // Sized for the widest text the label can show, so the bar column does not move when a
        // number gains a digit.
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("Minutes: 000")));
        grid->addWidget(l, row, 0);
        grid->addWidget(intervalBar(barName, maximum, gb), row, 1);
        ++row;
    }
    // lblInterval spans both columns and shows DefaultIntervalText of the total.
    grid->addWidget(label("lblInterval", "", gb), row, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    return page("tsInterval", {gb}, this);
}

QWidget *TPrefsFrm::buildAuto()
{
    auto *gbAutomation = group("gbAutomation", " Automation settings: ", this);
    auto *automation = new QVBoxLayout(gbAutomation);
    const int indent = indentOf(gbAutomation);
    automation->addWidget(checkBox("cbAutoSavePages", "Save the list of web pages every 10 minutes",
                                   gbAutomation));
    automation->addWidget(checkBox("cbAddressDL",
                                   "When online, automatically download after entering an address",
                                   gbAutomation));
    automation->addLayout(indented(
            checkBox("cbTitle", "Automatically set a web page's description from its title",
                     gbAutomation),
            indent));
    automation->addLayout(
            indented(checkBox("cbFrameset",
                              "Check web pages for a frameset HTML tag when entering addresses",
                              gbAutomation),
                     indent));
    automation->addWidget(
            checkBox("cbContentDL",
                     "When online, automatically download when specifying the content to check",
                     gbAutomation));
    automation->addWidget(checkBox(
            "cbAutoValidate", "Automatically validate typed URLs without prompting", gbAutomation));
    automation->addWidget(checkBox("cbRemoveUpdate",
                                   "Reset 'new' status when opening pages in a web browser",
                                   gbAutomation));

    auto *gbStartup = group("gbUpdateAdvanced", " Startup options: ", this);
    auto *startup = new QVBoxLayout(gbStartup);
    // Not in Bindings: ToDialog reads it from IsRunAtStartup and FromDialog writes it back through
    // SetRunAtStartup.
    startup->addWidget(checkBox("cbStartWithWindows", "Run Tavrel when I log in", gbStartup));
    startup->addWidget(checkBox(
            "cbStartCheck", "Automatically check all web pages when Tavrel starts:", gbStartup));
    auto *when = new QHBoxLayout;
    when->addSpacing(indent);
    // The button group keeps the two radios exclusive as a pair; rbCheckEachStart is the binding
    // for CheckEachStart, and rbCheckEachDay is checked when that preference is false.
    auto *each = new QButtonGroup(gbStartup);
    for (QRadioButton *rb : {radio("rbCheckEachDay", "when first started each day", gbStartup),
                             radio("rbCheckEachStart", "every time Tavrel starts", gbStartup)}) {
        each->addButton(rb);
        when->addWidget(rb);
    }
    when->addStretch(1);
    startup->addLayout(when);
    return page("tsAuto", {gbAutomation, gbStartup}, this);
}

QWidget *TPrefsFrm::buildMisc()
{
    auto *gbApplication = group("gbApplication", " Application settings: ", this);
    auto *application = new QVBoxLayout(gbApplication);
    auto *closeMin = checkBox("cbCloseMin",
                              "Closing list of pages should minimize to the tray instead of "
                              "closing application",
                              gbApplication);
    application->addWidget(closeMin);

    auto *gbWarnings = group("gbWarnings", " Warnings and confirmations: ", this);
    auto *warnings = new QVBoxLayout(gbWarnings);
    warnings->addWidget(
            checkBox("cbShutdownCheck", "Warn when Tavrel is not shut down properly", gbWarnings));
    warnings->addWidget(checkBox("cbConfDelete", "Confirm web page deletions", gbWarnings));

    auto *gbAdvanced = group("gbAdvanced", " Advanced settings: ", this);
    auto *advanced = new QVBoxLayout(gbAdvanced);
    advanced->addWidget(checkBox("cbNoData", "Report an error if downloaded page contains no data",
                                 gbAdvanced));
    advanced->addWidget(checkBox(
            "cbIECookies", "Send Internet Explorer cookies (if available) when checking web pages",
            gbAdvanced));
    advanced->addWidget(checkBox(
            "cbLastModified",
            "Ask the server whether the page has changed (If-Modified-Since, If-None-Match)",
            gbAdvanced));
    return page("tsMisc", {gbApplication, gbWarnings, gbAdvanced}, this);
}

QWidget *TPrefsFrm::buildHistory()
{
    auto *gbHistory = group("gbHistory", " Change history: ", this);
    auto *history = new QGridLayout(gbHistory);
    history->addWidget(checkBox("cbKeepHistory", "Keep a history of changed pages", gbHistory), 0,
                       0, 1, 4);
    history->addWidget(label("lblHistoryVersions", "Versions to keep for each page:", gbHistory), 1,
                       0);
    auto *versions = named(new QSpinBox(gbHistory), "sbHistoryVersions");
    versions->setRange(1, 1000);
    history->addWidget(versions, 1, 1);
    history->addWidget(label("lblHistoryView", "Show changes as:", gbHistory), 2, 0);
    // The history view radios are mapped to prefs.HistoryView by hand; the group keeps them
    // exclusive.
    auto *view = new QButtonGroup(gbHistory);
    auto *text = radio("rbHistoryText", "page text", gbHistory);
    auto *source = radio("rbHistorySource", "page source", gbHistory);
    view->addButton(text);
    view->addButton(source);
    history->addWidget(text, 2, 1);
    history->addWidget(source, 2, 2);
    history->setColumnStretch(3, 1);
    auto *remove = button("btnDeleteHistory", "Delete all history...", gbHistory);
    history->addWidget(remove, 3, 0, Qt::AlignLeft);
    // The history is deleted only after a Yes and only when the host supplied a DeleteHistory
    // callback; it happens at once, not on OK, and Cancel does not undo it.
    connect(remove, &QPushButton::clicked, this, [this] {
        if (ShowMessage(QStringLiteral("Delete the change history of every page?\n\n"
                                       "The versions stored so far cannot be brought back."),
                        MsgIcon::Question, MsgButtons::YesNo)
                    == MsgResult::Yes
            && m_host.DeleteHistory)
            m_host.DeleteHistory();
    });
    return page("tsHistory", {gbHistory}, this);
}

QString TPrefsFrm::HelpTopic(int page)
{
    // -1 from CurrentPage, or any other index outside the table, gives the general preferences
    // topic.
    if (page < 0 || page >= PageCount)
        return QStringLiteral("Preferences.htm");
    return QLatin1String(Categories[page].Topic);
}

int TPrefsFrm::CurrentPage() const
{
    QTreeWidgetItem *item = m_tvCategories->currentItem();
    // A current item that is not selected counts as no page.
    if (!item || !item->isSelected())
        return -1;
    return m_tvCategories->indexOfTopLevelItem(item);
}

void TPrefsFrm::SelectPage(int page)
{
    // The stack is set directly as well because the tree emits no currentItemChanged when the item
    // was already current.
    m_tvCategories->setCurrentItem(m_tvCategories->topLevelItem(page));
    m_pageControl->setCurrentIndex(page);
}

void TPrefsFrm::ToDialog()
{
    const TPrefs &prefs = m_host.Prefs;
    // Each binding's PrefMember is a variant holding a member pointer of one of the types tested
    // below, or a TPrefChoice with its own Get and Set.
    for (const TBinding &b : Bindings) {
        const std::optional<TPrefMember> member = PrefMember(QString::fromLatin1(b.Pref));
        QWidget *control = Find<QWidget>(b.Control);
        // Both the preference and the control must exist; the check runs only in debug builds.
        Q_ASSERT(member && control);
        if (const auto *flag = std::get_if<bool TPrefs::*>(&*member)) {
            const bool value = prefs.**flag;
            if (auto *box = qobject_cast<QCheckBox *>(control)) {
                box->setChecked(value);
            } else if (auto *rb = qobject_cast<QRadioButton *>(control)) {
                // Only the radio listed in RadioPartners matches: true checks it, false checks its
                // partner, and checking either unchecks the other since they share a parent.
                for (const auto &[on, off] : RadioPartners)
                    if (rb->objectName() == QLatin1String(on))
                        (value ? rb : Find<QRadioButton>(off))->setChecked(true);
            }
        } else if (const auto *number = std::get_if<int TPrefs::*>(&*member)) {
            const int value = prefs.**number;
            if (auto *bar = qobject_cast<QSlider *>(control))
                bar->setValue(value); // clamped to the bar's range
            else if (auto *spin = qobject_cast<QSpinBox *>(control))
                spin->setValue(value); // clamped to the box's range
            else if (auto *list = qobject_cast<QComboBox *>(control))
                list->setCurrentIndex(qBound(0, value, list->count() - 1));
        } else if (const auto *choice = std::get_if<TPrefChoice>(&*member)) {
            auto *list = qobject_cast<QComboBox *>(control);
            list->setCurrentIndex(qBound(0, choice->Get(prefs), list->count() - 1));
        } else if (const auto *text = std::get_if<QString TPrefs::*>(&*member)) {
            qobject_cast<QLineEdit *>(control)->setText(prefs.**text);
        }
    }
    // Dial-up is shown as chosen only when the host reports it available; otherwise rbManual is
    // checked whatever is stored.
    const bool dialUp = m_host.DialUpAvailable && prefs.Connection == TConnectionMode::DialUp;
    Find<QRadioButton>(dialUp ? "rbDialup" : "rbManual")->setChecked(true);
    const char *sort[] = {"rbNoSort", "rbAlphaSort", "rbStatusSort"};
    // An out-of-range sort value is clamped, so 5 selects rbStatusSort.
    Find<QRadioButton>(sort[qBound(0, int(prefs.Sort), 2)])->setChecked(true);
    Find<QRadioButton>(prefs.HistoryView == THistoryView::PageSource ? "rbHistorySource"
                                                                     : "rbHistoryText")
            ->setChecked(true);
    // Each bar clamps its part to its own range: 0..59, 0..23 and 0..30.
    const TIntervalParts parts = TIntervalParts::Split(prefs.DefaultInterval);
    Find<QScrollBar>("sbIntervalMinutes")->setValue(parts.Minutes);
    Find<QScrollBar>("sbIntervalHours")->setValue(parts.Hours);
    Find<QScrollBar>("sbIntervalDays")->setValue(parts.Days);
    Find<QCheckBox>("cbStartWithWindows")->setChecked(IsRunAtStartup());
    // The explanation shows only when automatic detection is unavailable, the same condition under
    // which ApplyRules disables rbDialup.
    Find<QLabel>("lblNoDUN")->setVisible(!m_host.DialUpAvailable);
    // Browser cookies are never available here; the box is shown only where they are.
    Find<QCheckBox>("cbIECookies")->setVisible(m_host.CookiesAvailable);
}

void TPrefsFrm::FromDialog()
{
    TPrefs &prefs = m_host.Prefs;
    for (const TBinding &b : Bindings) {
        const std::optional<TPrefMember> member = PrefMember(QString::fromLatin1(b.Pref));
        QWidget *control = Find<QWidget>(b.Control);
        // Assumes PrefMember knows every name in Bindings, the same condition that ToDialog
        // asserts.
        if (const auto *flag = std::get_if<bool TPrefs::*>(&*member)) {
            // QAbstractButton covers both check boxes and the listed radio, whose checked state is
            // the value: when its partner is checked, false is stored.
            if (auto *box = qobject_cast<QAbstractButton *>(control))
                prefs.**flag = box->isChecked();
        } else if (const auto *number = std::get_if<int TPrefs::*>(&*member)) {
            if (auto *bar = qobject_cast<QSlider *>(control))
                prefs.**number = bar->value();
            else if (auto *spin = qobject_cast<QSpinBox *>(control))
                prefs.**number = spin->value();
            else if (auto *list = qobject_cast<QComboBox *>(control))
                prefs.**number = list->currentIndex();
        } else if (const auto *choice = std::get_if<TPrefChoice>(&*member)) {
            choice->Set(prefs, qobject_cast<QComboBox *>(control)->currentIndex());
        } else if (const auto *text = std::get_if<QString TPrefs::*>(&*member)) {
            prefs.**text = qobject_cast<QLineEdit *>(control)->text();
        }
    }
    // With neither radio checked, Connection keeps its previous value; the same holds for Sort
    // below.
    if (Find<QRadioButton>("rbDialup")->isChecked())
        prefs.Connection = TConnectionMode::DialUp;
    else if (Find<QRadioButton>("rbManual")->isChecked())
        prefs.Connection = TConnectionMode::OfflineSwitch;
    if (Find<QRadioButton>("rbNoSort")->isChecked())
        prefs.Sort = TSortOrder::Manual;
    else if (Find<QRadioButton>("rbAlphaSort")->isChecked())
        prefs.Sort = TSortOrder::Alphabetical;
    else if (Find<QRadioButton>("rbStatusSort")->isChecked())
        prefs.Sort = TSortOrder::Status;
    // The three bars are summed, e.g. 0 minutes, 0 hours and 1 day give 1440.
    prefs.DefaultInterval = intervalTotal();
    prefs.HistoryView = Find<QRadioButton>("rbHistorySource")->isChecked()
            ? THistoryView::PageSource
            : THistoryView::PageText;
    const bool startup = Find<QCheckBox>("cbStartWithWindows")->isChecked();
    // Only a real change touches the startup setting.
    if (startup != IsRunAtStartup())
        SetRunAtStartup(startup);
}

void TPrefsFrm::ApplyRules()
{
    auto on = [this](const char *name) {
        return Find<QAbstractButton>(name)->isChecked();
    };
    auto enable = [this](std::initializer_list<const char *> names, bool state) {
        for (const char *name : names)
            Find<QWidget>(name)->setEnabled(state);
    };
    // No control appears in two rules, so each rule alone decides its controls' enabled state.
    enable({"cbClosePopup", "lblPosition", "cbPosition", "lblAlertStyle", "cbAlertStyle"},
           on("cbPopup"));
    enable({"rbDefSound", "rbCustSound", "btnTestSound"}, on("cbSound"));
    // Two conditions: the file field needs the sound on and the custom radio chosen; cbSound on
    // with rbDefSound checked keeps it disabled.
    enable({"edSoundFile", "btnSoundBrowse"}, on("cbSound") && on("rbCustSound"));
    enable({"edAlertCmdline"}, on("cbAlertCmd"));
    enable({"rbErrorDefSound", "rbErrorCustSound", "btnErrorTestSound"}, on("cbErrorSound"));
    enable({"edErrorSoundFile", "btnErrorSoundBrowse"},
           on("cbErrorSound") && on("rbErrorCustSound"));
    enable({"edLogFile", "btnLogBrowse"}, on("cbLog"));
    enable({"edLogFileHTML", "btnLogBrowseHTML"}, on("cbLogHTML"));
    enable({"edLogFileXML", "btnLogBrowseXML"}, on("cbLogXML"));
    // Depends only on the host, not on any control, but is reapplied with the rest.
    enable({"rbDialup"}, m_host.DialUpAvailable);
    enable({"lblProxyServer", "edProxyServer", "lblProxyPort", "edProxyPort", "cbAuth",
            "lblProxyExclude", "edProxyExclude", "lblProxyExcludeDescr"},
           on("cbProxy"));
    // Tests cbProxy too, because turning the proxy off only disables cbAuth and leaves it checked.
    enable({"lblUsername", "edUsername", "lblPassword", "edPassword"},
           on("cbProxy") && on("cbAuth"));
    enable({"cbNewBrowser"}, on("rbDefBrowser"));
    enable({"edBrowserFilename", "btnBrowserBrowse"}, on("rbCustomBrowser"));
    enable({"cbTitle", "cbFrameset"}, on("cbAddressDL"));
    enable({"rbCheckEachDay", "rbCheckEachStart"}, on("cbStartCheck"));
    enable({"cbIECookies"}, m_host.CookiesAvailable);
    enable({"lblHistoryVersions", "sbHistoryVersions"}, on("cbKeepHistory"));
    enable({"sbDownAfter"}, on("cbDownAlert"));
    // Label texts are refreshed as well, so one ApplyRules call after ToDialog brings the whole
    // dialog up to date.
    updateLiveLabels();
}

int TPrefsFrm::intervalTotal() const
{
    // Example: 15 minutes, 2 hours and 1 day give 15 + 120 + 1440 = 1575; at most 59 + 1380 +
    // 43200 = 44639.
    return Find<QScrollBar>("sbIntervalMinutes")->value()
            + 60 * Find<QScrollBar>("sbIntervalHours")->value()
            + 1440 * Find<QScrollBar>("sbIntervalDays")->value();
}

void TPrefsFrm::updateLiveLabels()
{
    auto set = [this](const char *name, const QString &text) {
        QLabel *l = Find<QLabel>(name);
        // A label is set only when its text differs, since this runs on every bar movement and
        // many toggles.
        if (l->text() != text)
            l->setText(text);
    };
    set("lblCon",
        QStringLiteral("Connection timeout: ")
                + QString::number(Find<QSlider>("tbConnTimeout")->value() * 10)
                + QStringLiteral(" seconds"));
    set("lblTX",
        QStringLiteral("Transfer timeout: ")
                + QString::number(Find<QSlider>("tbTxTimeout")->value() * 10)
                + QStringLiteral(" seconds"));
    set("lblMaxConns",
        QStringLiteral("Maximum number of simultaneous connections: ")
                + QString::number(Find<QSlider>("tbMaxConns")->value()));
    set("lblIntervalMinutes",
        QStringLiteral("Minutes: ")
                + QString::number(Find<QScrollBar>("sbIntervalMinutes")->value()));
    set("lblIntervalHours",
        QStringLiteral("Hours: ") + QString::number(Find<QScrollBar>("sbIntervalHours")->value()));
    set("lblIntervalDays",
        QStringLiteral("Days: ") + QString::number(Find<QScrollBar>("sbIntervalDays")->value()));
    set("lblInterval", DefaultIntervalText(intervalTotal()));
}

void TPrefsFrm::ShowListFont()
{
    // Without a ListFont callback the dialog's own font is described.
    const QFont font = m_host.ListFont ? m_host.ListFont() : this->font();
    // The face actually used: a stored name that no longer exists shows its stand-in.
    const QFontInfo info(font);
    // The text is the family, the point size with "pt", then ", Bold" and ", Italic" where the
    // resolved font has them, ending with a period.
    QString text = info.family() + QStringLiteral(", ") + QString::number(info.pointSize())
            + QStringLiteral("pt");
    if (info.bold())
        text += QStringLiteral(", Bold");
    if (info.italic())
        text += QStringLiteral(", Italic");
    Find<QLabel>("lblListFont")->setText(text + QLatin1Char('.'));
}

void TPrefsFrm::chooseListFont()
{
    const QFont initial = m_host.ListFont ? m_host.ListFont() : font();
    const std::optional<QFont> chosen = ChooseFont(this, initial);
    // No value means the chooser was cancelled, and nothing changes.
    if (!chosen)
        return;
    // The font goes to the host at once, so it stays even if the dialog is later cancelled.
    if (m_host.SetListFont)
        m_host.SetListFont(*chosen);
    ShowListFont();
}

void TPrefsFrm::browseLog(int kind)
{
    // Parallel tables indexed by kind, which must be 0, 1 or 2 as passed from buildUpdateLogging.
    const char *edits[] = {"edLogFile", "edLogFileHTML", "edLogFileXML"};
    const char *titles[] = {"Save text format update log as", "Save HTML format update log as",
                            "Save XML format update log as"};
    const char *filters[] = {"Text documents (*.txt);;All files (*)",
                             "HTML documents (*.htm*);;All files (*)",
                             "XML documents (*.xml);;All files (*)"};
    const char *suffixes[] = {"txt", "html", "xml"};
    QLineEdit *field = Find<QLineEdit>(edits[kind]);
    TFileChoice choice;
    choice.Type = TFileChoice::Save;
    choice.Title = QLatin1String(titles[kind]);
    choice.Filter = QLatin1String(filters[kind]);
    choice.FileName = field->text();
    choice.DefaultSuffix = QLatin1String(suffixes[kind]);
    const QString name = ChooseFile(this, choice);
    // An empty name means the chooser was cancelled, and the field keeps its text.
    if (!name.isEmpty())
        field->setText(name);
}

void TPrefsFrm::browseSound(QLineEdit *field)
{
    TFileChoice choice;
    choice.Title = QStringLiteral("Open sound");
    choice.Filter = QStringLiteral("Wave files (*.wav);;All files (*)");
    choice.FileName = field->text();
    const QString name = ChooseFile(this, choice);
    if (!name.isEmpty())
        field->setText(name);
}

void TPrefsFrm::browseBrowser()
{
    QLineEdit *field = Find<QLineEdit>("edBrowserFilename");
    TFileChoice choice;
    choice.Title = QStringLiteral("Select web browser executable");
    choice.Filter = QStringLiteral("All files (*)");
    choice.FileName = field->text();
    const QString name = ChooseFile(this, choice);
    if (!name.isEmpty())
        field->setText(name);
}

void TPrefsFrm::testSound(bool update)
{
    // Plays with the dialog's current, unsaved choice of default or custom file.
    if (update)
        PlayTestSound(TSound::Update, Find<QRadioButton>("rbDefSound")->isChecked(),
                      Find<QLineEdit>("edSoundFile")->text());
    else
        PlayTestSound(TSound::Error, Find<QRadioButton>("rbErrorDefSound")->isChecked(),
                      Find<QLineEdit>("edErrorSoundFile")->text());
}

void TPrefsFrm::btnOKClick()
{
    // Only the entries PrefsProblems checks are collected; nothing is written to the prefs until
    // every problem is cleared.
    TPrefsEntries entries;
    entries.Proxy = Find<QCheckBox>("cbProxy")->isChecked();
    entries.ProxyServer = Find<QLineEdit>("edProxyServer")->text();
    entries.ProxyPort = Find<QLineEdit>("edProxyPort")->text();
    entries.ProxyExclude = Find<QLineEdit>("edProxyExclude")->text();
    entries.CustomBrowser = Find<QRadioButton>("rbCustomBrowser")->isChecked();
    entries.BrowserFilename = Find<QLineEdit>("edBrowserFilename")->text();
    entries.Interval = intervalTotal();

    // Problems are handled one at a time: the first one not waved through selects its page,
    // focuses its control and ends OK, so the user corrects it and presses OK again.
    for (const TPrefsProblem problem : PrefsProblems(entries)) {
        // Defaults for the proxy problems; ExampleProxy keeps both.
        int pageIndex = tsProxy;
        const char *control = "edProxyServer";
        switch (problem) {
        case TPrefsProblem::ExampleProxy:
            break;
        case TPrefsProblem::ProxyPort:
            control = "edProxyPort";
            break;
        case TPrefsProblem::ProxyExcludeSpaces:
            // A warning, not an error: any answer but Yes skips it and goes on to the next
            // problem; Yes goes back to edit the exclude list with no second message.
            if (ShowMessage(PrefsProblemText(problem), MsgIcon::Warning, MsgButtons::YesNo)
                != MsgResult::Yes)
                continue;
            control = "edProxyExclude";
            break;
        case TPrefsProblem::NoBrowser:
        case TPrefsProblem::BrowserMissing:
        case TPrefsProblem::BrowserNotRunnable:
            pageIndex = tsBrowser;
            control = "edBrowserFilename";
            break;
        case TPrefsProblem::ZeroInterval:
            pageIndex = tsInterval;
            control = "sbIntervalMinutes";
            break;
        }
        SelectPage(pageIndex);
        QWidget *focus = Find<QWidget>(control);
        focus->setFocus();
        // A line edit's text is selected, so typing replaces it.
        if (auto *field = qobject_cast<QLineEdit *>(focus))
            field->selectAll();
        if (problem != TPrefsProblem::ProxyExcludeSpaces)
            ShowMessage(PrefsProblemText(problem), MsgIcon::Error);
        return;
    }
    // Reached only when no problem remains, or only warnings that were waved through.
    FromDialog();
    done(Accepted);
}

void TPrefsFrm::btnCancelClick()
{
    done(Rejected);
}

void TPrefsFrm::reject()
{
    // Routes QDialog::reject, which the window's close button uses, through the same path as
    // Cancel.
    btnCancelClick();
}

int TPrefsFrm::exec()
{
    // Stay-on-top follows the saved preference each time the dialog is run, not the unsaved check
    // box.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_host.Prefs.AlwaysOnTop);
    return TKeyDialog::exec();
}

void TPrefsFrm::showEvent(QShowEvent *event)
{
    TKeyDialog::showEvent(event);
    // Later show events keep the controls as the user left them; loading and sizing happen only
    // once.
    if (m_shown)
        return;
    m_shown = true;
    // The designed size at 96 dots per inch, larger when the font needs it.
    const QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
    // Example: 144 logical dpi gives 1.5, so each designed dimension grows by half; with no screen
    // the scale is 1.
    const double scale = s ? s->logicalDotsPerInch() / 96.0 : 1.0;
    // Loaded and enabled before sizing, so the filled labels count in sizeHint.
    ToDialog();
    ApplyRules();
    ShowListFont();
    const QSize designed(int(DesignedWidth * scale), int(DesignedHeight * scale));
    // The designed size grows to fit the content, is bounded by BoundedToWorkArea, and is then
    // grown again to the minimum hint so no control is squeezed below it.
    setFixedSize(BoundedToWorkArea(this, designed.expandedTo(sizeHint()), 8)
                         .expandedTo(minimumSizeHint()));
    PlaceDialog(this, parentWidget());
    SelectPage(tsUpdateAlerts);
    m_tvCategories->expandAll();
    m_btnOK->setFocus();
}

void TPrefsFrm::CancelKey()
{
    btnCancelClick();
}

bool TPrefsFrm::OkKey()
{
    btnOKClick();
    // Enter is always taken, even when a problem keeps the dialog open.
    return true;
}

QString TPrefsFrm::KeyHelpTopic() const
{
    // F1 follows the selected category; with none selected it opens the general topic.
    return HelpTopic(CurrentPage());
}

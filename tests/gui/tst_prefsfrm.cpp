/*
 * Qt Test cases for the preferences dialog TPrefsFrm. Most tests build a Dialog, which gives the
 * form its own TPrefs, a message hook and host callbacks, and shows it without a modal loop. They
 * then drive controls found by object name, press OK or Cancel, and compare the preferences before
 * and after through snapshot. Choosers swaps the process-wide file and font choosers for scripted
 * answers while it lives. The last two tests open the dialog from TMainFrm, where it runs modally,
 * so a short timer finds the active modal widget and acts on it from inside that loop.
 */
#include "alerts/SoundGui.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "common/Startup.h"
#include "common/Utils.h"
#include "desktop/FileChooser.h"
#include "desktop/FontChooser.h"
#include "desktop/Help_frm.h"
#include "dialogs/Prefs_frm.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/PrefNames.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QSoundEffect>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>

namespace {

// Every stored preference the dialog edits, by value name.
const QStringList EditedPrefs = EditedPrefNames();

// The preferences as text, one "name=value" each, for comparing two sets.
QStringList snapshot(const TPrefs &prefs)
{
    // Walks EditedPrefs in its fixed order, so two snapshots line up index by index;
    // okTakesEveryControl relies on this when it compares entries at the same position. Each
    // member pointer is read by its variant alternative: bools as "1"/"0", ints and choices as
    // decimal numbers, strings as they are. A member matching none of the four alternatives yields
    // an empty value.
    QStringList lines;
    for (const QString &name : EditedPrefs) {
        const std::optional<TPrefMember> member = PrefMember(name);
        // An unknown name cuts the list to a single line, so any comparison with a real snapshot
        // fails and names the culprit.
        if (!member)
            return {QStringLiteral("unknown ") + name};
        QString value;
        if (auto flag = std::get_if<bool TPrefs::*>(&*member))
            value = prefs.**flag ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto number = std::get_if<int TPrefs::*>(&*member))
            value = QString::number(prefs.**number);
        else if (auto text = std::get_if<QString TPrefs::*>(&*member))
            value = prefs.**text;
        else if (auto choice = std::get_if<TPrefChoice>(&*member))
            value = QString::number(choice->Get(prefs));
        lines << name + QLatin1Char('=') + value;
    }
    return lines;
}

// The dialog over a preferences object of its own, shown without a modal loop.
struct Dialog
{
    // Declared before frm, so it is destroyed after the form; tests queue answers with Answer and
    // read shown messages back through Texts and Messages.
    TMessageHook hook;
    TPrefs prefs;
    // The host's getter and setter read and write this member, so a font chosen in the dialog
    // shows up here at once.
    QFont listFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    std::unique_ptr<TPrefsFrm> frm;
    // Counts calls of the host's DeleteHistory callback, letting changeHistoryPage tell a
    // confirmed deletion from a declined one.
    int historyDeletions = 0;

    // The host callbacks capture this, which holds because frm is a member and dies with the
    // Dialog. dialUp and cookies set what the host reports as available;
    // connectionsWithoutNetworkState and enablingRules depend on them. show() is used instead of
    // exec(), so tests call slots and inspect result() directly.
    void open(bool dialUp = true, bool cookies = false)
    {
        TPrefsHost host{prefs};
        host.DeleteHistory = [this] {
            ++historyDeletions;
        };
        host.DialUpAvailable = dialUp;
        host.CookiesAvailable = cookies;
        host.ListFont = [this] {
            return listFont;
        };
        host.SetListFont = [this](const QFont &font) {
            listFont = font;
        };
        frm = std::make_unique<TPrefsFrm>(std::move(host));
        frm->show();
    }
    template<class T>
    T *c(const char *name) const
    {
        // qFatal stops the whole run on a misspelled or renamed control, so a null pointer never
        // reaches the test's next call.
        T *control = frm->Find<T>(name);
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    QString text(const char *name) const { return c<QLabel>(name)->text(); }
    // OK: true when the dialog closed with it.
    bool ok()
    {
        // The slot is called directly. When a check refuses, the dialog stays visible, so this
        // returns false; true needs both a hidden form and an Accepted result.
        frm->btnOKClick();
        return !frm->isVisible() && frm->result() == QDialog::Accepted;
    }
    QString focusName() const
    {
        // Returns an empty name when nothing in the form has focus; okChecks compares this against
        // "" for accepted rows only after returning early.
        QWidget *focus = frm->focusWidget();
        return focus ? focus->objectName() : QString();
    }
};

// Answers the file and font choosers with the next queued answer, recording each request.
struct Choosers
{
    // Each request is appended in call order, cancelled ones included; browseButtons reads the
    // last entry and the total count.
    QList<TFileChoice> files;
    QList<QFont> fonts;
    // With no answer set, the file chooser returns an empty string, which the dialog treats as
    // cancel and leaves the field alone. A reset fontAnswer is passed through as nullopt to the
    // same effect.
    std::optional<QString> fileAnswer;
    std::optional<QFont> fontAnswer;
    TFileChooser previousFile;
    TFontChooser previousFont;
    Choosers()
    {
        // SetFileChooser returns the chooser it replaces; keeping it lets the destructor put it
        // back. The lambdas capture this, so a Choosers must outlive every click that reaches
        // them. The tests construct it before the Dialog, so it is destroyed later.
        previousFile = SetFileChooser([this](QWidget *, const TFileChoice &choice) {
            files << choice;
            return fileAnswer.value_or(QString());
        });
        previousFont = SetFontChooser([this](QWidget *, const QFont &initial) {
            fonts << initial;
            return fontAnswer;
        });
    }
    ~Choosers()
    {
        SetFileChooser(std::move(previousFile));
        SetFontChooser(std::move(previousFont));
    }
};

} // namespace

// Qt Test runs these private slots in declaration order and calls init before each one, which is
// why sessionEndsWhileOpen is declared last.
class TestPrefsFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void changeHistoryPage();
    void cancelChangesNothing();
    void okTakesEveryControl();
    void clicksReachThePreferences();
    void defaultInterval_data();
    void defaultInterval();
    void okChecks_data();
    void okChecks();
    void spacesQuestion();
    void enablingRules();
    void connectionsWithoutNetworkState();
    void liveLabels();
    void categoriesAndKeys();
    void browseButtons();
    void testSound_data();
    void testSound();
    void listFont();
    void runAtLogIn();
    void command();
    // Last: the session's end stops the event loops of this process for good.
    void sessionEndsWhileOpen();
};

void TestPrefsFrm::init()
{
    // Each test starts from a reset environment, so state written by an earlier test, such as a
    // startup entry or stored settings, is not seen by the next one.
    TestEnvironment().Reset();
    ResetPageListFileName();
    // categoriesAndKeys leaves a help window open; closing it keeps later tests from meeting a
    // window they did not open.
    if (THelpFrm::Instance())
        THelpFrm::Instance()->close();
}

// The change history page: after Miscellaneous, its values through OK, and the deletion only
// after a Yes.
void TestPrefsFrm::changeHistoryPage()
{
    Dialog d;
    d.prefs.HistoryVersions = 5000; // clamped by the box
    d.open();
    d.frm->SelectPage(TPrefsFrm::tsHistory);
    QVERIFY(d.c<QCheckBox>("cbKeepHistory")->isChecked());
    // The versions box tops out at 1000, so the stored 5000 is shown as 1000 on opening.
    QCOMPARE(d.c<QSpinBox>("sbHistoryVersions")->value(), 1000);
    QVERIFY(d.c<QRadioButton>("rbHistoryText")->isChecked());
    // Unticking Keep history disables the versions box and ticking it enables it again, so the
    // enabling follows the box in both directions.
    d.c<QCheckBox>("cbKeepHistory")->click();
    QVERIFY(!d.c<QSpinBox>("sbHistoryVersions")->isEnabled());
    d.c<QCheckBox>("cbKeepHistory")->click();
    QVERIFY(d.c<QSpinBox>("sbHistoryVersions")->isEnabled());
    // Zero is below the box's minimum, so the value settles on 1.
    d.c<QSpinBox>("sbHistoryVersions")->setValue(0);
    QCOMPARE(d.c<QSpinBox>("sbHistoryVersions")->value(), 1);
    d.c<QSpinBox>("sbHistoryVersions")->setValue(50);
    d.c<QRadioButton>("rbHistorySource")->click();

    const QString question = QStringLiteral("Delete the change history of every page?\n\n"
                                            "The versions stored so far cannot be brought back.");
    // A queued No leaves DeleteHistory uncalled, while the Yes below calls it once; the question
    // text is the same both times.
    d.hook.Answer(MsgResult::No);
    d.c<QPushButton>("btnDeleteHistory")->click();
    QCOMPARE(d.historyDeletions, 0);
    d.hook.Answer(MsgResult::Yes);
    d.c<QPushButton>("btnDeleteHistory")->click();
    QCOMPARE(d.historyDeletions, 1);
    QCOMPARE(d.hook.Texts(), (QStringList{question, question}));

    // The history is switched off after the other values are edited. OK still stores the versions
    // and view from the disabled controls, as the three comparisons below show.
    d.c<QCheckBox>("cbKeepHistory")->click();
    QVERIFY(d.ok());
    QCOMPARE(d.prefs.KeepHistory, false);
    QCOMPARE(d.prefs.HistoryVersions, 50);
    QCOMPARE(d.prefs.HistoryView, THistoryView::PageSource);
}

void TestPrefsFrm::cancelChangesNothing()
{
    Dialog d;
    // Taken before open(), so the comparison after Escape proves that rejecting writes nothing,
    // not even values the controls loaded.
    const QStringList before = snapshot(d.prefs);
    d.open();
    QTest::mouseClick(d.c<QCheckBox>("cbPopup"), Qt::LeftButton);
    QTest::mouseClick(d.c<QCheckBox>("cbProxy"), Qt::LeftButton);
    d.c<QSlider>("tbConnTimeout")->setValue(18);
    d.c<QScrollBar>("sbIntervalHours")->setValue(5);
    d.c<QRadioButton>("rbStatusSort")->click();
    d.c<QLineEdit>("edAlertCmdline")->setText(QStringLiteral("notify %1"));
    // Escape, sent to a check box rather than to a button, closes the dialog as rejected.
    QTest::keyClick(d.c<QCheckBox>("cbProxy"), Qt::Key_Escape);
    QVERIFY(!d.frm->isVisible());
    QCOMPARE(d.frm->result(), int(QDialog::Rejected));
    QCOMPARE(snapshot(d.prefs), before);
    QVERIFY(d.hook.Texts().isEmpty());
}

// Every preference set away from its default survives the trip into the controls and back.
void TestPrefsFrm::okTakesEveryControl()
{
    Dialog d;
    TPrefs &p = d.prefs;
    // Defaults first, so the loop below can prove every edited preference was moved off its
    // default; a preference added to EditedPrefs but not set here fails that loop.
    const QStringList defaults = snapshot(p);
    p.Popup = false;
    p.ClosePopup = false;
    p.Position = TPopupPosition::TopRight;
    p.Sound = false;
    p.DefSound = false;
    p.SoundFile = QStringLiteral("/tmp/a.wav");
    p.AlertCmd = true;
    p.AlertCmdline = QStringLiteral("echo %1 %%");
    p.ErrorSound = false;
    p.ErrorDefSound = false;
    p.ErrorSoundFile = QStringLiteral("/tmp/e.wav");
    p.Log = p.LogHTML = p.LogXML = true;
    p.LogFile = QStringLiteral("t.txt");
    p.LogFileHTML = QStringLiteral("h.html");
    p.LogFileXML = QStringLiteral("x.xml");
    // open() reports dial-up as available by default, so DialUp survives;
    // connectionsWithoutNetworkState shows it is replaced when dial-up is not offered.
    p.Connection = TConnectionMode::DialUp;
    p.ConnTimeout = 18;
    p.TxTimeout = 1;
    p.MaxConns = 30;
    p.Proxy = true;
    // The server is not the example one, the port is digits within range and the exclusion list
    // has no spaces, so none of OK's proxy checks stop the round trip.
    p.ProxyServer = QStringLiteral("cache.example.org");
    p.ProxyPort = QStringLiteral("3128");
    p.ProxyExclude = QStringLiteral("intranet;local");
    p.Auth = true;
    p.Username = QStringLiteral("me");
    p.Password = QStringLiteral("secret");
    p.RowSelect = false;
    p.ShowToolbar = false;
    p.ShowStatusbar = false;
    p.AlwaysOnTop = true;
    p.ShowInfo = true;
    p.Sort = TSortOrder::Status;
    p.DefaultBrowser = false;
    p.NewBrowser = false;
    // An existing executable, so the custom-browser check accepts it, and 61 minutes keeps the
    // interval check from refusing.
    p.BrowserExecutable = QStringLiteral("/bin/sh");
    p.DefaultInterval = 61;
    p.AutoSavePages = p.AutoValidate = p.Frameset = p.Title = false;
    p.AddressDL = p.ContentDL = p.RemoveUpdate = false;
    p.StartCheck = p.CheckEachStart = true;
    p.CloseMin = true;
    p.ShutdownCheck = p.ConfDelete = false;
    p.NoData = true;
    p.IECookies = false;
    p.LastModified = false;
    p.AlertStyle = TAlertStyle::Notification;
    p.VaryCheckTimes = false;
    p.ServerPace = 60;
    p.DownAlert = false;
    p.DownAfter = 9;
    p.RenderAtOnce = 3;
    const QStringList changed = snapshot(p);
    // Each preference of the list differs from its default.
    for (int i = 0; i < changed.size(); ++i)
        QVERIFY2(changed.at(i) != defaults.at(i), qPrintable(changed.at(i)));

    d.open();
    QVERIFY(d.ok());
    // Equal snapshots mean every control loaded its preference and OK wrote it back unchanged,
    // with no message raised.
    QCOMPARE(snapshot(d.prefs), changed);
    QVERIFY(d.hook.Texts().isEmpty());
}

void TestPrefsFrm::clicksReachThePreferences()
{
    Dialog d;
    d.open();
    QTest::mouseClick(d.c<QCheckBox>("cbPopup"), Qt::LeftButton);
    // Index 2 of the position box gives Centre and index 1 of the style box gives Notification, as
    // checked below.
    d.c<QComboBox>("cbPosition")->setCurrentIndex(2);
    d.c<QComboBox>("cbAlertStyle")->setCurrentIndex(1);
    d.c<QRadioButton>("rbAlphaSort")->click();
    d.c<QRadioButton>("rbDialup")->click();
    d.c<QSlider>("tbTxTimeout")->setValue(12);
    d.c<QSpinBox>("sbRenderAtOnce")->setValue(2);
    d.c<QRadioButton>("rbCustSound")->click();
    // Typed keystrokes go through the field's editing path, not only setText.
    QTest::keyClicks(d.c<QLineEdit>("edSoundFile"), QStringLiteral("ding.wav"));
    QVERIFY(d.ok());
    QCOMPARE(d.prefs.Popup, false);
    QCOMPARE(d.prefs.Position, TPopupPosition::Centre);
    QCOMPARE(d.prefs.AlertStyle, TAlertStyle::Notification);
    QCOMPARE(d.prefs.Sort, TSortOrder::Alphabetical);
    QCOMPARE(d.prefs.Connection, TConnectionMode::DialUp);
    QCOMPARE(d.prefs.TxTimeout, 12);
    QCOMPARE(d.prefs.RenderAtOnce, 2);
    QCOMPARE(d.prefs.DefSound, false);
    QCOMPARE(d.prefs.SoundFile, QStringLiteral("ding.wav"));
}

void TestPrefsFrm::defaultInterval_data()
{
    // Each row gives the stored minutes, the three scroll bar positions it splits into, the
    // summary label and what OK stores.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("afterOK"); // -1: OK refuses
    // 1440 minutes split into 1 day, 0 hours and 0 minutes.
    QTest::newRow("1440") << 1440 << 0 << 0 << 1 << IntervalText(1440) << 1440;
    QTest::newRow("1") << 1 << 1 << 0 << 0 << IntervalText(1) << 1;
    // 34 days are clamped to the bar's 30.
    QTest::newRow("50000") << 50000 << 20 << 17 << 30 << IntervalText(44240) << 44240;
    QTest::newRow("0") << 0 << 0 << 0 << 0 << "Zero [Invalid]" << -1;
    // A negative value loads as all-zero bars, the same as zero, and OK refuses it.
    QTest::newRow("negative") << -90 << 0 << 0 << 0 << "Zero [Invalid]" << -1;
}

void TestPrefsFrm::defaultInterval()
{
    QFETCH(int, stored);
    QFETCH(int, afterOK);
    Dialog d;
    d.prefs.DefaultInterval = stored;
    d.open();
    QTEST(d.c<QScrollBar>("sbIntervalMinutes")->value(), "minutes");
    QTEST(d.c<QScrollBar>("sbIntervalHours")->value(), "hours");
    QTEST(d.c<QScrollBar>("sbIntervalDays")->value(), "days");
    QTEST(d.text("lblInterval"), "label");
    // The days label tracks whatever the days bar ended on, clamped value included.
    QCOMPARE(d.text("lblIntervalDays"),
             QStringLiteral("Days: ")
                     + QString::number(d.c<QScrollBar>("sbIntervalDays")->value()));
    const bool closed = d.ok();
    QCOMPARE(closed, afterOK >= 0);
    // A refused OK leaves the stored interval untouched, so the original value, even a negative
    // one, is still there.
    QCOMPARE(d.prefs.DefaultInterval, closed ? afterOK : stored);
    if (!closed) {
        QCOMPARE(d.hook.Texts(), QStringList{"The default interval cannot be zero"});
        // A zero interval sends the user to the interval page with focus on the minutes bar.
        QCOMPARE(d.frm->CurrentPage(), int(TPrefsFrm::tsInterval));
        QCOMPARE(d.focusName(), QStringLiteral("sbIntervalMinutes"));
    }
}

void TestPrefsFrm::okChecks_data()
{
    using Setup = std::function<void(Dialog &)>;
    // Each row runs a setup on an open dialog, then expects either acceptance (empty message, page
    // 0, no focus) or one error naming the page and focused control.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("message"); // empty: OK closes the dialog
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");

    // The proxy box starts unticked, so one click turns the proxy on before the three fields are
    // filled.
    auto proxy = [](const QString &server, const QString &port, const QString &exclude = {}) {
        return Setup([=](Dialog &d) {
            d.c<QCheckBox>("cbProxy")->click();
            d.c<QLineEdit>("edProxyServer")->setText(server);
            d.c<QLineEdit>("edProxyPort")->setText(port);
            d.c<QLineEdit>("edProxyExclude")->setText(exclude);
        });
    };
    const QString portText = QStringLiteral("The proxy port number must be 0 and 65535");
    const QString example = QStringLiteral("proxy.example.invalid");
    const QString real = QStringLiteral("cache.example.org");
    const int proxyPage = TPrefsFrm::tsProxy;
    QTest::newRow("example server") << proxy(example, "80")
                                    << "The proxy server is still set to the example: "
                                       "\"proxy.example.invalid\""
                                    << proxyPage << "edProxyServer";
    // Out of range above and below, a non-digit, a leading space and an empty text all give the
    // port message, so the port must be plain digits within 0..65535, with no trimming.
    for (const char *port : {"65536", "-1", "8o", " 80", ""})
        QTest::addRow("port '%s'", port)
                << proxy(real, QString::fromLatin1(port)) << portText << proxyPage << "edProxyPort";
    // Both ends of the range are accepted.
    QTest::newRow("port 0") << proxy(real, "0") << "" << 0 << "";
    QTest::newRow("port 65535") << proxy(real, "65535") << "" << 0 << "";
    QTest::newRow("server of 80 characters")
            << proxy(QString(80, QLatin1Char('s')), "8080") << "" << 0 << "";
    // With the proxy off, the example server, the bad port and the spaced list all pass, so the
    // proxy checks run only while the proxy is on.
    QTest::newRow("proxy off accepts everything") << Setup([](Dialog &d) {
        d.c<QLineEdit>("edProxyServer")->setText(QStringLiteral("proxy.example.invalid"));
        d.c<QLineEdit>("edProxyPort")->setText(QStringLiteral("8o"));
        d.c<QLineEdit>("edProxyExclude")->setText(QStringLiteral("a b"));
    }) << "" << 0 << "";

    auto browser = [](const QString &name, bool zeroInterval = false) {
        return Setup([=](Dialog &d) {
            d.c<QRadioButton>("rbCustomBrowser")->click();
            d.c<QLineEdit>("edBrowserFilename")->setText(name);
            if (zeroInterval)
                d.c<QScrollBar>("sbIntervalDays")->setValue(0);
        });
    };
    const int browserPage = TPrefsFrm::tsBrowser;
    const QString root = TestEnvironment().Root();
    // The first failed check is the only one reported.
    QTest::newRow("no browser, zero interval")
            << browser("", true) << "No browser has been specified" << browserPage
            << "edBrowserFilename";
    const QString missing = QStringLiteral("The specified web browser executable does not exist");
    QTest::newRow("missing browser")
            << browser(root + "/nothing") << missing << browserPage << "edBrowserFilename";
    // A folder gets the same message as a path that does not exist.
    QTest::newRow("browser is a folder")
            << browser(root) << missing << browserPage << "edBrowserFilename";
    QTest::newRow("browser not executable")
            << browser(root + "/plain.txt") << "The specified web browser file cannot be run."
            << browserPage << "edBrowserFilename";
    // The script written in okChecks with owner execute permission passes.
    QTest::newRow("browser") << browser(root + "/browser") << "" << 0 << "";
    QTest::newRow("zero interval")
            << Setup([](Dialog &d) { d.c<QScrollBar>("sbIntervalDays")->setValue(0); })
            << "The default interval cannot be zero" << int(TPrefsFrm::tsInterval)
            << "sbIntervalMinutes";
}

void TestPrefsFrm::okChecks()
{
    using Setup = std::function<void(Dialog &)>;
    QFETCH(Setup, setup);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(QString, focus);
    const QString root = TestEnvironment().Root();
    // The files are rewritten for every row: plain.txt has no execute bit and must fail as not
    // runnable, while browser is made owner-executable.
    QVERIFY(WriteFileBytes(root + "/plain.txt", "text"));
    QVERIFY(WriteFileBytes(root + "/browser", "#!/bin/sh\n"));
    QFile(root + "/browser").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Dialog d;
    const QStringList before = snapshot(d.prefs);
    d.open();
    setup(d);
    // Return on the OK button goes through the same checks as btnOKClick.
    QTest::keyClick(d.frm->btnOK(), Qt::Key_Return);
    if (message.isEmpty()) {
        QVERIFY(!d.frm->isVisible());
        QCOMPARE(d.frm->result(), int(QDialog::Accepted));
        QVERIFY(d.hook.Texts().isEmpty());
        return;
    }
    QVERIFY(d.frm->isVisible());
    QCOMPARE(d.hook.Texts(), QStringList{message});
    // Every refusal here is shown as an error, unlike the warning in spacesQuestion.
    QCOMPARE(d.hook.Messages().first().Icon, MsgIcon::Error);
    QCOMPARE(d.frm->CurrentPage(), page);
    // The stacked widget agrees with CurrentPage, so the page shown is the one reported.
    QCOMPARE(d.frm->Find<QStackedWidget>("PageControl")->currentIndex(), page);
    QCOMPARE(d.focusName(), focus);
    // A refused line edit gets focus with its whole text selected, ready to be typed over.
    if (auto *field = qobject_cast<QLineEdit *>(d.frm->focusWidget()))
        QCOMPARE(field->selectedText(), field->text());
    // Compared with the snapshot from before open(), so a refused OK stores none of the fields,
    // valid ones included.
    QCOMPARE(snapshot(d.prefs), before); // nothing changed
}

void TestPrefsFrm::spacesQuestion()
{
    Dialog d;
    d.open();
    d.c<QCheckBox>("cbProxy")->click();
    d.c<QLineEdit>("edProxyServer")->setText(QStringLiteral("cache.example.org"));
    d.c<QLineEdit>("edProxyExclude")->setText(QStringLiteral("intranet; local"));
    const QString question = QStringLiteral(
            "There are spaces in the proxy exclusion list.\nThis may cause problems (excluded "
            "sites will still be sent through the proxy server).\n\nDo you wish to edit the "
            "exclusion list?");
    // Yes: back to the list, nothing taken.
    d.frm->SelectPage(TPrefsFrm::tsMisc);
    d.hook.Answer(MsgResult::Yes);
    // Yes answers "edit the list", so OK returns without closing and Proxy is still its stored
    // false.
    QVERIFY(!d.ok());
    QCOMPARE(d.hook.Texts(), QStringList{question});
    QCOMPARE(d.hook.Messages().first().Icon, MsgIcon::Warning);
    QCOMPARE(d.hook.Messages().first().Buttons, MsgButtons::YesNo);
    QCOMPARE(d.frm->CurrentPage(), int(TPrefsFrm::tsProxy));
    QCOMPARE(d.focusName(), QStringLiteral("edProxyExclude"));
    QCOMPARE(d.prefs.Proxy, false);
    // No: the next checks run, and OK takes the list as it is.
    d.hook.Clear();
    d.hook.Answer(MsgResult::No);
    // With No, the later checks pass and the spaced list is stored as typed.
    QVERIFY(d.ok());
    QCOMPARE(d.hook.Texts(), QStringList{question});
    QCOMPARE(d.prefs.ProxyExclude, QStringLiteral("intranet; local"));
    QCOMPARE(d.prefs.Proxy, true);
}

void TestPrefsFrm::enablingRules()
{
    Dialog d;
    // Default sound on: the test button is enabled and the file field and its browse button are
    // disabled until a custom sound is picked.
    d.prefs.Sound = true;
    d.prefs.DefSound = true;
    d.open();
    auto enabled = [&d](const char *name) {
        return d.c<QWidget>(name)->isEnabled();
    };
    QVERIFY(enabled("cbClosePopup") && enabled("cbPosition") && enabled("lblPosition"));
    QVERIFY(enabled("cbAlertStyle") && enabled("lblAlertStyle"));
    // Turning popups off disables the close, position and style controls and their labels.
    d.c<QCheckBox>("cbPopup")->click();
    QVERIFY(!enabled("cbClosePopup") && !enabled("cbPosition") && !enabled("lblPosition"));
    QVERIFY(!enabled("cbAlertStyle") && !enabled("lblAlertStyle"));

    QVERIFY(enabled("btnTestSound") && !enabled("edSoundFile") && !enabled("btnSoundBrowse"));
    d.c<QRadioButton>("rbCustSound")->click();
    QVERIFY(enabled("edSoundFile") && enabled("btnSoundBrowse"));
    // With sound off, the test button, file field and default-sound radio are all disabled.
    d.c<QCheckBox>("cbSound")->click();
    QVERIFY(!enabled("btnTestSound") && !enabled("edSoundFile") && !enabled("rbDefSound"));
    // The alert command label and line stay disabled until cbAlertCmd is ticked.
    QVERIFY(!enabled("lblAlertCmdDesc"));
    QVERIFY(!enabled("edAlertCmdline"));
    d.c<QCheckBox>("cbAlertCmd")->click();
    QVERIFY(enabled("edAlertCmdline"));

    // setChecked, not a click, also updates the enabling, so the dependent controls follow any
    // change of state, not just user clicks.
    d.c<QCheckBox>("cbErrorSound")->setChecked(false);
    QVERIFY(!enabled("btnErrorTestSound"));
    d.c<QCheckBox>("cbErrorSound")->setChecked(true);
    d.c<QRadioButton>("rbErrorCustSound")->click();
    QVERIFY(enabled("edErrorSoundFile") && enabled("btnErrorSoundBrowse"));
    d.c<QRadioButton>("rbErrorDefSound")->click();
    QVERIFY(!enabled("edErrorSoundFile"));

    // Ticking the HTML log enables only its own field and button; the text log field stays
    // disabled.
    QVERIFY(!enabled("edLogFileHTML") && !enabled("btnLogBrowseHTML"));
    d.c<QCheckBox>("cbLogHTML")->click();
    QVERIFY(enabled("edLogFileHTML") && enabled("btnLogBrowseHTML") && !enabled("edLogFile"));

    // These six follow the proxy box together, checked one by one so a failure names the control.
    const char *proxyFields[] = {"edProxyServer",  "edProxyPort",     "cbAuth",
                                 "edProxyExclude", "lblProxyExclude", "lblProxyExcludeDescr"};
    for (const char *name : proxyFields)
        QVERIFY2(!enabled(name), name);
    d.c<QCheckBox>("cbProxy")->click();
    for (const char *name : proxyFields)
        QVERIFY2(enabled(name), name);
    // The credential fields need both the proxy and authentication ticked.
    QVERIFY(!enabled("edUsername") && !enabled("edPassword"));
    d.c<QCheckBox>("cbAuth")->click();
    QVERIFY(enabled("edUsername") && enabled("edPassword"));
    QCOMPARE(d.c<QLineEdit>("edPassword")->echoMode(), QLineEdit::Password);
    d.c<QCheckBox>("cbProxy")->click(); // the user name follows the proxy too
    QVERIFY(!enabled("edUsername") && !enabled("edPassword"));

    // The new-window option belongs to the default browser and the file name to a custom one, so
    // choosing a custom browser swaps which is enabled.
    QVERIFY(enabled("cbNewBrowser") && !enabled("edBrowserFilename"));
    d.c<QRadioButton>("rbCustomBrowser")->click();
    QVERIFY(!enabled("cbNewBrowser") && enabled("edBrowserFilename")
            && enabled("btnBrowserBrowse"));

    // Clicking cbAddressDL disables the title and frameset options.
    d.c<QCheckBox>("cbAddressDL")->click();
    QVERIFY(!enabled("cbTitle") && !enabled("cbFrameset"));
    QVERIFY(!enabled("rbCheckEachDay") && !enabled("rbCheckEachStart"));
    d.c<QCheckBox>("cbStartCheck")->click();
    QVERIFY(enabled("rbCheckEachDay") && enabled("rbCheckEachStart"));
    // No browser cookies here: the box is neither offered nor shown.
    QVERIFY(!enabled("cbIECookies"));
    QVERIFY(d.c<QCheckBox>("cbIECookies")->isHidden());
    QVERIFY(!d.c<QWidget>("gbMaxConns")->isHidden());
}

void TestPrefsFrm::connectionsWithoutNetworkState()
{
    // Each pass uses a fresh dialog with DialUp stored. When dial-up is not offered, its radio is
    // disabled, the manual radio is checked, the note label is shown, and OK stores OfflineSwitch.
    for (const bool dialUp : {false, true}) {
        Dialog d;
        d.prefs.Connection = TConnectionMode::DialUp;
        d.open(dialUp);
        QCOMPARE(d.c<QLabel>("lblNoDUN")->isHidden(), dialUp);
        QCOMPARE(d.c<QRadioButton>("rbDialup")->isEnabled(), dialUp);
        QCOMPARE(d.c<QRadioButton>("rbManual")->isChecked(), !dialUp);
        QVERIFY(d.ok());
        QCOMPARE(d.prefs.Connection,
                 dialUp ? TConnectionMode::DialUp : TConnectionMode::OfflineSwitch);
    }
    Dialog d;
    d.open(false);
    QCOMPARE(d.text("lblNoDUN"),
             QStringLiteral("Automatic detect disabled: the system does not report its network "
                            "state"));
    QCOMPARE(d.c<QRadioButton>("rbDialup")->text(),
             QStringLiteral("Automatically detect when this computer is on line"));
}

void TestPrefsFrm::liveLabels()
{
    Dialog d;
    d.prefs.ConnTimeout = 18;
    d.prefs.TxTimeout = 0; // below the bar: shown and kept at its end
    d.prefs.MaxConns = 5;
    d.open();
    // The label shows ten times the bar value: 18 reads 180 seconds and 0, held at the bar's
    // minimum, reads 10 seconds.
    QCOMPARE(d.text("lblCon"), QStringLiteral("Connection timeout: 180 seconds"));
    QCOMPARE(d.text("lblTX"), QStringLiteral("Transfer timeout: 10 seconds"));
    QCOMPARE(d.text("lblMaxConns"),
             QStringLiteral("Maximum number of simultaneous connections: 5"));
    // One Left key step lowers the bar by 1, so 18 becomes 17, shown as 170 seconds.
    QTest::keyClick(d.c<QSlider>("tbConnTimeout"), Qt::Key_Left);
    QCOMPARE(d.text("lblCon"), QStringLiteral("Connection timeout: 170 seconds"));
    d.c<QSlider>("tbMaxConns")->setValue(30);
    QCOMPARE(d.text("lblMaxConns"),
             QStringLiteral("Maximum number of simultaneous connections: 30"));
    // Days go to zero first so the minutes alone decide the summary: 5 minutes gives
    // IntervalText(5).
    d.c<QScrollBar>("sbIntervalDays")->setValue(0);
    d.c<QScrollBar>("sbIntervalMinutes")->setValue(5);
    QCOMPARE(d.text("lblInterval"), IntervalText(5));
    QCOMPARE(d.text("lblIntervalMinutes"), QStringLiteral("Minutes: 5"));
    // With every bar at zero the summary reads invalid and OK is refused.
    d.c<QScrollBar>("sbIntervalMinutes")->setValue(0);
    QCOMPARE(d.text("lblInterval"), QStringLiteral("Zero [Invalid]"));
    QVERIFY(d.ok() == false);
}

void TestPrefsFrm::categoriesAndKeys()
{
    Dialog d;
    d.open();
    QTreeWidget *tree = d.frm->tvCategories();
    QStringList items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        items << tree->topLevelItem(i)->text(0);
    // Eleven categories in page order; the loop below relies on item i opening page i.
    QCOMPARE(items,
             QStringList({"Update alerts", "Error alerts", "Update logging", "Connections",
                          "Proxy server", "Visual settings", "Web browser", "Default interval",
                          "Automation", "Miscellaneous", "Change history"}));
    // Shown on the first category with the focus on OK.
    QCOMPARE(d.frm->CurrentPage(), 0);
    QCOMPARE(d.focusName(), QStringLiteral("btnOK"));
    QCOMPARE(d.frm->windowTitle(), QStringLiteral("Preferences"));
    // The designed size at 96 dots per inch is where it starts; the font may make it larger.
    QVERIFY(d.frm->width() >= TPrefsFrm::DesignedWidth);
    QVERIFY(d.frm->height() >= TPrefsFrm::DesignedHeight);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(d.frm->minimumSize(), d.frm->maximumSize());

    const QStringList topics = {"Prefs-Alerts.htm",  "Prefs-Errors.htm",   "Prefs-Logging.htm",
                                "Prefs-Conn.htm",    "Prefs-Proxy.htm",    "Prefs-Visual.htm",
                                "Prefs-Browser.htm", "Prefs-Interval.htm", "Prefs-Auto.htm",
                                "Prefs-Misc.htm",    "Prefs-History.htm"};
    // Each click selects item i by its on-screen centre, opens the matching page, and F1 then
    // opens that page's help topic, whose file must exist.
    for (int i = 0; i < topics.size(); ++i) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(i)).center());
        QCOMPARE(d.frm->Find<QStackedWidget>("PageControl")->currentWidget()->objectName(),
                 QString::fromLatin1(
                         QList<const char *>{"tsUpdateAlerts", "tsErrorAlerts", "tsUpdateLogging",
                                             "tsConnection", "tsProxy", "tsVisual", "tsBrowser",
                                             "tsInterval", "tsAuto", "tsMisc", "tsHistory"}
                                 .at(i)));
        QTest::keyClick(tree, Qt::Key_F1);
        QVERIFY(THelpFrm::Instance());
        QCOMPARE(THelpFrm::Instance()->CurrentTopic(), topics.at(i));
        QVERIFY(QFileInfo::exists(HelpTopicPath(topics.at(i))));
    }
    // With no selection there is no current page (-1), and F1 falls back to the general
    // preferences topic.
    tree->clearSelection();
    QCOMPARE(d.frm->CurrentPage(), -1);
    QTest::keyClick(tree, Qt::Key_F1);
    QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QStringLiteral("Preferences.htm"));
    QVERIFY(d.hook.Texts().isEmpty());

    // Enter on any control is OK.
    QTest::keyClick(d.c<QLineEdit>("edLogFile"), Qt::Key_Enter);
    QVERIFY(!d.frm->isVisible());
    QCOMPARE(d.frm->result(), int(QDialog::Accepted));
}

void TestPrefsFrm::browseButtons()
{
    Choosers choosers;
    Dialog d;
    // Logs, both sounds as custom files and a custom browser are turned on, so every browse button
    // is enabled.
    d.prefs.Log = d.prefs.LogHTML = d.prefs.LogXML = true;
    d.prefs.Sound = d.prefs.ErrorSound = true;
    d.prefs.DefSound = d.prefs.ErrorDefSound = false;
    d.prefs.DefaultBrowser = false;
    d.open();

    struct Case
    {
        const char *Button, *Edit, *Title, *Filter;
        bool Save;
    };
    const Case cases[] = {
            {"btnLogBrowse", "edLogFile", "Save text format update log as",
             "Text documents (*.txt);;All files (*)", true},
            {"btnLogBrowseHTML", "edLogFileHTML", "Save HTML format update log as",
             "HTML documents (*.htm*);;All files (*)", true},
            {"btnLogBrowseXML", "edLogFileXML", "Save XML format update log as",
             "XML documents (*.xml);;All files (*)", true},
            {"btnSoundBrowse", "edSoundFile", "Open sound", "Wave files (*.wav);;All files (*)",
             false},
            {"btnErrorSoundBrowse", "edErrorSoundFile", "Open sound",
             "Wave files (*.wav);;All files (*)", false},
            {"btnBrowserBrowse", "edBrowserFilename", "Select web browser executable",
             "All files (*)", false},
    };
    // Each button is clicked twice. The cancelled first click leaves "before", so the second
    // request also starts from "before" and its answer replaces the text.
    for (const Case &c : cases) {
        QLineEdit *field = d.c<QLineEdit>(c.Edit);
        field->setText(QStringLiteral("before"));
        // Cancelled: the field keeps its text.
        choosers.fileAnswer.reset();
        d.c<QPushButton>(c.Button)->click();
        QCOMPARE(field->text(), QStringLiteral("before"));
        choosers.fileAnswer = QStringLiteral("/chosen/") + QLatin1String(c.Edit);
        d.c<QPushButton>(c.Button)->click();
        QCOMPARE(field->text(), *choosers.fileAnswer);
        const TFileChoice &choice = choosers.files.last();
        QCOMPARE(choice.Title, QLatin1String(c.Title));
        QCOMPARE(choice.Filter, QLatin1String(c.Filter));
        QCOMPARE(choice.FileName, QStringLiteral("before"));
        // Log files are asked for with a save chooser; sounds and the browser with an open
        // chooser.
        QCOMPARE(choice.Type == TFileChoice::Save, c.Save);
    }
    // Six buttons, two requests each, cancelled ones counted.
    QCOMPARE(choosers.files.size(), 12);
    d.c<QRadioButton>("rbDefBrowser")->click(); // the chosen browser does not exist
    QVERIFY(d.ok());
    // The XML log field was filled by the last log case, and OK stores that chosen path.
    QCOMPARE(d.prefs.LogFileXML, QStringLiteral("/chosen/edLogFileXML"));
}

void TestPrefsFrm::testSound_data()
{
    QTest::addColumn<bool>("defaultSound");
    QTest::addColumn<QByteArray>("file"); // contents; "missing": no file
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("device"); // an audio output: 1 there, 0 none, -1 as the system says
    // The default sound with a device plays silently; every other row expects the error message.
    QTest::newRow("default sound") << true << QByteArray("missing") << false << 1;
    QTest::newRow("missing file") << false << QByteArray("missing") << true << 1;
    QTest::newRow("not a wave file") << false << QByteArray("not a sound at all") << true << 1;
    QTest::newRow("empty file") << false << QByteArray() << true << 1;
    // Nothing would be heard: the user is told so rather than left wondering.
    QTest::newRow("no audio device") << true << QByteArray("missing") << true << 0;
    QTest::newRow("no audio device, a file") << false << QByteArray("missing") << true << 0;
    QTest::newRow("this system's lack of a device") << true << QByteArray("missing") << true << -1;
}

void TestPrefsFrm::testSound()
{
    QFETCH(bool, defaultSound);
    QFETCH(QByteArray, file);
    QFETCH(bool, reported);
    QFETCH(int, device);
    // The guard clears the audio override on every way out of the test, skips and failed checks
    // included.
    const auto noDevice = qScopeGuard([] { SetAudioOutputForTests(std::nullopt); });
    // Rows 0 and 1 force the device answer. Row -1 uses the real system and is skipped where a
    // device exists, since it expects a report.
    if (device >= 0)
        SetAudioOutputForTests(device == 1);
    else if (AudioOutputAvailable())
        QSKIP("This system has an audio output device");
    const QString name = TestEnvironment().Root() + QStringLiteral("/sound.wav");
    // "missing" leaves no file; an empty QByteArray still writes an empty file.
    if (file != "missing")
        QVERIFY(WriteFileBytes(name, file));
    Dialog d;
    // The stored preferences say the opposite: the test follows the dialog's choices.
    d.prefs.ErrorSound = true;
    d.prefs.ErrorDefSound = !defaultSound;
    d.prefs.ErrorSoundFile = QStringLiteral("/elsewhere.wav");
    d.open();
    // The radio and file are set after open(), so the test sound follows the controls, not the
    // stored preferences.
    d.c<QRadioButton>(defaultSound ? "rbErrorDefSound" : "rbErrorCustSound")->click();
    d.c<QLineEdit>("edErrorSoundFile")->setText(name);
    d.c<QPushButton>("btnErrorTestSound")->click();
    if (reported) {
        // QTRY polls while processing events, waiting up to 5 seconds for the message.
        QTRY_COMPARE_WITH_TIMEOUT(d.hook.Texts(),
                                  QStringList{"Unable to play the specified sound."}, 5000);
        QCOMPARE(d.hook.Messages().first().Icon, MsgIcon::Error);
    } else {
        // The built-in sound loads and plays: its effect ends up ready, without a message.
        QTRY_VERIFY(SoundEffect(TSound::Error)
                    && SoundEffect(TSound::Error)->status() == QSoundEffect::Ready);
        QVERIFY(d.hook.Texts().isEmpty());
    }
    // Testing a sound never closes the dialog, whatever the outcome.
    QVERIFY(d.frm->isVisible());
}

void TestPrefsFrm::listFont()
{
    Choosers choosers;
    Dialog d;
    // Built from the current list font so only size, weight and slant differ.
    QFont bold = d.listFont;
    bold.setPointSize(14);
    bold.setBold(true);
    bold.setItalic(true);
    d.open();
    // QFontInfo gives the family and size actually resolved, which is what the label shows,
    // "family, Npt." for a plain font.
    const QFontInfo info(d.listFont);
    QCOMPARE(d.text("lblListFont"),
             info.family() + QStringLiteral(", ") + QString::number(info.pointSize())
                     + QStringLiteral("pt."));
    choosers.fontAnswer = bold;
    d.c<QPushButton>("btnListFontChoose")->click();
    QCOMPARE(choosers.fonts.size(), 1);
    // The host setter ran during the click, before OK, so the list has the new font at once.
    QCOMPARE(d.listFont, bold); // the list has it at once
    QCOMPARE(d.text("lblListFont"),
             QFontInfo(bold).family() + QStringLiteral(", 14pt, Bold, Italic."));
    // Cancelled chooser: nothing changes.
    choosers.fontAnswer.reset();
    d.c<QPushButton>("btnListFontChoose")->click();
    QCOMPARE(d.listFont, bold);
}

void TestPrefsFrm::runAtLogIn()
{
    // The reset environment starts with no startup entry, which the first block relies on.
    QVERIFY(!IsRunAtStartup());
    {
        Dialog d;
        d.open();
        QVERIFY(!d.c<QCheckBox>("cbStartWithWindows")->isChecked());
        QCOMPARE(d.c<QCheckBox>("cbStartWithWindows")->text(),
                 QStringLiteral("Run Tavrel when I log in"));
        // Ticked, then cancelled: no entry is written.
        d.c<QCheckBox>("cbStartWithWindows")->click();
        d.frm->btnCancelClick();
        QVERIFY(!IsRunAtStartup()); // Cancel writes nothing
    }
    {
        Dialog d;
        d.open();
        d.c<QCheckBox>("cbStartWithWindows")->click();
        QVERIFY(d.ok());
        // OK with the box ticked creates the entry file. The next block opens a new dialog that
        // reads the box as checked from it, so the blocks must run in this order.
        QVERIFY(QFileInfo::exists(StartupEntryFileName()));
    }
    {
        Dialog d;
        d.open();
        QVERIFY(d.c<QCheckBox>("cbStartWithWindows")->isChecked());
        d.c<QCheckBox>("cbStartWithWindows")->click();
        QVERIFY(d.ok());
        QVERIFY(!QFileInfo::exists(StartupEntryFileName()));
    }
}

void TestPrefsFrm::command()
{
    TMessageHook hook;
    Choosers choosers;
    TMainFrm main;
    // FormCreate reads this file through the -prefs argument; hook.Clear then drops anything shown
    // during start-up.
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", "[Integers]\nShutdownOK=1\n");
    main.FormCreate(
            TArguments::Parse({QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
    main.show();
    hook.Clear();
    QAction *prefs = main.Commands().miPreferences;
    QVERIFY(prefs);
    QCOMPARE(prefs->text(), QStringLiteral("&Preferences..."));
    QCOMPARE(prefs->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QToolBar *toolBar = main.findChild<QToolBar *>(QStringLiteral("ToolBar"));
    QVERIFY(toolBar->isVisible());

    // OK: the toolbar goes at once.
    auto run = [&](std::function<void(TPrefsFrm *)> act) {
        bool seen = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *frm = qobject_cast<TPrefsFrm *>(QApplication::activeModalWidget());
            if (!frm || !frm->isVisible() || seen)
                return;
            seen = true;
            act(frm);
        });
        timer.start();
        prefs->trigger();
        return seen;
    };
    QVERIFY(run([](TPrefsFrm *frm) {
        frm->Find<QCheckBox>("cbShowToolbar")->click();
        frm->btnOKClick();
    }));
    // OK hides the toolbar before the action returns, with no extra step from the test.
    QVERIFY(!main.Prefs()->ShowToolbar);
    QVERIFY(toolBar->isHidden());

    // Cancel: the view preferences are applied all the same, and a chosen font stays.
    main.Prefs()->ShowToolbar = true;
    QFont font = main.lvURLs()->font();
    font.setPointSize(17);
    font.setItalic(true);
    choosers.fontAnswer = font;
    QVERIFY(run([](TPrefsFrm *frm) {
        frm->Find<QPushButton>("btnListFontChoose")->click();
        frm->btnCancelClick();
    }));
    QVERIFY(toolBar->isVisible());
    // The font taken from the chooser stays after Cancel, both on the list and in the stored size
    // and italic preferences.
    QCOMPARE(main.lvURLs()->font().pointSize(), 17);
    QVERIFY(main.lvURLs()->font().italic());
    QCOMPARE(main.Prefs()->ListFontSize, 17);
    QVERIFY(main.Prefs()->ListFontItalic);
    QVERIFY(hook.Texts().isEmpty());
    main.ExitSequence();
}

// The session ends (log-out, SIGTERM) while the dialog is open: the exit sequence saves the
// preferences as they were, and the dialog's changes are not taken.
void TestPrefsFrm::sessionEndsWhileOpen()
{
    TMessageHook hook;
    TMainFrm main;
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", "[Integers]\nShutdownOK=1\n");
    main.FormCreate(
            TArguments::Parse({QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
    main.show();
    bool seen = false;
    QTimer timer;
    timer.setInterval(5);
    // Inside the modal loop the timer edits two boxes and then ends the session, which must close
    // the dialog without taking those edits.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *frm = qobject_cast<TPrefsFrm *>(QApplication::activeModalWidget());
        if (!frm || !frm->isVisible() || seen)
            return;
        seen = true;
        frm->Find<QCheckBox>("cbConfDelete")->click();
        frm->Find<QCheckBox>("cbShowToolbar")->click();
        main.HandleQueryEndSession();
    });
    timer.start();
    // Returns once the dialog has closed, so the checks below see the state after the session
    // ended.
    main.miPreferencesClick();
    QVERIFY(seen);
    // okTakesEveryControl sets ConfDelete to false as a non-default value, so still true here
    // means the click was dropped; ShowToolbar likewise.
    QVERIFY(main.Prefs()->ConfDelete);
    QVERIFY(main.Prefs()->ShowToolbar);
    TSettingsKey key;
    // The stored settings are read back. value_or(0) turns an absent value into a failure, so each
    // 1 proves the exit sequence saved that value.
    QVERIFY(key.Open(false));
    QCOMPARE(key.ReadNumber(QStringLiteral("ConfDelete")).value_or(0), 1u);
    QCOMPARE(key.ReadNumber(QStringLiteral("ShowToolbar")).value_or(0), 1u);
    QCOMPARE(key.ReadNumber(QStringLiteral("ShutdownOK")).value_or(0), 1u);
}

TAVREL_TEST_MAIN(TestPrefsFrm, QApplication)
#include "tst_prefsfrm.moc"

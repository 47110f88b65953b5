/*
 * Drives the About dialog and two main-window commands through real widgets and input events.
 * UrlRecorder catches mailto and file addresses handed to QDesktopServices, TFakeBrowser records
 * web pages in its Opened list, and TMessageHook gathers texts that the tests require to stay
 * empty. init resets the test environment, the page list name and any open help window before each
 * test. Later checks inspect THelpFrm::Instance and the data folder, so that reset matters. Link
 * rows are found by label object name through TAboutFrm::Link.
 */
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "desktop/Help_frm.h"
#include "dialogs/About_frm.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/FakeBrowser.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Takes the addresses QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Registers this object's open method for both schemes, so QDesktopServices hands those
    // addresses to it. The destructor unregisters them so later calls do not reach a deleted
    // object.
    UrlRecorder()
    {
        for (const char *scheme : {"mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char *scheme : {"mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
    // Q_INVOKABLE is needed because setUrlHandler calls the method by name through the meta-object
    // system.
    Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};

// One address for each kind of optional link row: homepage, e-mail and gifts.
const TAboutLinks AllLinks{QStringLiteral("https://home.example/"),
                           QStringLiteral("someone@mail.example"),
                           QStringLiteral("https://gift.example/")};

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

// Lets TAboutLinks be used as a QTest data column.
Q_DECLARE_METATYPE(TAboutLinks)

class TestAbout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void rowsFollowTheAddresses_data();
    void rowsFollowTheAddresses();
    void titleAndCompiledLine();
    void linksAct();
    void keysAndSize();
    void commands();
};

void TestAbout::init()
{
    // Each test starts from a fresh environment, the default page list name and no open help
    // window.
    TestEnvironment().Reset();
    ResetPageListFileName();
    if (THelpFrm::Instance())
        THelpFrm::Instance()->close();
}

void TestAbout::rowsFollowTheAddresses_data()
{
    QTest::addColumn<TAboutLinks>("links");
    QTest::addColumn<QStringList>("shown");
    // The FAQs and data rows appear whatever addresses are given. The others appear only when
    // their address is set, and lblGifts and lblGifts2 both follow the gift address.
    const QStringList always{"lblFAQs", "lblData"};
    QTest::newRow("none") << TAboutLinks{} << always;
    QTest::newRow("all") << AllLinks << QStringList{"lblWebsite", "lblFAQs",   "lblEmail",
                                                    "lblGifts",   "lblGifts2", "lblData"};
    QTest::newRow("e-mail only") << TAboutLinks{{}, QStringLiteral("a@b.example"), {}}
                                 << QStringList{"lblFAQs", "lblEmail", "lblData"};
}

void TestAbout::rowsFollowTheAddresses()
{
    QFETCH(TAboutLinks, links);
    QFETCH(QStringList, shown);
    TPrefs prefs;
    TAboutFrm frm(prefs, nullptr, links);
    frm.show();
    QStringList names;
    for (QLabel *label : frm.findChildren<QLabel *>()) {
        // Only labels known as links count, and only the visible ones, because hidden rows stay in
        // the widget tree.
        if (frm.Link(label->objectName()) && label->isVisible())
            names << label->objectName();
    }
    // The order of findChildren is not what is under test, so both lists are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(names, shown);
    // No caption without its link: the captions of the hidden rows are not there either.
    const QStringList captions = [&] {
        // Captions are recognised by their trailing colon.
        QStringList list;
        for (QLabel *label : frm.findChildren<QLabel *>())
            if (label->text().endsWith(QLatin1Char(':')) && label->isVisible())
                list << label->text();
        return list;
    }();
    QCOMPARE(captions.contains(QStringLiteral("Homepage:")), shown.contains("lblWebsite"));
    QCOMPARE(captions.contains(QStringLiteral("Email:")), shown.contains("lblEmail"));
    QCOMPARE(captions.contains(QStringLiteral("Gifts:")), shown.contains("lblGifts"));
    // The data row's caption is expected in every row of data.
    QVERIFY(captions.contains(QStringLiteral("Tavrel Data:")));
    // When an address is set, the homepage link shows it as its text.
    if (links.HomePage.size())
        QCOMPARE(frm.Link(QStringLiteral("lblWebsite"))->text(), links.HomePage);
    QCOMPARE(frm.Link(QStringLiteral("lblData"))->text(),
             QStringLiteral("Open folder in the file manager"));
}

void TestAbout::titleAndCompiledLine()
{
    TPrefs prefs;
    TAboutFrm frm(prefs, nullptr, AllLinks);
    frm.show();
    QCOMPARE(frm.windowTitle(), QStringLiteral("About"));
    // The title joins the program name with the version and build suffix from Utils.
    QCOMPARE(frm.lblTitle()->text(), QStringLiteral("Tavrel ") + VersionText() + BuildText());
    QCOMPARE(frm.findChild<QLabel *>(QStringLiteral("lblDescription"))->text(),
             QStringLiteral("A free web page update monitoring program"));
    // "Compiled: Mmm dd yyyy hh:mm:ss", hidden in a release build until the title is
    // double-clicked.
    QVERIFY(QRegularExpression(QStringLiteral("^Compiled: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} "
                                              "[0-9]{2}:[0-9]{2}:[0-9]{2}$"))
                    .match(frm.lblCompile()->text())
                    .hasMatch());
    // A beta build shows the compile line from the start, and each double-click on the title
    // toggles it.
    QCOMPARE(frm.lblCompile()->isVisible(), ProgramVersion().IsBeta);
    const QPoint buttonAt = frm.btnOK()->pos();
    QTest::mouseDClick(frm.lblTitle(), Qt::LeftButton);
    QCOMPARE(frm.lblCompile()->isVisible(), !ProgramVersion().IsBeta);
    QCOMPARE(frm.btnOK()->pos(), buttonAt); // the line has its place either way
    QTest::mouseDClick(frm.lblTitle(), Qt::LeftButton);
    QCOMPARE(frm.lblCompile()->isVisible(), ProgramVersion().IsBeta);
}

void TestAbout::linksAct()
{
    TMessageHook hook;
    TFakeBrowser browser;
    UrlRecorder desktop;
    TPrefs prefs;
    // With these preferences, the three web links are expected to reach the fake browser.
    prefs.DefaultBrowser = true;
    prefs.NewBrowser = false;
    TAboutFrm frm(prefs, nullptr, AllLinks);
    frm.show();

    click(frm.Link(QStringLiteral("lblWebsite")));
    click(frm.Link(QStringLiteral("lblGifts")));
    click(frm.Link(QStringLiteral("lblGifts2")));
    QCOMPARE(browser.Opened,
             QStringList({AllLinks.HomePage, AllLinks.GiftPage, AllLinks.GiftPage}));

    click(frm.Link(QStringLiteral("lblEmail")));
    click(frm.Link(QStringLiteral("lblData")));
    // Only the e-mail and data links go through QDesktopServices.
    QCOMPARE(desktop.urls.size(), 2);
    QCOMPARE(desktop.urls.at(0), QUrl(QStringLiteral("mailto:someone@mail.example")));
    // The folder of the page list file (in the data folder by default).
    QCOMPARE(desktop.urls.at(1).toLocalFile(), QFileInfo(PageListFileName()).absolutePath());
    // By default, that folder is the test environment's data folder.
    QCOMPARE(desktop.urls.at(1).toLocalFile(), TestEnvironment().DataFolder());

    click(frm.Link(QStringLiteral("lblFAQs")));
    QVERIFY(THelpFrm::Instance());
    QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QStringLiteral("FAQs.htm"));
    // None of these clicks may raise a message.
    QVERIFY(hook.Texts().isEmpty());

    // A -pages file elsewhere: its folder is the one opened.
    ResetPageListFileName();
    // Only the folder is created; the list file itself is never written.
    const QString elsewhere = TestEnvironment().Root() + QStringLiteral("/other/list.tvl");
    QDir().mkpath(TestEnvironment().Root() + QStringLiteral("/other"));
    SetPagesFileOption(elsewhere);
    click(frm.Link(QStringLiteral("lblData")));
    QCOMPARE(desktop.urls.last().toLocalFile(),
             TestEnvironment().Root() + QStringLiteral("/other"));
    // Restores the default name so later tests see the data folder again.
    ResetPageListFileName();
}

void TestAbout::keysAndSize()
{
    TPrefs prefs;
    {
        TAboutFrm frm(prefs, nullptr, AllLinks);
        // exec blocks, so the checks are queued with a zero delay and run from the dialog's own
        // event loop. F1 is expected to open help at the introduction topic, and Escape rejects
        // the dialog.
        QTimer::singleShot(0, &frm, [&frm] {
            // The designed size at 96 dots per inch, or larger when the font needs it.
            QVERIFY(frm.width() >= TAboutFrm::DesignedWidth);
            QVERIFY(frm.height() >= TAboutFrm::DesignedHeight);
            // Equal minimum and maximum sizes mean the dialog cannot be resized.
            QCOMPARE(frm.minimumSize(), frm.maximumSize());
            QTest::keyClick(frm.btnOK(), Qt::Key_F1);
            QTest::keyClick(frm.btnOK(), Qt::Key_Escape);
        });
        QCOMPARE(frm.exec(), int(QDialog::Rejected));
        QVERIFY(THelpFrm::Instance());
        QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QStringLiteral("Introduction.htm"));
    }
    {
        // Always on top follows the preference; OK closes.
        prefs.AlwaysOnTop = true;
        TAboutFrm frm(prefs, nullptr, AllLinks);
        bool onTop = false;
        QTimer::singleShot(0, &frm, [&] {
            onTop = frm.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            click(frm.btnOK());
        });
        // Clicking OK accepts, in contrast to the Escape case above.
        QCOMPARE(frm.exec(), int(QDialog::Accepted));
        QVERIFY(onTop);
    }
}

void TestAbout::commands()
{
    TMessageHook hook;
    TMainFrm main;
    // The prefs file, with ShutdownOK set to 1, is written before FormCreate reads it through the
    // -prefs argument.
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini", "[Integers]\nShutdownOK=1\n");
    main.FormCreate(
            TArguments::Parse({QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
    main.show();
    // Clears texts raised during start-up so the final check covers only the commands.
    hook.Clear();

    QAction *about = main.Commands().miAbout;
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("&About..."));
    QString seen;
    // trigger runs the About dialog modally and returns only after it closes. The queued lambda
    // finds the dialog as the active modal widget, records its object name and closes it with
    // Escape. If no modal widget is found, seen stays empty and the comparison fails.
    QTimer::singleShot(0, &main, [&seen] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen = modal->objectName();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    about->trigger();
    QCOMPARE(seen, QStringLiteral("AboutFrm"));

    // The hidden "Getting started" command opens its topic.
    QAction *started = main.Commands().miGettingStarted;
    QVERIFY(started);
    // The command exists and can be triggered even though it is not shown.
    QVERIFY(!started->isVisible());
    started->trigger();
    QVERIFY(THelpFrm::Instance());
    QCOMPARE(THelpFrm::Instance()->CurrentTopic(), QStringLiteral("GettingStarted.htm"));
    QVERIFY(hook.Texts().isEmpty());
    // Runs the main window's exit steps before it goes out of scope.
    main.ExitSequence();
}

TAVREL_TEST_MAIN(TestAbout, QApplication)
#include "tst_about.moc"

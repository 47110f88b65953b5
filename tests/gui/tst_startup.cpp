/*
 * Tests the main window's start-up and exit as GUI tests. Each Run builds a fresh TMainFrm behind
 * a TMessageHook and calls FormCreate with parsed arguments. The test then inspects the captured
 * message boxes, settings numbers and data files. init resets the settings and files under
 * TestEnvironment and clears the test clock before every test, so each test starts with nothing
 * stored. ExitSequence writes the shutdown flag, the page list and its backup, so a test that
 * checks stored state after a run calls it itself or closes the window.
 */
#include "app/Main_frm.h"
#include "app/StartGate.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
const QString Welcome = QStringLiteral(
        "Welcome to Tavrel!\n\nTo get started, add web pages by clicking the 'Add' "
        "toolbar button or select 'Add new...' from the 'Page' menu.\n\nYou can get help at any "
        "time by pressing the 'F1' key.");
const QString Warning = QStringLiteral(
        "Tavrel was not shut down properly when it last ran.\n\nThis may result in:\n\n"
        "  *  Web pages that have been added disappearing and deleted pages reappearing;\n"
        "  *  Updates being flagged twice;\n"
        "  *  Modifications to preferences being lost.\n\n"
        "This warning can be disabled in Tavrel's preferences.");
const QString ReadError = QStringLiteral("There was an error reading the list of web pages.");
// Bytes a save writes for a list with no pages. After a clean exit they are compared against both
// the list file and its backup.
const QByteArray EmptyList = FromHex("02 01 02 00 02 0C 02 01 02 00");

// Builds a path in the test environment's data folder, where the list file, its backup and the
// kept damaged copy are written.
QString dataFile(const QString &name)
{
    return TestEnvironment().DataFolder() + QLatin1Char('/') + name;
}

// Opens the key read-only and gives nullopt when that fails, so a test can tell "no settings
// written yet" apart from a stored zero. Otherwise it passes on whatever ReadNumber gives for the
// name.
std::optional<quint32> storedNumber(const QString &name)
{
    TSettingsKey key;
    if (!key.Open(false))
        return std::nullopt;
    return key.ReadNumber(name);
}

// Writes every value and commits once at the end. QVERIFY only returns from this helper, so on a
// failure the test is marked failed but the caller goes on running.
void storeNumbers(const QList<QPair<QString, quint32>> &values)
{
    TSettingsKey key;
    QVERIFY(key.Open(true));
    for (const auto &v : values)
        key.WriteNumber(v.first, v.second);
    QVERIFY(key.Commit());
}

// One run of the program's window: start-up, then (optionally) the exit sequence.
struct Run
{
    // Declared before the window, so it is constructed first and destroyed last. Every box the
    // window raises in construction, FormCreate or destruction is captured.
    TMessageHook hook;
    std::unique_ptr<TMainFrm> window = std::make_unique<TMainFrm>();
    TMainFrm::StartResult result;
    // Clears the list file name first, so a name set by an earlier run's -pages argument is not
    // reused. result records whether the window chose to run or to quit.
    explicit Run(const QStringList &arguments = {})
    {
        ResetPageListFileName();
        result = window->FormCreate(TArguments::Parse(arguments));
    }
};
} // namespace

// Each private slot is one test case. A slot ending in _data supplies the rows for the slot of the
// same name.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startWhileTheCommandLineChecks();
    void firstRunThenCleanRuns();
    void uncleanShutdownWarnsOnce_data();
    void uncleanShutdownWarnsOnce();
    void laterVersionEndsWithoutSaving_data();
    void laterVersionEndsWithoutSaving();
    void damagedListStillStarts();
    void automaticSaveFailureShowsAfterTheTick();
    void pagesShowWithTheirPictures();
    void helpOptionsShowTheBoxEachTime();
    void prefsFileSkipsWelcomeAndIsWrittenAtExit();
    void firstRunToday_data();
    void firstRunToday();
    void windowBoundsAreKept();
    void savedBoundsAreFittedIntoTheWorkArea_data();
    void savedBoundsAreFittedIntoTheWorkArea();
    void firstStartSizeThenWelcomeOverTheWindow();
    void closeMinimisesUnlessSessionEnds();
    void lockThatCannotBeMadeIsNamed();
};

// Runs before every test. It clears stored settings and files, the list file name and any fixed
// clock, so no test sees another's state.
void TestStartup::init()
{
    TestEnvironment().Reset();
    ResetPageListFileName();
    SetCurrentTimeForTests(std::nullopt);
}

// Also runs after a failed test, so a fixed time never leaks into the next one.
void TestStartup::cleanup()
{
    SetCurrentTimeForTests(std::nullopt);
}

void TestStartup::firstRunThenCleanRuns()
{
    {
        Run first;
        QCOMPARE(first.result, TMainFrm::StartResult::Run);
        first.window->show();
        // The welcome waits until the window is shown, so QTRY spins the event loop until the box
        // has opened.
        QTRY_COMPARE(first.hook.Texts(), QStringList{Welcome});
        QCOMPARE(first.hook.Messages().first().Title, QStringLiteral("Tavrel"));
        QCOMPARE(first.window->windowTitle(), QStringLiteral("Tavrel 1.0.12"));
        QVERIFY(!TSettingsKey::Exists()); // nothing is written before the first tick or the exit
        QVERIFY(first.window->AutoCheck()->isActive());
        // The first exit stores ShutdownOK as 1 and writes both the list and a backup named after
        // the running version, each holding the empty list.
        first.window->ExitSequence();
        QCOMPARE(storedNumber(QStringLiteral("ShutdownOK")), std::optional<quint32>(1));
        QCOMPARE(ReadFileBytes(dataFile(QStringLiteral("WebPages.dat"))), EmptyList);
        QCOMPARE(ReadFileBytes(dataFile(QStringLiteral("Backup-1.0.12.tvl"))), EmptyList);
    }
    {
        // The flag left by the first exit means this run raises neither a welcome nor a warning.
        Run second;
        QVERIFY(second.hook.Texts().isEmpty());
        // While the program runs the flag says "not shut down properly".
        QCOMPARE(storedNumber(QStringLiteral("ShutdownOK")), std::optional<quint32>(0));
        second.window->ExitSequence();
        second.window->ExitSequence(); // runs once
    }
    // The window is destroyed by now and the flag is still 1, so neither the repeated ExitSequence
    // nor destruction cleared it.
    QCOMPARE(storedNumber(QStringLiteral("ShutdownOK")), std::optional<quint32>(1));
}

void TestStartup::uncleanShutdownWarnsOnce_data()
{
    // Rows switch the ShutdownCheck preference on and off. The unclean run happens in both rows.
    QTest::addColumn<bool>("shutdownCheck");
    QTest::newRow("warning on") << true;
    QTest::newRow("warning off") << false;
}

void TestStartup::uncleanShutdownWarnsOnce()
{
    QFETCH(bool, shutdownCheck);
    // Stored before any run, so the first run already sees the preference.
    storeNumbers({{QStringLiteral("ShutdownCheck"), shutdownCheck ? 1u : 0u}});
    {
        Run crashed; // no exit sequence: as if the process were killed
        // Empty even though nothing was stored, because the window is never shown and a welcome
        // only opens once it is.
        QVERIFY(crashed.hook.Texts().isEmpty());
    }
    {
        Run next;
        // The crashed run left ShutdownOK at 0, so only ShutdownCheck decides whether the warning
        // opens. It opens during FormCreate, without the window being shown.
        QCOMPARE(next.hook.Texts(), shutdownCheck ? QStringList{Warning} : QStringList{});
        if (shutdownCheck)
            QCOMPARE(next.hook.Messages().first().Icon, MsgIcon::Warning);
        next.window->ExitSequence();
    }
    // The clean exit in between set the flag back, so the third run is silent in both rows.
    Run after;
    QVERIFY(after.hook.Texts().isEmpty());
}

void TestStartup::laterVersionEndsWithoutSaving_data()
{
    QTest::addColumn<bool>("readHelp");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestStartup::laterVersionEndsWithoutSaving()
{
    QFETCH(bool, readHelp);
    // A clean last shutdown, so the version complaint is the only box.
    storeNumbers({{QStringLiteral("ShutdownOK"), 1}});
    // List bytes that the test expects to be reported as saved by a later version.
    const QByteArray later = FromHex("02 01 02 02 02 03 02 02 02 00");
    QVERIFY(QDir().mkpath(TestEnvironment().DataFolder()));
    QVERIFY(WriteFileBytes(dataFile(QStringLiteral("WebPages.dat")), later));
    // Snapshot of the settings file, to prove that quitting leaves it unchanged byte for byte.
    const QByteArray settingsBefore = ReadFileBytes(TSettingsKey().FileName());
    {
        TMessageHook hook;
        // The box asks a yes/no question. The hook answers it, and the answer ends up in
        // RestoreHelpWanted.
        hook.Answer(readHelp ? MsgResult::Yes : MsgResult::No);
        // Built by hand rather than through Run, because Run calls FormCreate in its constructor
        // before an answer could be primed.
        TMainFrm window;
        ResetPageListFileName();
        // With no arguments FormCreate returns Quit, and the window is never shown.
        QCOMPARE(window.FormCreate({}), TMainFrm::StartResult::Quit);
        QCOMPARE(hook.Texts().size(), 1);
        QVERIFY(hook.Texts().first().startsWith(
                QStringLiteral("Your list of web pages was saved using a later version of Tavrel.\n"
                               "You are running Tavrel 1.0.12, the web page list was saved by "
                               "Tavrel 1.2.3.\n")));
        QCOMPARE(window.RestoreHelpWanted, readHelp);
        QVERIFY(!window.isVisible());
    }
    // Quitting saves nothing: the newer list is untouched, no backup is made and the settings file
    // is as it was.
    QCOMPARE(ReadFileBytes(dataFile(QStringLiteral("WebPages.dat"))), later);
    QVERIFY(!QFile::exists(dataFile(QStringLiteral("Backup-1.0.12.tvl"))));
    QCOMPARE(ReadFileBytes(TSettingsKey().FileName()), settingsBefore);
}

void TestStartup::damagedListStillStarts()
{
    // A clean last shutdown, so no warning mixes with the read-error boxes.
    storeNumbers({{QStringLiteral("ShutdownOK"), 1}});
    QVERIFY(QDir().mkpath(TestEnvironment().DataFolder()));
    // Header and a page count of 1, then the record breaks off.
    const QByteArray damaged = FromHex("02 01 02 00 02 0C 02 01 02 01 06 02 61 62");
    QVERIFY(WriteFileBytes(dataFile(QStringLiteral("WebPages.dat")), damaged));
    // The read fails, the file is kept aside as WebPages.dat.damaged and start-up goes on with an
    // empty list.
    Run run;
    QCOMPARE(run.result, TMainFrm::StartResult::Run);
    // Two boxes, in order: the stream error naming the kept copy, then the general read error with
    // an error icon and the window's full title.
    QCOMPARE(run.hook.Texts().size(), 2);
    // The user is told where the file as it was is kept.
    QCOMPARE(run.hook.Texts().at(0),
             QStringLiteral("Stream read error\n\nThe list file as it was is kept as:\n")
                     + dataFile(QStringLiteral("WebPages.dat.damaged")));
    QCOMPARE(run.hook.Texts().at(1), ReadError);
    QCOMPARE(run.hook.Messages().at(1).Icon, MsgIcon::Error);
    QCOMPARE(run.hook.Messages().at(1).Title, QStringLiteral("Tavrel 1.0.12"));
    QCOMPARE(ReadFileBytes(dataFile(QStringLiteral("WebPages.dat.damaged"))), damaged);
    // The next save replaces the damaged file with what is in memory; the copy stays.
    run.window->ExitSequence();
    QCOMPARE(ReadFileBytes(dataFile(QStringLiteral("WebPages.dat"))), EmptyList);
    QCOMPARE(ReadFileBytes(dataFile(QStringLiteral("WebPages.dat.damaged"))), damaged);
}

// The automatic save runs inside a tick, where no box may open: its failure is reported
// without the question and shown once the tick is over.
void TestStartup::automaticSaveFailureShowsAfterTheTick()
{
    // AutoSavePages makes each timer tick save the list. ShutdownOK avoids the unclean-shutdown
    // warning.
    storeNumbers({{QStringLiteral("ShutdownOK"), 1}, {QStringLiteral("AutoSavePages"), 1}});
    // The list's folder is a file: every save fails.
    const QString blocker = TestEnvironment().Root() + QStringLiteral("/not-a-folder");
    QVERIFY(WriteFileBytes(blocker, "x"));
    const QString list = blocker + QStringLiteral("/pages.dat");
    // -pages points the list at a path beneath a plain file, so the save cannot create it.
    Run run({QStringLiteral("-pages"), list});
    QCOMPARE(run.result, TMainFrm::StartResult::Run);
    // Start-up itself raises no box; the failure only appears once a save is tried.
    QVERIFY(run.hook.Texts().isEmpty());
    bool openedInsideWork = false;
    // OnOpen runs as each box opens. If MessagesDeferred were true at that moment, a box would
    // have opened while the tick's work was still going.
    run.hook.OnOpen = [&openedInsideWork](const TMessage &) {
        openedInsideWork = openedInsideWork || MessagesDeferred();
    };
    // A zero interval makes the timer fire at once. QTRY allows up to ten seconds for the deferred
    // box to open.
    run.window->AutoCheck()->setInterval(0);
    QTRY_VERIFY_WITH_TIMEOUT(!run.hook.Texts().isEmpty(), 10000);
    // Stopped so further ticks do not raise more failures while the checks run.
    run.window->AutoCheck()->stop();
    QCOMPARE(run.hook.Texts().first(),
             QStringLiteral("Tavrel was unable to save the list of web pages.\n\n"
                            "Check that you have write permissions to:\n")
                     + list + QStringLiteral("\nNot a directory"));
    // Only an OK button, since the automatic save asks no question.
    QCOMPARE(run.hook.Messages().first().Buttons, MsgButtons::Ok);
    // At most one box was open at any time, so repeated failures never stacked up.
    QCOMPARE(run.hook.MostOpen(), 1);
    QVERIFY(!openedInsideWork);
    // Clears the -pages name so later tests use the default list file.
    ResetPageListFileName();
}

void TestStartup::pagesShowWithTheirPictures()
{
    {
        // This run adds three pages and saves them on exit. The second run reads them back from
        // the same list file.
        Run writer;
        TPageList *pages = writer.window->Pages();
        const QStringList names{QStringLiteral("First"), QStringLiteral("Second"),
                                QStringLiteral("Third")};
        for (const QString &name : names) {
            auto *page = new TWebPage;
            page->SetDescription(name);
            page->URL = QStringLiteral("http://example.org/") + name;
            pages->Add(page);
        }
        // Page 1 gets a checksum and reads back as OK. Page 0 is left as created and reads back as
        // unknown.
        pages->Items(1)->NoChecksum = false;
        pages->Items(2)->Disabled = true;
        pages->Items(2)->ErrorText = QStringLiteral("Not Found");
        writer.window->ExitSequence();
    }
    Run reader;
    const QAbstractItemModel *model = reader.window->lvURLs()->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("First"));
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("Third"));
    QCOMPARE(reader.window->Pages()->Items(0)->IconIndex(), 4); // unknown
    QCOMPARE(reader.window->Pages()->Items(1)->IconIndex(), 0); // OK
    QCOMPARE(reader.window->Pages()->Items(2)->IconIndex(), 7); // error, disabled
    // Rows carry an actual icon in the decoration role, not just an index.
    QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // The status bar follows the selection.
    QListView *view = reader.window->lvURLs();
    auto *status = reader.window->findChild<QLabel *>(QStringLiteral("StatusText"));
    // Select adds to the selection and ClearAndSelect replaces it. The steps go: row 0 alone shows
    // its URL, row 2 alone shows its error text, then rows 2 and 1 together show a count.
    view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select);
    QCOMPARE(status->text(), QStringLiteral("http://example.org/First"));
    view->selectionModel()->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(status->text(), QStringLiteral("Error: Not Found"));
    view->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select);
    QCOMPARE(status->text(), QStringLiteral("2 pages selected"));
}

void TestStartup::helpOptionsShowTheBoxEachTime()
{
    // "help" is no help form (and "-HELP" would be an unknown option): ignored.
    Run run({QStringLiteral("-help"), QStringLiteral("/?"), QStringLiteral("help")});
    // Help options do not stop start-up. Each recognised one queues its own box, and the boxes
    // open after show.
    QCOMPARE(run.result, TMainFrm::StartResult::Run);
    run.window->show();
    QTRY_COMPARE(run.hook.Texts().size(), 3); // two help boxes, then the welcome
    QCOMPARE(run.hook.Messages().at(0).Title, QStringLiteral("Tavrel command-line options"));
    // Both boxes carry the same text, so -help and /? give the same help.
    QCOMPARE(run.hook.Messages().at(1).Text, run.hook.Messages().at(0).Text);
    // The welcome comes last because the help boxes were queued before it.
    QCOMPARE(run.hook.Texts().at(2), Welcome);
}

void TestStartup::prefsFileSkipsWelcomeAndIsWrittenAtExit()
{
    const QString ini = TestEnvironment().Root() + QStringLiteral("/my prefs.ini");
    // An INI file with one integer in it, given to the window through -prefs.
    QVERIFY(WriteFileBytes(ini, "[Integers]\r\nShowStatusbar=0\r\n"));
    {
        Run run({QStringLiteral("-prefs"), ini});
        QVERIFY(run.hook.Texts().isEmpty());
        // ShowStatusbar=0 from the file is applied during FormCreate.
        QVERIFY(!run.window->Prefs()->ShowStatusbar);
        run.window->ExitSequence();
    }
    // At exit, settings go into the same INI file: it gets the shutdown flag and keeps the value
    // it was read with.
    const QString written = QString::fromUtf8(ReadFileBytes(ini));
    QVERIFY(written.contains(QStringLiteral("ShutdownOK=1")));
    QVERIFY(written.contains(QStringLiteral("ShowStatusbar=0")));
}

void TestStartup::firstRunToday_data()
{
    QTest::addColumn<bool>("startCheck");
    QTest::addColumn<bool>("eachStart");
    QTest::addColumn<int>("lastRunDaysAgo"); // -1: never stored
    QTest::addColumn<bool>("result");
    // With no stored date or on the same day, the result is true only with CheckEachStart. A
    // different day is true even with StartCheck off.
    QTest::newRow("nothing stored") << true << false << -1 << false;
    QTest::newRow("nothing stored, each start") << true << true << -1 << true;
    QTest::newRow("same day") << true << false << 0 << false;
    QTest::newRow("same day, each start") << true << true << 0 << true;
    QTest::newRow("day before") << true << false << 1 << true;
    QTest::newRow("a year before") << false << false << 365 << true;
}

void TestStartup::firstRunToday()
{
    QFETCH(bool, startCheck);
    QFETCH(bool, eachStart);
    QFETCH(int, lastRunDaysAgo);
    QFETCH(bool, result);
    // A fixed clock, so "today" and the stored dates do not depend on when the test runs.
    const QDateTime now(QDate(2012, 3, 1), QTime(9, 5, 7), Qt::UTC);
    SetCurrentTimeForTests(now.toSecsSinceEpoch());
    QList<QPair<QString, quint32>> values{{QStringLiteral("StartCheck"), startCheck},
                                          {QStringLiteral("CheckEachStart"), eachStart}};
    if (lastRunDaysAgo >= 0) {
        // Stored as day, month minus one and year minus 1900, the form start-up is expected to
        // read back.
        const QDate last = now.date().addDays(-lastRunDaysAgo);
        values << qMakePair(QStringLiteral("LastRunD"), quint32(last.day()))
               << qMakePair(QStringLiteral("LastRunM"), quint32(last.month() - 1))
               << qMakePair(QStringLiteral("LastRunY"), quint32(last.year() - 1900));
    }
    storeNumbers(values);
    Run run;
    QCOMPARE(run.window->IsFirstRunToday(), result);
    // Start-up stores today's date in every row. The fixed clock's day, zero-based month and year
    // since 1900 give 1, 2 and 112.
    QCOMPARE(storedNumber(QStringLiteral("LastRunD")), std::optional<quint32>(1));
    QCOMPARE(storedNumber(QStringLiteral("LastRunM")), std::optional<quint32>(2));
    QCOMPARE(storedNumber(QStringLiteral("LastRunY")), std::optional<quint32>(112));
}

void TestStartup::windowBoundsAreKept()
{
    {
        Run run;
        run.window->show();
        // The normal bounds are set before maximising, so the stored Left, Top, Width and Height
        // are the restore bounds rather than the maximised ones.
        run.window->setGeometry(40, 50, 300, 400);
        run.window->showMaximized();
        QVERIFY(run.window->isMaximized());
        run.window->ExitSequence();
    }
    // Exit stores both the maximised flag and the normal bounds.
    QCOMPARE(storedNumber(QStringLiteral("Maximized")), std::optional<quint32>(1));
    QCOMPARE(storedNumber(QStringLiteral("Left")), std::optional<quint32>(40));
    QCOMPARE(storedNumber(QStringLiteral("Width")), std::optional<quint32>(300));
    Run next;
    next.window->show();
    // The next run comes up maximised, and showNormal gives back exactly the saved normal
    // rectangle.
    QVERIFY(next.window->isMaximized());
    next.window->showNormal();
    QCOMPARE(next.window->geometry(), QRect(40, 50, 300, 400));
}

void TestStartup::savedBoundsAreFittedIntoTheWorkArea_data()
{
    QTest::addColumn<QRect>("saved"); // in parts of the work area's size: see below
    QTest::addColumn<QRect>("shown");
    // Rows are built from the primary screen's work area, so the expected rectangles hold on any
    // display.
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    // Saved at a smaller scale: wider than the screen is now (it came back at x < 0).
    QTest::newRow("wider than the work area")
            << QRect(a.left(), a.top(), a.width() * 7 / 5, a.height()) << a;
    QTest::newRow("larger both ways")
            << QRect(a.left() + 50, a.top() + 40, a.width() + 100, a.height() + 200) << a;
    // The right edge is pulled in: left a.right() - 249 plus width 250 gives right a.right(). The
    // top is raised to the area's top.
    QTest::newRow("off to the right and above") << QRect(a.right() + 500, a.top() - 300, 250, 300)
                                                << QRect(a.right() - 249, a.top(), 250, 300);
    // The height is cut to the area's height and the window moves up to the top; the left edge is
    // kept.
    QTest::newRow("too tall, low down") << QRect(a.left() + 40, a.top() + 100, 300, a.height() + 50)
                                        << QRect(a.left() + 40, a.top(), 300, a.height());
    // A rectangle fully inside the area is kept as it is.
    QTest::newRow("inside") << QRect(a.left() + 40, a.top() + 50, 300, 400)
                            << QRect(a.left() + 40, a.top() + 50, 300, 400);
}

void TestStartup::savedBoundsAreFittedIntoTheWorkArea()
{
    QFETCH(QRect, saved);
    QFETCH(QRect, shown);
    // Only the four bounds are stored, each converted to quint32.
    storeNumbers({{QStringLiteral("Left"), quint32(saved.left())},
                  {QStringLiteral("Top"), quint32(saved.top())},
                  {QStringLiteral("Width"), quint32(saved.width())},
                  {QStringLiteral("Height"), quint32(saved.height())}});
    Run run;
    // The bounds are fitted during FormCreate, before the window is ever shown.
    QCOMPARE(run.window->geometry(), shown);
    // The smallest size follows the screen's pixel density.
    const double f = run.window->screen()->logicalDotsPerInch() / 96.0;
    // At 96 dpi f is 1 and the minimum is 112 x 135. At 144 dpi f is 1.5, giving 168 x 202 after
    // int() truncates 202.5.
    QCOMPARE(run.window->minimumSize(), QSize(int(112 * f), int(135 * f)));
}

// No saved bounds: 480 x 600 at 96 dots per inch, scaled, centred in the work area and
// within it. The welcome opens once the window is shown, over it.
void TestStartup::firstStartSizeThenWelcomeOverTheWindow()
{
    Run run;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const double f = run.window->screen()->logicalDotsPerInch() / 96.0;
    // At 120 dpi f is 1.25, giving 600 x 750 before the size is bounded by the work area.
    const QSize designed(int(480 * f), int(600 * f));
    QCOMPARE(run.window->size(), designed.boundedTo(area.size()));
    QVERIFY(area.contains(run.window->geometry()));
    // Centring is only checked when the width fits; one pixel of slack covers an odd leftover.
    if (designed.width() <= area.width())
        QVERIFY(qAbs(run.window->geometry().center().x() - area.center().x()) <= 1);
    QVERIFY(run.hook.Texts().isEmpty()); // not on an empty screen

    bool windowShown = false;
    // hook is captured by reference, so the wrapper calls the previous handler that
    // SetMessageHandler returns. That same handler is put back afterwards.
    TMessageHandler hook;
    hook = SetMessageHandler([&](const TMessage &message) {
        windowShown = run.window->isVisible();
        return hook(message);
    });
    run.window->show();
    QTRY_COMPARE(run.hook.Texts(), QStringList{Welcome});
    SetMessageHandler(std::move(hook));
    // True means the window was already visible when the welcome box opened.
    QVERIFY(windowShown);
}

void TestStartup::closeMinimisesUnlessSessionEnds()
{
    // CloseMin makes closing minimise the window. ShutdownOK is stored so the run starts without a
    // warning.
    storeNumbers({{QStringLiteral("CloseMin"), 1}, {QStringLiteral("ShutdownOK"), 1}});
    Run run;
    run.window->show();
    // close() is refused, and the flag reads 0 because the program is still running.
    QVERIFY(!run.window->close()); // minimised instead
    QCOMPARE(storedNumber(QStringLiteral("ShutdownOK")), std::optional<quint32>(0));
    // With EndingSession set, close() goes through and the exit sets the flag back to 1.
    run.window->EndingSession = true;
    QVERIFY(run.window->close());
    QCOMPARE(storedNumber(QStringLiteral("ShutdownOK")), std::optional<quint32>(1));
}

// A check from the command line holds the guard without listening for later starts: the
// desktop program says why it does not start instead of ending without a word.
void TestStartup::startWhileTheCommandLineChecks()
{
    TMessageHook hook;
    const QString folder = TestEnvironment().Root();
    TSingleInstance commandLine(folder);
    // false: the guard is held without accepting hand-overs, as during a command-line check.
    QVERIFY(commandLine.TryBecomePrimary(false));
    TSingleInstance desktop(folder);
    // The desktop instance can neither take over nor hand over, so it returns false after showing
    // the reason.
    QVERIFY(!TakeOverOrHandOver(desktop));
    QCOMPARE(hook.Texts(),
             QStringList{QStringLiteral("Tavrel is checking pages from the command "
                                        "line. Start it again when that check has "
                                        "ended.")});

    // A running desktop program is brought to the front instead, without a message.
    hook.Clear();
    // A separate folder, so the guard already held above does not apply here.
    TSingleInstance running(folder + QStringLiteral("/other"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/other")));
    // true: this instance listens, so a later start hands over to it.
    QVERIFY(running.TryBecomePrimary(true));
    QSignalSpy raised(&running, &TSingleInstance::RaiseRequested);
    TSingleInstance second(folder + QStringLiteral("/other"));
    QVERIFY(!TakeOverOrHandOver(second));
    // The raise request arrives through the event loop, hence QTRY.
    QTRY_COMPARE(raised.size(), 1);
    QVERIFY(hook.Texts().isEmpty());
}

// A guard that cannot be made says why, instead of blaming a check from the command line.
void TestStartup::lockThatCannotBeMadeIsNamed()
{
    TMessageHook hook;
    const QString blocker = TestEnvironment().Root() + QStringLiteral("/plain file");
    QVERIFY(WriteFileBytes(blocker, "x"));
    // A folder beneath a plain file cannot be created, so the message carries the system's reason.
    const QString folder = blocker + QStringLiteral("/Tavrel");
    TSingleInstance desktop(folder);
    QVERIFY(!TakeOverOrHandOver(desktop));
    QCOMPARE(hook.Texts(),
             QStringList{QStringLiteral("Tavrel cannot create its lock file in %1: Not a directory")
                                 .arg(folder)});
}

// Entry point for the test class, built with a QApplication because the tests use widgets.
TAVREL_TEST_MAIN(TestStartup, QApplication)
#include "tst_startup.moc"

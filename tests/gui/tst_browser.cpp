/*
 * Tests the browser-opening logic by swapping the process-wide browser launcher for a fake that
 * records each launch as a string and fails on request. The tests then check which launches
 * OpenInBrowser makes, which Yes/No questions it asks through the message hook, and how it changes
 * the DefaultBrowser and NewBrowser preferences after a fallback. Other cases cover the error-text
 * table, reading the program from a desktop entry's Exec line, the system launcher's own failure
 * codes, and the system new-window path with small shell scripts put first on PATH. Every launcher
 * swapped in is put back before its test ends.
 */
#include "desktop/BrowserGui.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {
// The query with '&' checks that the address reaches each launch as one argument, unchanged.
const QString Address = QStringLiteral("http://example.org/page?a=1&b=2");
const QString Named = QStringLiteral("/opt/mybrowser/run");
// The path holds a space, matching the quoted Exec line in browserEntry, so the tests show that
// the quoted path is kept whole as the program.
const QString EntryProgram = QStringLiteral("/usr/lib/web browser/browser");

// Asked when the named browser fails with code 2; its last line is the text errorTexts expects for
// code 2.
const QString Question1 = QStringLiteral(
        "There was a problem opening your custom web browser.\nDo you want to use the default "
        "browser intead?\n\nError Information:\nProgram: /opt/mybrowser/run\nReturn value: 2 - "
        "The specified file was not found.");
// Only the start of the new-window question; each case appends the error information it expects
// after it.
const QString Question2 = QStringLiteral(
        "There was a problem opening your web browser using the \"Open in new window\" "
        "method.\nDo you wish to use the standard method?\n\nError Information:\n");

// Records every launch instead of making it; each call fails with the code set for it.
struct FakeLauncher
{
    // One string per launch, in call order: "open <address>" or "start <program> | <arg> | ...".
    QStringList calls;
    // Returned by every open call; left unset, open reports no error.
    TLaunchError openFails;
    // Programs missing from this map start without error.
    QHash<QString, int> startFails; // program -> code
    // Empty means the system names no default browser.
    QString entry; // the default browser's desktop entry file
    // The launcher installed before this one, handed back by the destructor.
    TBrowserLauncher previous;

    FakeLauncher()
    {
        // SetBrowserLauncher returns the launcher it replaces. The three callbacks open an
        // address, start a program with arguments, and name the default browser's desktop entry.
        // They capture this, so the object must outlive its time as the installed launcher.
        previous = SetBrowserLauncher(
                {[this](const QString &address) {
                     calls << QStringLiteral("open ") + address;
                     return openFails;
                 },
                 [this](const QString &program, const QStringList &arguments) -> TLaunchError {
                     calls << QStringLiteral("start ") + program + QStringLiteral(" | ")
                                     + arguments.join(QStringLiteral(" | "));
                     if (startFails.contains(program))
                         return startFails.value(program);
                     return std::nullopt;
                 },
                 [this] {
                     return entry;
                 }});
    }
    ~FakeLauncher() { SetBrowserLauncher(std::move(previous)); }
    // A copy would hand previous back a second time when destroyed, while the installed callbacks
    // still point at the original.
    FakeLauncher(const FakeLauncher &) = delete;
    FakeLauncher &operator=(const FakeLauncher &) = delete;
};

// Creates the applications folder under the test data home if needed, writes the file there and
// returns its full path.
QString writeEntry(const QString &name, const QByteArray &contents)
{
    const QString folder = TestEnvironment().DataHome() + QStringLiteral("/applications");
    QDir().mkpath(folder);
    const QString fileName = folder + QLatin1Char('/') + name;
    WriteFileBytes(fileName, contents);
    return fileName;
}

// The Exec line quotes a path with a space and adds options and %U. The tests expect only the
// unquoted path as program and the address as its sole argument, so the options and the field code
// are not passed on.
QString browserEntry()
{
    return writeEntry(QStringLiteral("web-browser.desktop"),
                      "[Desktop Entry]\nName=Web Browser\n"
                      "Exec=\"/usr/lib/web browser/browser\" --profile x %U\n");
}
} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void errorTexts_data();
    void errorTexts();
    void methods_data();
    void methods();
    void execProgram_data();
    void execProgram();
    void fallbacks_data();
    void fallbacks();
    void optionLikeAddressIsNeverPassed_data();
    void optionLikeAddressIsNeverPassed();
    void systemLaunchFailures_data();
    void systemLaunchFailures();
    void systemNewWindowFallsBackToTheDesktop_data();
    void systemNewWindowFallsBackToTheDesktop();
};

// Resets the environment before every test, so entries and scripts written by one test are not
// seen by the next.
void TestBrowser::init()
{
    TestEnvironment().Reset();
}

void TestBrowser::errorTexts_data()
{
    // The comparison is exact, so the trailing spaces in the texts for 5 and 32 are part of what
    // is expected.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "The operating system is out of memory or resources.";
    QTest::newRow("2") << 2 << "The specified file was not found.";
    QTest::newRow("3") << 3 << "The specified path was not found.";
    QTest::newRow("5") << 5 << "The operating system denied access to the specified file. ";
    QTest::newRow("8") << 8 << "There was not enough memory to complete the operation.";
    QTest::newRow("11") << 11
                        << "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    QTest::newRow("26") << 26 << "A sharing violation occurred.";
    QTest::newRow("27") << 27 << "The filename association is incomplete or invalid.";
    QTest::newRow("28") << 28
                        << "The DDE transaction could not be completed because the request "
                           "timed out.";
    QTest::newRow("29") << 29 << "The DDE transaction failed.";
    QTest::newRow("30") << 30
                        << "The DDE transaction could not be completed because other DDE "
                           "transactions were being processed.";
    QTest::newRow("31") << 31
                        << "There is no application associated with the given filename "
                           "extension.";
    QTest::newRow("32") << 32 << "The specified dynamic-link library was not found. ";
    // Codes without a text of their own fall back to "Error number" and the code.
    QTest::newRow("1") << 1 << "Error number 1";
    QTest::newRow("42") << 42 << "Error number 42";
}

void TestBrowser::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ShellExecuteErrorText(code), text);
}

void TestBrowser::methods_data()
{
    QTest::addColumn<bool>("defaultBrowser");
    QTest::addColumn<bool>("newBrowser");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("result");
    // DefaultBrowser off starts BrowserExecutable with the address. DefaultBrowser with NewBrowser
    // starts the program from the default browser's entry. DefaultBrowser alone uses open.
    QTest::newRow("named browser")
            << false << true << false << "start " + Named + " | " + Address << true;
    QTest::newRow("new window") << true << true << false
                                << "start " + EntryProgram + " | " + Address << true;
    QTest::newRow("default browser") << true << false << false << "open " + Address << true;
    // The default method fails without a word.
    QTest::newRow("default browser fails") << true << false << true << "open " + Address << false;
}

void TestBrowser::methods()
{
    QFETCH(bool, defaultBrowser);
    QFETCH(bool, newBrowser);
    QFETCH(bool, openFails);
    QFETCH(QString, call);
    QFETCH(bool, result);
    TMessageHook hook;
    FakeLauncher launcher;
    launcher.entry = browserEntry();
    // Any code will do; it only has to make open report a failure.
    if (openFails)
        launcher.openFails = 31;
    TPrefs prefs;
    prefs.DefaultBrowser = defaultBrowser;
    prefs.NewBrowser = newBrowser;
    prefs.BrowserExecutable = Named;
    QCOMPARE(OpenInBrowser(Address, prefs), result);
    QCOMPARE(launcher.calls, QStringList{call});
    // None of these rows asks a question, not even the failing one.
    QVERIFY(hook.Texts().isEmpty());
    // With no question answered, the preferences stay as they were.
    QCOMPARE(prefs.DefaultBrowser, defaultBrowser);
    QCOMPARE(prefs.NewBrowser, newBrowser);
}

void TestBrowser::execProgram_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("program");
    // DesktopEntryExec returns the Exec value as written, trimmed around '='; ExecProgram takes
    // its first word and unquotes it.
    QTest::newRow("plain path") << QByteArray("[Desktop Entry]\nExec=/usr/bin/browser %u\n")
                                << "/usr/bin/browser %u"
                                << "/usr/bin/browser";
    QTest::newRow("bare name, spaces around =")
            << QByteArray("[Desktop Entry]\nTryExec=nothing\nExec = browser\n") << "browser"
            << "browser";
    QTest::newRow("quoted path with spaces")
            << QByteArray("[Desktop Entry]\nExec=\"/opt/My Browser/run\" --new-window \"%u\"\n")
            << "\"/opt/My Browser/run\" --new-window \"%u\""
            << "/opt/My Browser/run";
    // Two levels of escaping: in the file, \" becomes " and the four backslashes before d become
    // one, giving c\d.
    QTest::newRow("escapes in quotes")
            << QByteArray("[Desktop Entry]\nExec=\"/opt/a \\\"b\\\"/c\\\\\\\\d\" %U\n")
            << "\"/opt/a \\\"b\\\"/c\\\\\\\\d\" %U"
            << "/opt/a \"b\"/c\\d";
    // Only Exec in the [Desktop Entry] section counts; the action sections before and after it and
    // the localized Exec[de] key are skipped.
    QTest::newRow("actions have their own Exec")
            << QByteArray("[Desktop Action new-window]\nExec=/usr/bin/other\n"
                          "[Desktop Entry]\nExec[de]=/usr/bin/german\nExec=/usr/bin/browser\n"
                          "[Desktop Action private]\nExec=/usr/bin/private\n")
            << "/usr/bin/browser"
            << "/usr/bin/browser";
    // Without an Exec key both results are empty, yet opened is still set because the file was
    // read.
    QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nName=Browser\n") << ""
                             << "";
}

void TestBrowser::execProgram()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, exec);
    QFETCH(QString, program);
    bool opened = false;
    // opened reports whether the file could be read, apart from whether it has an Exec line.
    QCOMPARE(DesktopEntryExec(writeEntry(QStringLiteral("b.desktop"), entry), &opened), exec);
    QVERIFY(opened);
    QCOMPARE(ExecProgram(exec), program);
}

void TestBrowser::fallbacks_data()
{
    QTest::addColumn<bool>("defaultBrowser");
    QTest::addColumn<QString>("entry"); // "missing", "no exec" or "good"
    QTest::addColumn<int>("entryFails"); // the code the entry's program fails with, or -1
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("defaultAfter");
    QTest::addColumn<bool>("newAfter");

    const QString startNamed = "start " + Named + " | " + Address;
    const QString startEntry = "start " + EntryProgram + " | " + Address;
    const QString open = "open " + Address;
    // The messages name the entry by its full path in this folder.
    const QString applications = TestEnvironment().DataHome() + QStringLiteral("/applications/");
    const QString noBrowser = Question2 + "No default web browser is set on this system.";
    const QString noKey = Question2 + "Unable to read the default web browser's desktop entry: "
            + applications + "gone.desktop";
    const QString noData = Question2 + "The default web browser's desktop entry names no program: "
            + applications + "x.desktop";
    const QString entryFails = Question2
            + "Browser command: \"/usr/lib/web browser/browser\" --profile x %U\n"
              "Program: /usr/lib/web browser/browser\n"
              "Return value: 5 - The operating system denied access to the specified file. ";

    // The named browser fails with code 2 in every row. Answering No gives false and leaves the
    // preferences unchanged. Answering Yes turns DefaultBrowser on and retries through the entry's
    // program in a new window.
    QTest::newRow("named browser missing, No")
            << false << "good" << -1 << QList<MsgResult>{MsgResult::No} << QStringList{Question1}
            << QStringList{startNamed} << false << false << true;
    QTest::newRow("named browser missing, Yes: new window")
            << false << "good" << -1 << QList<MsgResult>{MsgResult::Yes} << QStringList{Question1}
            << QStringList{startNamed, startEntry} << true << true << true;
    // Accepting the standard method turns NewBrowser off and falls back to open.
    QTest::newRow("no default browser, Yes: default method")
            << true << "none" << -1 << QList<MsgResult>{MsgResult::Yes} << QStringList{noBrowser}
            << QStringList{open} << true << true << false;
    QTest::newRow("default browser entry missing, Yes: default method")
            << true << "missing" << -1 << QList<MsgResult>{MsgResult::Yes} << QStringList{noKey}
            << QStringList{open} << true << true << false;
    // An entry without a program makes no launch at all before the question.
    QTest::newRow("entry without Exec, No")
            << true << "no exec" << -1 << QList<MsgResult>{MsgResult::No} << QStringList{noData}
            << QStringList{} << false << true << true;
    QTest::newRow("entry's program refused, No")
            << true << "good" << 5 << QList<MsgResult>{MsgResult::No} << QStringList{entryFails}
            << QStringList{startEntry} << false << true << true;
    // The chain in full: the named browser fails (2), Yes; the entry's program fails (5), Yes;
    // open succeeds. It ends with DefaultBrowser on and NewBrowser off.
    QTest::newRow("both fail, Yes and Yes")
            << false << "good" << 5 << QList<MsgResult>{MsgResult::Yes, MsgResult::Yes}
            << QStringList{Question1, entryFails} << QStringList{startNamed, startEntry, open}
            << true << true << false;
}

void TestBrowser::fallbacks()
{
    QFETCH(bool, defaultBrowser);
    QFETCH(QString, entry);
    QFETCH(int, entryFails);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, calls);
    QFETCH(bool, result);
    QFETCH(bool, defaultAfter);
    QFETCH(bool, newAfter);

    TMessageHook hook;
    // Answers are queued in order, one for each question the code asks.
    for (MsgResult answer : answers)
        hook.Answer(answer);
    FakeLauncher launcher;
    launcher.startFails.insert(Named, 2);
    if (entryFails >= 0)
        launcher.startFails.insert(EntryProgram, entryFails);
    // "missing" names a file in the applications folder that is never written.
    if (entry == QLatin1String("good"))
        launcher.entry = browserEntry();
    else if (entry == QLatin1String("no exec"))
        launcher.entry = writeEntry(QStringLiteral("x.desktop"), "[Desktop Entry]\nName=X\n");
    else if (entry == QLatin1String("none"))
        launcher.entry.clear();
    else
        launcher.entry =
                TestEnvironment().DataHome() + QStringLiteral("/applications/gone.desktop");
    TPrefs prefs;
    prefs.DefaultBrowser = defaultBrowser;
    prefs.NewBrowser = true;
    prefs.BrowserExecutable = Named;
    // The window's title becomes the title of each question asked on its behalf.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavrel 1.0.12"));

    QCOMPARE(OpenInBrowser(Address, prefs, &window), result);
    QCOMPARE(hook.Texts(), questions);
    // Each question is an error with Yes and No buttons, kept on top.
    for (const TMessage &message : hook.Messages()) {
        QCOMPARE(message.Icon, MsgIcon::Error);
        QCOMPARE(message.Buttons, MsgButtons::YesNo);
        QVERIFY(message.TopMost);
        QCOMPARE(message.Title, QStringLiteral("Tavrel 1.0.12"));
    }
    QCOMPARE(launcher.calls, calls);
    QCOMPARE(prefs.DefaultBrowser, defaultAfter);
    QCOMPARE(prefs.NewBrowser, newAfter);
}

// All three methods are tried with an address that looks like an option.
void TestBrowser::optionLikeAddressIsNeverPassed_data()
{
    QTest::addColumn<bool>("defaultBrowser");
    QTest::addColumn<bool>("newBrowser");
    QTest::newRow("named browser") << false << true;
    QTest::newRow("new window") << true << true;
    QTest::newRow("default browser") << true << false;
}

void TestBrowser::optionLikeAddressIsNeverPassed()
{
    QFETCH(bool, defaultBrowser);
    QFETCH(bool, newBrowser);
    TMessageHook hook;
    FakeLauncher launcher;
    launcher.entry = browserEntry();
    TPrefs prefs;
    prefs.DefaultBrowser = defaultBrowser;
    prefs.NewBrowser = newBrowser;
    prefs.BrowserExecutable = Named;
    // A browser would read it as its option to run another program.
    QVERIFY(!OpenInBrowser(QStringLiteral("--utility-cmd-prefix=touch /tmp/x"), prefs));
    QVERIFY(launcher.calls.isEmpty());
    QVERIFY(hook.Texts().isEmpty());
}

void TestBrowser::systemLaunchFailures_data()
{
    // These are the same codes ShellExecuteErrorText explains: 2 no such file, 3 no such path, 5
    // access denied, 11 not a program.
    QTest::addColumn<QString>("program"); // "<root>" stands for the test folder
    QTest::addColumn<int>("code"); // -1: started
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("missing program") << "<root>/missing" << 2;
    QTest::newRow("missing folder") << "<root>/no folder/browser" << 3;
    QTest::newRow("not on the path") << "tavrel-test-no-such-browser" << 2;
    QTest::newRow("not executable") << "<root>/plain.txt" << 5;
    QTest::newRow("a folder") << "<root>" << 5;
    QTest::newRow("not a program") << "<root>/garbage" << 11;
    // A program found on the PATH that starts and needs no arguments.
    QTest::newRow("started") << QStandardPaths::findExecutable(QStringLiteral("true")) << -1;
}

void TestBrowser::systemLaunchFailures()
{
    QFETCH(QString, program);
    QFETCH(int, code);
    const QString root = TestEnvironment().Root();
    // plain.txt gets no execute permission here, so starting it is denied (5).
    QVERIFY(WriteFileBytes(root + QStringLiteral("/plain.txt"), "text"));
    QVERIFY(WriteFileBytes(root + QStringLiteral("/garbage"), QByteArray("\x01\x02\x03\x04", 4)));
    // With the owner's execute bit set, the bytes themselves are what fails, giving 11 rather than
    // 5.
    QFile::setPermissions(root + QStringLiteral("/garbage"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    program.replace(QStringLiteral("<root>"), root);
    const TLaunchError error = SystemBrowserLauncher().StartDetached(program, {Address});
    // value_or(-1) turns a start without error into -1, so it matches the table.
    QCOMPARE(error.value_or(-1), code);
}

void TestBrowser::systemNewWindowFallsBackToTheDesktop_data()
{
    // An empty value makes the script print nothing and exit 0.
    QTest::addColumn<QByteArray>("named"); // what xdg-settings names
    QTest::addColumn<QString>("failure");
    QTest::newRow("none") << QByteArray() << "No default web browser is set on this system.";
    QTest::newRow("an entry that is not there")
            << QByteArray("tavrel-test-gone.desktop")
            << "Unable to read the default web browser's desktop entry: tavrel-test-gone.desktop";
}

// The system's own launcher, with xdg-settings and xdg-open standing in on the PATH: the
// failure says what failed here, and the accepted fallback hands the address to xdg-open.
void TestBrowser::systemNewWindowFallsBackToTheDesktop()
{
    QFETCH(QByteArray, named);
    QFETCH(QString, failure);
    const QString bin = TestEnvironment().Root() + QStringLiteral("/bin");
    const QString opened = TestEnvironment().Root() + QStringLiteral("/opened.txt");
    QVERIFY(QDir().mkpath(bin));
    // Writes a shell script into bin, readable and executable by its owner.
    const auto script = [&](const char *name, const QByteArray &body) {
        const QString file = bin + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(WriteFileBytes(file, "#!/bin/sh\n" + body));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    };
    script("xdg-settings", named.isEmpty() ? QByteArray("exit 0\n") : "echo " + named + "\n");
    // printf '%s' writes the first argument without a newline, so the file holds exactly the
    // address bytes.
    script("xdg-open", "printf '%s' \"$1\" > '" + opened.toUtf8() + "'\n");
    const QByteArray path = qgetenv("PATH");
    // Putting bin first on the PATH makes these scripts the ones found; the scope guard restores
    // PATH even when a check returns early.
    qputenv("PATH", bin.toUtf8() + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    const TBrowserLauncher previous = SetBrowserLauncher(SystemBrowserLauncher());

    TMessageHook hook;
    hook.Answer(MsgResult::Yes);
    TPrefs prefs;
    prefs.DefaultBrowser = true;
    prefs.NewBrowser = true;
    const bool started = OpenInBrowser(Address, prefs);
    // The launcher is handed back before any check, since a failing QVERIFY returns at once and
    // would leave the real launcher installed.
    SetBrowserLauncher(previous);
    QVERIFY(started);
    QCOMPARE(hook.Texts(), QStringList{Question2 + failure});
    // Accepting the standard method turns NewBrowser off.
    QVERIFY(!prefs.NewBrowser);
    // xdg-open runs detached, so the file may appear only after a while.
    QTRY_COMPARE(ReadFileBytes(opened), Address.toUtf8());
}

TAVREL_TEST_MAIN(TestBrowser, QApplication)
#include "tst_browser.moc"

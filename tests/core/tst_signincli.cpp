// How a page signs in, from the command line: the real program adds pages with a browser
// session, headers and a user name, lists them, and nothing it writes holds a secret.
#include "cli/PageToAdd.h"
#include "common/Utils.h"
#include "login/SignIn.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Secrets that no file, output or message may hold.
const QString HeaderSecret = QStringLiteral("tok-5ecret-91a7");
// The password is only ever fed on standard input; like HeaderSecret, it is searched for later in
// every file under the test root as UTF-8, UTF-16 and Base64.
const QString Password = QStringLiteral("pw-5ecret-c0ffee");

// Outcome of one run of the program; a default Result (ExitCode -1) means the process did not
// start or did not finish in time.
struct Result
{
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

} // namespace

// Runs the built program as a child process against throwaway files under the test root, then
// loads what it wrote in-process to check the stored sign-in.
class TestSignInCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void addListAndExportKeepTheSecrets();
    void profileByNameOrFolder_data();
    void profileByNameOrFolder();
    void refused_data();
    void refused();
    void theDesktopGetsTheSignInProtected();

private:
    Result run(const QStringList &arguments, const QByteArray &input = {});
    QStringList args(const QStringList &mode) const;
    // Fake home directory that the child process gets as HOME, so its Firefox profile lookup finds
    // the profiles made in init.
    QString home() const { return TestEnvironment().Root() + QStringLiteral("/home"); }

    // Path of the program under test, taken from TAVREL_BINARY.
    QString m_binary;
    QString m_list;
    QString m_ini;
};

// Skips every test in the class when the variable is unset or names no file, rather than failing
// each one.
void TestSignInCli::initTestCase()
{
    m_binary = qEnvironmentVariable("TAVREL_BINARY");
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
}

// Three browser profiles: Firefox "default" and "work", and a Chromium profile whose folder
// is also named "default".
void TestSignInCli::init()
{
    // Clears the test root, so each test function starts with no pages, exports or captures left
    // by an earlier one.
    TestEnvironment().Reset();
    ResetPageListFileName();
    m_list = TestEnvironment().Root() + QStringLiteral("/pages.dat");
    m_ini = TestEnvironment().Root() + QStringLiteral("/prefs.ini");
    // The preferences file every run gets through -prefs.
    QVERIFY(WriteFileBytes(m_ini, "[Integers]\nLog=1\n"));
    // -pages names a list that exists: an empty one.
    SetPagesFileOption(m_list);
    // Saving an empty list creates pages.dat, so refused() can compare its bytes before and after
    // a refused --add.
    TPageList empty;
    QVERIFY(empty.SavePages());
    // The pages file option is set only around each in-process load or save and reset right after,
    // here and in the tests below.
    ResetPageListFileName();
    const QString firefox = home() + QStringLiteral("/.mozilla/firefox");
    // Both Firefox profile folders sit under the fake HOME; profiles.ini maps the names default
    // and work to them.
    QVERIFY(QDir().mkpath(firefox + QStringLiteral("/abc.default")));
    QVERIFY(QDir().mkpath(firefox + QStringLiteral("/xyz.work")));
    QVERIFY(WriteFileBytes(firefox + QStringLiteral("/profiles.ini"),
                           "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n"
                           "[Profile1]\nName=work\nIsRelative=1\nPath=xyz.work\n"));
    // Each profile folder gets a places.sqlite file; the "file in it" row names one of these.
    QVERIFY(WriteFileBytes(firefox + QStringLiteral("/abc.default/places.sqlite"), "x"));
    QVERIFY(WriteFileBytes(firefox + QStringLiteral("/xyz.work/places.sqlite"), "x"));
    // The Chromium folder named default shares its name with Firefox's default profile, which the
    // "two profiles of that name" row relies on.
    const QString chromium = TestEnvironment().ConfigHome() + QStringLiteral("/chromium/default");
    QVERIFY(QDir().mkpath(chromium));
    QVERIFY(WriteFileBytes(chromium + QStringLiteral("/Bookmarks"), "{}"));
}

QStringList TestSignInCli::args(const QStringList &mode) const
{
    // Appends the test's files after the mode, so args({"--list"}) gives --list -pages
    // <root>/pages.dat -prefs <root>/prefs.ini.
    return mode + QStringList{QStringLiteral("-pages"), m_list, QStringLiteral("-prefs"), m_ini};
}

Result TestSignInCli::run(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables and the xcb platform forced, the child cannot open a window on the
    // tester's desktop.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home());
    process.setProcessEnvironment(env);
    process.start(m_binary, arguments);
    // If the program cannot start, the default Result with ExitCode -1 is returned.
    if (!process.waitForStarted())
        return {};
    // Standard input is a pipe, never a terminal: what it holds is the password.
    process.write(input);
    // Closing stdin gives end of file, so a program reading the password never waits on more
    // input.
    process.closeWriteChannel();
    QSignalSpy finished(&process, &QProcess::finished);
    // A run that takes longer than 60 seconds also yields the default Result.
    if (!finished.wait(60000))
        return {};
    Result result;
    // A crash maps to -2, so it is told apart from both a real exit code and a run that never
    // finished.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    return result;
}

void TestSignInCli::addListAndExportKeepTheSecrets()
{
    const QString url = QStringLiteral("https://shop.example/orders");
    // The password comes on stdin, ended by a line break; the second header has no space after its
    // colon.
    const Result added = run(args({"--add", url, "--description", "Orders", "--browser-session",
                                   "Firefox - default", "--header", "X-Api-Key: " + HeaderSecret,
                                   "--header", "Accept-Language:de-CH", "--user", "alice"}),
                             Password.toUtf8() + '\n');
    QCOMPARE(added.Err, QByteArray());
    QCOMPARE(added.ExitCode, 0);
    // Success prints ADDED, the description and the URL, tab-separated, and nothing on stderr.
    QCOMPARE(added.Out, ("ADDED\tOrders\t" + url + "\n").toUtf8());
    // A page without sign-in beside it is written as before.
    const Result plain = run(args({"--add", "https://shop.example/news"}));
    QCOMPARE(plain.ExitCode, 0);

    const Result listed = run(args({"--list"}));
    QCOMPARE(listed.ExitCode, 0);
    // The listing names the profile and only the header names; the page without a description
    // shows its URL in both the description and URL columns.
    QCOMPARE(QString::fromUtf8(listed.Out),
             "UNKNOWN\tOrders\t" + url
                     + "\tsigned in through Firefox - default; headers X-Api-Key, "
                       "Accept-Language; HTTP authentication\n"
                       "UNKNOWN\thttps://shop.example/news\thttps://shop.example/news\n");

    SetPagesFileOption(m_list);
    TPageList pages;
    QVERIFY(pages.LoadPages([](const TMessage &) { return MsgResult::Ok; }));
    QCOMPARE(pages.Count(), 2);
    // Items(0) is the page added first, with the full sign-in.
    const TSignIn signIn = TSignIn::Of(*pages.Items(0));
    QCOMPARE(signIn.ProfileDir, home() + QStringLiteral("/.mozilla/firefox/abc.default"));
    QCOMPARE(signIn.Headers.size(), 2);
    QCOMPARE(signIn.HeaderValue(0), HeaderSecret);
    QCOMPARE(signIn.Headers[1].Name, QStringLiteral("Accept-Language"));
    QCOMPARE(signIn.HeaderValue(1), QStringLiteral("de-CH"));
    QCOMPARE(signIn.User, QStringLiteral("alice"));
    // The stored password lacks the trailing line break that ended it on stdin.
    QCOMPARE(signIn.Password(), Password); // the line break ended it
    QVERIFY(!signIn.SendOverPlainHttp);
    // A page added without sign-in options has an empty sign-in text.
    QVERIFY(pages.Items(1)->ReservedTexts[PageExtras::SignInText].isEmpty());

    // The exported list, the backup and the preferences' INI export.
    TListTransfer transfer{
            TestEnvironment().Root() + QStringLiteral("/export.tvl"), false, {true, true}, {}};
    // Writes export.tvl and a backup, so these files are covered by the scan below.
    QVERIFY(pages.SavePages(&transfer));
    QVERIFY(pages.SaveBackup());
    // Saving the preferences and exporting them to exported.ini puts both INI files under the root
    // for the scan.
    TPrefs prefs;
    prefs.Load(false);
    QVERIFY(prefs.Save());
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = TestEnvironment().Root() + QStringLiteral("/exported.ini");
    QVERIFY(WriteFileBytes(prefs.PrefsFileName, {}));
    QVERIFY(prefs.ExportIniFile());
    QVERIFY(!ReadFileBytes(prefs.PrefsFileName).isEmpty());
    ResetPageListFileName();
    const QString captures = TestEnvironment().Root() + QStringLiteral("/captures");
    QVERIFY(QDir().mkpath(captures));
    // Each run's stdout and stderr are written to numbered files (1.txt to 6.txt), so the same
    // scan also covers the program's output.
    int capture = 0;
    for (const Result &result : {added, plain, listed})
        for (const QByteArray &output : {result.Out, result.Err})
            QVERIFY(WriteFileBytes(captures + QStringLiteral("/%1.txt").arg(++capture), output));

    // Every file the run wrote: in the clear, as UTF-16 or as Base64, no secret.
    QStringList searched;
    // Walks every file under the root, hidden ones and subfolders included, which covers the
    // browser profiles, pages.dat, exports and captures.
    QDirIterator files(TestEnvironment().Root(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString name = files.next();
        const QByteArray data = ReadFileBytes(name);
        for (const QString &secret : {HeaderSecret, Password}) {
            // Raw UTF-16 bytes of the string: the 15-character header secret gives 30 bytes.
            const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()),
                                   secret.size() * 2);
            for (const QByteArray &form : {secret.toUtf8(), utf16, secret.toUtf8().toBase64()})
                QVERIFY2(!data.contains(form), qPrintable(name));
        }
        searched << QDir(TestEnvironment().Root()).relativeFilePath(name);
    }
    // Proves the scan actually reached the files that would hold a secret, rather than passing
    // over an empty or wrong directory.
    for (const QString &expected : {QStringLiteral("pages.dat"), QStringLiteral("export.tvl"),
                                    QStringLiteral("exported.ini"), QStringLiteral("prefs.ini")})
        QVERIFY2(searched.contains(expected), qPrintable(searched.join(QLatin1Char(' '))));
    // The export keeps the header's name; only its value must be hidden.
    QVERIFY(ReadFileBytes(TestEnvironment().Root() + "/export.tvl").contains("X-Api-Key"));
}

void TestSignInCli::profileByNameOrFolder_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("caption");

    QTest::newRow("name") << "work"
                          << "Firefox - work";
    QTest::newRow("caption") << "Chromium - default"
                             << "Chromium - default";
    // HOME is swapped for the fake home directory before the run; the trailing slash must still be
    // accepted.
    QTest::newRow("folder") << "HOME/.mozilla/firefox/xyz.work/"
                            << "Firefox - work";
    QTest::newRow("file in it") << "HOME/.mozilla/firefox/abc.default/places.sqlite"
                                << "Firefox - default";
}

void TestSignInCli::profileByNameOrFolder()
{
    QFETCH(QString, given);
    QFETCH(QString, caption);
    // replace() changes the fetched string in place, which is harmless since it is not used again.
    const Result added = run(args({"--add", "https://forum.example/", "--browser-session",
                                   given.replace(QLatin1String("HOME"), home())}));
    QCOMPARE(added.Err, QByteArray());
    QCOMPARE(added.ExitCode, 0);
    SetPagesFileOption(m_list);
    TPageList pages;
    QVERIFY(pages.LoadPages([](const TMessage &) { return MsgResult::Ok; }));
    ResetPageListFileName();
    // Every way of naming the profile must resolve to the same stored caption.
    QCOMPARE(TSignIn::Of(*pages.Items(0)).ProfileCaption(), caption);
}

void TestSignInCli::refused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");

    // An unknown name lists all three profiles found.
    QTest::newRow("unknown profile")
            << QStringList{"--browser-session", "Opera"}
            << "tavrel: no web browser profile Opera; the profiles found are:\n"
               "  Firefox - default\n  Firefox - work\n  Chromium - default\n";
    // Only the two profiles named default are offered.
    QTest::newRow("two profiles of that name")
            << QStringList{"--browser-session", "default"}
            << "tavrel: more than one web browser profile is named default; give one of:\n"
               "  Firefox - default\n  Chromium - default\n";
    // These rows put a secret in the refused value; the exact expected message shows it is never
    // echoed.
    QTest::newRow("client's own header") << QStringList{"--header", "Host: " + HeaderSecret}
                                         << "tavrel: Tavrel sets the Host header itself.\n";
    QTest::newRow("no colon") << QStringList{"--header", "X-Api-Key " + HeaderSecret}
                              << "tavrel: --header takes \"Name: value\"; a header without a "
                                 "colon was given\n";
    // A CR LF inside the value would let a second header be smuggled in.
    QTest::newRow("line break")
            << QStringList{"--header", "X-Api-Key: a\r\nX-Injected: " + HeaderSecret}
            << "tavrel: The value of the X-Api-Key header holds a line break.\n";
    QTest::newRow("session twice")
            << QStringList{"--browser-session", "work", "--browser-session", "work"}
            << "tavrel: --browser-session can be given only once\n";
    QTest::newRow("no user name") << QStringList{"--user", ""}
                                  << "tavrel: --user needs a user name\n";
}

void TestSignInCli::refused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    const QByteArray before = ReadFileBytes(m_list);
    // The password arrives without a line break here, since every row is refused before it
    // matters.
    const Result result =
            run(args(QStringList{"--add", "https://forum.example/"} + options), Password.toUtf8());
    QCOMPARE(QString::fromUtf8(result.Err), error);
    // Exit code 2 marks a refused command line, with nothing on stdout.
    QCOMPARE(result.ExitCode, 2);
    QCOMPARE(result.Out, QByteArray());
    // The list file must be byte-for-byte unchanged.
    QCOMPARE(ReadFileBytes(m_list), before); // nothing added

    // The options belong to --add alone.
    const Result listed = run(args(QStringList{"--list"} + options));
    QCOMPARE(listed.ExitCode, 2);
    QVERIFY(!listed.Err.contains(HeaderSecret.toUtf8()));
}

// The page that --add hands to the desktop program carries its sign-in, protected.
void TestSignInCli::theDesktopGetsTheSignInProtected()
{
    // Builds the page in-process, as --add would, to test the request passed to the desktop
    // program.
    TPageToAdd page;
    page.URL = QStringLiteral("https://shop.example/orders");
    page.Description = QStringLiteral("Orders");
    page.SignIn.SetHeader(QStringLiteral("Authorization"), HeaderSecret);
    page.SignIn.User = QStringLiteral("alice");
    page.SignIn.SetPassword(Password);
    const QByteArray request = EncodeAddRequest(page);
    // The request must fit on one line, and neither secret may appear in it as plain UTF-8.
    QVERIFY(!request.contains('\n'));
    QVERIFY(!request.contains(HeaderSecret.toUtf8()));
    QVERIFY(!request.contains(Password.toUtf8()));

    TPageList pages;
    TPrefs prefs;
    SetPagesFileOption(m_list);
    // The receiving side decodes the request into pages and answers with a line starting "ok " on
    // success.
    const QByteArray answer = AddRequestAnswer(pages, prefs, request);
    ResetPageListFileName();
    QVERIFY2(answer.startsWith("ok "), answer.constData());
    const TSignIn signIn = TSignIn::Of(*pages.Items(0));
    QCOMPARE(signIn.HeaderValue(0), HeaderSecret);
    QCOMPARE(signIn.Password(), Password);

    // A sign-in it cannot read is not taken as none.
    QByteArray damaged = request;
    // Putting a brace at the start of the signin value makes it unreadable; the whole add must
    // then fail instead of storing the page without sign-in.
    damaged.replace("\"signin\":\"", "\"signin\":\"{");
    QCOMPARE(AddRequestAnswer(pages, prefs, damaged),
             QByteArrayLiteral("error The page to add could not be read"));
}

TAVREL_TEST_MAIN(TestSignInCli, QCoreApplication)
#include "tst_signincli.moc"

#include "Session.h"
#include "login/BrowserCookies.h"
#include "login/ChromiumCrypt.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/CookieFixtures.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkCookieJar>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <csignal>
#include <functional>
#include <libsecret/secret.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr qint64 Now = FixtureNow;
constexpr qint64 Later = FixtureLater;
constexpr qint64 Earlier = Now - 60;
constexpr char PlainPassword[] = "peanuts";
// What the fake desktop keyring holds for the browsers that have a key there.
constexpr char KeyringPassword[] = "k3yr1ng-pa55word";

// What a read cookie is checked against: name, value, domain, path, expiry (0: session),
// secure, HTTP-only.
QString Describe(const QNetworkCookie &c)
{
    return QStringLiteral("%1=%2 %3%4 exp=%5%6%7")
            .arg(QString::fromUtf8(c.name()), QString::fromUtf8(c.value()), c.domain(), c.path())
            .arg(c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch())
            .arg(c.isSecure() ? QStringLiteral(" secure") : QString())
            .arg(c.isHttpOnly() ? QStringLiteral(" httponly") : QString());
}

QStringList Describe(const QList<QNetworkCookie> &cookies)
{
    QStringList list;
    for (const QNetworkCookie &c : cookies)
        list.append(Describe(c));
    list.sort();
    return list;
}

// The cookies every fixture holds, and what a reader makes of them (sorted).
QList<TStored> SiteCookies()
{
    return {
            {"sid", "s3ss10n", QStringLiteral(".example.com"), QStringLiteral("/"), Later, true,
             true},
            {"pref", "dark", QStringLiteral("example.com"), QStringLiteral("/account"), Later},
            {"tab", "2", QStringLiteral("www.example.com"), QStringLiteral("/"), 0},
            {"gone", "expired", QStringLiteral(".example.com"), QStringLiteral("/"), Earlier},
            {"zero", QByteArray("a\0b", 3), QStringLiteral("example.com")},
            {"crlf", "a\r\nSet-Cookie: x=y", QStringLiteral("example.com")},
            {"semi", "a;b=c", QStringLiteral("example.com")},
            {"huge", QByteArray(100 * 1024, 'h'), QStringLiteral("example.com")},
    };
}

QStringList ExpectedSiteCookies()
{
    return {
            QStringLiteral("pref=dark example.com/account exp=%1").arg(Later),
            QStringLiteral("sid=s3ss10n .example.com/ exp=%1 secure httponly").arg(Later),
            QStringLiteral("tab=2 www.example.com/ exp=0"),
    };
}

// The names the cookie jar sends to `url` out of `cookies`.
QStringList SentTo(const QList<QNetworkCookie> &cookies, const char *url)
{
    QNetworkCookieJar jar;
    for (const QNetworkCookie &c : cookies)
        jar.insertCookie(c);
    QStringList names;
    for (const QNetworkCookie &c : jar.cookiesForUrl(QUrl(QString::fromLatin1(url))))
        names.append(QString::fromUtf8(c.name()));
    names.sort();
    return names;
}

const SecretSchema BrowserSchema = {"chrome_libsecret_os_crypt_password_v2",
                                    SECRET_SCHEMA_DONT_MATCH_NAME,
                                    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                    0,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Stores the browser's key as the browser does; false while the keyring is not up yet.
bool StoreKey(const char *application, const char *password)
{
    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(&BrowserSchema, SECRET_COLLECTION_DEFAULT,
                                                       "Chromium Safe Storage", password, nullptr,
                                                       &error, "application", application, nullptr);
    g_clear_error(&error);
    return stored;
}

} // namespace

class TestBrowserCookies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firefoxSession_data();
    void firefoxSession();
    void firefoxContainersAndRunningBrowser();
    void chromiumSession_data();
    void chromiumSession();
    void chromiumHashOfAnotherHost();
    void plainPasswordFromThePreferences();
    void manyCookiesForOneSite();
    void badInput_data();
    void badInput();
    void fetchRunsOnTheContextsThread();
    void fetchReadsAChangedDatabaseAnew();
    void secretServiceProblems_data();
    void secretServiceProblems();

private:
    QString m_root; // the fixtures' home folder
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TPrivateBus> m_bus;
    QProcess m_keyring;
    bool m_keyringUp = false;
};

void TestBrowserCookies::initTestCase()
{
    // libsecret connects to the session bus named here at its first use: a private bus with a
    // keyring daemon of the test's own, unlocked, that holds the key of Chromium and Chrome.
    m_bus = std::make_unique<TPrivateBus>(TPrivateBus::TKind::Session);
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (!m_bus->Start() || daemon.isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->Address.toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->Address);
    m_keyring.setProcessEnvironment(env);
    m_keyring.start(daemon,
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                     QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted())
        return;
    m_keyring.write("keyring-login");
    m_keyring.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(StoreKey("chromium", KeyringPassword), 20000);
    QVERIFY(StoreKey("chrome", KeyringPassword));
    m_keyringUp = true;
}

void TestBrowserCookies::cleanupTestCase()
{
    if (m_keyring.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_keyring.processId()), SIGCONT);
        m_keyring.kill();
        m_keyring.waitForFinished();
    }
}

void TestBrowserCookies::init()
{
    SetCurrentTimeForTests(Now);
    SetChromiumPlainPassword(QString::fromLatin1(PlainPassword));
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->path();
}

void TestBrowserCookies::cleanup()
{
    SetCurrentTimeForTests(std::nullopt);
    m_dir.reset();
}

void TestBrowserCookies::firefoxSession_data()
{
    QTest::addColumn<bool>("milliseconds");
    QTest::newRow("expiry in seconds") << false;
    QTest::newRow("expiry in milliseconds") << true;
}

void TestBrowserCookies::firefoxSession()
{
    // Domain and host-only cookies, paths, Secure, expiry; expired ones and values no
    // request may carry stay behind.
    QFETCH(bool, milliseconds);
    const QString profile = m_root + QStringLiteral("/.mozilla/firefox/abcd.default-release");
    QVERIFY(WriteFirefox(profile, SiteCookies(), milliseconds));
    const TBrowserCookies read = ReadBrowserCookies(profile);
    QCOMPARE(read.Error, QString());
    QCOMPARE(Describe(read.Cookies), ExpectedSiteCookies());
    // The jar's rules then pick what each address receives.
    QCOMPARE(SentTo(read.Cookies, "https://www.example.com/account/orders"),
             QStringList({"sid", "tab"}));
    QCOMPARE(SentTo(read.Cookies, "https://example.com/account/orders"),
             QStringList({"pref", "sid"}));
    QCOMPARE(SentTo(read.Cookies, "http://example.com/"), QStringList());
    QCOMPARE(SentTo(read.Cookies, "https://example.org/"), QStringList());
}

void TestBrowserCookies::firefoxContainersAndRunningBrowser()
{
    // Only the default container is the user's session. A running browser keeps its latest
    // cookies in the write-ahead log and holds the database locked: both are read anyway.
    const QString profile = m_root + QStringLiteral("/.mozilla/firefox/abcd.default-release");
    QVERIFY(WriteFirefox(profile,
                         {{"sid", "main", QStringLiteral(".example.com")},
                          {"sid", "work", QStringLiteral(".example.com"), QStringLiteral("/"),
                           Later, false, false, QStringLiteral("^userContextId=2")}}));
    const QString connection = QStringLiteral("running-browser");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QDir(profile).filePath(QStringLiteral("cookies.sqlite")));
        QVERIFY(db.open());
        QVERIFY(Run(db, QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(Run(db, QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        QVERIFY(InsertFirefox(db, {"late", "fresh", QStringLiteral("example.com")}, Later));
        QVERIFY(QFileInfo::exists(QDir(profile).filePath(QStringLiteral("cookies.sqlite-wal"))));
        QVERIFY(Run(db, QStringLiteral("BEGIN EXCLUSIVE")));

        const TBrowserCookies read = ReadBrowserCookies(profile);
        QCOMPARE(read.Error, QString());
        QCOMPARE(Describe(read.Cookies),
                 QStringList({QStringLiteral("late=fresh example.com/ exp=%1").arg(Later),
                              QStringLiteral("sid=main .example.com/ exp=%1").arg(Later)}));
        QVERIFY(Run(db, QStringLiteral("ROLLBACK")));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void TestBrowserCookies::chromiumSession_data()
{
    QTest::addColumn<QString>("browserFolder");
    QTest::addColumn<QString>("database"); // below the profile folder
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("prefix");
    QTest::newRow("v10, hashed host") << "chromium"
                                      << "Network/Cookies" << 24 << int(TChromiumPrefix::V10);
    QTest::newRow("v10, no hash") << "chromium"
                                  << "Cookies" << 21 << int(TChromiumPrefix::V10);
    QTest::newRow("v11, hashed host") << "google-chrome"
                                      << "Network/Cookies" << 24 << int(TChromiumPrefix::V11);
    QTest::newRow("v11, no hash") << "chromium"
                                  << "Network/Cookies" << 23 << int(TChromiumPrefix::V11);
    QTest::newRow("in the clear") << "BraveSoftware/Brave-Browser"
                                  << "Cookies" << 18 << int(TChromiumPrefix::None);
}

void TestBrowserCookies::chromiumSession()
{
    QFETCH(QString, browserFolder);
    QFETCH(QString, database);
    QFETCH(int, version);
    QFETCH(int, prefix);
    TChromiumFormat format{version, TChromiumPrefix(prefix), PlainPassword};
    if (format.Prefix == TChromiumPrefix::V11) {
        if (!m_keyringUp)
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/deps installs them)");
        format.Password = KeyringPassword;
    }
    const QString profile = ChromiumProfile(m_root, browserFolder);
    QVERIFY(WriteChromiumFile(QDir(profile).filePath(database), SiteCookies(), format));
    const TBrowserCookies read = ReadBrowserCookies(profile);
    QCOMPARE(read.Error, QString());
    QCOMPARE(Describe(read.Cookies), ExpectedSiteCookies());
    QCOMPARE(SentTo(read.Cookies, "https://example.com/account"), QStringList({"pref", "sid"}));
}

void TestBrowserCookies::chromiumHashOfAnotherHost()
{
    // A value moved to another host's row (its hash names the other host) is not sent.
    const QString profile = ChromiumProfile(m_root, QStringLiteral("chromium"));
    const TChromiumFormat format;
    QVERIFY(WriteChromiumFile(QDir(profile).filePath(QStringLiteral("Network/Cookies")),
                              {{"sid", "mine", QStringLiteral(".example.com")},
                               {"sid", "theirs", QStringLiteral(".example.org")}},
                              format, [&](const TStored &c) {
                                  const QByteArray host =
                                          c.Value == "theirs" ? "evil.example" : c.Host.toUtf8();
                                  return EncryptChromiumValue(c.Value, ChromiumKey(format.Password),
                                                              format.Prefix, true, host);
                              }));
    const TBrowserCookies read = ReadBrowserCookies(profile);
    QCOMPARE(read.Error, QString());
    QCOMPARE(Describe(read.Cookies),
             QStringList({QStringLiteral("sid=mine .example.com/ exp=%1").arg(Later)}));
}

void TestBrowserCookies::plainPasswordFromThePreferences()
{
    // A build that uses another password without a keyring is read once the hidden
    // preference names it.
    {
        TSettingsKey key;
        QVERIFY(key.Open(true));
        key.WriteText(QStringLiteral("ChromiumPlainPassword"), QStringLiteral("other-build"));
        QVERIFY(key.Commit());
    }
    TSession session;
    session.LoadPrefs();
    const QString profile = ChromiumProfile(m_root, QStringLiteral("chromium"));
    QVERIFY(WriteChromiumFile(QDir(profile).filePath(QStringLiteral("Network/Cookies")),
                              {{"sid", "s3ss10n", QStringLiteral(".example.com")}},
                              {24, TChromiumPrefix::V10, "other-build"}));
    const TBrowserCookies read = ReadBrowserCookies(profile);
    QCOMPARE(read.Error, QString());
    QCOMPARE(Describe(read.Cookies),
             QStringList({QStringLiteral("sid=s3ss10n .example.com/ exp=%1").arg(Later)}));
}

void TestBrowserCookies::manyCookiesForOneSite()
{
    // All are read; what the request sends is bounded where the request is made.
    QList<TStored> cookies;
    for (int i = 0; i < 10000; ++i)
        cookies.append({"c" + QByteArray::number(i), QByteArray::number(i),
                        QStringLiteral(".example.com")});
    const QString profile = ChromiumProfile(m_root, QStringLiteral("chromium"));
    QVERIFY(WriteChromiumFile(QDir(profile).filePath(QStringLiteral("Network/Cookies")), cookies,
                              TChromiumFormat()));
    const TBrowserCookies read = ReadBrowserCookies(profile);
    QCOMPARE(read.Error, QString());
    QCOMPARE(read.Cookies.size(), 10000);
    QCOMPARE(read.Cookies.last().value(), QByteArray("9999"));
}

void TestBrowserCookies::badInput_data()
{
    // Each case makes a profile below the given root and returns its folder.
    using TMake = std::function<QString(const QString &root)>;
    QTest::addColumn<TMake>("make");
    QTest::addColumn<QString>("error");

    const auto firefox = [](const QString &root) {
        return root + QStringLiteral("/.mozilla/firefox/abcd.default");
    };
    const auto chromium = [](const QString &root) {
        return ChromiumProfile(root, QStringLiteral("google-chrome"));
    };
    const auto chromiumDb = [chromium](const QString &root) {
        return QDir(chromium(root)).filePath(QStringLiteral("Network/Cookies"));
    };

    QTest::newRow("profile gone") << TMake([firefox](const QString &root) { return firefox(root); })
                                  << "The Firefox profile folder <profile> is not there any more.";
    QTest::newRow("no database") << TMake([chromium](const QString &root) {
        QDir().mkpath(chromium(root));
        return chromium(root);
    }) << "The Google Chrome profile folder <profile> holds no cookies.";
    QTest::newRow("damaged") << TMake([firefox](const QString &root) {
        QDir().mkpath(firefox(root));
        WriteFileBytes(firefox(root) + QStringLiteral("/cookies.sqlite"),
                       QByteArray("not a database, sid=s3ss10n ").repeated(200));
        return firefox(root);
    }) << "The cookies of Firefox could not be read: file is not a database";
    QTest::newRow("Firefox schema unknown")
            << TMake([firefox](const QString &root) {
                   QDir().mkpath(firefox(root));
                   Execute(firefox(root) + QStringLiteral("/cookies.sqlite"), [](QSqlDatabase &db) {
                       return Run(
                               db,
                               QStringLiteral("CREATE TABLE moz_cookies (name TEXT, value TEXT)"));
                   });
                   return firefox(root);
               })
            << "The cookie database of Firefox is laid out in a way this program does not know "
               "(from another version of the browser?).";
    QTest::newRow("Chromium without its version") << TMake([chromium,
                                                            chromiumDb](const QString &root) {
        WriteChromiumFile(chromiumDb(root), {{"sid", "s3ss10n", QStringLiteral("example.com")}},
                          TChromiumFormat());
        Execute(chromiumDb(root),
                [](QSqlDatabase &db) { return Run(db, QStringLiteral("DROP TABLE meta")); });
        return chromium(root);
    })
                                                  << "The cookie database of Google Chrome is laid "
                                                     "out in a way this program does not know "
                                                     "(from another version of the browser?).";
    QTest::newRow("unknown encryption") << TMake([chromium, chromiumDb](const QString &root) {
        WriteChromiumFile(chromiumDb(root), {{"sid", "s3ss10n", QStringLiteral("example.com")}},
                          TChromiumFormat(),
                          [](const TStored &) { return QByteArray("v20") + QByteArray(32, 'x'); });
        return chromium(root);
    })
                                        << "The cookies of Google Chrome are encrypted in a way "
                                           "this program does not know (from "
                                           "a later version of the browser?).";
    QTest::newRow("wrong v10 password") << TMake([chromium, chromiumDb](const QString &root) {
        WriteChromiumFile(chromiumDb(root), {{"sid", "s3ss10n", QStringLiteral("example.com")}},
                          {24, TChromiumPrefix::V10, "not the usual one"});
        return chromium(root);
    }) << "The cookies of Google Chrome could not be decrypted with the key it keeps.";
    QTest::newRow("500 MB")
            << TMake([firefox](const QString &root) {
                   QDir().mkpath(firefox(root));
                   QFile file(firefox(root) + QStringLiteral("/cookies.sqlite"));
                   if (file.open(QIODevice::WriteOnly))
                       file.resize(500LL * 1024 * 1024); // sparse: takes no room
                   return firefox(root);
               })
            << "The cookies of Firefox could not be read: its database holds 500.0 MB, and at most "
               "128 MB are read.";
    QTest::newRow("a pipe") << TMake([firefox](const QString &root) {
        QDir().mkpath(firefox(root));
        ::mkfifo(QFile::encodeName(firefox(root) + QStringLiteral("/cookies.sqlite")).constData(),
                 0600);
        return firefox(root);
    }) << "The cookies of Firefox could not be read: <profile>/cookies.sqlite cannot be copied.";
}

void TestBrowserCookies::badInput()
{
    // A clear, short text that names the browser; never a cookie, never a hang.
    using TMake = std::function<QString(const QString &root)>;
    QFETCH(TMake, make);
    QFETCH(QString, error);
    const QString profile = make(m_root);
    const TBrowserCookies read = ReadBrowserCookies(profile);
    QCOMPARE(read.Cookies.size(), 0);
    QCOMPARE(read.Error, error.replace(QLatin1String("<profile>"), profile));
    QVERIFY(!read.Error.contains(QLatin1String("s3ss10n")));
}

void TestBrowserCookies::fetchRunsOnTheContextsThread()
{
    // The answer comes on the asking object's thread, from its event loop; an object that is
    // gone by then is not called.
    const QString profile = m_root + QStringLiteral("/.mozilla/firefox/abcd.default");
    QVERIFY(WriteFirefox(profile, {{"sid", "s3ss10n", QStringLiteral(".example.com")}}));
    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    FetchBrowserCookies(profile, gone.get(), [&](const TBrowserCookies &) { goneCalled = true; });
    gone.reset();
    QObject context;
    std::optional<TBrowserCookies> answer;
    QThread *thread = nullptr;
    FetchBrowserCookies(profile, &context, [&](const TBrowserCookies &read) {
        answer = read;
        thread = QThread::currentThread();
    });
    QVERIFY(!answer); // not from inside the call
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(answer->Error, QString());
    QCOMPARE(answer->Cookies.size(), 1);
    QVERIFY(!goneCalled);
}

void TestBrowserCookies::fetchReadsAChangedDatabaseAnew()
{
    // Fetches close together share a read, but not once the browser has written.
    const QString profile = m_root + QStringLiteral("/.mozilla/firefox/abcd.default");
    QVERIFY(WriteFirefox(profile, {{"sid", "one", QStringLiteral(".example.com")}}));
    QObject context;
    QStringList seen;
    const auto fetch = [&] {
        FetchBrowserCookies(profile, &context, [&](const TBrowserCookies &read) {
            seen.append(Describe(read.Cookies).join(QLatin1Char(',')));
        });
    };
    fetch();
    QTRY_COMPARE(seen.size(), 1);
    fetch();
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(seen.at(1), seen.at(0));
    QVERIFY(Execute(QDir(profile).filePath(QStringLiteral("cookies.sqlite")), [](QSqlDatabase &db) {
        return InsertFirefox(db, {"more", QByteArray(3000, 'm'), QStringLiteral("example.com")},
                             Later);
    }));
    fetch();
    QTRY_COMPARE(seen.size(), 3);
    QVERIFY(seen.at(2).contains(QLatin1String("more=")));
}

void TestBrowserCookies::secretServiceProblems_data()
{
    // In this order: the keyring runs, then hangs, then is gone. Each row asks for a browser
    // whose key has not been fetched yet.
    QTest::addColumn<QString>("browserFolder");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    QTest::newRow("no key stored")
            << "BraveSoftware/Brave-Browser"
            << "running"
            << "The desktop's secret service holds no key to the cookies of Brave, or did not "
               "unlock it.";
    QTest::newRow("service hangs")
            << "microsoft-edge"
            << "stopped"
            << "The desktop's secret service did not hand over the key to the cookies of "
               "Microsoft Edge within 5 seconds.";
    QTest::newRow("no service")
            << "microsoft-edge-beta"
            << "gone"
            << "The cookies of Microsoft Edge are locked with a key in the desktop's secret "
               "service, and no secret service is running.";
}

void TestBrowserCookies::secretServiceProblems()
{
    QFETCH(QString, browserFolder);
    QFETCH(QString, state);
    QFETCH(QString, error);
    if (!m_keyringUp)
        QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/deps installs them)");
    const QString profile = ChromiumProfile(m_root, browserFolder);
    QVERIFY(WriteChromiumFile(QDir(profile).filePath(QStringLiteral("Network/Cookies")),
                              {{"sid", "s3ss10n", QStringLiteral(".example.com")}},
                              {24, TChromiumPrefix::V11, KeyringPassword}));
    const pid_t keyring = pid_t(m_keyring.processId());
    if (state == QLatin1String("stopped")) {
        QCOMPARE(::kill(keyring, SIGSTOP), 0);
    } else if (state == QLatin1String("gone")) {
        m_keyring.kill();
        QVERIFY(m_keyring.waitForFinished());
    }
    // Asked through the fetch, as a check asks: the window's thread never waits for it.
    QObject context;
    std::optional<TBrowserCookies> answer;
    FetchBrowserCookies(profile, &context, [&](const TBrowserCookies &read) { answer = read; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
    if (state == QLatin1String("stopped"))
        ::kill(keyring, SIGCONT);
    QCOMPARE(answer->Cookies.size(), 0);
    QCOMPARE(answer->Error, error);
}

TAVREL_TEST_MAIN(TestBrowserCookies, QCoreApplication)
#include "tst_browsercookies.moc"

#include "check/Check.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {
constexpr qint64 Now = 1700000000;

TTestResponse answer(const QByteArray &body, const QByteArray &contentType = "text/html")
{
    TTestResponse r;
    r.Body = body;
    r.HeaderLines << "Content-Type: " + contentType;
    return r;
}

// A raw connection beside the store's, as another program would have.
class TRawDb
{
public:
    explicit TRawDb(const QString &fileName)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(fileName);
        db.open();
    }
    ~TRawDb()
    {
        QSqlDatabase::database(Name, false).close();
        QSqlDatabase::removeDatabase(Name);
    }
    bool Exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        return q.exec(sql);
    }
    qint64 Count(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }

    QString Text(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
    }

private:
    static constexpr QLatin1String Name{"raw"};
};
} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<TWebPage *>(); }
    void init();
    void cleanup();
    void declaredCharset_data();
    void declaredCharset();
    void versionsOfRealChecks();
    void regionAndCharsetAreStored();
    void retentionKeepsTheNewest();
    void keyDecidesTheHistory();
    void switchedOffStoresNothing();
    void queuedVersionsAreWrittenAtClose();
    void damagedDatabaseIsMovedAside();
    void unwritableDatabasesSkipHistory_data();
    void unwritableDatabasesSkipHistory();
    void deleteAllStartsAfresh();

private:
    TWebPage *addPage(const QByteArray &path, const QString &start = {}, const QString &stop = {});
    bool runCheck(TWebPage *page);
    QString dbFile() const { return TestEnvironment().DataFolder() + "/history.sqlite"; }
    void startStore();

    std::unique_ptr<TTestHttpServer> m_server;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<THistoryStore> m_store;
    std::unique_ptr<TChecker> m_checker;
    QStringList m_messages;
};

void TestHistory::init()
{
    TestEnvironment().Reset();
    SetCurrentTimeForTests(Now);
    m_server = std::make_unique<TTestHttpServer>();
    QVERIFY(m_server->Listen());
    m_pages = std::make_unique<TPageList>();
    m_prefs = std::make_unique<TPrefs>();
    m_messages.clear();
    SetMessageHandler([this](const TMessage &m) {
        m_messages << m.Text;
        return MsgResult::Ok;
    });
}

void TestHistory::startStore()
{
    m_store = std::make_unique<THistoryStore>(THistoryStore::DefaultFileName());
    connect(m_store.get(), &THistoryStore::Problem, this,
            [](const QString &text) { ReportMessage(text, MsgIcon::Warning); });
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    m_checker->SetHistory(m_store.get());
}

void TestHistory::cleanup()
{
    m_checker.reset();
    m_store.reset();
    m_pages.reset();
    m_server.reset();
    SetMessageHandler({});
    SetCurrentTimeForTests(std::nullopt);
}

TWebPage *TestHistory::addPage(const QByteArray &path, const QString &start, const QString &stop)
{
    auto page = std::make_unique<TWebPage>();
    page->URL = m_server->Url(path);
    page->Description = QString::fromLatin1(path);
    page->StartText = start;
    page->StopText = stop;
    TWebPage *raw = page.get();
    m_pages->Add(page.release());
    return raw;
}

bool TestHistory::runCheck(TWebPage *page)
{
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    const bool ok = m_checker->CheckPage(page, true, true) && ended.wait(10000);
    m_store->Flush();
    return ok;
}

void TestHistory::declaredCharset_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("charset");
    QTest::newRow("none") << QStringList{"Server: x"} << QString();
    QTest::newRow("plain") << QStringList{"Content-Type: text/html; charset=ISO-8859-1"}
                           << "ISO-8859-1";
    QTest::newRow("quoted, spaced")
            << QStringList{"content-type: text/html; Charset = \"utf-8\""} << "utf-8";
    QTest::newRow("last line decides")
            << QStringList{"Content-Type: text/html; charset=latin1", "Content-Type: text/plain"}
            << QString();
}

void TestHistory::declaredCharset()
{
    QFETCH(QStringList, headers);
    QTEST(DeclaredCharset(headers), "charset");
}

// The first success and every change store a version; an unchanged page stores none, also
// when checked again by a later run.
void TestHistory::versionsOfRealChecks()
{
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", answer("one"));
    QVERIFY(runCheck(page));
    QVERIFY(runCheck(page));
    m_server->Route("/p", answer("two"));
    QVERIFY(runCheck(page));
    QVERIFY(runCheck(page));
    // A new run (a new store) that finds the page unchanged.
    startStore();
    QVERIFY(runCheck(page));
    m_server->Route("/p", answer("one"));
    QVERIFY(runCheck(page));

    const QList<THistoryVersion> versions = m_store->Reader().Versions(THistoryKey::Of(*page));
    QCOMPARE(versions.size(), 3);
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), QByteArray("one"));
    QCOMPARE(*m_store->Reader().Body(versions[1].Id), QByteArray("two"));
    QCOMPARE(*m_store->Reader().Body(versions[2].Id), QByteArray("one"));
    QCOMPARE(versions[0].CheckTime, Now);
    QCOMPARE(versions[0].Checksum, page->Checksum);
    QCOMPARE(versions[1].Size, 3);
    QVERIFY(m_messages.isEmpty());

    // A failed check stores nothing.
    m_server->Route("/p", [] {
        TTestResponse r = answer("gone");
        r.Status = 500;
        r.Reason = "Broken";
        return r;
    }());
    QVERIFY(runCheck(page));
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 3);
}

void TestHistory::regionAndCharsetAreStored()
{
    startStore();
    TWebPage *page = addPage("/r", "<b>", "</b>");
    const QByteArray body = "head <b>caf\xe9</b> tail";
    m_server->Route("/r", answer(body, "text/html; charset=ISO-8859-1"));
    QVERIFY(runCheck(page));
    const QList<THistoryVersion> versions = m_store->Reader().Versions(THistoryKey::Of(*page));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), QByteArray("caf\xe9"));
    QCOMPARE(versions[0].Charset, QStringLiteral("ISO-8859-1"));
}

void TestHistory::retentionKeepsTheNewest()
{
    m_prefs->HistoryVersions = 3;
    startStore();
    TWebPage *page = addPage("/p");
    for (int i = 1; i <= 5; ++i) {
        m_server->Route("/p", answer("version " + QByteArray::number(i)));
        QVERIFY(runCheck(page));
    }
    const THistoryReader &reader = m_store->Reader();
    const QList<THistoryVersion> versions = reader.Versions(THistoryKey::Of(*page));
    QCOMPARE(versions.size(), 3);
    QCOMPARE(*reader.Body(versions[0].Id), QByteArray("version 5"));
    QCOMPARE(*reader.Body(versions[2].Id), QByteArray("version 3"));
    TRawDb raw(dbFile());
    QCOMPARE(raw.Count("SELECT count(*) FROM versions"), 3);
}

// Address, start and stop text make the key; deleting a page deletes its history only when
// no other page has the same key.
void TestHistory::keyDecidesTheHistory()
{
    startStore();
    m_server->Route("/p", answer("<i>a</i><u>b</u>"));
    TWebPage *whole = addPage("/p");
    TWebPage *italic = addPage("/p", "<i>", "</i>");
    TWebPage *twin = addPage("/p", "<i>", "</i>");
    QVERIFY(runCheck(whole));
    QVERIFY(runCheck(italic));
    QVERIFY(runCheck(twin));
    const THistoryReader &reader = m_store->Reader();
    QCOMPARE(reader.Versions(THistoryKey::Of(*whole)).size(), 1);
    const QList<THistoryVersion> italicVersions = reader.Versions(THistoryKey::Of(*italic));
    QCOMPARE(italicVersions.size(), 1); // the twin stored the same version: not again
    QCOMPARE(*reader.Body(italicVersions[0].Id), QByteArray("a"));

    // Changing the region starts a new history.
    italic->StopText = QStringLiteral("</u>");
    QVERIFY(!reader.HasVersions(THistoryKey::Of(*italic)));

    const auto forget = [this](TWebPage *page) {
        const THistoryKey key = THistoryKey::Of(*page);
        m_pages->Destroy(m_pages->IndexOf(page));
        for (int i = 0; i < m_pages->Count(); ++i)
            if (THistoryKey::Of(*m_pages->Items(i)) == key)
                return;
        m_store->DeleteKey(key);
        m_store->Flush();
    };
    const THistoryKey twinKey = THistoryKey::Of(*twin);
    italic->StopText = QStringLiteral("</i>");
    forget(italic);
    QVERIFY(reader.HasVersions(twinKey));
    forget(twin);
    QVERIFY(!reader.HasVersions(twinKey));
    QVERIFY(reader.HasVersions(THistoryKey::Of(*whole)));
    TRawDb raw(dbFile());
    QCOMPARE(raw.Count("SELECT count(*) FROM pages"), 1);
}

void TestHistory::switchedOffStoresNothing()
{
    m_prefs->KeepHistory = false;
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", answer("one"));
    QVERIFY(runCheck(page));
    QVERIFY(!page->NoChecksum);
    QVERIFY(!m_store->Reader().HasVersions(THistoryKey::Of(*page)));
}

// What is queued when the run ends is written before Close returns.
void TestHistory::queuedVersionsAreWrittenAtClose()
{
    startStore();
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    const QByteArray big(1 << 20, 'x');
    for (int i = 0; i < 30; ++i)
        m_store->Record(key, Now + i, quint32(i + 1), {}, big + QByteArray::number(i), 0, -1);
    m_store->Close();
    TRawDb raw(dbFile());
    QCOMPARE(raw.Count("SELECT count(*) FROM versions"), 20);
    QCOMPARE(raw.Count("SELECT max(checked) FROM versions"), Now + 29);
    QCOMPARE(raw.Count("PRAGMA user_version"), THistoryStore::SchemaVersion);
    QCOMPARE(raw.Text("PRAGMA journal_mode"), QStringLiteral("wal"));
}

void TestHistory::damagedDatabaseIsMovedAside()
{
    QDir().mkpath(TestEnvironment().DataFolder());
    const QByteArray garbage = QByteArray(8192, '\x5a');
    QVERIFY(WriteFileBytes(dbFile(), garbage));
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", answer("one"));
    QVERIFY(runCheck(page));
    QVERIFY(page->ErrorText.isEmpty());
    QCOMPARE(ReadFileBytes(dbFile() + ".damaged"), garbage);
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 1);
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains("history.sqlite.damaged"));
    m_server->Route("/p", answer("two"));
    QVERIFY(runCheck(page));
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(m_messages.size(), 1);
}

// A database of a later release, or one another program holds locked: the checks go on and
// stay correct, the history is skipped, and the user hears of it once.
void TestHistory::unwritableDatabasesSkipHistory_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("message");
    QTest::newRow("newer schema") << "newer"
                                  << "written by a later release";
    QTest::newRow("locked") << "locked"
                            << "locked by another program";
}

void TestHistory::unwritableDatabasesSkipHistory()
{
    QFETCH(QString, problem);
    QFETCH(QString, message);
    // A first run makes the database.
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", answer("one"));
    QVERIFY(runCheck(page));
    m_checker.reset();
    m_store.reset();

    TRawDb raw(dbFile());
    if (problem == "newer")
        QVERIFY(raw.Exec("PRAGMA user_version = 99"));
    else
        QVERIFY(raw.Exec("BEGIN EXCLUSIVE") && raw.Exec("DELETE FROM versions WHERE 0"));
    startStore();
    for (const QByteArray body : {"two", "three"}) {
        m_server->Route("/p", answer(body));
        QVERIFY(runCheck(page));
        QVERIFY(page->ErrorText.isEmpty());
        QVERIFY(page->IsNew);
    }
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].contains(message), qPrintable(m_messages[0]));
    if (problem == "locked")
        QVERIFY(raw.Exec("ROLLBACK"));
    QCOMPARE(raw.Count("SELECT count(*) FROM versions"), 1);
    QCOMPARE(raw.Count("PRAGMA user_version"), problem == "newer" ? 99 : 1);
}

void TestHistory::deleteAllStartsAfresh()
{
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", answer("one"));
    QVERIFY(runCheck(page));
    m_store->DeleteAll();
    m_store->Flush();
    QVERIFY(!m_store->Reader().HasVersions(THistoryKey::Of(*page)));
    m_server->Route("/p", answer("two"));
    QVERIFY(runCheck(page));
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 1);
}

TAVREL_TEST_MAIN(TestHistory, QCoreApplication)
#include "tst_history.moc"

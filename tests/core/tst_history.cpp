/*
 * Tests the change history: each check stores its page's content as a version only when the
 * content changed, in a SQLite file beside the page list. init resets the test environment, fixes
 * the clock and starts an HTTP server and a page list. startStore then builds a THistoryStore, a
 * TChecker and a TCheckDispatcher wired to that store, and runCheck drives one check through them
 * and flushes the store. Results are read back through the store's Reader and, where the file's
 * own contents matter, through TRawDb, a second SQLite connection on the same file. Every message
 * reported during a test is collected in m_messages, so tests can count and match warnings.
 */
#include "Session.h"
#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "check/Region.h"
#include "check/Scheduler.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTest>

namespace {
// Fixed clock for every test, so a version stored by a real check has CheckTime equal to Now, and
// direct Record calls use Now + i to give versions distinct, ordered times.
constexpr qint64 Now = 1700000000;

// A whole answer that names its content type.
TTestResponse typed(const QByteArray &body, const QByteArray &contentType = "text/html")
{
    TTestResponse r = answer(body);
    // The header value can carry a charset, as regionAndCharsetAreStored does with "text/html;
    // charset=ISO-8859-1", which then shows up as the stored version's Charset.
    r.HeaderLines << "Content-Type: " + contentType;
    return r;
}

// Bytes that do not compress.
QByteArray RandomBytes(int size, quint32 seed)
{
    // The same seed always gives the same bytes, so a test can rebuild a body it sent and vary
    // versions by seed. Every size passed here is a multiple of 4, which fillRange covers word by
    // word.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A raw connection beside the store's, as another program would have.
class TRawDb
{
public:
    // The connection name is fixed, so only one TRawDb may be alive at a time; tests that need a
    // second one scope the first in braces, and some reach the connection directly as
    // QSqlDatabase::database("raw").
    explicit TRawDb(const QString &fileName)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(fileName);
        // The open result is not kept: on failure Exec returns false and Count returns -1, which
        // the tests' comparisons then catch.
        db.open();
    }
    ~TRawDb()
    {
        // The connection is closed before its name is removed, so the store can take its own locks
        // on the file once this object is gone.
        QSqlDatabase::database(Name, false).close();
        QSqlDatabase::removeDatabase(Name);
    }
    bool Exec(const QString &sql)
    {
        // false means the named connection is fetched without being opened again; the constructor
        // already opened it.
        QSqlQuery q(QSqlDatabase::database(Name, false));
        return q.exec(sql);
    }
    qint64 Count(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(Name, false));
        // -1 marks a failed query or an empty result, apart from a real count of 0; Text returns
        // an empty string in the same cases.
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
    // Registered so QSignalSpy can record the checker's signals when they carry a page pointer.
    void initTestCase() { qRegisterMetaType<TWebPage *>(); }
    void init();
    void cleanup();
    void declaredCharset_data();
    void declaredCharset();
    void versionsOfRealChecks();
    void unchangedPageLeavesTheStoreAlone();
    void fullQueueHoldsNewChecks();
    void queueHoldsWhatIsWritten_data();
    void queueHoldsWhatIsWritten();
    void deletedPageGetsANewHistory();
    void regionAndCharsetAreStored();
    void retentionKeepsTheNewest();
    void keyDecidesTheHistory();
    void switchedOffStoresNothing();
    void queuedVersionsAreWrittenAtClose();
    void damagedDatabaseIsMovedAside();
    void unwritableDatabasesSkipHistory_data();
    void unwritableDatabasesSkipHistory();
    void deleteAllStartsAfresh();
    void versionsReadBackThroughDifferences_data();
    void versionsReadBackThroughDifferences();
    void damagedDifferenceReadsAsNothing();
    void firstSchemaIsMigrated();
    void loweringKeepPrunesEveryPage();
    void databasesNotOursAreMovedAside_data();
    void databasesNotOursAreMovedAside();
    void folderInPlaceOfTheDatabase();
    void failureTurnsHistoryOffForTheRun_data();
    void failureTurnsHistoryOffForTheRun();
    void reserveKeepsRoomForTheList();
    void listSaveEmptiesTheLog();

private:
    TWebPage *addPage(const QByteArray &path, const QString &start = {}, const QString &stop = {});
    bool runCheck(TWebPage *page);
    // The file the tests expect THistoryStore::DefaultFileName to name; its "-wal" and ".damaged"
    // neighbours are also inspected through this path.
    QString dbFile() const { return TestEnvironment().DataFolder() + "/history.sqlite"; }
    void startStore();

    std::unique_ptr<TTestHttpServer> m_server;
    std::unique_ptr<TPageList> m_pages;
    std::unique_ptr<TPrefs> m_prefs;
    std::unique_ptr<THistoryStore> m_store;
    std::unique_ptr<TChecker> m_checker;
    std::unique_ptr<TCheckDispatcher> m_dispatcher;
    std::unique_ptr<TSmallDisk> m_disk; // unmounted once the store is closed
    // Texts of every message reported during the current test, filled by the handler set in init
    // and cleared there.
    QStringList m_messages;
};

void TestHistory::init()
{
    // Runs before anything is created, so each test starts from the environment's initial data
    // folder.
    TestEnvironment().Reset();
    SetCurrentTimeForTests(Now);
    m_server = std::make_unique<TTestHttpServer>();
    QVERIFY(m_server->Listen());
    m_pages = std::make_unique<TPageList>();
    m_prefs = std::make_unique<TPrefs>();
    m_messages.clear();
    // Each message is recorded and answered with Ok, so no report waits on a user and tests can
    // assert on the exact texts.
    SetMessageHandler([this](const TMessage &m) {
        m_messages << m.Text;
        return MsgResult::Ok;
    });
}

void TestHistory::startStore()
{
    // Calling this again stands for a new run: a fresh store opens the same database file, along
    // with a fresh checker and dispatcher.
    m_store = std::make_unique<THistoryStore>(THistoryStore::DefaultFileName());
    // Store problems become warning messages, which reach m_messages through the handler from
    // init; delivery can be queued, hence the tests' QTRY_COMPARE and sendPostedEvents.
    connect(m_store.get(), &THistoryStore::Problem, this,
            [](const QString &text) { ReportMessage(text, MsgIcon::Warning); });
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    // The dispatcher receives the store, which is how the results of real checks reach the
    // history.
    m_dispatcher = std::make_unique<TCheckDispatcher>(*m_checker, *m_prefs, m_store.get());
}

void TestHistory::cleanup()
{
    // The dispatcher and checker hold references to the store, the prefs and the page list, so
    // they are released before those.
    m_dispatcher.reset();
    m_checker.reset();
    m_store.reset();
    m_disk.reset();
    m_pages.reset();
    m_server.reset();
    // Both global hooks go back to their defaults, so no later test inherits this test's clock or
    // message capture.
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
    // The list takes ownership of the page; the returned pointer stays valid until the list
    // destroys the page.
    m_pages->Add(page.release());
    return raw;
}

bool TestHistory::runCheck(TWebPage *page)
{
    // The spy exists before the check starts, so an end that comes quickly is still caught.
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    // False when CheckPage refuses to start (the wait is then skipped) or when no end arrives
    // within 10 seconds.
    const bool ok = m_checker->CheckPage(page, true, true) && ended.wait(10000);
    // Flushing even after a failure makes sure the store's writer has finished before the test
    // reads the database.
    m_store->Flush();
    return ok;
}

void TestHistory::declaredCharset_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("charset");
    // No Content-Type header at all gives an empty charset.
    QTest::newRow("none") << QStringList{"Server: x"} << QString();
    QTest::newRow("plain") << QStringList{"Content-Type: text/html; charset=ISO-8859-1"}
                           << "ISO-8859-1";
    // Header name and parameter name match in any case; spaces around "=" and quotes around the
    // value are dropped.
    QTest::newRow("quoted, spaced")
            << QStringList{"content-type: text/html; Charset = \"utf-8\""} << "utf-8";
    // With two Content-Type lines the later one decides, and it names no charset, so the result is
    // empty.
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
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    // Same content again: the checksum is unchanged, so no version is added.
    QVERIFY(runCheck(page));
    m_server->Route("/p", typed("two"));
    QVERIFY(runCheck(page));
    QVERIFY(runCheck(page));
    // A new run (a new store) that finds the page unchanged.
    startStore();
    // The new store's first check finds "two" unchanged, so it stores nothing either.
    QVERIFY(runCheck(page));
    m_server->Route("/p", typed("one"));
    // Going back to earlier content is still a change and adds a third version.
    QVERIFY(runCheck(page));

    // Versions come back newest first: "one" (last), "two", then the first "one".
    const QList<THistoryVersion> versions = m_store->Reader().Versions(THistoryKey::Of(*page));
    QCOMPARE(versions.size(), 3);
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), QByteArray("one"));
    QCOMPARE(*m_store->Reader().Body(versions[1].Id), QByteArray("two"));
    QCOMPARE(*m_store->Reader().Body(versions[2].Id), QByteArray("one"));
    // CheckTime comes from the clock fixed in init, the checksum from the page after its check,
    // and Size is the length of "two", 3 bytes.
    QCOMPARE(versions[0].CheckTime, Now);
    QCOMPARE(versions[0].Checksum, page->Checksum);
    QCOMPARE(versions[1].Size, 3);
    QVERIFY(m_messages.isEmpty());

    // A failed check stores nothing.
    m_server->Route("/p", [] {
        TTestResponse r = typed("gone");
        r.Status = 500;
        r.Reason = "Broken";
        return r;
    }());
    // The check itself completes, so runCheck is true, but a 500 reply adds no version; the count
    // stays at 3.
    QVERIFY(runCheck(page));
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 3);
}

// An unchanged page is told by its checksum alone: its check never reaches the database, so a
// database that another program holds locked goes unnoticed until a page changes.
void TestHistory::unchangedPageLeavesTheStoreAlone()
{
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    // The store is released so the raw connection can take the database's write lock without the
    // store holding the file.
    m_checker.reset();
    m_store.reset();

    TRawDb raw(dbFile());
    // DELETE ... WHERE 0 removes no row but makes this connection a writer, so the exclusive lock
    // is held from here on.
    QVERIFY(raw.Exec("BEGIN EXCLUSIVE") && raw.Exec("DELETE FROM versions WHERE 0"));
    // The guard rolls back even when a QVERIFY below returns early, so the lock never outlives the
    // test.
    const auto unlock = qScopeGuard([&raw] { raw.Exec("ROLLBACK"); });
    startStore();
    QVERIFY(runCheck(page));
    // The unchanged page is recognised by its checksum alone, without the locked database being
    // touched.
    QVERIFY(!page->IsNew);
    // The store's signal, then the message's queued showing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));

    m_server->Route("/p", typed("two"));
    QVERIFY(runCheck(page));
    // Changed content reaches the database, meets the lock, and yields exactly one message.
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].contains("locked by another program"), qPrintable(m_messages[0]));
}

// With the writer held, the versions of the checks that ran fill the queue past its bound: no
// further check starts until the writer has caught up, and then every version is stored.
void TestHistory::fullQueueHoldsNewChecks()
{
    // The hook makes the store's writer take one permit before each write, so the writer stays
    // blocked until the test releases permits.
    QSemaphore writes;
    THistoryStore::SetBeforeWriteForTests([&writes] { writes.acquire(); });
    // Two checks may run at once, so two versions can be queued before anything is written.
    m_prefs->MaxConns = 2;
    startStore();
    // The guard releases the writer and closes the store before clearing the hook, so no write is
    // left waiting on the semaphore when the test ends.
    const auto unhook = qScopeGuard([&] {
        writes.release(1000);
        m_store->Close();
        THistoryStore::SetBeforeWriteForTests({});
    });
    m_store->SetQueueBound(1); // a single version waiting fills it
    TScheduler scheduler(*m_pages, *m_prefs, *m_checker);
    scheduler.SetHistory(m_store.get());
    QList<TWebPage *> pages;
    for (int i = 0; i < 6; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        m_server->Route(path, typed("page " + path));
        pages << addPage(path);
    }
    QList<qint64> queuedAtStart;
    // Records the queued byte count each time a check starts, to show that checks start only when
    // the queue is empty.
    connect(m_checker.get(), &TChecker::CheckStarted, this,
            [&] { queuedAtStart << m_store->QueuedBytes(); });
    QSignalSpy ended(m_checker.get(), &TChecker::CheckEnded);
    QSignalSpy finished(&scheduler, &TScheduler::BatchFinished);
    scheduler.CheckAll();

    // Both running checks have ended and queued their versions; with the bound of 1 the store is
    // backlogged and the scheduler starts nothing more.
    QTRY_COMPARE(ended.size(), 2);
    // What the ends queued (the scheduler's next step) has run.
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_store->Backlogged());
    QCOMPARE(m_checker->RunningChecks(), 0);
    // Only the first two of the six checks started while the writer was held.
    QCOMPARE(queuedAtStart.size(), 2);

    // 1000 permits are more than enough for every write of the six versions.
    writes.release(1000);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(ended.size(), 6);
    // All six checks started with nothing queued: once the writer drained, the remaining four ran.
    QCOMPARE(queuedAtStart, QList<qint64>(6, 0));
    m_store->Flush();
    QVERIFY(!m_store->Backlogged());
    for (TWebPage *page : std::as_const(pages)) {
        const QList<THistoryVersion> versions = m_store->Reader().Versions(THistoryKey::Of(*page));
        QCOMPARE(versions.size(), 1);
        // Each body is "page /pN", which is "page " plus the page's Description, since addPage
        // sets the Description from the path.
        QCOMPARE(*m_store->Reader().Body(versions[0].Id), "page " + page->Description.toLatin1());
    }
}

void TestHistory::regionAndCharsetAreStored()
{
    startStore();
    // Start and stop texts mark the region; only the text between them is stored as the version.
    TWebPage *page = addPage("/r", "<b>", "</b>");
    const QByteArray body = "head <b>caf\xe9</b> tail";
    m_server->Route("/r", typed(body, "text/html; charset=ISO-8859-1"));
    QVERIFY(runCheck(page));
    const QList<THistoryVersion> versions = m_store->Reader().Versions(THistoryKey::Of(*page));
    QCOMPARE(versions.size(), 1);
    // "head", "tail" and the markers themselves are left out; the byte \xe9 is kept as it was
    // sent.
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), QByteArray("caf\xe9"));
    // The charset comes from the reply's Content-Type header.
    QCOMPARE(versions[0].Charset, QStringLiteral("ISO-8859-1"));
}

void TestHistory::retentionKeepsTheNewest()
{
    // Keep 3 of the 5 versions: 5, 4 and 3 remain, newest first.
    m_prefs->HistoryVersions = 3;
    startStore();
    TWebPage *page = addPage("/p");
    for (int i = 1; i <= 5; ++i) {
        m_server->Route("/p", typed("version " + QByteArray::number(i)));
        QVERIFY(runCheck(page));
    }
    const THistoryReader &reader = m_store->Reader();
    const QList<THistoryVersion> versions = reader.Versions(THistoryKey::Of(*page));
    QCOMPARE(versions.size(), 3);
    QCOMPARE(*reader.Body(versions[0].Id), QByteArray("version 5"));
    QCOMPARE(*reader.Body(versions[2].Id), QByteArray("version 3"));
    TRawDb raw(dbFile());
    // The raw count shows the pruned rows are deleted from the file, not just hidden by the
    // reader.
    QCOMPARE(raw.Count("SELECT count(*) FROM versions"), 3);
}

// Address, start and stop text make the key; deleting a page deletes its history only when
// no other page has the same key.
void TestHistory::keyDecidesTheHistory()
{
    startStore();
    m_server->Route("/p", typed("<i>a</i><u>b</u>"));
    TWebPage *whole = addPage("/p");
    // Start and stop texts change the key, so this page has a history apart from the whole page's.
    TWebPage *italic = addPage("/p", "<i>", "</i>");
    // Same address, start and stop text as italic: the same key, so both share one history.
    TWebPage *twin = addPage("/p", "<i>", "</i>");
    QVERIFY(runCheck(whole));
    QVERIFY(runCheck(italic));
    QVERIFY(runCheck(twin));
    const THistoryReader &reader = m_store->Reader();
    QCOMPARE(reader.Versions(THistoryKey::Of(*whole)).size(), 1);
    const QList<THistoryVersion> italicVersions = reader.Versions(THistoryKey::Of(*italic));
    QCOMPARE(italicVersions.size(), 1); // the twin stored the same version: not again
    // The region between "<i>" and "</i>" in "<i>a</i><u>b</u>" is "a".
    QCOMPARE(*reader.Body(italicVersions[0].Id), QByteArray("a"));

    // Changing the region starts a new history.
    italic->StopText = QStringLiteral("</u>");
    QVERIFY(!reader.HasVersions(THistoryKey::Of(*italic)));

    // Mimics removing a page: its history is deleted only when no page left in the list has the
    // same key.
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
    // Restoring the stop text gives italic the twin's key again, so forgetting it must leave the
    // shared history in place.
    italic->StopText = QStringLiteral("</i>");
    forget(italic);
    QVERIFY(reader.HasVersions(twinKey));
    forget(twin);
    QVERIFY(!reader.HasVersions(twinKey));
    QVERIFY(reader.HasVersions(THistoryKey::Of(*whole)));
    TRawDb raw(dbFile());
    // Only the whole page's key is left in the pages table.
    QCOMPARE(raw.Count("SELECT count(*) FROM pages"), 1);
}

void TestHistory::switchedOffStoresNothing()
{
    // History off: the check still computes a checksum (NoChecksum stays false) but stores no
    // version.
    m_prefs->KeepHistory = false;
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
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
    // 30 versions of about 1 MB each, all still queued when Close is called.
    for (int i = 0; i < 30; ++i)
        m_store->Record(key, Now + i, quint32(i + 1), {}, big + QByteArray::number(i), 0, -1);
    m_store->Close();
    TRawDb raw(dbFile());
    // 20 of the 30 remain: retention under the default settings applies as they are written, and
    // the newest, Now + 29, is among those kept.
    QCOMPARE(raw.Count("SELECT count(*) FROM versions"), 20);
    QCOMPARE(raw.Count("SELECT max(checked) FROM versions"), Now + 29);
    QCOMPARE(raw.Count("PRAGMA user_version"), THistoryStore::SchemaVersion);
    // The store leaves the database in WAL journal mode with its user_version set to the current
    // schema.
    QCOMPARE(raw.Text("PRAGMA journal_mode"), QStringLiteral("wal"));
}

void TestHistory::damagedDatabaseIsMovedAside()
{
    QDir().mkpath(TestEnvironment().DataFolder());
    // 8192 bytes of a single repeated byte are not a SQLite database, so the store must treat the
    // file as damaged.
    const QByteArray garbage = QByteArray(8192, '\x5a');
    QVERIFY(WriteFileBytes(dbFile(), garbage));
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    QVERIFY(page->ErrorText.isEmpty());
    // The damaged file is moved aside unchanged and a new history starts in its place.
    QCOMPARE(ReadFileBytes(dbFile() + ".damaged"), garbage);
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 1);
    // One message names the moved copy; the second change below must not add another.
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains("history.sqlite.damaged"));
    m_server->Route("/p", typed("two"));
    QVERIFY(runCheck(page));
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 2);
    // Any message still queued is delivered before the count is checked again.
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
                                  << "The change history was written by a later release of "
                                     "Tavrel and is left as it is.\n\n"
                                     "Pages are still checked, but their versions are not kept.";
    QTest::newRow("locked")
            << "locked"
            << "The change history was turned off for this run: it is locked by another program.";
    // Root writes files whatever their modes: SQLite itself refuses the writes.
    QTest::newRow("read-only")
            << "read-only"
            << "The change history was turned off for this run: it cannot be written.";
    // "full" maps to max_page_count = 1, which holds the file at the pages it already has.
    QTest::newRow("full disk")
            << "full"
            << "The change history was turned off for this run: the disk is full.";
}

void TestHistory::unwritableDatabasesSkipHistory()
{
    QFETCH(QString, problem);
    QFETCH(QString, message);
    // A first run makes the database.
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    // The first run wrote version "one"; its store is released so the raw connection can alter or
    // lock the file.
    m_checker.reset();
    m_store.reset();

    TRawDb raw(dbFile());
    // Each case makes the file unwritable in a different way: a later schema number, a held write
    // lock, query_only, or no room to grow. The last two are statements the store runs when it
    // opens the database.
    if (problem == "newer")
        QVERIFY(raw.Exec("PRAGMA user_version = 99"));
    else if (problem == "locked")
        QVERIFY(raw.Exec("BEGIN EXCLUSIVE") && raw.Exec("DELETE FROM versions WHERE 0"));
    else if (problem == "read-only")
        THistoryStore::SetOpenStatementsForTests({"PRAGMA query_only = 1"});
    else // no page beyond those the first version needed
        THistoryStore::SetOpenStatementsForTests({"PRAGMA max_page_count = 1"});
    const auto noHooks = qScopeGuard([] { THistoryStore::SetOpenStatementsForTests({}); });
    startStore();
    // Larger than the free room in the database's pages.
    for (const quint32 seed : {2, 3}) {
        // Hex of 48 KiB of random bytes is 96 KiB of text, which must take new pages, so the write
        // meets the problem.
        const QByteArray body = RandomBytes(48 * 1024, seed).toHex();
        m_server->Route("/p", typed(body));
        QVERIFY(runCheck(page));
        QVERIFY(page->ErrorText.isEmpty());
        // The checks still see a change and record the correct checksum, as if there were no
        // history.
        QVERIFY(page->IsNew);
        QCOMPARE(page->Checksum, RegionChecksum(body, {}, {}).Checksum);
    }
    QTRY_COMPARE(m_messages.size(), 1);
    // Whatever else the writer reported is delivered now: the store's signal, then the
    // message's queued showing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    // Two failing checks still produce one message.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0], message);
    if (problem == "locked")
        QVERIFY(raw.Exec("ROLLBACK"));
    // Nothing was written: the first version is the only row.
    QCOMPARE(raw.Count("SELECT count(*) FROM versions"), 1);
    QCOMPARE(raw.Count("PRAGMA user_version"),
             problem == "newer" ? 99 : THistoryStore::SchemaVersion);
    // Left as it was: the first version still reads back.
    if (problem != "newer") {
        const QList<THistoryVersion> versions = m_store->Reader().Versions(THistoryKey::Of(*page));
        QCOMPARE(versions.size(), 1);
        QCOMPARE(*m_store->Reader().Body(versions[0].Id), QByteArray("one"));
    }
    // An unwritable database is not taken for a damaged one and is not moved aside.
    QVERIFY(!QFile::exists(dbFile() + ".damaged"));
}

void TestHistory::deleteAllStartsAfresh()
{
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    // DeleteAll is queued like a write; the Flush makes it take effect before the history is read.
    m_store->DeleteAll();
    m_store->Flush();
    QVERIFY(!m_store->Reader().HasVersions(THistoryKey::Of(*page)));
    m_server->Route("/p", typed("two"));
    QVERIFY(runCheck(page));
    // "two" starts a new history of one version instead of joining the deleted one.
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 1);
}

// A version is stored as its difference from the next newer one; every version reads back as
// it was, through the chain of differences, also after the oldest are pruned.
void TestHistory::versionsReadBackThroughDifferences_data()
{
    QTest::addColumn<bool>("related");
    QTest::newRow("a page changing a little") << true;
    QTest::newRow("unrelated versions") << false;
}

void TestHistory::versionsReadBackThroughDifferences()
{
    QFETCH(bool, related);
    // Both the prefs and the store keep 1000, so none of the 40 versions is pruned before
    // readsBack(40).
    m_prefs->HistoryVersions = 1000;
    startStore();
    m_store->SetKeep(1000);
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    QList<QByteArray> stored;
    QByteArray page = RandomBytes(20000, 1).toHex();
    for (int v = 0; v < 40; ++v) {
        // Related: each version overwrites 8 bytes at offset v*500 with the 8-digit number
        // 10000000 + v, e.g. "10000003" at 1500 for v = 3, so consecutive versions differ by a few
        // bytes.
        if (related)
            page.replace(v * 500, 8, QByteArray::number(10000000 + v));
        else
            page = RandomBytes(20000, quint32(v + 10));
        // Prepending keeps stored newest first, the same order as Reader().Versions.
        stored.prepend(page);
        // A region of a larger document.
        const QByteArray document = "<head>" + page + "</tail>";
        m_store->Record(key, Now + v, quint32(v + 1), {}, document, 6, 6 + page.size());
    }
    m_store->Flush();

    // A QCOMPARE inside this lambda returns only from the lambda, so the caller checks
    // currentTestFailed afterwards.
    const auto readsBack = [&](int count) {
        const QList<THistoryVersion> versions = m_store->Reader().Versions(key);
        QCOMPARE(versions.size(), count);
        for (int i = 0; i < count; ++i) {
            // Index i holds the version recorded at v = 39 - i, checked at Now + 39 - i.
            QCOMPARE(versions[i].CheckTime, Now + 39 - i);
            // value_or turns a missing body into "(none)", so a failed read compares unequal
            // instead of being dereferenced.
            QCOMPARE(m_store->Reader().Body(versions[i].Id).value_or("(none)"), stored[i]);
        }
    };
    readsBack(40);
    TRawDb raw(dbFile());
    // Rows with a base are stored as differences; rows without a base hold the whole version.
    const qint64 differences = raw.Count("SELECT count(*) FROM versions WHERE base IS NOT NULL");
    if (related) {
        // A few whole versions keep the chains short.
        QCOMPARE(differences, 37);
        // Each difference between related versions stays under 200 bytes, against about 40000
        // bytes for a whole version.
        QVERIFY(raw.Count("SELECT max(length(body)) FROM versions WHERE base IS NOT NULL") < 200);
        // No difference uses a base with an id at or below its own: every base is a newer version,
        // which is why pruning the oldest never breaks a chain.
        QCOMPARE(raw.Count("SELECT count(*) FROM versions v JOIN versions n ON n.id = v.base "
                           "WHERE n.id <= v.id"),
                 0);
    } else {
        QCOMPARE(differences, 0); // no smaller than the whole
    }
    // Stops here if readsBack or the checks above failed, before pruning.
    QVERIFY(!QTest::currentTestFailed());

    // The oldest go; nothing that is kept needed them.
    m_store->SetKeep(18);
    // Keep 18 prunes the 22 oldest; since bases are always newer, the 18 kept still read back
    // whole.
    m_store->Flush();
    stored.resize(18);
    readsBack(18);
}

// A damaged body gives no bytes rather than wrong ones, for its version and for the older
// versions read through it; the newer versions do not need it.
void TestHistory::damagedDifferenceReadsAsNothing()
{
    startStore();
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    // 4000 random bytes as hex, 8000 characters; each version then replaces one character, so the
    // three versions are related.
    QByteArray page = RandomBytes(4000, 1).toHex();
    for (int v = 0; v < 3; ++v) {
        page.replace(v * 100, 1, "*");
        m_store->Record(key, Now + v, quint32(v + 1), {}, page, 0, page.size());
    }
    m_store->Flush();
    const QList<THistoryVersion> versions = m_store->Reader().Versions(key);
    QCOMPARE(versions.size(), 3);
    {
        TRawDb raw(dbFile());
        // The newest version is whole and the two older ones are differences.
        QCOMPARE(raw.Count("SELECT count(*) FROM versions WHERE base IS NOT NULL"), 2);
        QSqlQuery q(QSqlDatabase::database("raw"));
        q.prepare("SELECT body FROM versions WHERE id = ?");
        q.addBindValue(versions[1].Id);
        QVERIFY(q.exec() && q.next());
        QByteArray body = q.value(0).toByteArray();
        // XOR with 0x55 always changes the byte, damaging the middle version's stored difference.
        body[body.size() / 2] = char(body[body.size() / 2] ^ 0x55);
        q.prepare("UPDATE versions SET body = ? WHERE id = ?");
        q.addBindValue(body);
        q.addBindValue(versions[1].Id);
        QVERIFY(q.exec());
    }
    // The newest version is whole and does not depend on the damaged row.
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), page);
    QVERIFY(!m_store->Reader().Body(versions[1].Id));
    // The oldest reads through the damaged middle version, so it also gives nothing rather than
    // wrong bytes.
    QVERIFY(!m_store->Reader().Body(versions[2].Id));
}

// A database of the first schema keeps its versions, which read back, and grows as before.
void TestHistory::queueHoldsWhatIsWritten_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    // 100 bytes of a 1,000,000-byte download: about 100 queued bytes are expected, at most 112
    // (100 + 100/8).
    QTest::newRow("small region of a large download") << 1000000 << 1000000 << 5000 << 5100;
    // The buffer has room for 40000 bytes but holds a 20000-byte region, so at most 22500 bytes
    // may be counted.
    QTest::newRow("download grown to twice its size") << 20000 << 40000 << 0 << 20000;
    QTest::newRow("download that its region fills") << 20000 << 20000 << 0 << 20000;
}

// The queue's bound counts what waits, and a version waits as little more than its region,
// not as the download that held it: the bound then stops the checks near its size in memory.
void TestHistory::queueHoldsWhatIsWritten()
{
    QFETCH(int, size);
    QFETCH(int, capacity);
    QFETCH(int, begin);
    QFETCH(int, end);
    QSemaphore writes;
    THistoryStore::SetBeforeWriteForTests([&writes] { writes.acquire(); });
    startStore();
    const auto unhook = qScopeGuard([&] {
        writes.release(1000);
        m_store->Close();
        THistoryStore::SetBeforeWriteForTests({});
    });
    QByteArray document = RandomBytes(size, 3);
    document.reserve(capacity);
    // Confirms the reserve took effect, so the spare capacity the row describes really exists.
    QVERIFY(document.capacity() >= capacity);
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    m_store->Record(key, Now, 1, {}, document, begin, end);
    const qint64 region = end - begin;
    // Bounds are region and region + region/8: the queue must count the region, not the download
    // or its spare capacity.
    QVERIFY2(m_store->QueuedBytes() >= region && m_store->QueuedBytes() <= region + region / 8,
             qPrintable(QString::number(m_store->QueuedBytes())));
    writes.release(1000);
    m_store->Flush();
    QCOMPARE(m_store->QueuedBytes(), qint64(0));
    const QList<THistoryVersion> versions = m_store->Reader().Versions(key);
    QCOMPARE(versions.size(), 1);
    // What is stored is exactly the region's bytes.
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), document.sliced(begin, region));
    QVERIFY(m_messages.isEmpty());
}

// A page whose history was deleted gets a new one with its next version, beside a page whose
// history goes on.
void TestHistory::deletedPageGetsANewHistory()
{
    startStore();
    const THistoryKey gone{QStringLiteral("http://example.invalid/gone"), {}, {}};
    const THistoryKey kept{QStringLiteral("http://example.invalid/kept"), {}, {}};
    const QByteArray one = "<p>one", two = "<p>two";
    m_store->Record(gone, Now, 1, {}, one, 0, one.size());
    m_store->Record(kept, Now, 1, {}, one, 0, one.size());
    m_store->Flush();
    // The deletion and the Record after it are queued in order and take effect at the next Flush.
    m_store->DeleteKey(gone);
    // Recorded after the deletion, this version starts a new history for the key.
    m_store->Record(gone, Now + 1, 2, {}, two, 0, two.size());
    m_store->Record(kept, Now + 1, 2, {}, two, 0, two.size());
    m_store->Flush();
    const QList<THistoryVersion> newHistory = m_store->Reader().Versions(gone);
    // Only "two" remains; "one" went with the deleted history.
    QCOMPARE(newHistory.size(), 1);
    QCOMPARE(*m_store->Reader().Body(newHistory[0].Id), two);
    const QList<THistoryVersion> goesOn = m_store->Reader().Versions(kept);
    // The kept key has both versions, newest first.
    QCOMPARE(goesOn.size(), 2);
    QCOMPARE(*m_store->Reader().Body(goesOn[0].Id), two);
    QCOMPARE(*m_store->Reader().Body(goesOn[1].Id), one);
    QVERIFY(m_messages.isEmpty());
}

void TestHistory::firstSchemaIsMigrated()
{
    QDir().mkpath(TestEnvironment().DataFolder());
    {
        // Builds a schema-1 database by hand: whole bodies compressed with qCompress, no base
        // column, user_version 1.
        TRawDb raw(dbFile());
        for (const char *sql :
             {"CREATE TABLE pages (id INTEGER PRIMARY KEY, url TEXT NOT NULL, start_text TEXT "
              "NOT NULL, stop_text TEXT NOT NULL, UNIQUE (url, start_text, stop_text))",
              "CREATE TABLE versions (id INTEGER PRIMARY KEY, page INTEGER NOT NULL REFERENCES "
              "pages(id) ON DELETE CASCADE, checked INTEGER NOT NULL, checksum INTEGER NOT "
              "NULL, charset TEXT NOT NULL, size INTEGER NOT NULL, body BLOB NOT NULL)",
              "CREATE INDEX versions_by_page ON versions (page, id)",
              "INSERT INTO pages VALUES (1, 'http://example.invalid/', '', '')",
              "PRAGMA user_version = 1"})
            QVERIFY2(raw.Exec(sql), sql);
        QSqlQuery q(QSqlDatabase::database("raw"));
        q.prepare("INSERT INTO versions VALUES (?, 1, ?, ?, 'utf-8', ?, ?)");
        for (int i = 1; i <= 2; ++i) {
            const QByteArray body = "<p>first schema, version " + QByteArray::number(i);
            q.addBindValue(i);
            q.addBindValue(Now + i);
            q.addBindValue(i);
            q.addBindValue(body.size());
            // Each first-schema body is stored compressed, with its uncompressed size in the size
            // column.
            q.addBindValue(qCompress(body));
            QVERIFY(q.exec());
        }
        q.addBindValue(3);
        q.addBindValue(Now + 3);
        q.addBindValue(3);
        // A third, empty version of size 0 checks that empty content reads back as empty, not as
        // missing.
        q.addBindValue(0);
        q.addBindValue(qCompress(QByteArray()));
        QVERIFY(q.exec());
    }
    // Opening the store migrates the schema; the Record below then adds version 4 under the
    // migrated layout.
    startStore();
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    const QByteArray second = "<p>second schema";
    m_store->Record(key, Now + 4, 4, {}, second, 0, second.size());
    m_store->Flush();
    const QList<THistoryVersion> versions = m_store->Reader().Versions(key);
    QCOMPARE(versions.size(), 4);
    QCOMPARE(*m_store->Reader().Body(versions[0].Id), QByteArray("<p>second schema"));
    // The empty version reads back as an empty array, a present value distinct from a failed read.
    QCOMPARE(*m_store->Reader().Body(versions[1].Id), QByteArray());
    QCOMPARE(*m_store->Reader().Body(versions[2].Id), QByteArray("<p>first schema, version 2"));
    QCOMPARE(*m_store->Reader().Body(versions[3].Id), QByteArray("<p>first schema, version 1"));
    QCOMPARE(versions[3].Charset, QStringLiteral("utf-8"));
    QVERIFY(m_messages.isEmpty());
    TRawDb raw(dbFile());
    // The migration raised user_version to the current schema.
    QCOMPARE(raw.Count("PRAGMA user_version"), THistoryStore::SchemaVersion);
}

// Fewer versions to keep cut every page's history down at once, before any page is checked
// again; more versions prune nothing.
void TestHistory::loweringKeepPrunesEveryPage()
{
    startStore();
    // The second key has a start text, so its history is apart from the first even in a different
    // table row.
    const QList<THistoryKey> keys{{QStringLiteral("http://a.invalid/"), {}, {}},
                                  {QStringLiteral("http://b.invalid/"), QStringLiteral("<b>"), {}}};
    for (const THistoryKey &key : keys)
        for (int v = 1; v <= 6; ++v) {
            const QByteArray body = key.Url.toUtf8() + QByteArray::number(v);
            m_store->Record(key, Now + v, quint32(v), {}, body, 0, body.size());
        }
    m_store->Flush();
    const auto counts = [&] {
        QList<qsizetype> sizes;
        for (const THistoryKey &key : keys)
            sizes << m_store->Reader().Versions(key).size();
        return sizes;
    };
    QCOMPARE(counts(), (QList<qsizetype>{6, 6}));
    // Raising the keep to 30 prunes nothing.
    m_store->SetKeep(30);
    m_store->Flush();
    QCOMPARE(counts(), (QList<qsizetype>{6, 6}));
    // Lowering it to 2 prunes both histories at the next Flush, with no new Record for either key.
    m_store->SetKeep(2);
    m_store->Flush();
    QCOMPARE(counts(), (QList<qsizetype>{2, 2}));
    const QList<THistoryVersion> kept = m_store->Reader().Versions(keys[1]);
    // The two newest, 6 and 5, are the ones kept.
    QCOMPARE(*m_store->Reader().Body(kept[0].Id), QByteArray("http://b.invalid/6"));
    QCOMPARE(*m_store->Reader().Body(kept[1].Id), QByteArray("http://b.invalid/5"));
}

// A database that is not the history's, damaged or another program's, is moved aside whole to
// the first free numbered name, never over an earlier copy; one message says so, and a new
// history is started.
void TestHistory::databasesNotOursAreMovedAside_data()
{
    QTest::addColumn<QStringList>("statements"); // none: a file of garbage
    QTest::addColumn<int>("earlierCopies");
    QTest::addColumn<QString>("message");
    const QString damaged = "The change history was damaged. It was moved aside as \"%1\" and a "
                            "new history was started.";
    const QString foreign = "\"history.sqlite\" is not a change history of Tavrel. It was moved "
                            "aside unchanged as \"%1\" and a new history was started.";
    // Copies 1 and 2 exist already, so the file goes to copy 3, "history.sqlite.damaged.3"; copy 1
    // has no number.
    QTest::newRow("damaged, two copies kept")
            << QStringList() << 2 << damaged.arg("history.sqlite.damaged.3");
    // A table named pages without the history's columns makes the file foreign, not a history to
    // migrate.
    QTest::newRow("foreign, a table of the same name")
            << QStringList{"CREATE TABLE pages (name TEXT)", "INSERT INTO pages VALUES ('mine')"}
            << 0 << foreign.arg("history.sqlite.damaged");
    // user_version 9 alone does not count as a later release: without the history's tables the
    // file is still foreign.
    QTest::newRow("foreign, numbered like a later release")
            << QStringList{"CREATE TABLE notes (text TEXT)", "INSERT INTO notes VALUES ('x')",
                           "PRAGMA user_version = 9"}
            << 1 << foreign.arg("history.sqlite.damaged.2");
    // A matching user_version with a pages table of the wrong shape is still foreign.
    QTest::newRow("foreign, numbered like this release")
            << QStringList{"CREATE TABLE pages (id INTEGER)", "CREATE TABLE notes (text TEXT)",
                           "PRAGMA user_version = 2"}
            << 0 << foreign.arg("history.sqlite.damaged");
}

void TestHistory::databasesNotOursAreMovedAside()
{
    QFETCH(QStringList, statements);
    QFETCH(int, earlierCopies);
    QFETCH(QString, message);
    QDir().mkpath(TestEnvironment().DataFolder());
    // No statements means a file of garbage, as in damagedDatabaseIsMovedAside.
    if (statements.isEmpty()) {
        QVERIFY(WriteFileBytes(dbFile(), QByteArray(8192, '\x5a')));
    } else {
        TRawDb raw(dbFile());
        for (const QString &sql : std::as_const(statements))
            QVERIFY2(raw.Exec(sql), qPrintable(sql));
    }
    const QByteArray original = ReadFileBytes(dbFile());
    // Earlier copies get distinct contents, so the test can prove that none of them was
    // overwritten.
    for (int number = 1; number <= earlierCopies; ++number)
        QVERIFY(WriteFileBytes(DamagedCopyName(dbFile(), number),
                               "copy " + QByteArray::number(number)));

    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    QVERIFY(page->ErrorText.isEmpty());
    QCOMPARE(m_store->Reader().Versions(THistoryKey::Of(*page)).size(), 1);
    // The store is closed so it is done with the files before they are read.
    m_store->Close();
    // The original file, byte for byte, sits at the first free numbered name.
    QCOMPARE(ReadFileBytes(DamagedCopyName(dbFile(), earlierCopies + 1)), original);
    for (int number = 1; number <= earlierCopies; ++number)
        QCOMPARE(ReadFileBytes(DamagedCopyName(dbFile(), number)),
                 "copy " + QByteArray::number(number));
    // Exactly one message, with the moved-aside name filled in.
    QTRY_COMPARE(m_messages, QStringList{message});
}

// The reason is given once, and it is the real one.
void TestHistory::folderInPlaceOfTheDatabase()
{
    // A directory at the database's path: the store can neither open it nor move it aside as a
    // file.
    QVERIFY(QDir().mkpath(dbFile()));
    startStore();
    TWebPage *page = addPage("/p");
    m_server->Route("/p", typed("one"));
    QVERIFY(runCheck(page));
    QVERIFY(page->ErrorText.isEmpty());
    // The check still succeeds with a checksum; only the history is off.
    QVERIFY(!page->NoChecksum);
    // The message names the path with native separators and gives the folder as the reason, once.
    QTRY_COMPARE(m_messages,
                 QStringList{"The change history was turned off for this run: \""
                             + QDir::toNativeSeparators(dbFile()) + "\" is a folder."});
}

// After a write fails for a lock or for space, the history waits no more and writes nothing
// for the rest of the run, even once the cause is gone: a locked database costs one wait, not
// one per version.
void TestHistory::failureTurnsHistoryOffForTheRun_data()
{
    QTest::addColumn<QString>("problem");
    QTest::newRow("locked") << "locked";
    QTest::newRow("full") << "full";
}

void TestHistory::failureTurnsHistoryOffForTheRun()
{
    QFETCH(QString, problem);
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    startStore();
    // The first run stores one small version so the file exists with known contents.
    m_store->Record(key, Now, 1, {}, "first", 0, 5);
    m_store->Close();

    TRawDb raw(dbFile());
    if (problem == "locked") {
        // DELETE ... WHERE 0 makes the raw connection a writer without changing rows, so the
        // store's writes meet the lock.
        QVERIFY(raw.Exec("BEGIN EXCLUSIVE") && raw.Exec("DELETE FROM versions WHERE 0"));
    } else {
        // Room for a small version, not for a large one.
        const qint64 pages = raw.Count("PRAGMA page_count");
        THistoryStore::SetOpenStatementsForTests(
                {QString("PRAGMA max_page_count = %1").arg(pages + 2)});
    }
    const auto noHooks = qScopeGuard([] { THistoryStore::SetOpenStatementsForTests({}); });
    // The store is opened again with the lock held or the cap set.
    startStore();
    const QByteArray large = RandomBytes(64 * 1024, 7);
    for (int i = 0; i < 3; ++i)
        m_store->Record(key, Now + 1 + i, quint32(2 + i), {}, large + char(i), 0, large.size() + 1);
    // The first large version fails; the other two are skipped without another wait.
    m_store->Flush();
    if (problem == "locked")
        QVERIFY(raw.Exec("ROLLBACK"));
    // The cause is gone by now, yet this small version is still skipped for the rest of the run.
    m_store->Record(key, Now + 10, 10, {}, "small", 0, 5);
    m_store->Flush();
    // Only "first" remains, and one message reports the turn-off.
    QCOMPARE(m_store->Reader().Versions(key).size(), 1);
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].startsWith("The change history was turned off for this run: "),
             qPrintable(m_messages[0]));
}

// The history stops before it takes the room that the list needs: twice the list file's size
// and 1 MB stay free on its disk, its log is given back, and the list can be saved.
void TestHistory::reserveKeepsRoomForTheList()
{
    // A 3 MiB (3 << 20 = 3,145,728 bytes) disk mounted over the data folder.
    m_disk = std::make_unique<TSmallDisk>(TestEnvironment().DataFolder(), 3 << 20);
    // Skipped where a small disk cannot be mounted.
    if (!m_disk->Mounted())
        QSKIP(qPrintable("A small disk cannot be mounted here: " + m_disk->Error()));
    const QString list = TestEnvironment().DataFolder() + "/pages.dat";
    // A 100 KiB list file means a reserve of 2 * 102400 + 1048576 = 1,253,376 bytes that the
    // history must leave free.
    const QByteArray listBytes = RandomBytes(100 * 1024, 1);
    QVERIFY(WriteFileBytes(list, listBytes));
    startStore();
    m_store->SetListFile(list);
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    constexpr int versions = 12; // 2.4 MB of versions that do not compress
    for (int v = 0; v < versions; ++v) {
        const QByteArray body = RandomBytes(200 * 1024, quint32(10 + v));
        m_store->Record(key, Now + v, quint32(v + 1), {}, body, 0, body.size());
    }
    m_store->Flush();
    // Some versions fit before the reserve was reached, but not all twelve.
    const qsizetype stored = m_store->Reader().Versions(key).size();
    QVERIFY2(stored > 0 && stored < versions, qPrintable(QString::number(stored)));
    QTRY_COMPARE(m_messages,
                 QStringList{"The change history was turned off for this run: the disk is full."});
    // The WAL file is truncated to zero bytes, so its space goes back to the disk.
    QCOMPARE(QFileInfo(dbFile() + "-wal").size(), 0);
    QVERIFY(QStorageInfo(TestEnvironment().DataFolder()).bytesAvailable()
            >= 2 * listBytes.size() + 1024 * 1024);
    // With the reserve kept, an atomic save of a list of the same size still succeeds.
    QVERIFY(WriteFileAtomically(list, RandomBytes(listBytes.size(), 2)));
}

// Before the list is saved, the history's log is moved into the database and emptied.
void TestHistory::listSaveEmptiesTheLog()
{
    // A full session wires the history to the page list, so saving the list can act on the
    // history.
    TSession session;
    session.StartChecking();
    const THistoryKey key{QStringLiteral("http://example.invalid/"), {}, {}};
    const QByteArray body = RandomBytes(64 * 1024, 3);
    session.History()->Record(key, Now, 1, {}, body, 0, body.size());
    session.History()->Flush();
    // After the Flush the version is still only in the WAL log.
    QVERIFY(QFileInfo(dbFile() + "-wal").size() > 0);
    QVERIFY(session.Pages().SavePages());
    // Saving the list checkpoints the log into the database and truncates it to zero bytes.
    QCOMPARE(QFileInfo(dbFile() + "-wal").size(), 0);
    // The version still reads back after the checkpoint, so it was moved into the main file, not
    // dropped.
    QCOMPARE(*session.History()->Reader().Body(session.History()->Reader().Versions(key)[0].Id),
             body);
}

TAVREL_TEST_MAIN(TestHistory, QCoreApplication)
#include "tst_history.moc"

#include "history/HistoryStore.h"

#include "history/VersionCodec.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

THistoryKey THistoryKey::Of(const TWebPage &page)
{
    return {page.URL, page.StartText, page.StopText,
            page.ReservedTexts[PageExtras::FilterRulesText]};
}

size_t qHash(const THistoryKey &key, size_t seed)
{
    return qHashMulti(seed, key.Url, key.StartText, key.StopText, key.Rules);
}

QString DeclaredCharset(const QStringList &headerLines)
{
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString result;
    for (const QString &line : headerLines) {
        if (!line.startsWith(QLatin1String("content-type"), Qt::CaseInsensitive))
            continue;
        const QRegularExpressionMatch match = charset.match(line);
        result = match.hasMatch() ? match.captured(1) : QString();
    }
    return result;
}

namespace {

// SQLite's primary result codes that we tell apart.
enum : int {
    SqliteBusy = 5,
    SqliteLocked = 6,
    SqliteReadOnly = 8,
    SqliteCorrupt = 11,
    SqliteFull = 13,
    SqliteCantOpen = 14,
    SqliteNotADatabase = 26,
};

// A null string would be bound as NULL, which equals nothing.
QString Text(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// The url column of a page: a page with filter rules has its rules after the address and a
// line break, which no address holds, so that it keeps a history of its own while the schema
// (and a release that knows no rules) stays as it is.
QString UrlColumn(const THistoryKey &key)
{
    if (key.Rules.isEmpty())
        return Text(key.Url);
    return key.Url + QLatin1Char('\n') + QString::fromUtf8(key.Rules);
}

int PrimaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

bool IsDamage(int code)
{
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

// The steps from each schema version to the next: step i turns version i into version i + 1.
// A database of a later version than the last step is never written.
const char *const *MigrationSteps(int version)
{
    static const char *const toVersion1[] = {
            "CREATE TABLE pages (id INTEGER PRIMARY KEY, url TEXT NOT NULL, "
            "start_text TEXT NOT NULL, stop_text TEXT NOT NULL, "
            "UNIQUE (url, start_text, stop_text))",
            "CREATE TABLE versions (id INTEGER PRIMARY KEY, "
            "page INTEGER NOT NULL REFERENCES pages(id) ON DELETE CASCADE, "
            "checked INTEGER NOT NULL, checksum INTEGER NOT NULL, charset TEXT NOT NULL, "
            "size INTEGER NOT NULL, body BLOB NOT NULL)",
            "CREATE INDEX versions_by_page ON versions (page, id)", nullptr};
    // How a body is packed (TEncoding); the versions already stored keep theirs.
    static const char *const toVersion2[] = {
            "ALTER TABLE versions ADD COLUMN encoding INTEGER NOT NULL DEFAULT 0",
            "ALTER TABLE versions ADD COLUMN base INTEGER", nullptr};
    switch (version) {
    case 0:
        return toVersion1;
    case 1:
        return toVersion2;
    default:
        return nullptr;
    }
}

// How a version's body is packed.
enum TEncoding : int {
    ZlibWhole = 0, // the first schema's: qCompress
    ZstdWhole = 1,
    ZstdDelta = 2, // compressed against the bytes of the version `base`, a newer one
};

// A version is read through at most this many differences: every so often one stays whole.
constexpr int MaxDeltaRun = 15;

QString DiskFullReason()
{
    return QStringLiteral("the disk is full");
}

// Extra statements run on the writer's connection when it opens.
QStringList &OpenStatementsForTests()
{
    static QStringList statements;
    return statements;
}

// The bytes of version `id`: its newer neighbours are read up to a whole one, then unpacked
// back down. Nothing when a link is missing or damaged.
std::optional<QByteArray> LoadVersion(const QSqlDatabase &db, qint64 id)
{
    struct TStep
    {
        qint64 Size;
        int Encoding;
        QByteArray Body;
    };
    QList<TStep> chain;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT size, encoding, base, body FROM versions WHERE id = ?"));
    for (;;) {
        // A loop of links can only come from damage.
        if (chain.size() > 1000)
            return std::nullopt;
        q.bindValue(0, id);
        if (!q.exec() || !q.next())
            return std::nullopt;
        chain.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(3).toByteArray()});
        if (chain.last().Encoding != ZstdDelta)
            break;
        id = q.value(2).toLongLong();
    }
    std::optional<QByteArray> bytes;
    for (auto step = chain.crbegin(); step != chain.crend(); ++step) {
        switch (step->Encoding) {
        case ZlibWhole:
            if (step->Size == 0) {
                bytes = QByteArray();
            } else {
                bytes = qUncompress(step->Body);
                if (bytes->size() != step->Size)
                    return std::nullopt;
            }
            break;
        case ZstdWhole:
            bytes = VersionCodec::Decompress(step->Body, step->Size);
            break;
        case ZstdDelta:
            bytes = VersionCodec::Decompress(step->Body, step->Size, *bytes);
            break;
        default:
            return std::nullopt;
        }
        if (!bytes)
            return std::nullopt;
    }
    return bytes;
}

QString NewConnectionName()
{
    return QStringLiteral("history-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// An open connection that is closed and removed with this object.
class TConnection
{
public:
    explicit TConnection(const QString &fileName, int busyTimeoutMs = 2000)
        : m_name(NewConnectionName())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(fileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        m_open = db.open();
        if (m_open)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    ~TConnection()
    {
        m_prepared.clear();
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    bool IsOpen() const { return m_open; }
    QSqlDatabase Db() const { return QSqlDatabase::database(m_name, false); }

    // The statement prepared once for the connection's life: the writer runs the same few for
    // every version, and preparing one costs more than running it. Its values are bound by
    // position; a query that reads is finished by the caller.
    QSqlQuery &Prepared(const char *sql)
    {
        TPrepared &p = m_prepared[sql];
        if (!p.Ok) {
            p.Query = std::make_unique<QSqlQuery>(Db());
            p.Query->setForwardOnly(true);
            // One that fails is prepared again next time: it fails with its reason meanwhile.
            p.Ok = p.Query->prepare(QString::fromLatin1(sql));
        }
        return *p.Query;
    }

private:
    struct TPrepared
    {
        std::unique_ptr<QSqlQuery> Query;
        bool Ok = false;
    };
    QString m_name;
    bool m_open = false;
    std::unordered_map<const char *, TPrepared> m_prepared;
};

// Why the history cannot be written, for the failures that no later write would escape: they
// turn the history off for the run. Empty for the others.
QString OffReason(int code)
{
    switch (code) {
    case SqliteBusy:
    case SqliteLocked:
        return QStringLiteral("it is locked by another program");
    case SqliteReadOnly:
    case SqliteCantOpen:
        return QStringLiteral("it cannot be written");
    case SqliteFull:
        return DiskFullReason();
    default:
        return {};
    }
}

QString OffText(const QString &why)
{
    return QStringLiteral("The change history was turned off for this run: %1.").arg(why);
}

QString ProblemText(const QString &driverText)
{
    return QStringLiteral("The change history cannot be written: %1.\n\n"
                          "Pages are still checked, but their versions are not kept.")
            .arg(driverText.isEmpty() ? QStringLiteral("an unknown error") : driverText);
}

// Runs on the writer's thread before each batch of versions, to let tests hold the writer.
std::function<void()> &BeforeWriteForTests()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

// A version to store, or another task that keeps its place in the order of the calls.
struct THistoryJob
{
    THistoryKey Key;
    qint64 CheckTime = 0;
    quint32 Checksum = 0;
    QString Charset;
    QByteArray Document;
    qsizetype Begin = 0;
    qsizetype End = 0;
    qint64 Bytes = 0; // of memory held while it waits
    std::function<void(THistoryWriter &)> Task;
};

// What waits for the writer, shared by the store and its writer. The store adds, the writer
// takes everything at once and gives back the bytes of what it wrote.
class THistoryQueue
{
public:
    // True when the writer has to be woken for it.
    bool Push(THistoryJob job)
    {
        m_bytes.fetch_add(job.Bytes);
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_awake)
            return false;
        m_awake = true;
        return true;
    }
    // Everything waiting; when nothing is, the writer goes to sleep.
    std::deque<THistoryJob> TakeAll()
    {
        const std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            m_awake = false;
        return std::exchange(m_jobs, {});
    }
    // The written jobs' bytes are free; true when that brought the queue back within bound.
    bool Release(qint64 bytes)
    {
        const qint64 before = m_bytes.fetch_sub(bytes);
        const qint64 bound = m_bound.load();
        return before > bound && before - bytes <= bound;
    }
    qint64 Bytes() const { return m_bytes.load(); }
    bool Full() const { return m_bytes.load() > m_bound.load(); }
    void SetBound(qint64 bytes) { m_bound = bytes; }

private:
    std::atomic<qint64> m_bound = THistoryStore::DefaultQueueBound;
    std::mutex m_mutex;
    std::deque<THistoryJob> m_jobs;
    bool m_awake = false;
    std::atomic<qint64> m_bytes = 0;
};

// Works on the store's thread: owns the writing connection.
class THistoryWriter : public QObject
{
    Q_OBJECT
public:
    THistoryWriter(QString fileName, std::shared_ptr<THistoryQueue> queue)
        : m_fileName(std::move(fileName))
        , m_queue(std::move(queue))
    { }

    // Writes everything queued, in order: the versions between two other tasks go in batches,
    // one transaction each, and their memory is given back as each batch is written.
    void Drain()
    {
        for (;;) {
            std::deque<THistoryJob> jobs = m_queue->TakeAll();
            if (jobs.empty())
                return;
            while (!jobs.empty()) {
                if (jobs.front().Task) {
                    const THistoryJob job = std::move(jobs.front());
                    jobs.pop_front();
                    job.Task(*this);
                    continue;
                }
                std::vector<THistoryJob> batch;
                qint64 bytes = 0;
                while (!jobs.empty() && !jobs.front().Task && batch.size() < MaxBatch
                       && bytes < MaxBatchBytes) {
                    bytes += jobs.front().Bytes;
                    batch.push_back(std::move(jobs.front()));
                    jobs.pop_front();
                }
                if (BeforeWriteForTests())
                    BeforeWriteForTests()();
                RecordBatch(batch);
                batch.clear();
                if (m_queue->Release(bytes))
                    Q_EMIT BacklogCleared();
            }
        }
    }

    QAtomicInteger<int> Keep = THistoryStore::DefaultKeep;

    void SetListFile(const QString &fileName) { m_listFile = fileName; }

    void Open()
    {
        OpenFile();
        Settle();
    }

    void OpenFile()
    {
        m_connection.reset();
        m_pageIds.clear();
        m_usable = false;
        const QFileInfo file(m_fileName);
        QDir().mkpath(file.absolutePath());
        if (file.isDir()) {
            TurnOff(QStringLiteral("\"%1\" is a folder").arg(QDir::toNativeSeparators(m_fileName)));
            return;
        }
        m_connection = std::make_unique<TConnection>(m_fileName);
        if (!m_connection->IsOpen()) {
            Fail(m_connection->Db().lastError());
            return;
        }
        QSqlQuery q(m_connection->Db());
        for (const QString &statement : std::as_const(OpenStatementsForTests()))
            q.exec(statement);
        int version = 0;
        switch (Inspect(version)) {
        case TFound::Failed:
            Fail(m_lastError);
            return;
        case TFound::Foreign:
            m_aside = TAside::Foreign;
            return;
        case TFound::History:
            break;
        }
        if (version > THistoryStore::SchemaVersion) {
            Report(QStringLiteral("newer"),
                   QStringLiteral("The change history was written by a later release of "
                                  "Tavrel and is left as it is.\n\n"
                                  "Pages are still checked, but their versions are not kept."));
            m_connection.reset();
            m_usable = false;
            return;
        }
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
            Fail(q.lastError());
            return;
        }
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        while (version < THistoryStore::SchemaVersion) {
            QSqlDatabase db = m_connection->Db();
            db.transaction();
            for (const char *const *step = MigrationSteps(version); *step; ++step) {
                if (!q.exec(QString::fromLatin1(*step))) {
                    const QSqlError error = q.lastError();
                    db.rollback();
                    Fail(error);
                    return;
                }
            }
            ++version;
            if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)) || !db.commit()) {
                const QSqlError error = q.lastError();
                db.rollback();
                Fail(error);
                return;
            }
        }
        m_usable = true;
    }

    void Record(const THistoryJob &v)
    {
        if (!Ready())
            return;
        if (!KeepsReserve(RegionSize(v))) {
            TurnOff(DiskFullReason());
            Settle();
            return;
        }
        const bool stored = TryRecord(v);
        // Once more in the new database, when the old one was found damaged.
        if (Settle() && !stored)
            TryRecord(v);
        Settle();
    }

    // Several versions in one transaction: a commit costs more than a small version. When any
    // of them fails, each is written again on its own, so that it costs only itself and its
    // problem is handled as a single version's.
    void RecordBatch(const std::vector<THistoryJob> &batch)
    {
        if (!Ready())
            return;
        qint64 total = 0;
        for (const THistoryJob &v : batch)
            total += RegionSize(v);
        // Short of room, each version on its own finds out which one turns the history off.
        if (batch.size() > 1 && KeepsReserve(total)) {
            QSqlDatabase db = m_connection->Db();
            QList<THistoryKey> stored;
            bool ok = db.transaction();
            for (auto v = batch.cbegin(); ok && v != batch.cend(); ++v) {
                bool added = false;
                ok = WriteVersion(*v, added);
                if (added)
                    stored << v->Key;
            }
            if (ok && db.commit()) {
                for (const THistoryKey &key : std::as_const(stored))
                    Q_EMIT Stored(key);
                return;
            }
            db.rollback();
            m_pageIds.clear(); // rows added by the transaction are gone
        }
        for (const THistoryJob &v : batch)
            Record(v);
    }

    void DeleteKey(const THistoryKey &key)
    {
        if (!Ready())
            return;
        m_pageIds.remove(key);
        {
            QSqlQuery q(m_connection->Db());
            q.prepare(QStringLiteral(
                    "DELETE FROM pages WHERE url = ? AND start_text = ? AND stop_text = ?"));
            q.addBindValue(UrlColumn(key));
            q.addBindValue(Text(key.StartText));
            q.addBindValue(Text(key.StopText));
            if (!q.exec())
                Fail(q.lastError());
        }
        Settle();
    }

    // Every page down to the versions to keep; the oldest go, which no other version needs.
    void PruneAll()
    {
        if (!Ready())
            return;
        {
            QSqlQuery q(m_connection->Db());
            q.prepare(QStringLiteral("DELETE FROM versions WHERE id IN (SELECT id FROM (SELECT id, "
                                     "row_number() OVER (PARTITION BY page ORDER BY id DESC) AS "
                                     "newer FROM versions) WHERE newer > ?)"));
            q.addBindValue(qMax(1, int(Keep)));
            if (!q.exec())
                Fail(q.lastError());
        }
        Settle();
    }

    void DeleteAll()
    {
        m_connection.reset();
        THistoryStore::RemoveFiles(m_fileName);
        m_reported.clear();
        Open();
    }

    void Close() { m_connection.reset(); }

Q_SIGNALS:
    void Stored(const THistoryKey &key);
    void Problem(const QString &text);
    void BacklogCleared();

private:
    // A batch's bounds: a transaction is short, and what it wrote is soon given back.
    static constexpr size_t MaxBatch = 64;
    static constexpr qint64 MaxBatchBytes = qint64(8) << 20;

    // Why the database must be moved aside.
    enum class TAside { None, Damaged, Foreign };

    bool Ready() const { return m_usable && m_connection; }

    static qsizetype RegionSize(const THistoryJob &v)
    {
        const qsizetype from = qBound<qsizetype>(0, v.Begin, v.Document.size());
        return qBound<qsizetype>(from, v.End, v.Document.size()) - from;
    }

    bool TryRecord(const THistoryJob &v)
    {
        QSqlDatabase db = m_connection->Db();
        if (!db.transaction())
            return Fail(db.lastError());
        const auto failed = [&](const QSqlError &error) {
            db.rollback();
            m_pageIds.clear(); // rows added by the transaction are gone
            return Fail(error);
        };
        bool added = false;
        if (!WriteVersion(v, added))
            return failed(m_lastError);
        if (!added) {
            // Nothing was added: a page row added here would come with its first version.
            db.rollback();
            return true;
        }
        if (!db.commit())
            return failed(db.lastError());
        Q_EMIT Stored(v.Key);
        return true;
    }

    // The version as the page's newest, inside the caller's transaction; `added` stays false
    // for a version equal to the newest one, which is never stored twice in a row. False when
    // the database failed, with m_lastError set.
    bool WriteVersion(const THistoryJob &v, bool &added)
    {
        qint64 page = 0;
        TLatest latest;
        if (!PageId(v.Key, page) || !Latest(page, latest))
            return false;
        if (latest.Id && latest.Checksum == v.Checksum)
            return true;
        const qsizetype from = qBound<qsizetype>(0, v.Begin, v.Document.size());
        const qsizetype to = qBound<qsizetype>(from, v.End, v.Document.size());
        const QByteArrayView region = QByteArrayView(v.Document).sliced(from, to - from);
        qint64 id = 0;
        if (!InsertVersion(page, v.CheckTime, v.Checksum, v.Charset, region, id))
            return false;
        if (latest.Id && !StoreAsDifference(page, latest, id, region))
            return false;
        if (!KeepNewest(page))
            return false;
        added = true;
        return true;
    }

    // The steps of WriteVersion: each false when the database failed, with m_lastError set.

    // The page's row, added when it has none.
    bool PageId(const THistoryKey &key, qint64 &page)
    {
        const auto known = m_pageIds.constFind(key);
        if (known != m_pageIds.cend()) {
            page = *known;
            return true;
        }
        QSqlQuery &insert = m_connection->Prepared("INSERT OR IGNORE INTO pages (url, "
                                                   "start_text, stop_text) VALUES (?, ?, ?)");
        insert.bindValue(0, UrlColumn(key));
        insert.bindValue(1, Text(key.StartText));
        insert.bindValue(2, Text(key.StopText));
        if (!insert.exec())
            return Failed(insert);
        QSqlQuery &q = m_connection->Prepared(
                "SELECT id FROM pages WHERE url = ? AND start_text = ? AND stop_text = ?");
        q.bindValue(0, UrlColumn(key));
        q.bindValue(1, Text(key.StartText));
        q.bindValue(2, Text(key.StopText));
        if (!q.exec() || !q.next())
            return Failed(q);
        page = q.value(0).toLongLong();
        q.finish();
        m_pageIds.insert(key, page);
        return true;
    }

    // The page's newest version, with what its packing as a difference needs.
    struct TLatest
    {
        qint64 Id = 0; // 0: the page has no version
        quint32 Checksum = 0;
        qint64 CheckTime = 0;
        QString Charset;
        qint64 Size = 0;
        int Encoding = 0;
        QByteArray Body;
    };

    // The page's newest version, read once for both the comparison and the packing.
    bool Latest(qint64 page, TLatest &latest)
    {
        QSqlQuery &q = m_connection->Prepared("SELECT id, checksum, checked, charset, size, "
                                              "encoding, body FROM versions WHERE page = ? "
                                              "ORDER BY id DESC LIMIT 1");
        q.bindValue(0, page);
        if (!q.exec())
            return Failed(q);
        if (q.next())
            latest = {q.value(0).toLongLong(), quint32(q.value(1).toLongLong()),
                      q.value(2).toLongLong(), q.value(3).toString(),
                      q.value(4).toLongLong(), q.value(5).toInt(),
                      q.value(6).toByteArray()};
        q.finish();
        return true;
    }

    // Adds the region as the page's newest version, whole.
    bool InsertVersion(qint64 page, qint64 checkTime, quint32 checksum, const QString &charset,
                       QByteArrayView region, qint64 &added)
    {
        const QByteArray body = VersionCodec::Compress(region);
        if (body.isEmpty()) {
            m_lastError = QSqlError();
            return false;
        }
        QSqlQuery &q = m_connection->Prepared("INSERT INTO versions (page, checked, checksum, "
                                              "charset, size, encoding, body) VALUES (?, ?, ?, "
                                              "?, ?, ?, ?)");
        q.bindValue(0, page);
        q.bindValue(1, checkTime);
        q.bindValue(2, qint64(checksum));
        q.bindValue(3, Text(charset));
        q.bindValue(4, qint64(region.size()));
        q.bindValue(5, int(ZstdWhole));
        q.bindValue(6, body);
        const bool ok = q.exec();
        // The body is not held until the next version.
        q.bindValue(6, QVariant());
        if (!ok)
            return Failed(q);
        added = q.lastInsertId().toLongLong();
        return true;
    }

    // Deletes the page's versions beyond the number to keep.
    bool KeepNewest(qint64 page)
    {
        QSqlQuery &q = m_connection->Prepared("DELETE FROM versions WHERE page = ? AND id NOT "
                                              "IN (SELECT id FROM versions WHERE page = ? "
                                              "ORDER BY id DESC LIMIT ?)");
        q.bindValue(0, page);
        q.bindValue(1, page);
        q.bindValue(2, qMax(1, int(Keep)));
        return q.exec() || Failed(q);
    }

    bool Failed(const QSqlQuery &q)
    {
        m_lastError = q.lastError();
        return false;
    }

    // Packs the version that was the newest as its difference from the one just added, unless
    // it must stay whole to keep reads short, or the difference is no smaller. False when the
    // database failed; a version that cannot be read is left as it is.
    bool StoreAsDifference(qint64 page, const TLatest &older, qint64 newer,
                           QByteArrayView newerBytes)
    {
        if (older.Encoding == ZstdDelta)
            return true;
        QSqlQuery &run = m_connection->Prepared(
                "SELECT count(*) FROM versions WHERE page = ? AND id < ? AND id > "
                "coalesce((SELECT max(id) FROM versions WHERE page = ? AND id < ? "
                "AND encoding <> 2), 0)");
        run.bindValue(0, page);
        run.bindValue(1, older.Id);
        run.bindValue(2, page);
        run.bindValue(3, older.Id);
        if (!run.exec() || !run.next())
            return Failed(run);
        const int differencesBelow = run.value(0).toInt();
        run.finish();
        if (differencesBelow >= MaxDeltaRun)
            return true;
        // A whole version: its own bytes, or the first schema's.
        const std::optional<QByteArray> bytes = older.Encoding == ZstdWhole
                ? VersionCodec::Decompress(older.Body, older.Size)
                : LoadVersion(m_connection->Db(), older.Id);
        if (!bytes)
            return true;
        const QByteArray difference = VersionCodec::CompressAgainst(*bytes, newerBytes);
        if (difference.isEmpty() || difference.size() >= older.Body.size())
            return true;
        // Deleted and added again rather than updated: a row that shrinks in place keeps the
        // room it took, often a whole page, since new rows only ever go to the last page.
        QSqlQuery &remove = m_connection->Prepared("DELETE FROM versions WHERE id = ?");
        remove.bindValue(0, older.Id);
        if (!remove.exec())
            return Failed(remove);
        QSqlQuery &insert = m_connection->Prepared(
                "INSERT INTO versions (id, page, checked, checksum, charset, size, encoding, "
                "base, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bindValue(0, older.Id);
        insert.bindValue(1, page);
        insert.bindValue(2, older.CheckTime);
        insert.bindValue(3, qint64(older.Checksum));
        insert.bindValue(4, Text(older.Charset));
        insert.bindValue(5, older.Size);
        insert.bindValue(6, int(ZstdDelta));
        insert.bindValue(7, newer);
        insert.bindValue(8, difference);
        const bool ok = insert.exec();
        insert.bindValue(8, QVariant());
        return ok || Failed(insert);
    }

    // Always false. A damaged database is moved aside and a new one started (by Settle, once
    // the statements on it are over); a failure that no later write would escape turns the
    // history off for the run; any other problem skips this write, and is reported once.
    bool Fail(const QSqlError &error)
    {
        const int code = PrimaryCode(error);
        if (IsDamage(code)) {
            m_aside = TAside::Damaged;
            m_usable = false;
            return false;
        }
        const QString why = OffReason(code);
        if (!why.isEmpty()) {
            // Waiting for a lock again would only hold back the versions queued behind.
            m_checkpointOnRelease = code != SqliteBusy && code != SqliteLocked;
            TurnOff(why);
            return false;
        }
        Report(QString::number(code), ProblemText(error.text()));
        if (!m_connection || !m_connection->IsOpen())
            m_usable = false;
        return false;
    }

    void TurnOff(const QString &why)
    {
        m_usable = false;
        Report(QStringLiteral("off"), OffText(why));
    }

    // What a failure leaves to do, once no statement runs on the connection: a database that
    // is damaged or not a history is moved aside and a new one opened; a history turned off
    // gives back its connection and the room its log took. True when a new database was opened.
    bool Settle()
    {
        bool reopened = false;
        while (m_aside != TAside::None) {
            const TAside kind = std::exchange(m_aside, TAside::None);
            m_connection.reset();
            // A new file that fails too is left alone: no loop.
            if (!MoveAside(kind) || m_reopens++ >= 3)
                break;
            OpenFile();
            reopened = Ready();
        }
        if (!m_usable && m_connection) {
            if (m_checkpointOnRelease)
                QSqlQuery(m_connection->Db())
                        .exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            // Closing the last connection also moves the log into the database and deletes it.
            m_connection.reset();
        }
        m_checkpointOnRelease = true;
        return reopened;
    }

    // Renames the database, with its log or journal, to the first free "<name>.damaged",
    // "<name>.damaged.2", ...: never over an earlier copy, and kept whole.
    bool MoveAside(TAside kind)
    {
        QString aside;
        for (int number = 1; number < 1000 && aside.isEmpty(); ++number) {
            const QString name = DamagedCopyName(m_fileName, number);
            if (QFileInfo::exists(name))
                continue;
            if (!QFile::rename(m_fileName, name))
                break;
            aside = name;
        }
        if (aside.isEmpty()) {
            TurnOff(kind == TAside::Damaged
                            ? QStringLiteral("it is damaged and cannot be moved aside")
                            : QStringLiteral("\"%1\" is not a change history of Tavrel and cannot "
                                             "be moved aside")
                                      .arg(QFileInfo(m_fileName).fileName()));
            return false;
        }
        for (const char *companion : {"-wal", "-journal"}) {
            const QString name = m_fileName + QLatin1String(companion);
            if (QFileInfo::exists(name))
                QFile::rename(name, aside + QLatin1String(companion));
        }
        QFile::remove(m_fileName + QStringLiteral("-shm"));
        const QString shown = QFileInfo(aside).fileName();
        if (kind == TAside::Damaged)
            Report(QStringLiteral("damaged"),
                   QStringLiteral("The change history was damaged. It was moved aside as "
                                  "\"%1\" and a new history was started.")
                           .arg(shown));
        else
            Report(QStringLiteral("foreign"),
                   QStringLiteral("\"%1\" is not a change history of Tavrel. It was moved aside "
                                  "unchanged as \"%2\" and a new history was started.")
                           .arg(QFileInfo(m_fileName).fileName(), shown));
        return true;
    }

    enum class TFound { History, Foreign, Failed };

    // What the database holds, read before anything is written to it: a file of another
    // program is left as it was found. The version is the schema's.
    TFound Inspect(int &version)
    {
        QSqlQuery q(m_connection->Db());
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            Failed(q);
            return TFound::Failed;
        }
        version = q.value(0).toInt();
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name NOT LIKE 'sqlite!_%' ESCAPE '!'"))) {
            Failed(q);
            return TFound::Failed;
        }
        QSet<QString> tables;
        while (q.next())
            tables.insert(q.value(0).toString());
        const QSet<QString> ours{QStringLiteral("pages"), QStringLiteral("versions")};
        if (version == 0)
            return tables.isEmpty() ? TFound::History : TFound::Foreign; // new, or another's
        if (version <= THistoryStore::SchemaVersion)
            return tables == ours ? TFound::History : TFound::Foreign;
        // A later release may add tables, but keeps these.
        return tables.contains(ours) ? TFound::History : TFound::Foreign;
    }

    // Whether a version of `regionSize` bytes can be written and still leave the list file its
    // room, with room for the log's pages to move into the database.
    bool KeepsReserve(qsizetype regionSize) const
    {
        const std::optional<qint64> free = FreeDiskSpace(QFileInfo(m_fileName).absolutePath());
        if (!free)
            return true;
        const qint64 list = m_listFile.isEmpty() ? 0 : QFileInfo(m_listFile).size();
        const qint64 log = QFileInfo(m_fileName + QStringLiteral("-wal")).size();
        // Compressed, a version takes at most about its size; its older neighbour rewritten as
        // a difference takes no more again.
        return *free >= THistoryStore::Reserve(list) + log + 2 * qint64(regionSize);
    }

    void Report(const QString &kind, const QString &text)
    {
        if (m_reported.contains(kind))
            return;
        m_reported.insert(kind);
        Q_EMIT Problem(text);
    }

    QString m_fileName;
    std::shared_ptr<THistoryQueue> m_queue;
    QString m_listFile;
    std::unique_ptr<TConnection> m_connection;
    bool m_usable = false;
    TAside m_aside = TAside::None; // found by a failure, for Settle
    bool m_checkpointOnRelease = true;
    int m_reopens = 0;
    QSet<QString> m_reported;
    QSqlError m_lastError;
    // The row of each page written on this connection: asking costs two statements a version.
    QHash<THistoryKey, qint64> m_pageIds;
};

QString THistoryStore::DefaultFileName()
{
    const QString folder = Paths::DataFolder(false);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/history.sqlite");
}

void THistoryStore::RemoveFiles(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(fileName + QLatin1String(suffix));
}

THistoryStore::THistoryStore(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_fileName(fileName)
    , m_reader(fileName)
    , m_queue(std::make_shared<THistoryQueue>())
{
    if (m_fileName.isEmpty())
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("history"));
    m_writer = new THistoryWriter(m_fileName, m_queue);
    m_writer->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_writer, &QObject::deleteLater);
    connect(
            m_writer, &THistoryWriter::Stored, this,
            [this](const THistoryKey &key) {
                m_has.insert(key, true);
                Q_EMIT VersionStored(key);
            },
            Qt::QueuedConnection);
    connect(m_writer, &THistoryWriter::Problem, this, &THistoryStore::Problem,
            Qt::QueuedConnection);
    connect(m_writer, &THistoryWriter::BacklogCleared, this, &THistoryStore::BacklogCleared,
            Qt::QueuedConnection);
    m_thread->start();
    QMetaObject::invokeMethod(
            m_writer, [w = m_writer] { w->Open(); }, Qt::QueuedConnection);
}

THistoryStore::~THistoryStore()
{
    Close();
}

void THistoryStore::SetKeep(int versions)
{
    if (!m_writer)
        return;
    versions = qMax(1, versions);
    // Fewer than before: every page is cut down now, not only at its next version.
    if (m_writer->Keep.fetchAndStoreRelaxed(versions) > versions)
        Post([](THistoryWriter &w) { w.PruneAll(); });
}

void THistoryStore::SetListFile(const QString &fileName)
{
    if (m_writer)
        QMetaObject::invokeMethod(
                m_writer, [w = m_writer, fileName] { w->SetListFile(fileName); },
                Qt::QueuedConnection);
}

void THistoryStore::SetOpenStatementsForTests(const QStringList &statements)
{
    OpenStatementsForTests() = statements;
}

void THistoryStore::SetBeforeWriteForTests(std::function<void()> hook)
{
    BeforeWriteForTests() = std::move(hook);
}

void THistoryStore::SetQueueBound(qint64 bytes)
{
    const bool wasFull = m_queue->Full();
    m_queue->SetBound(bytes);
    if (wasFull && !m_queue->Full())
        Q_EMIT BacklogCleared();
}

qint64 THistoryStore::QueuedBytes() const
{
    return m_queue->Bytes();
}

bool THistoryStore::Backlogged() const
{
    return m_queue->Full();
}

void THistoryStore::Post(std::function<void(THistoryWriter &)> task)
{
    THistoryJob job;
    job.Task = std::move(task);
    Post(std::move(job));
}

void THistoryStore::Post(THistoryJob &&job)
{
    if (m_queue->Push(std::move(job)))
        QMetaObject::invokeMethod(
                m_writer, [w = m_writer] { w->Drain(); }, Qt::QueuedConnection);
}

void THistoryStore::Record(const THistoryKey &key, qint64 checkTime, quint32 checksum,
                           const QString &charset, const QByteArray &document, qsizetype begin,
                           qsizetype end)
{
    if (!m_writer || !m_enabled)
        return;
    const auto queued = m_queued.constFind(key);
    if (queued != m_queued.cend() && *queued == checksum)
        return;
    m_queued.insert(key, checksum);
    if (!key.Rules.isEmpty())
        m_lastOfRules.insert(key, {checksum, document.sliced(begin, end - begin)});
    THistoryJob job{key, checkTime, checksum, charset, document, begin, end};
    // A document grown by doubling holds up to twice its size, and the region may be a small
    // part of it: then the region waits alone, so that the queue holds little more than the
    // bytes it will write, and the download's memory goes with its check.
    const qsizetype held = qMax(document.capacity(), document.size());
    const qsizetype from = qBound<qsizetype>(0, begin, document.size());
    const qsizetype region = qBound<qsizetype>(from, end, document.size()) - from;
    if (held - region > region / 8) {
        job.Document = document.sliced(from, region);
        job.Document.squeeze();
        job.Begin = 0;
        job.End = region;
    }
    job.Bytes = qMax(job.Document.capacity(), job.Document.size());
    Post(std::move(job));
}

void THistoryStore::DeleteKey(const THistoryKey &key)
{
    if (!m_writer)
        return;
    m_queued.remove(key);
    m_lastOfRules.remove(key);
    // Known now: asking the file before the deletion is written would find the versions.
    m_has.insert(key, false);
    Post([key](THistoryWriter &w) { w.DeleteKey(key); });
}

void THistoryStore::DeleteAll()
{
    if (!m_writer) {
        RemoveFiles(m_fileName);
        return;
    }
    m_queued.clear();
    m_lastOfRules.clear();
    m_has.clear();
    m_allDeleted = true;
    Post([](THistoryWriter &w) { w.DeleteAll(); });
}

bool THistoryStore::HasVersions(const THistoryKey &key)
{
    const auto known = m_has.constFind(key);
    if (known != m_has.cend())
        return *known;
    if (m_allDeleted)
        return false;
    const bool has = m_reader.HasVersions(key);
    m_has.insert(key, has);
    return has;
}

std::optional<QByteArray> THistoryStore::LatestBody(const THistoryKey &key, quint32 checksum,
                                                    QString *charset) const
{
    if (!m_enabled)
        return std::nullopt;
    const auto last = m_lastOfRules.constFind(key);
    if (last != m_lastOfRules.cend()) {
        if (charset)
            *charset = QStringLiteral("UTF-8"); // the lines a page with rules keeps
        return last->first == checksum ? std::optional<QByteArray>(last->second) : std::nullopt;
    }
    if (m_allDeleted)
        return std::nullopt;
    std::optional<std::pair<THistoryVersion, QByteArray>> latest = m_reader.Latest(key);
    if (!latest || latest->first.Checksum != checksum)
        return std::nullopt;
    if (charset)
        *charset = latest->first.Charset;
    return std::move(latest->second);
}

void THistoryStore::Flush()
{
    if (m_writer)
        QMetaObject::invokeMethod(
                m_writer, [w = m_writer] { w->Drain(); }, Qt::BlockingQueuedConnection);
}

void THistoryStore::Checkpoint()
{
    // A log that is missing or empty holds nothing, and no database is made here.
    if (m_fileName.isEmpty() || QFileInfo(m_fileName + QStringLiteral("-wal")).size() <= 0)
        return;
    // Briefly: a save must not wait for a long transaction; what it cannot move now, the
    // writer's own checkpoints move later.
    const TConnection connection(m_fileName, 100);
    if (connection.IsOpen())
        QSqlQuery(connection.Db()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

void THistoryStore::Close()
{
    if (!m_writer)
        return;
    QMetaObject::invokeMethod(
            m_writer,
            [w = m_writer] {
                w->Drain();
                w->Close();
            },
            Qt::BlockingQueuedConnection);
    m_writer = nullptr;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

// Reading.

namespace {
bool Readable(const QString &fileName)
{
    return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}
} // namespace

namespace {
const char *const VersionsSql =
        "SELECT v.id, v.checked, v.checksum, v.charset, v.size FROM versions v "
        "JOIN pages p ON p.id = v.page "
        "WHERE p.url = ? AND p.start_text = ? AND p.stop_text = ? ORDER BY v.id DESC";

THistoryVersion VersionOf(const QSqlQuery &q)
{
    THistoryVersion v;
    v.Id = q.value(0).toLongLong();
    v.CheckTime = q.value(1).toLongLong();
    v.Checksum = quint32(q.value(2).toLongLong());
    v.Charset = q.value(3).toString();
    v.Size = q.value(4).toLongLong();
    return v;
}

bool ExecVersions(QSqlQuery &q, const THistoryKey &key, const char *suffix = "")
{
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(VersionsSql) + QLatin1String(suffix));
    q.addBindValue(UrlColumn(key));
    q.addBindValue(Text(key.StartText));
    q.addBindValue(Text(key.StopText));
    return q.exec();
}
} // namespace

std::optional<std::pair<THistoryVersion, QByteArray>>
THistoryReader::Latest(const THistoryKey &key) const
{
    if (!Readable(m_fileName))
        return std::nullopt;
    const TConnection connection(m_fileName);
    if (!connection.IsOpen())
        return std::nullopt;
    THistoryVersion version;
    {
        QSqlQuery q(connection.Db());
        if (!ExecVersions(q, key, " LIMIT 1") || !q.next())
            return std::nullopt;
        version = VersionOf(q);
    }
    std::optional<QByteArray> bytes = LoadVersion(connection.Db(), version.Id);
    if (!bytes)
        return std::nullopt;
    return std::pair{version, std::move(*bytes)};
}

QList<THistoryVersion> THistoryReader::Versions(const THistoryKey &key) const
{
    QList<THistoryVersion> result;
    if (!Readable(m_fileName))
        return result;
    const TConnection connection(m_fileName);
    if (!connection.IsOpen())
        return result;
    QSqlQuery q(connection.Db());
    if (!ExecVersions(q, key))
        return result;
    while (q.next())
        result << VersionOf(q);
    return result;
}

bool THistoryReader::HasVersions(const THistoryKey &key) const
{
    if (!Readable(m_fileName))
        return false;
    const TConnection connection(m_fileName);
    if (!connection.IsOpen())
        return false;
    QSqlQuery q(connection.Db());
    q.prepare(QStringLiteral("SELECT 1 FROM versions v JOIN pages p ON p.id = v.page "
                             "WHERE p.url = ? AND p.start_text = ? AND p.stop_text = ? LIMIT 1"));
    q.addBindValue(UrlColumn(key));
    q.addBindValue(Text(key.StartText));
    q.addBindValue(Text(key.StopText));
    return q.exec() && q.next();
}

std::optional<QByteArray> THistoryReader::Body(qint64 id) const
{
    if (!Readable(m_fileName))
        return std::nullopt;
    const TConnection connection(m_fileName);
    if (!connection.IsOpen())
        return std::nullopt;
    return LoadVersion(connection.Db(), id);
}

#include "HistoryStore.moc"

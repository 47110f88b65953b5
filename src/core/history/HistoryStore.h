#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class TWebPage;
class THistoryWriter;
class THistoryQueue;
struct THistoryJob;

// What decides a page's checksum, and so its history: a page whose region changes starts a
// new one.
struct THistoryKey
{
    QString Url;
    QString StartText;
    QString StopText;
    // The page's filter rules document; empty for a page without rules. A page with rules
    // keeps its versions apart from the same address and texts without them.
    QByteArray Rules;

    static THistoryKey Of(const TWebPage &page);
    bool operator==(const THistoryKey &other) const = default;
};
size_t qHash(const THistoryKey &key, size_t seed = 0);

// One stored version of a page, without its text.
struct THistoryVersion
{
    qint64 Id = 0;
    qint64 CheckTime = 0; // seconds since 1970
    quint32 Checksum = 0;
    QString Charset; // as the response declared it; empty when it declared none
    qint64 Size = 0; // of the region, in bytes
};

// The charset named by the last Content-Type line of a response; empty when none.
QString DeclaredCharset(const QStringList &headerLines);

// Reads a history database; every call opens and closes its own connection, so it can be used
// from any thread, beside the writer. A missing or unreadable database has no versions.
class THistoryReader
{
public:
    explicit THistoryReader(QString fileName)
        : m_fileName(std::move(fileName))
    { }
    // Newest first.
    QList<THistoryVersion> Versions(const THistoryKey &key) const;
    bool HasVersions(const THistoryKey &key) const;
    // The region's bytes of a version; nothing when it is gone or cannot be read.
    std::optional<QByteArray> Body(qint64 id) const;
    // The page's newest version and its bytes, read on one connection; nothing when it has
    // none, or its bytes cannot be read.
    std::optional<std::pair<THistoryVersion, QByteArray>> Latest(const THistoryKey &key) const;

private:
    QString m_fileName;
};

// The history of the checked pages in an SQLite database. Writes are queued to the store's own
// thread, so neither the window nor a check ever waits for the disk; reads go straight to the
// file. A problem with the database never fails a check: the history is skipped, and Problem
// tells the user once. The queue keeps every version; past its bound (Backlogged) the
// scheduler starts no new check until the writer has caught up, which bounds its memory.
class THistoryStore : public QObject
{
    Q_OBJECT
public:
    // The schema this release writes (PRAGMA user_version).
    static constexpr int SchemaVersion = 2;
    static constexpr int DefaultKeep = 20;
    // The memory of the versions waiting to be written beyond which Backlogged is true. A sweep
    // whose pages all change outruns the writer whatever the bound (then the writer sets the
    // pace), so a larger one would only add its size to the sweep's memory.
    static constexpr qint64 DefaultQueueBound = qint64(16) << 20;

    // history.sqlite in the data folder.
    static QString DefaultFileName();
    // Deletes the database and its companions (uninstall, "Delete all history...").
    static void RemoveFiles(const QString &fileName);

    explicit THistoryStore(const QString &fileName = DefaultFileName(), QObject *parent = nullptr);
    // Writes what is queued first.
    ~THistoryStore() override;

    QString FileName() const { return m_fileName; }
    // Off: Record stores nothing.
    void SetEnabled(bool on) { m_enabled = on; }
    bool Enabled() const { return m_enabled; }
    // The versions kept for each page (at least 1). Lowering it queues the pruning of every
    // page's history; otherwise it applies with each version stored.
    void SetKeep(int versions);
    // The list file, whose saves the history must never cost: the history stops for the run
    // when less than twice the list's size and 1 MB would stay free beside it.
    void SetListFile(const QString &fileName);
    // The room kept free beside the history for a list file of `listSize` bytes.
    static qint64 Reserve(qint64 listSize) { return 2 * listSize + 1024 * 1024; }
    // Statements that the writer runs on its connection as it opens it, to give tests a
    // read-only or full database.
    static void SetOpenStatementsForTests(const QStringList &statements);
    // Called on the writer's thread before it writes each batch of versions.
    static void SetBeforeWriteForTests(std::function<void()> hook);

    void SetQueueBound(qint64 bytes);
    // The memory held by the versions waiting to be written.
    qint64 QueuedBytes() const;
    // The versions waiting pass the bound: no new check should start until BacklogCleared.
    bool Backlogged() const;

    // Queues a version of the page: the bytes document[begin, end) of a check at checkTime.
    // The document is shared when the region fills it, else the region alone is copied; it is
    // compressed on the store's thread. A version whose checksum equals the page's latest
    // stored one is not stored again.
    void Record(const THistoryKey &key, qint64 checkTime, quint32 checksum, const QString &charset,
                const QByteArray &document, qsizetype begin, qsizetype end);
    // Queues the removal of one page's history, or of all.
    void DeleteKey(const THistoryKey &key);
    void DeleteAll();
    // Returns when everything queued so far is written (or given up).
    void Flush();
    // Flushes and ends the store's thread; later calls store nothing.
    void Close();
    // Moves what the database's write-ahead log holds into the database and empties the log,
    // so that the list saved next finds the room the log took. On the caller's thread, beside
    // the writer; it waits for the writer's current transaction only briefly.
    void Checkpoint();

    const THistoryReader &Reader() const { return m_reader; }
    // Whether the page has a stored version; remembered, so that it is cheap to ask often.
    bool HasVersions(const THistoryKey &key);
    // The bytes of the page's latest version when its checksum is `checksum`: the one queued
    // last in this run for a page with rules, else the newest one stored. Nothing when the
    // history is off, holds another version or cannot be read. `charset`, when given, gets the
    // charset the version was stored with.
    std::optional<QByteArray> LatestBody(const THistoryKey &key, quint32 checksum,
                                         QString *charset = nullptr) const;

Q_SIGNALS:
    // A version of the page was stored (on this object's thread).
    void VersionStored(const THistoryKey &key);
    // Something keeps the history from being written; sent once for each kind of problem.
    void Problem(const QString &text);
    // The versions waiting are back within the bound.
    void BacklogCleared();

private:
    // Queues a task for the writer, in order with the versions.
    void Post(std::function<void(THistoryWriter &)> task);
    void Post(THistoryJob &&job);

    QString m_fileName;
    THistoryReader m_reader;
    bool m_enabled = true;
    std::unique_ptr<QThread> m_thread;
    THistoryWriter *m_writer = nullptr; // lives on m_thread, deleted when it ends
    std::shared_ptr<THistoryQueue> m_queue;
    // The latest checksum queued for each key in this run: pages of one key that find the same
    // version queue it once.
    QHash<THistoryKey, quint32> m_queued;
    QHash<THistoryKey, bool> m_has;
    // The last version queued in this run of each page with rules: its checksum and bytes.
    QHash<THistoryKey, std::pair<quint32, QByteArray>> m_lastOfRules;
    bool m_allDeleted = false; // since DeleteAll only what is stored afterwards counts
};

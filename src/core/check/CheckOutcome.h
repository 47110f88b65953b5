#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// What one check of a page found. The checker emits it once per check; the dispatcher, the
// window and the command line each read what they need of it.

enum class TCheckResult {
    Stored, // the page had no checksum: this one is stored, no alert
    Unchanged,
    Changed,
    // Changed, but not by the page's alert condition (its filter rules): the new checksum and
    // history are kept quietly, with no alert, log entry or command.
    Ignored,
    NotModified, // 304: the server says nothing changed; the checksum is kept
    Failed, // the download or the region failed; the checksum is kept
    Aborted, // cancelled (by the user or the exit sequence); the checksum is kept
};

// What the check did to the page's state of being reachable (FailureCount.h).
enum class TPageStateChange {
    None,
    WentDown, // this failure made the page down
    Recovered, // this success ended the page's down state
};

// The bytes a check compared, as the history keeps them: the whole document (shared, not
// copied) and the compared region in it. For a page with filter rules, the lines that the
// region, the removed elements and page text or source left, before the ignore rules (UTF-8).
struct TComparedContent
{
    QByteArray Document;
    qsizetype Begin = 0;
    qsizetype End = 0; // exclusive
    QString Charset; // as the response declared it; empty when it declared none

    QByteArrayView Bytes() const { return QByteArrayView(Document).sliced(Begin, End - Begin); }
    qsizetype Size() const { return End - Begin; }
};

struct TCheckOutcome
{
    TCheckResult Result = TCheckResult::Failed;
    QString ErrorText; // empty unless Failed or Aborted
    bool HadChecksum = false; // the page held a checksum before the check
    quint32 OldChecksum = 0;
    quint32 NewChecksum = 0; // the page's checksum after the check: the old one when kept
    // The response's Last-Modified value, when a document arrived with one.
    std::optional<QString> LastModified;
    // Set when a checksum was taken (Compared()); empty when a page's filters did not run
    // because its download was the one it last compared (always Unchanged, then).
    TComparedContent Content;
    // For a page with filter rules whose content was compared: the hash of its download,
    // kept with the checksum (DownloadHash.h).
    std::optional<quint64> DownloadHash;
    qint64 DocumentSize = 0; // bytes of the document received
    qint64 CheckTime = 0; // seconds since 1970, the page's LastCheck
    qint64 DurationMs = -1; // from the start of the download; -1 when not timed
    // The ETag of the document that arrived (empty: it had none, or none that may be sent
    // back); nullopt when no document arrived.
    std::optional<QString> ETag;
    // The server asked for fewer requests (429, or 503 with Retry-After): its pages wait until
    // then (seconds since 1970). Such a check is not counted as a failure.
    std::optional<qint64> HoldUntil;
    QString HoldServer; // the server that is held (HoldServer of the page's address)
    TPageStateChange StateChange = TPageStateChange::None;
    // For a change, when the change history kept the page's previous version: the first lines
    // its text gained (ChangedText.h), and whether its text stayed the same (a change in the
    // source only). Empty and false otherwise: nothing is told.
    QStringList AddedLines;
    bool SameText = false;

    // The checksum of the content was taken and is now the page's.
    bool Compared() const
    {
        return Result == TCheckResult::Stored || Result == TCheckResult::Unchanged
                || Result == TCheckResult::Changed || Result == TCheckResult::Ignored;
    }
    bool Held() const { return HoldUntil.has_value(); }
    bool Failed() const
    {
        return Result == TCheckResult::Failed || Result == TCheckResult::Aborted;
    }
};

Q_DECLARE_METATYPE(TCheckOutcome)

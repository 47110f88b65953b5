#pragma once

#include "check/CheckOutcome.h"
#include "check/Download.h"
#include "check/Region.h"
#include "filter/Pipeline.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

class TWebPage;

// The stages of a check between its download and its outcome. Each takes values and gives one,
// so that the whole evaluation runs on bytes, without a network, a page or a window:
// extract (what is compared), compare (the checksum decision), outcome (the one value).

// What a page compares of its document.
struct TExtractRules
{
    QString StartText; // empty: from the document's start
    QString StopText; // empty: to its end
    TFilterRules Filters; // none: the region's bytes are compared, as they always were

    static TExtractRules Of(const TWebPage &page);
    bool WholePage() const
    {
        return StartText.isEmpty() && StopText.isEmpty() && Filters.IsEmpty();
    }
};

// The compared content of a document, and where the texts that bound it are.
struct TExtracted
{
    bool Ok = false; // the content was found; otherwise ErrorText says why not
    QString ErrorText; // empty, StartTextMissing or StopTextMissing
    QByteArray Document; // the whole document, shared
    qsizetype Begin = 0; // the compared bytes [Begin, End) of Document (when Ok)
    qsizetype End = 0;
    qsizetype StartTextBegin = 0; // where the start text begins; Begin when there is none
    qsizetype StopTextEnd = 0; // where the stop text ends; End when there is none
    quint32 Checksum = 0; // CRC-32 of the compared bytes; 0 when not Ok
    bool WholePage = false; // the rules compare the whole document
    // For a page with filter rules: what they gave. Document then holds the lines before the
    // ignore rules (LinesText), [Begin, End) all of them, as the history keeps them.
    bool Filtered = false;
    TFiltered Filter;
    // The download is the one the prior checksum was taken of, under the same rules: the
    // filters did not run, Checksum is the prior one and Document is empty.
    bool Reused = false;

    QByteArrayView Content() const { return QByteArrayView(Document).sliced(Begin, End - Begin); }
};

// Cuts the compared content out of the document by the rules and sums it. The row shows
// " [Searching]", then " [Checksum]", then nothing, through the sink. `charset` is the one the
// response declared (empty: none); only filter rules read it.
TExtracted Extract(const QByteArray &document, const TExtractRules &rules,
                   const TCaptionSuffixSink &setCaptionSuffix = {}, const QString &charset = {});

// The page's checksum before the check.
struct TPriorChecksum
{
    bool Had = false;
    quint32 Value = 0;
    // For a page with filter rules: the hash of the download Value was taken of (DownloadHash);
    // 0: not known.
    quint64 DownloadHash = 0;
};

struct TComparison
{
    TCheckResult Result = TCheckResult::Failed;
    QString ErrorText;
    quint32 Checksum = 0; // the page's checksum after the check: the prior one when kept
};

// The checksum decision. A failed download or extraction keeps the prior checksum and gives
// its error; 304 keeps it without an error; with `noData`, a whole page that sums to 0 fails
// with NoDataText; otherwise the first checksum is stored, an equal one is unchanged and
// another one is a change. `extracted` is read only for a download that brought a document.
TComparison Compare(const TDownloadResult &download, const TExtracted &extracted,
                    const TPriorChecksum &prior, bool noData);

// What a finished download hands to the stages.
struct TDownloaded
{
    TDownloadResult Result;
    QByteArray Document;
    QStringList HeaderLines; // "Name: value"
};

// The value of the last Last-Modified line, when there is one.
std::optional<QString> LastModifiedValue(const QStringList &headerLines);

// The one value of the check, from what each stage gave.
TCheckOutcome MakeOutcome(const TDownloaded &download, const TExtracted &extracted,
                          const TComparison &comparison, const TPriorChecksum &prior,
                          qint64 checkTime);

// The compared content of the page's last check (CompareLines of the history's latest
// version), when it is known; nothing when it is not.
using TPreviousCompared = std::function<std::optional<QByteArray>()>;

// A change under filter rules whose alert condition it does not meet becomes Ignored. The
// previous compared content comes from `previous`; when it is not known, the change alerts.
void ApplyAlertCondition(TComparison &comparison, const TExtracted &extracted,
                         const TFilterRules &rules, const TPreviousCompared &previous);

// The stages in their order: extract (only when a document arrived), compare, the alert
// condition, outcome.
TCheckOutcome Evaluate(const TDownloaded &download, const TExtractRules &rules,
                       const TPriorChecksum &prior, bool noData, qint64 checkTime,
                       const TCaptionSuffixSink &setCaptionSuffix = {},
                       const TPreviousCompared &previous = {});

// Writes the outcome into the page's record: its error text, Last-Modified, checksum, and
// the "new" state on a change.
void RecordOutcome(TWebPage &page, const TCheckOutcome &outcome);

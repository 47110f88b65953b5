#include "check/Stages.h"

#include "check/DownloadHash.h"
#include "history/HistoryStore.h"
#include "model/LastChanged.h"
#include "model/Webpage.h"

TExtractRules TExtractRules::Of(const TWebPage &page)
{
    return {page.StartText, page.StopText, TFilterRules::Of(page)};
}

namespace {
TExtracted ExtractFiltered(const QByteArray &document, const TExtractRules &rules,
                           const QString &charset)
{
    TExtracted extracted;
    extracted.Filtered = true;
    // An empty download is no data under any rules.
    extracted.WholePage = document.isEmpty();
    extracted.Filter =
            ApplyFilters(document, charset, rules.StartText, rules.StopText, rules.Filters);
    extracted.Ok = extracted.Filter.Ok;
    extracted.ErrorText = extracted.Filter.ErrorText;
    if (!extracted.Ok)
        return extracted;
    extracted.Document = LinesText(extracted.Filter.Lines);
    extracted.End = extracted.Document.size();
    extracted.StopTextEnd = extracted.End;
    extracted.Checksum = extracted.Filter.Checksum;
    return extracted;
}
} // namespace

TExtracted Extract(const QByteArray &document, const TExtractRules &rules,
                   const TCaptionSuffixSink &setCaptionSuffix, const QString &charset)
{
    if (!rules.Filters.IsEmpty())
        return ExtractFiltered(document, rules, charset);
    const TRegionResult region = RegionChecksum(QByteArrayView(document), rules.StartText,
                                                rules.StopText, setCaptionSuffix);
    TExtracted extracted;
    extracted.Ok = region.Ok;
    extracted.ErrorText = region.ErrorText;
    extracted.Document = document;
    extracted.Begin = region.Begin;
    extracted.End = region.End;
    extracted.StartTextBegin = region.StartTextBegin;
    extracted.StopTextEnd = region.StopTextEnd;
    extracted.Checksum = region.Checksum;
    extracted.WholePage = rules.WholePage();
    return extracted;
}

TComparison Compare(const TDownloadResult &download, const TExtracted &extracted,
                    const TPriorChecksum &prior, bool noData)
{
    const auto kept = [&](TCheckResult result, const QString &error) {
        return TComparison{result, error, prior.Value};
    };
    if (download.Outcome == TDownloadOutcome::Aborted)
        return kept(TCheckResult::Aborted, download.ErrorText);
    if (!download.Ok())
        return kept(TCheckResult::Failed, download.ErrorText);
    if (download.Outcome == TDownloadOutcome::NotModified)
        return kept(TCheckResult::NotModified, {});
    if (!extracted.Ok)
        return kept(TCheckResult::Failed, extracted.ErrorText);
    // The whole document is the region, and only an empty one sums to 0.
    if (extracted.WholePage && extracted.Checksum == 0 && noData)
        return kept(TCheckResult::Failed, QLatin1String(NoDataText));
    if (!prior.Had)
        return {TCheckResult::Stored, {}, extracted.Checksum};
    return {extracted.Checksum == prior.Value ? TCheckResult::Unchanged : TCheckResult::Changed,
            {},
            extracted.Checksum};
}

std::optional<QString> LastModifiedValue(const QStringList &headerLines)
{
    // Our client gives each header line as "Name: value", so cutting the name, the colon and
    // one blank leaves the whole value, whatever spacing the server used.
    static const QLatin1String lastModified("last-modified:");
    std::optional<QString> value;
    for (const QString &line : headerLines) {
        if (line.startsWith(lastModified, Qt::CaseInsensitive))
            value = line.mid(lastModified.size() + 1);
    }
    return value;
}

TCheckOutcome MakeOutcome(const TDownloaded &download, const TExtracted &extracted,
                          const TComparison &comparison, const TPriorChecksum &prior,
                          qint64 checkTime)
{
    TCheckOutcome outcome;
    outcome.Result = comparison.Result;
    outcome.ErrorText = comparison.ErrorText;
    outcome.HadChecksum = prior.Had;
    outcome.OldChecksum = prior.Value;
    outcome.NewChecksum = comparison.Checksum;
    outcome.DocumentSize = download.Document.size();
    outcome.CheckTime = checkTime;
    // A document arrived: its date counts even when its region was not found.
    if (download.Result.Outcome == TDownloadOutcome::Success)
        outcome.LastModified = LastModifiedValue(download.HeaderLines);
    if (outcome.Compared()) {
        outcome.Content.Document = extracted.Document;
        outcome.Content.Begin = extracted.Begin;
        outcome.Content.End = extracted.End;
        outcome.Content.Charset = extracted.Filtered ? QStringLiteral("UTF-8")
                                                     : DeclaredCharset(download.HeaderLines);
    }
    return outcome;
}

void ApplyAlertCondition(TComparison &comparison, const TExtracted &extracted,
                         const TFilterRules &rules, const TPreviousCompared &previous)
{
    if (comparison.Result != TCheckResult::Changed || !extracted.Filtered
        || rules.AlertWhen == TAlertWhen::AnyChange || !previous)
        return;
    const std::optional<QByteArray> before = previous();
    if (before && !ChangeAlerts(rules, *before, extracted.Filter.Compared))
        comparison.Result = TCheckResult::Ignored;
}

TCheckOutcome Evaluate(const TDownloaded &download, const TExtractRules &rules,
                       const TPriorChecksum &prior, bool noData, qint64 checkTime,
                       const TCaptionSuffixSink &setCaptionSuffix,
                       const TPreviousCompared &previous)
{
    TExtracted extracted;
    std::optional<quint64> downloadHash;
    if (download.Result.Outcome == TDownloadOutcome::Success) {
        const bool filtered = !rules.Filters.IsEmpty();
        const QString charset = filtered ? DeclaredCharset(download.HeaderLines) : QString();
        if (filtered && !download.Document.isEmpty())
            downloadHash = DownloadHash(download.Document, charset, rules);
        if (downloadHash && prior.Had && prior.DownloadHash != 0
            && *downloadHash == prior.DownloadHash) {
            // The same bytes under the same rules give the same content: skip the parse.
            extracted.Ok = true;
            extracted.Filtered = true;
            extracted.Reused = true;
            extracted.Checksum = prior.Value;
        } else {
            extracted = Extract(download.Document, rules, setCaptionSuffix, charset);
        }
    }
    TComparison comparison = Compare(download.Result, extracted, prior, noData);
    ApplyAlertCondition(comparison, extracted, rules.Filters, previous);
    TCheckOutcome outcome = MakeOutcome(download, extracted, comparison, prior, checkTime);
    // A page with rules keeps the hash beside its new checksum, or none when there is none
    // (an empty download) so that an older hash never vouches for another checksum.
    if (outcome.Compared() && extracted.Filtered)
        outcome.DownloadHash = downloadHash.value_or(0);
    return outcome;
}

void RecordOutcome(TWebPage &page, const TCheckOutcome &outcome)
{
    // A region error of an earlier check is cleared by a success, or replaced.
    page.ErrorText = outcome.ErrorText;
    if (outcome.LastModified)
        page.LastModified = *outcome.LastModified;
    if (outcome.Compared()) {
        page.Checksum = outcome.NewChecksum;
        page.NoChecksum = false;
        if (outcome.DownloadHash)
            StoreDownloadHash(page, *outcome.DownloadHash);
    }
    // Row and tray icon; the window updates its "new" commands on the page's NewChanged.
    // Only a change that alerts counts as the page's last change: a first download or an
    // ignored change leaves the time alone.
    if (outcome.Result == TCheckResult::Changed) {
        SetLastChangedTime(page, outcome.CheckTime);
        page.SetNew(true);
    }
}

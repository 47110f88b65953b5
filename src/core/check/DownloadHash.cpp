#include "check/DownloadHash.h"

#include "check/Stages.h"
#include "common/Hash64.h"
#include "model/PageExtras.h"
#include "model/Webpage.h"

namespace {
// Raised when the filters' output for the same document and rules changes (a new text walk,
// say), so that such pages are compared once more instead of trusting an old hash.
constexpr quint64 ExtractVersion = 1;

} // namespace

quint64 DownloadHash(QByteArrayView document, const QString &charset, const TExtractRules &rules)
{
    // Each part ends with a NUL, which none of the texts can hold unnoticed: "ab" + "c" and
    // "a" + "bc" differ.
    QByteArray context = rules.Filters.Document();
    for (const QString *text : {&rules.StartText, &rules.StopText, &charset}) {
        context += '\0';
        context += text->toUtf8();
    }
    return Hash64(document, Hash64(context, ExtractVersion));
}

quint64 StoredDownloadHash(const TWebPage &page)
{
    return quint64(quint32(page.ReservedNumbers[PageExtras::DownloadHashLowNumber]))
            | quint64(quint32(page.ReservedNumbers[PageExtras::DownloadHashHighNumber])) << 32;
}

void StoreDownloadHash(TWebPage &page, quint64 hash)
{
    page.ReservedNumbers[PageExtras::DownloadHashLowNumber] = qint32(quint32(hash));
    page.ReservedNumbers[PageExtras::DownloadHashHighNumber] = qint32(quint32(hash >> 32));
}

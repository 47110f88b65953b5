// The whole extract stage of a page with filter rules: a rules document and a document (input:
// rules, 0xFF, start text, 0xFF, stop text, 0xFF, document).

#include "FuzzSupport.h"

#include "check/Region.h"
#include "check/Stages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::SplitInput(data, size, 4);
    TExtractRules rules;
    rules.Filters = TFilterRules::FromDocument(parts[0]);
    rules.StartText = QString::fromUtf8(parts[1]);
    rules.StopText = QString::fromUtf8(parts[2]);
    const QByteArray document = parts[3];

    const TExtracted extracted = Extract(document, rules, {}, QStringLiteral("UTF-8"));
    if (rules.Filters.IsEmpty()) {
        FUZZ_CHECK(!extracted.Filtered);
        return 0;
    }
    FUZZ_CHECK(extracted.Filtered);
    const TFiltered &filtered = extracted.Filter;
    FUZZ_CHECK(extracted.Ok == filtered.Ok);
    if (!filtered.Ok) {
        FUZZ_CHECK(!filtered.ErrorText.isEmpty());
        return 0;
    }
    FUZZ_CHECK(filtered.Checksum == Crc32(filtered.Compared.constData(), filtered.Compared.size()));
    FUZZ_CHECK(extracted.Checksum == filtered.Checksum);
    FUZZ_CHECK(filtered.ComparedLines + filtered.IgnoredLines == filtered.Lines.size());
    FUZZ_CHECK(filtered.Lines.isEmpty() || filtered.ComparedLines > 0);
    // The lines the history keeps give the compared content again, and mark the same lines.
    const QString kept = QString::fromUtf8(extracted.Content().toByteArray());
    FUZZ_CHECK(CompareLines(rules.Filters, kept) == filtered.Compared);
    const QList<TFilterLine> marks = MarkIgnored(rules.Filters, kept);
    FUZZ_CHECK(marks.size() == filtered.Lines.size());
    for (qsizetype i = 0; i < marks.size(); ++i)
        FUZZ_CHECK(marks[i].Ignored == filtered.Lines[i].Ignored);
    FUZZ_CHECK(!ChangeAlerts(rules.Filters, filtered.Compared, filtered.Compared));
    return 0;
}

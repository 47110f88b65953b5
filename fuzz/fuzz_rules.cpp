// The filter rules document as a page's record holds it: any bytes read, written back and read
// again (input: the document).

#include "FuzzSupport.h"

#include "filter/FilterRules.h"
#include "filter/Pipeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    const TFilterRules rules = TFilterRules::FromDocument(document);
    // A document this release cannot fully read goes back as it came.
    if (!rules.LaterVersion.isEmpty() || !rules.Damaged.isEmpty())
        FUZZ_CHECK(rules.Document() == document);
    if (document.isEmpty())
        FUZZ_CHECK(rules.IsEmpty());
    FUZZ_CHECK(rules.Damaged.isEmpty() || rules.LaterVersion.isEmpty());
    if (!rules.Damaged.isEmpty())
        FUZZ_CHECK(RefusedRule(rules) == QLatin1String(DamagedRulesText));
    // The rules as this release writes them read back the same.
    TFilterRules known = rules;
    known.LaterVersion.clear();
    known.Damaged.clear();
    const QByteArray written = known.Document();
    FUZZ_CHECK(TFilterRules::FromDocument(written) == known);
    FUZZ_CHECK(known.IsEmpty() == written.isEmpty());
    RefusedRule(known);
    known.Summary();
    MarkIgnored(known, QString::fromUtf8(document));
    return 0;
}

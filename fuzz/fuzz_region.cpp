// The compared region: arbitrary start and stop texts over an arbitrary document, as a check
// sums it and as the content dialog shows and colours it (input: start text, 0xFF, stop
// text, 0xFF, document).

#include "FuzzSupport.h"
#include "support/TableCrc.h"

#include "check/ContentRegion.h"
#include "check/Region.h"

#include <QUtf8StringView>

namespace {
// The content dialog: the decoded text, its colouring (which must show the region that a
// check sums) and its searches.
void CheckContentView(const QByteArray &document, const QString &start, const QString &stop)
{
    const TContentText text(document);
    const qsizetype length = text.Text().size();
    FUZZ_CHECK(text.Position(0) == 0 || document.isEmpty() || document.startsWith("\xef\xbb\xbf"));
    FUZZ_CHECK(text.Position(document.size()) == length);
    qsizetype previous = 0;
    for (qsizetype offset = 0; offset <= document.size(); ++offset) {
        const qsizetype position = text.Position(offset);
        FUZZ_CHECK(previous <= position && position <= length);
        previous = position;
    }

    // Without CRs, the display text of the bytes before a character is the decoded prefix.
    if (!document.contains('\r')) {
        const bool utf8 = QUtf8StringView(document).isValidUtf8();
        for (qsizetype offset = 0; offset < document.size(); offset += 1 + offset / 8) {
            if (utf8 && (uchar(document.at(offset)) & 0xC0) == 0x80)
                continue;
            const QByteArray prefix = document.left(offset);
            const qsizetype expected = utf8 ? QString::fromUtf8(prefix).size() : prefix.size();
            FUZZ_CHECK(text.Position(offset) == expected);
        }
    }

    const TRegionColouring colouring = ColourRanges(text, start, stop);
    qsizetype at = 0;
    for (const TColourRange &range : colouring.Ranges) {
        FUZZ_CHECK(range.Begin == at && range.Length > 0);
        at += range.Length;
    }
    FUZZ_CHECK(at == length);

    const TRegionResult result = RegionChecksum(document, start, stop);
    FUZZ_CHECK((colouring.Missing == TRegionColouring::TMissing::None) == result.Ok);
    const TTextRange startRange = FindStartText(text, start);
    const TTextRange stopRange = FindStopText(text, start, stop);
    if (result.Ok) {
        for (const TTextRange &range : {startRange, stopRange}) {
            if (range.Found())
                FUZZ_CHECK(range.Begin + range.Length <= length);
        }
        FUZZ_CHECK(!startRange.Found()
                   || startRange.Begin + startRange.Length == text.Position(result.Begin));
        FUZZ_CHECK(!stopRange.Found() || stopRange.Begin == text.Position(result.End));
    }

    const TFindResult found = FindNext(text.Text(), start, qsizetype(document.size() % 7));
    if (found.Begin >= 0)
        FUZZ_CHECK(text.Text().mid(found.Begin, start.size()).compare(start, Qt::CaseInsensitive)
                   == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::SplitInput(data, size, 3);
    const QString start = QString::fromUtf8(parts[0]);
    const QString stop = QString::fromUtf8(parts[1]);
    // A copy of exactly its size, so that a read past its end is seen.
    const QByteArray document = parts[2];

    CheckContentView(document, start, stop);

    QString lastSuffix = QStringLiteral("none");
    const TRegionResult result =
            RegionChecksum(document, start, stop, [&](const QString &s) { lastSuffix = s; });
    FUZZ_CHECK(lastSuffix.isEmpty()); // the row never keeps " [Searching]"
    if (!result.Ok) {
        FUZZ_CHECK(result.Checksum == 0);
        FUZZ_CHECK(result.ErrorText == QLatin1String(StartTextMissing)
                   || result.ErrorText == QLatin1String(StopTextMissing));
        FUZZ_CHECK(!(start.isEmpty() && stop.isEmpty()));
        return 0;
    }
    FUZZ_CHECK(result.ErrorText.isEmpty());
    FUZZ_CHECK(0 <= result.Begin && result.Begin <= result.End && result.End <= document.size());
    const QByteArrayView region =
            QByteArrayView(document).sliced(result.Begin, result.End - result.Begin);
    FUZZ_CHECK(result.Checksum == TableCrc(region));
    if (start.isEmpty())
        FUZZ_CHECK(result.Begin == 0);
    if (stop.isEmpty())
        FUZZ_CHECK(result.End == document.size());
    else if (!start.contains(QLatin1Char('\r')) && !stop.contains(QLatin1Char('\r')))
        FUZZ_CHECK(document.mid(result.End).startsWith(stop.toUtf8()));
    return 0;
}

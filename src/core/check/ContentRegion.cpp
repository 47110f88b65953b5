/*
 * Decodes a downloaded document for display and maps its byte offsets to UTF-16 positions in the
 * displayed text, so that the offsets Extract finds in the raw bytes can colour and locate the
 * start text, region and stop text. The constructor stores the position of every MarkStep-th byte;
 * Position starts from the nearest stored mark and adds Width byte by byte, so a lookup walks
 * fewer than MarkStep bytes. ColourRanges, FindStartText and FindStopText each run Extract on the
 * bytes and convert its offsets through Position.
 */
#include "check/ContentRegion.h"

#include "check/Stages.h"

#include <QUtf8StringView>

namespace {
constexpr qsizetype MarkStep = 512;

bool HasByteOrderMark(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}
} // namespace

TContentText::TContentText(QByteArray document)
    : m_document(std::move(document))
    , m_utf8(QUtf8StringView(m_document).isValidUtf8())
{
    // QString::fromUtf8 drops a leading byte order mark; Position counts it as nothing.
    m_text = m_utf8 ? QString::fromUtf8(m_document) : QString::fromLatin1(m_document);
    // CR LF must be replaced before lone CRs, or each CR LF pair would become two line breaks;
    // Width matches this by giving the LF of a pair no width.
    m_text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // One mark per MarkStep bytes: 1000 bytes take marks for offsets 0 and 512, so the reserve is
    // 2.
    m_marks.reserve(size_t(m_document.size() / MarkStep + 1));
    qsizetype position = 0;
    for (qsizetype offset = 0; offset < m_document.size(); ++offset) {
        // The mark is taken before this byte's width is added, so it is the position at which the
        // byte starts.
        if (offset % MarkStep == 0)
            m_marks.push_back(position);
        position += Width(offset);
    }
    // Holds only while Width agrees with the decoding and the line break replacement above.
    Q_ASSERT(position == m_text.size());
}

// How many display positions the byte at `offset` starts: a character's first byte counts
// for its UTF-16 length, the rest of it and the LF of a CR LF pair count nothing.
qsizetype TContentText::Width(qsizetype offset) const
{
    const auto byte = uchar(m_document.at(offset));
    if (byte == '\n' && offset > 0 && m_document.at(offset - 1) == '\r')
        return 0;
    if (!m_utf8)
        return 1;
    // The mark's three bytes are dropped by fromUtf8, so they count for nothing.
    if (offset < 3 && HasByteOrderMark(m_document))
        return 0;
    // A continuation byte (10xxxxxx) adds nothing; its character was counted at its lead byte.
    if ((byte & 0xC0) == 0x80)
        return 0;
    // A four-byte character becomes a surrogate pair, two UTF-16 units.
    return byte >= 0xF0 ? 2 : 1;
}

qsizetype TContentText::Position(qsizetype offset) const
{
    offset = qBound<qsizetype>(0, offset, m_document.size());
    // Needed as well to avoid indexing past m_marks when the size is a multiple of MarkStep.
    if (offset == m_document.size())
        return m_text.size();
    // Offset 1300 starts from the mark for byte 1024 and adds the widths of bytes 1024 to 1299.
    const qsizetype mark = offset / MarkStep;
    qsizetype position = m_marks[size_t(mark)];
    for (qsizetype at = mark * MarkStep; at < offset; ++at)
        position += Width(at);
    return position;
}

TRegionColouring ColourRanges(const TContentText &text, const QString &startText,
                              const QString &stopText)
{
    TRegionColouring colouring;
    const qsizetype length = text.Text().size();
    const auto add = [&](qsizetype begin, qsizetype end, TRegionPart part) {
        if (end > begin)
            colouring.Ranges.append({begin, end - begin, part});
    };
    // What a check of the page compares.
    const TExtracted region = Extract(text.Document(), {startText, stopText});
    if (!region.Ok) {
        // Any error text other than StartTextMissing is read as a missing stop text.
        colouring.Missing = region.ErrorText == QLatin1String(StartTextMissing)
                ? TRegionColouring::TMissing::Start
                : TRegionColouring::TMissing::Stop;
        add(0, length, TRegionPart::NotFound);
        return colouring;
    }
    const qsizetype start = text.Position(region.StartTextBegin);
    const qsizetype begin = text.Position(region.Begin);
    const qsizetype end = text.Position(region.End);
    const qsizetype stop = text.Position(region.StopTextEnd);
    // add drops empty ranges, so an empty start text or region leaves no range of that part.
    add(0, start, TRegionPart::Before);
    add(start, begin, TRegionPart::Start);
    add(begin, end, TRegionPart::Region);
    add(end, stop, TRegionPart::Stop);
    add(stop, length, TRegionPart::After);
    return colouring;
}

TTextRange FindStartText(const TContentText &text, const QString &startText)
{
    if (startText.isEmpty())
        return {};
    const TExtracted region = Extract(text.Document(), {startText, {}});
    if (!region.Ok)
        return {};
    const qsizetype begin = text.Position(region.StartTextBegin);
    return {begin, text.Position(region.Begin) - begin};
}

TTextRange FindStopText(const TContentText &text, const QString &startText, const QString &stopText)
{
    if (stopText.isEmpty())
        return {};
    // Both texts are passed so that the stop text found is the one after the start text, as the
    // colouring shows it.
    const TExtracted region = Extract(text.Document(), {startText, stopText});
    if (!region.Ok)
        return {};
    const qsizetype begin = text.Position(region.End);
    return {begin, text.Position(region.StopTextEnd) - begin};
}

TFindResult FindNext(const QString &text, const QString &what, qsizetype from)
{
    if (what.isEmpty())
        return {};
    const qsizetype at = text.indexOf(what, from, Qt::CaseInsensitive);
    if (at >= 0)
        return {at, false};
    // When the text holds no occurrence this gives Begin -1 with Wrapped still true.
    return {text.indexOf(what, 0, Qt::CaseInsensitive), true};
}

/*
 * Works out what an alert tells of a change. ComparedText turns stored content into text,
 * SetChangedText compares the visible lines of two such texts and keeps the first lines the change
 * added, and ShortenLine cuts each of those lines.
 */
#include "check/ChangedText.h"

#include "filter/FilterRules.h"
#include "filter/Pipeline.h"
#include "history/PageText.h"
#include "history/TextDiff.h"

namespace {
// The lines a reader sees: white space collapsed, blank ones left out.
QStringList VisibleLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : SplitLines(text)) {
        QString shown = line.simplified();
        if (!shown.isEmpty())
            lines << std::move(shown);
    }
    return lines;
}
} // namespace

QString ComparedText(QByteArrayView bytes, const QString &charset, const TFilterRules &rules)
{
    const QByteArray data = bytes.toByteArray();
    // Without filter rules the content is decoded by its charset. With rules it is read as UTF-8,
    // and only the lines not marked ignored are kept, joined by newlines.
    if (rules.IsEmpty())
        return PageText(DecodePage(data, charset));
    QStringList kept;
    for (const TFilterLine &line : MarkIgnored(rules, QString::fromUtf8(data)))
        if (!line.Ignored)
            kept << line.Text;
    return kept.join(QLatin1Char('\n'));
}

void SetChangedText(TCheckOutcome &outcome, const QString &before, const QString &after)
{
    const QStringList old = VisibleLines(before);
    const QStringList now = VisibleLines(after);
    // Compared after white space is collapsed, so a change of spacing or blank lines only sets
    // SameText and leaves AddedLines empty.
    outcome.SameText = old == now;
    outcome.AddedLines.clear();
    if (outcome.SameText)
        return;
    for (const QString &line : InsertedLines(old, now, MaxAddedLines))
        outcome.AddedLines << ShortenLine(line, MaxAddedLineChars);
}

QString ShortenLine(const QString &line, qsizetype max)
{
    if (line.size() <= max)
        return line;
    if (max <= 0)
        return {};
    // Example: a max of 5 on "abcdefg" keeps 4 characters, giving "abcd…". When the 4th is a high
    // surrogate only 3 are kept, so the pair is not split.
    qsizetype keep = max - 1;
    if (keep > 0 && line.at(keep - 1).isHighSurrogate())
        --keep;
    return line.left(keep) + QChar(0x2026);
}

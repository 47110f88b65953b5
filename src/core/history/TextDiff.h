#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The difference of two texts: lines first, then the words inside each group of changed lines.

// What the change history shows when two versions differ only in white space.
inline constexpr char NoVisibleChangeText[] = "No visible change in the page text.";

enum class TDiffKind { Same, Removed, Inserted };

struct TDiffSpan
{
    TDiffKind Kind = TDiffKind::Same;
    QString Text;
    bool operator==(const TDiffSpan &other) const = default;
};

// One line of the shown difference, made of spans.
struct TDiffLine
{
    QList<TDiffSpan> Spans;
    // The number of the change this line starts (1, 2, ...), 0 when it starts none.
    int ChangeStart = 0;
};

struct TTextDiff
{
    QList<TDiffLine> Lines;
    int Changes = 0; // groups of changed lines
};

// Changed groups with more words than this on a side are shown as whole removed and inserted
// lines: a word difference of them would take too long.
inline constexpr qsizetype MaxWordDiffTokens = 50000;

TTextDiff DiffTexts(const QString &before, const QString &after);

// The lines of `after` that the line difference from `before` inserts, in their order; at most
// `max` of them. When the lines that differ are more than MaxInsertedLinesDiff, they are the
// lines of `after` that `before` does not hold (as many times): the line difference of so many
// would hold up the check that asks.
QStringList InsertedLines(const QStringList &before, const QStringList &after, qsizetype max);
inline constexpr qsizetype MaxInsertedLinesDiff = 4000;

// The difference of the lines as a unified diff with three lines of context, headed by the
// "---" and "+++" lines; empty when the texts are equal.
QString UnifiedDiff(const QString &before, const QString &after, const QString &beforeLabel,
                    const QString &afterLabel);

// The text split into lines at LF; a final LF starts no further line.
QStringList SplitLines(const QString &text);

#pragma once

#include "check/CheckOutcome.h"

#include <QByteArrayView>
#include <QString>

struct TFilterRules;

// What a change did to a page's text, as its alerts tell it: the first lines it added.

inline constexpr int MaxAddedLines = 3;
// Longer lines are cut, with an ellipsis: an alert names a change, it does not show the page.
inline constexpr qsizetype MaxAddedLineChars = 300;

// The text of a compared content as the change history shows it: the page text of its region
// (decoded by `charset`, as stored), or for a page with filter rules the lines that its ignore
// rules keep.
QString ComparedText(QByteArrayView bytes, const QString &charset, const TFilterRules &rules);

// Sets the outcome's AddedLines and SameText from the texts before and after the change.
// Blank lines and differences in white space inside a line are not changes a reader sees.
void SetChangedText(TCheckOutcome &outcome, const QString &before, const QString &after);

// The line cut to at most `max` characters, the last one an ellipsis; never inside a pair of
// surrogates.
QString ShortenLine(const QString &line, qsizetype max);

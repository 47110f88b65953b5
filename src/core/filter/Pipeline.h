#pragma once

#include "filter/FilterRules.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A page's filter rules applied to a downloaded document: the one function behind the
// check, the filters preview, the content window, `--extract` and the change history.

struct TFilterLine
{
    QString Text;
    bool Ignored = false; // an ignore rule took it out
};

struct TFiltered
{
    bool Ok = false;
    QString ErrorText; // when not Ok
    QByteArray Compared; // what is summed and kept in the history
    quint32 Checksum = 0; // CRC-32 of Compared
    // What the region and the removed elements left, line by line, with the lines the
    // ignore rules took out marked.
    QList<TFilterLine> Lines;
    int ComparedLines = 0;
    int IgnoredLines = 0;
};

class THtmlTreeCache;

// `startText`/`stopText` bound the region when the rules' region is StartStop. `charset` is
// the one the response declared (empty: none). With a cache (the preview's), the page's tree
// is parsed once for all the rules tried on it.
TFiltered ApplyFilters(const QByteArray &document, const QString &charset, const QString &startText,
                       const QString &stopText, const TFilterRules &rules,
                       THtmlTreeCache *cache = nullptr);

// The lines of `text` (what the region and the removed elements left, as the change history
// keeps it for a page with rules) with the ones the ignore rules take out marked.
QList<TFilterLine> MarkIgnored(const TFilterRules &rules, const QString &text);

// What the ignore rules, "ignore numbers" and "sort lines" leave of `text` (lines as
// MarkIgnored reads them): the compared content that ApplyFilters sums. Empty when a rule
// cannot be used.
QByteArray CompareLines(const TFilterRules &rules, const QString &text);

// The text of the lines as the change history keeps it: one line after the other, each
// ended by a line break.
QByteArray LinesText(const QList<TFilterLine> &lines);

inline constexpr char EverythingIgnoredText[] = "Every line of the page was ignored";

// A regular expression that takes this many steps on one line gives up: the rule fails.
inline constexpr quint32 RegexStepLimit = 1000000;

// Whether a change from `oldCompared` to `newCompared` raises an alert under the rules'
// alert condition.
bool ChangeAlerts(const TFilterRules &rules, const QByteArray &oldCompared,
                  const QByteArray &newCompared);

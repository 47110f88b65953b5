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

// `startText`/`stopText` bound the region when the rules' region is StartStop. `charset` is
// the one the response declared (empty: none).
TFiltered ApplyFilters(const QByteArray &document, const QString &charset, const QString &startText,
                       const QString &stopText, const TFilterRules &rules);

// The lines of `text` (what the region and the removed elements left, as the change history
// keeps it for a page with rules) with the ones the ignore rules take out marked.
QList<TFilterLine> MarkIgnored(const TFilterRules &rules, const QString &text);

// Whether a change from `oldCompared` to `newCompared` raises an alert under the rules'
// alert condition.
bool ChangeAlerts(const TFilterRules &rules, const QByteArray &oldCompared,
                  const QByteArray &newCompared);

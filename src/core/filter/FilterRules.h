#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TWebPage;

// What a page compares beyond its start and stop texts, in the order the check applies it:
// the region (a selector, an XPath expression or a jq filter), the elements removed from it,
// page source or page text, the ignore rules, and when a change alerts. A page with no rule
// compares exactly as one without filters always has.

enum class TRegionKind {
    StartStop, // the start and stop texts (both empty: the whole page)
    Css,
    XPath,
    Jq,
};

enum class TAlertWhen {
    AnyChange,
    LinesAdded, // a change that only removes lines updates the page quietly
    AddedLineContains, // an added line contains AlertText (case ignored) or matches /regex/
};

struct TFilterRules
{
    TRegionKind Region = TRegionKind::StartStop;
    QString Expression; // the CSS selector, XPath expression or jq filter
    QString Remove; // a CSS selector list whose elements are cut out of the region
    bool CompareText = false; // compare the visible text rather than the source
    QStringList Ignore; // each a text (case ignored) or a /regular expression/
    bool IgnoreNumbers = false;
    bool SortLines = false;
    TAlertWhen AlertWhen = TAlertWhen::AnyChange;
    QString AlertText; // for AddedLineContains: a text or a /regular expression/

    // The document as a later release wrote it, kept so that it is written back unchanged;
    // empty when this release wrote it or there was none.
    QByteArray LaterVersion;
    // A document that cannot be read at all, kept as it is: the page's checks fail
    // (DamagedRulesText) rather than compare it without the rules it had.
    QByteArray Damaged;
    // For a rendered page that waits until a text appears: the text. Kept with the rules but
    // no rule itself: it compares nothing and leaves IsEmpty() true.
    QString WaitFor;

    bool operator==(const TFilterRules &) const = default;

    // No rule at all (WaitFor aside): the page compares as it always has.
    bool IsEmpty() const;

    // One short line naming the rules ("CSS div.price, text, 2 ignore rules, alert on added
    // lines"); empty when there are none.
    QString Summary() const;

    // The rules kept in the page's record, and back. Writing empty rules leaves the record's
    // value empty, so that the record is written byte for byte as before.
    // Changing the rules resets the page's checksum, as changing its start or stop text does,
    // so that the next check stores without an alert.
    static TFilterRules Of(const TWebPage &page);
    void StoreIn(TWebPage &page) const;
    // The document, and back: what Of and StoreIn read and write.
    static TFilterRules FromDocument(const QByteArray &document);
    QByteArray Document() const;
};

inline constexpr char DamagedRulesText[] = "The page's filter rules cannot be read";

// The version of the rules document this release writes.
inline constexpr int RulesVersion = 1;

// A rule text that is a regular expression: "/.../", at least one character between.
bool IsRegexRule(const QString &rule);

// Why the rules cannot be used, naming the first rule that is refused (an unsupported
// selector, an invalid expression or regular expression); empty when every rule can be used.
QString RefusedRule(const TFilterRules &rules);

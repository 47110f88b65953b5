/*
 * Turns a page's filter rules to and from a compact JSON document kept in the page record, and
 * checks whether the rules can be used. FromDocument sorts a document into readable rules, a later
 * release's document kept in LaterVersion, or an unreadable one kept in Damaged. Document writes
 * the reverse and hands a kept document back unchanged while the rules read from it are untouched.
 * Of and StoreIn bind these to the page's reserved text, and StoreIn resets the page's check state
 * only when the rules really differ.
 */
#include "filter/FilterRules.h"

#include "filter/Select.h"
#include "model/PageExtras.h"
#include "model/Webpage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// The document is a small JSON object; only the rules that differ from their defaults are
// written, so that a release that adds a rule reads older documents as they were meant.

namespace {

// Each name's position is the enum value it stands for, since ReadName turns index i into E(i) and
// Document indexes by int(value); the empty first entry is the default, which is never written or
// read by name.
const char *const RegionNames[] = {"", "css", "xpath", "jq"};
const char *const AlertNames[] = {"", "added", "contains"};

// An absent key leaves `into` alone and succeeds; otherwise only an exact, case-sensitive match
// from index 1 on succeeds. A non-string value reads as an empty string and fails, as does an
// explicit empty name.
template<typename E, size_t N>
bool ReadName(const QJsonValue &value, const char *const (&names)[N], E &into)
{
    if (value.isUndefined())
        return true;
    const QString name = value.toString();
    for (size_t i = 1; i < N; ++i) {
        if (name == QLatin1String(names[i])) {
            into = E(i);
            return true;
        }
    }
    return false;
}

// Reads the known rules of `object` into `rules`; false when one of them has a value this
// release does not understand.
bool ReadRules(const QJsonObject &object, TFilterRules &rules)
{
    // Each ReadName call stands before `&& ok`, so a failed first read cannot short-circuit the
    // second, and every readable rule is filled even after a failure.
    bool ok = ReadName(object.value(QLatin1String("region")), RegionNames, rules.Region);
    ok = ReadName(object.value(QLatin1String("alert")), AlertNames, rules.AlertWhen) && ok;
    // A present key of the wrong JSON type marks the document unreadable rather than being
    // coerced; keys not looked up here are passed over.
    const auto text = [&](const char *key, QString &into) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return;
        if (value.isString())
            into = value.toString();
        else
            ok = false;
    };
    const auto flag = [&](const char *key, bool &into) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return;
        if (value.isBool())
            into = value.toBool();
        else
            ok = false;
    };
    text("expr", rules.Expression);
    text("remove", rules.Remove);
    text("alertText", rules.AlertText);
    text("waitFor", rules.WaitFor);
    flag("text", rules.CompareText);
    flag("numbers", rules.IgnoreNumbers);
    flag("sort", rules.SortLines);
    const QJsonValue ignore = object.value(QLatin1String("ignore"));
    // A non-string entry fails the whole read, though the string entries around it are still
    // added.
    if (ignore.isArray()) {
        const QJsonArray list = ignore.toArray();
        rules.Ignore.reserve(list.size());
        for (const QJsonValue &entry : list) {
            if (entry.isString())
                rules.Ignore << entry.toString();
            else
                ok = false;
        }
    } else if (!ignore.isUndefined()) {
        ok = false;
    }
    return ok;
}

// The known rules without the kept documents.
TFilterRules KnownRules(TFilterRules rules)
{
    rules.LaterVersion.clear();
    rules.Damaged.clear();
    return rules;
}

QString Shortened(const QString &text)
{
    // A 50-character selector, once its whitespace is collapsed, becomes its first 37 characters
    // plus "...", 40 in all; 40 or fewer stay as they are.
    constexpr int Most = 40;
    QString line = text.simplified();
    if (line.size() > Most)
        line = line.left(Most - 3) + QLatin1String("...");
    return line;
}

} // namespace

bool IsRegexRule(const QString &rule)
{
    // A lone "/" is a text rule; anything from two characters up that begins and ends with a slash
    // is a regular expression.
    return rule.size() >= 2 && rule.startsWith(QLatin1Char('/')) && rule.endsWith(QLatin1Char('/'));
}

bool TFilterRules::IsEmpty() const
{
    // Non-empty LaterVersion or Damaged also makes this false, since the copy is compared with
    // defaults that hold neither.
    TFilterRules rules = *this;
    rules.WaitFor.clear();
    return rules == TFilterRules{};
}

TFilterRules TFilterRules::FromDocument(const QByteArray &document)
{
    TFilterRules rules;
    if (document.isEmpty())
        return rules;
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // The version must be a JSON number with a whole value of at least 1: 1.5, 0 and the string
    // "1" all leave the document in Damaged with every rule at its default.
    const QJsonValue version = json.object().value(QLatin1String("v"));
    const qint64 v = version.toInteger(0);
    if (error.error != QJsonParseError::NoError || !json.isObject() || !version.isDouble() || v < 1
        || double(v) != version.toDouble()) {
        rules.Damaged = document;
        return rules;
    }
    const bool known = ReadRules(json.object(), rules);
    // A later version is read as far as its known keys allow, even when some values are not
    // understood.
    if (v > RulesVersion) {
        // As far as this release knows them; what it does not know is kept for the release
        // that wrote it.
        rules.LaterVersion = document;
    } else if (!known) {
        // For this release's own version, one bad value discards every rule read, so the page is
        // never compared with only part of its rules.
        rules = {};
        rules.Damaged = document;
    }
    return rules;
}

QByteArray TFilterRules::Document() const
{
    const TFilterRules known = KnownRules(*this);
    // Kept documents go back unchanged as long as the rules read from them were not edited.
    if (!Damaged.isEmpty() && known.IsEmpty() && WaitFor.isEmpty())
        return Damaged;
    // Reading the kept document again and comparing only the known rules tells whether anything
    // was edited; equal rules keep the later release's keys.
    if (!LaterVersion.isEmpty() && KnownRules(FromDocument(LaterVersion)) == known)
        return LaterVersion;
    if (known.IsEmpty() && known.WaitFor.isEmpty())
        return {};
    // Only values that differ from their defaults go in: a CSS region "div.price" with CompareText
    // writes "v", "region":"css", "expr":"div.price" and "text":true, nothing else.
    QJsonObject object;
    object.insert(QLatin1String("v"), RulesVersion);
    if (Region != TRegionKind::StartStop)
        object.insert(QLatin1String("region"), QLatin1String(RegionNames[int(Region)]));
    if (!Expression.isEmpty())
        object.insert(QLatin1String("expr"), Expression);
    if (!Remove.isEmpty())
        object.insert(QLatin1String("remove"), Remove);
    if (CompareText)
        object.insert(QLatin1String("text"), true);
    if (!Ignore.isEmpty())
        object.insert(QLatin1String("ignore"), QJsonArray::fromStringList(Ignore));
    if (IgnoreNumbers)
        object.insert(QLatin1String("numbers"), true);
    if (SortLines)
        object.insert(QLatin1String("sort"), true);
    if (AlertWhen != TAlertWhen::AnyChange)
        object.insert(QLatin1String("alert"), QLatin1String(AlertNames[int(AlertWhen)]));
    if (!AlertText.isEmpty())
        object.insert(QLatin1String("alertText"), AlertText);
    if (!WaitFor.isEmpty())
        object.insert(QLatin1String("waitFor"), WaitFor);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TFilterRules TFilterRules::Of(const TWebPage &page)
{
    return FromDocument(page.ReservedTexts[PageExtras::FilterRulesText]);
}

void TFilterRules::StoreIn(TWebPage &page) const
{
    QByteArray &stored = page.ReservedTexts[PageExtras::FilterRulesText];
    // The same rules, however they were written (by a later release too), change nothing.
    const TFilterRules old = FromDocument(stored);
    // No change either when the values are equal, or when the record held no damaged document and
    // its known rules match rules that carry no kept document, as with fresh rules against a later
    // release's record, which is then kept.
    if (old == *this
        || (old.Damaged.isEmpty() && Damaged.isEmpty() && LaterVersion.isEmpty()
            && KnownRules(old) == *this))
        return;
    stored = Document();
    page.ResetState();
    // The hash of the last download belonged to the old rules (and a page that had none
    // begins to use the numbers now).
    page.ReservedNumbers[PageExtras::DownloadHashLowNumber] = 0;
    page.ReservedNumbers[PageExtras::DownloadHashHighNumber] = 0;
    page.RefreshItem();
}

QString TFilterRules::Summary() const
{
    QStringList parts;
    // XPath "//span" with one ignore rule and SortLines gives "XPath //span, 1 ignore rule,
    // sorted", the parts following the order below.
    switch (Region) {
    case TRegionKind::StartStop:
        break;
    case TRegionKind::Css:
        parts << QLatin1String("CSS ") + Shortened(Expression);
        break;
    case TRegionKind::XPath:
        parts << QLatin1String("XPath ") + Shortened(Expression);
        break;
    case TRegionKind::Jq:
        parts << QLatin1String("jq ") + Shortened(Expression);
        break;
    }
    if (!Remove.isEmpty())
        parts << QLatin1String("remove ") + Shortened(Remove);
    if (CompareText)
        parts << QStringLiteral("text");
    if (!Ignore.isEmpty()) {
        parts << (Ignore.size() == 1 ? QStringLiteral("1 ignore rule")
                                     : QStringLiteral("%1 ignore rules").arg(Ignore.size()));
    }
    if (IgnoreNumbers)
        parts << QStringLiteral("ignore numbers");
    if (SortLines)
        parts << QStringLiteral("sorted");
    if (AlertWhen == TAlertWhen::LinesAdded)
        parts << QStringLiteral("alert on added lines");
    else if (AlertWhen == TAlertWhen::AddedLineContains)
        parts << QLatin1String("alert on added ") + Shortened(AlertText);
    if (!Damaged.isEmpty())
        parts << QStringLiteral("unreadable rules");
    return parts.join(QLatin1String(", "));
}

namespace {
// Why a text or /regular expression/ rule cannot be used; empty when it can.
QString TextRuleError(const QString &rule)
{
    if (rule.isEmpty())
        return QStringLiteral("the text is empty");
    if (!IsRegexRule(rule))
        return {};
    // The reported position counts within the text between the slashes, not from the leading
    // slash.
    const QString pattern = rule.mid(1, rule.size() - 2);
    const QRegularExpression expression(pattern);
    if (expression.isValid())
        return {};
    return QStringLiteral("%1 at position %2")
            .arg(expression.errorString())
            .arg(expression.patternErrorOffset());
}
} // namespace

QString RefusedRule(const TFilterRules &rules)
{
    // Damaged rules are refused before any rule is looked at.
    if (!rules.Damaged.isEmpty())
        return QLatin1String(DamagedRulesText);
    const auto named = [](const QString &rule, const QString &error) {
        return error.isEmpty() ? QString() : rule + QLatin1String(": ") + error;
    };
    QString error;
    switch (rules.Region) {
    case TRegionKind::StartStop:
        break;
    case TRegionKind::Css:
        if (rules.Expression.trimmed().isEmpty())
            return QStringLiteral("Region: the selector is empty");
        // Only the error out-parameter is wanted; the converted XPath is discarded.
        CssToXPath(rules.Expression, &error);
        break;
    case TRegionKind::XPath:
        if (rules.Expression.trimmed().isEmpty())
            return QStringLiteral("Region: the expression is empty");
        error = XPathError(rules.Expression);
        break;
    case TRegionKind::Jq:
        if (rules.Expression.trimmed().isEmpty())
            return QStringLiteral("Region: the filter is empty");
        error = JqError(rules.Expression);
        break;
    }
    if (!error.isEmpty())
        return named(QStringLiteral("Region"), error);
    if (!rules.Remove.trimmed().isEmpty()) {
        CssToXPath(rules.Remove, &error);
        if (!error.isEmpty())
            return named(QStringLiteral("Remove elements"), error);
    }
    // The first bad ignore rule is reported, numbered from 1: a bad third rule gives "Ignore rule
    // 3: " and its error.
    for (qsizetype i = 0; i < rules.Ignore.size(); ++i) {
        error = TextRuleError(rules.Ignore.at(i));
        if (!error.isEmpty())
            return named(QStringLiteral("Ignore rule %1").arg(i + 1), error);
    }
    // AlertText is checked only while it is in use, so text left over under another alert kind
    // passes.
    if (rules.AlertWhen == TAlertWhen::AddedLineContains) {
        error = TextRuleError(rules.AlertText);
        if (!error.isEmpty())
            return named(QStringLiteral("Alert text"), error);
    }
    return {};
}

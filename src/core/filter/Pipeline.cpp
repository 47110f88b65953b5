#include "filter/Pipeline.h"

#include "check/Region.h"
#include "filter/Select.h"
#include "history/PageText.h"

#include <QHash>
#include <algorithm>
#include <memory>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {

struct TFreeStack
{
    void operator()(pcre2_jit_stack *p) const { pcre2_jit_stack_free(p); }
};

// A regular expression matched through PCRE2 itself: QRegularExpression reports a match
// that ran into the engine's step limit as no match, so a rule that backtracks without end
// would pass silently instead of failing.
class TRegex
{
public:
    explicit TRegex(const QString &pattern, bool caseless = false)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        const uint32_t options =
                PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0u);
        m_code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
                                   PCRE2_SIZE(pattern.size()), options, &error, &offset, nullptr));
        if (!m_code)
            return;
        m_context.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(m_context.get(), RegexStepLimit);
        // The compiled form's default stack of 32 KB is too small for a group repeated along a
        // long line (a line of 50 KB needs some megabytes); its pages are taken only as used.
        // One stack serves every expression of a thread, as they run one at a time.
        if (pcre2_jit_compile(m_code.get(), PCRE2_JIT_COMPLETE) == 0) {
            thread_local const std::unique_ptr<pcre2_jit_stack, TFreeStack> stack(
                    pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr));
            pcre2_jit_stack_assign(m_context.get(), nullptr, stack.get());
        }
        m_data.reset(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    }
    bool IsValid() const { return m_code && m_context && m_data; }

    enum TFound { NotFound, Found, GaveUp };
    // The first match at or after `from`: [*begin, *end).
    TFound Match(const QString &subject, qsizetype from, qsizetype *begin, qsizetype *end) const
    {
        const int rc = pcre2_match(m_code.get(), reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
                                   PCRE2_SIZE(subject.size()), PCRE2_SIZE(from), 0, m_data.get(),
                                   m_context.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            return NotFound;
        if (rc < 0)
            return GaveUp;
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(m_data.get());
        *begin = qsizetype(ovector[0]);
        *end = qsizetype(ovector[1]);
        return Found;
    }
    TFound Contains(const QString &subject) const
    {
        qsizetype begin = 0, end = 0;
        return Match(subject, 0, &begin, &end);
    }
    // Removes every match from `line`.
    TFound RemoveFrom(QString &line) const
    {
        QString kept;
        qsizetype from = 0, copied = 0;
        bool any = false;
        while (from <= line.size()) {
            qsizetype begin = 0, end = 0;
            const TFound found = Match(line, from, &begin, &end);
            if (found == GaveUp)
                return GaveUp;
            if (found == NotFound)
                break;
            any = true;
            kept += QStringView(line).sliced(copied, begin - copied);
            copied = end;
            from = end > begin ? end : end + 1;
        }
        if (any) {
            kept += QStringView(line).sliced(copied);
            line = kept;
        }
        return any ? Found : NotFound;
    }

private:
    struct TFreeCode
    {
        void operator()(pcre2_code *p) const { pcre2_code_free(p); }
    };
    struct TFreeContext
    {
        void operator()(pcre2_match_context *p) const { pcre2_match_context_free(p); }
    };
    struct TFreeData
    {
        void operator()(pcre2_match_data *p) const { pcre2_match_data_free(p); }
    };
    std::unique_ptr<pcre2_code, TFreeCode> m_code;
    std::unique_ptr<pcre2_match_context, TFreeContext> m_context;
    std::unique_ptr<pcre2_match_data, TFreeData> m_data;
};

// A text rule (case ignored) or a /regular expression/ rule, ready to use.
struct TTextRule
{
    QString Name; // "Ignore rule 2"
    QString Text; // for a text rule
    std::unique_ptr<TRegex> Regex;
};

// The rules of the lines, compiled once for a document.
struct TLineRules
{
    bool Ok = true;
    QString ErrorText;
    std::vector<TTextRule> Ignore;
    bool IgnoreNumbers = false;
    bool Sort = false;
};

bool MakeTextRule(const QString &name, const QString &rule, TTextRule &into, QString *error)
{
    into.Name = name;
    if (rule.isEmpty()) {
        *error = name + QLatin1String(": the text is empty");
        return false;
    }
    if (!IsRegexRule(rule)) {
        into.Text = rule;
        return true;
    }
    into.Regex = std::make_unique<TRegex>(rule.mid(1, rule.size() - 2));
    if (!into.Regex->IsValid()) {
        // The same words as when the rule is entered.
        TFilterRules one;
        one.Ignore << rule;
        const QString refused = RefusedRule(one);
        *error = name + refused.mid(refused.indexOf(QLatin1Char(':')));
        return false;
    }
    return true;
}

TLineRules Compile(const TFilterRules &rules)
{
    TLineRules compiled;
    compiled.IgnoreNumbers = rules.IgnoreNumbers;
    compiled.Sort = rules.SortLines;
    compiled.Ignore.resize(size_t(rules.Ignore.size()));
    for (qsizetype i = 0; i < rules.Ignore.size(); ++i) {
        if (!MakeTextRule(QStringLiteral("Ignore rule %1").arg(i + 1), rules.Ignore.at(i),
                          compiled.Ignore[size_t(i)], &compiled.ErrorText)) {
            compiled.Ok = false;
            break;
        }
    }
    return compiled;
}

QString GaveUpText(const QString &name)
{
    return name + QLatin1String(": the regular expression takes too long on this page");
}

// Splits at LF, CR LF or CR; a line break at the end starts no further line.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines << text.sliced(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.sliced(start);
    return lines;
}

bool IsBlank(const QString &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.isSpace(); });
}

// What the line rules leave: the compared lines, in order (sorted when asked), with
// `marks` (when given) telling which of `lines` were taken out.
struct TJudged
{
    bool Ok = true;
    QString ErrorText;
    QStringList Compared;
};

TJudged Judge(const TLineRules &rules, const QStringList &lines, QList<TFilterLine> *marks)
{
    TJudged judged;
    judged.Compared.reserve(lines.size());
    if (marks)
        marks->reserve(lines.size());
    for (const QString &original : lines) {
        QString line = original;
        bool ignored = false;
        bool cut = false;
        for (const TTextRule &rule : rules.Ignore) {
            if (!rule.Regex) {
                if (line.contains(rule.Text, Qt::CaseInsensitive)) {
                    ignored = true;
                    break;
                }
                continue;
            }
            const TRegex::TFound found = rule.Regex->RemoveFrom(line);
            if (found == TRegex::GaveUp) {
                judged.Ok = false;
                judged.ErrorText = GaveUpText(rule.Name);
                return judged;
            }
            cut = cut || found == TRegex::Found;
        }
        if (!ignored && rules.IgnoreNumbers) {
            const qsizetype before = line.size();
            line.removeIf([](QChar c) { return c.isDigit(); });
            cut = cut || line.size() != before;
        }
        // A line that the rules emptied is dropped; one that was blank already stays.
        if (!ignored && cut && IsBlank(line))
            ignored = true;
        if (marks)
            marks->append({original, ignored});
        if (!ignored)
            judged.Compared << line;
    }
    if (rules.Sort)
        std::sort(judged.Compared.begin(), judged.Compared.end());
    return judged;
}

QByteArray Joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')).toUtf8();
}

TFiltered Failure(const QString &text)
{
    TFiltered filtered;
    // A failed check always says why.
    filtered.ErrorText =
            text.isEmpty() ? QStringLiteral("The rules could not be applied to the page") : text;
    return filtered;
}

} // namespace

TFiltered ApplyFilters(const QByteArray &document, const QString &charset, const QString &startText,
                       const QString &stopText, const TFilterRules &rules, THtmlTreeCache *cache)
{
    if (!rules.Damaged.isEmpty())
        return Failure(QLatin1String(DamagedRulesText));
    const TLineRules lineRules = Compile(rules);
    if (!lineRules.Ok)
        return Failure(lineRules.ErrorText);

    // The region, the removed elements and page text or source.
    QString content;
    TSelection selection;
    switch (rules.Region) {
    case TRegionKind::StartStop: {
        const TRegionResult region = RegionChecksum(QByteArrayView(document), startText, stopText);
        if (!region.Ok)
            return Failure(region.ErrorText);
        const QString decoded =
                DecodePage(document.sliced(region.Begin, region.End - region.Begin), charset);
        if (!rules.Remove.isEmpty()) {
            selection = SelectHtml(decoded, TSelectKind::WholeDocument, {}, rules.Remove,
                                   rules.CompareText, cache);
            if (!selection.Ok)
                return Failure(selection.ErrorText);
            content = selection.Content;
        } else {
            content = rules.CompareText ? PageText(decoded) : decoded;
        }
        break;
    }
    case TRegionKind::Css:
    case TRegionKind::XPath:
        selection =
                SelectHtml(DecodePage(document, charset),
                           rules.Region == TRegionKind::Css ? TSelectKind::Css : TSelectKind::XPath,
                           rules.Expression, rules.Remove, rules.CompareText, cache);
        if (!selection.Ok)
            return Failure(selection.ErrorText);
        content = selection.Content;
        break;
    case TRegionKind::Jq:
        selection = SelectJson(document, rules.Expression);
        if (!selection.Ok)
            return Failure(selection.ErrorText);
        content = selection.Content;
        break;
    }

    const QStringList lines = SplitLines(content);
    TFiltered filtered;
    TJudged judged = Judge(lineRules, lines, &filtered.Lines);
    if (!judged.Ok)
        return Failure(judged.ErrorText);
    filtered.ComparedLines = int(judged.Compared.size());
    filtered.IgnoredLines = int(lines.size()) - filtered.ComparedLines;
    // An empty region is an empty page; a page whose every line was ignored is a rule that
    // went wrong, never a change to nothing.
    if (!lines.isEmpty() && judged.Compared.isEmpty())
        return Failure(QLatin1String(EverythingIgnoredText));
    filtered.Compared = Joined(judged.Compared);
    filtered.Checksum = Crc32(filtered.Compared.constData(), filtered.Compared.size());
    filtered.Ok = true;
    return filtered;
}

QList<TFilterLine> MarkIgnored(const TFilterRules &rules, const QString &text)
{
    QList<TFilterLine> marks;
    const QStringList lines = SplitLines(text);
    const TLineRules lineRules = Compile(rules);
    if (!lineRules.Ok || !Judge(lineRules, lines, &marks).Ok) {
        marks.clear();
        for (const QString &line : lines)
            marks.append({line, false});
    }
    return marks;
}

QByteArray CompareLines(const TFilterRules &rules, const QString &text)
{
    const TLineRules lineRules = Compile(rules);
    if (!lineRules.Ok)
        return {};
    const TJudged judged = Judge(lineRules, SplitLines(text), nullptr);
    return judged.Ok ? Joined(judged.Compared) : QByteArray();
}

QByteArray LinesText(const QList<TFilterLine> &lines)
{
    QString text;
    qsizetype size = 0;
    for (const TFilterLine &line : lines)
        size += line.Text.size() + 1;
    text.reserve(size);
    for (const TFilterLine &line : lines) {
        text += line.Text;
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool ChangeAlerts(const TFilterRules &rules, const QByteArray &oldCompared,
                  const QByteArray &newCompared)
{
    if (oldCompared == newCompared)
        return false;
    if (rules.AlertWhen == TAlertWhen::AnyChange)
        return true;
    // The lines of the new content that the old one did not hold, counted as a multiset, so
    // that lines moved under "sort lines" or repeated add nothing.
    // Empty content has no line at all, not one empty line.
    const auto lines = [](const QByteArray &content) {
        return content.isEmpty() ? QList<QByteArray>() : content.split('\n');
    };
    QHash<QByteArray, int> old;
    for (const QByteArray &line : lines(oldCompared))
        ++old[line];
    std::unique_ptr<TTextRule> trigger;
    if (rules.AlertWhen == TAlertWhen::AddedLineContains) {
        trigger = std::make_unique<TTextRule>();
        QString error;
        // A trigger that cannot be used cannot tell: the change alerts.
        if (!MakeTextRule(QStringLiteral("Alert text"), rules.AlertText, *trigger, &error))
            return true;
    }
    for (const QByteArray &line : lines(newCompared)) {
        const auto at = old.find(line);
        if (at != old.end() && *at > 0) {
            --*at;
            continue;
        }
        if (!trigger)
            return true;
        const QString text = QString::fromUtf8(line);
        if (!trigger->Regex) {
            if (text.contains(trigger->Text, Qt::CaseInsensitive))
                return true;
        } else if (trigger->Regex->Contains(text) != TRegex::NotFound) {
            return true; // one that gives up counts as found: better one alert too many
        }
    }
    return false;
}

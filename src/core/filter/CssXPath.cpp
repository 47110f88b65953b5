// CSS selectors as XPath 1.0, for the set of selectors people copy from a browser's
// inspector: type and *, #id, .class, the attribute tests, the four combinators, the
// structural pseudo-classes, :not() of one simple selector, :empty and comma lists.

#include "filter/Select.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace {

// Longer selectors are refused: the translation is linear, but each step of a long chain
// costs a pass over the page.
constexpr qsizetype MaxSelectorLength = 4096;
// Counted in m_steps over every comma alternative of one selector together, not per alternative.
constexpr int MaxSteps = 256;

// Every refusal from the parser and from CssToXPath has this one form.
QString Unsupported(const QString &what)
{
    return QStringLiteral("This selector is not supported: %1").arg(what);
}

// A string as an XPath literal: XPath 1.0 has no escapes, so a text holding both kinds of
// quotes is joined from parts.
QString Literal(const QString &text)
{
    // Single quotes are used when the text has none, double quotes when it has no double quote.
    if (!text.contains(QLatin1Char('\'')))
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    if (!text.contains(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    // With both kinds, each single quote becomes a "'" part, e.g. it's "x" gives concat('it', "'",
    // 's "x"', ''). The trailing '' keeps concat at two or more arguments even for a text that is
    // only a quote, which gives concat("'", '').
    QStringList parts;
    for (const QString &part : text.split(QLatin1Char('\''))) {
        if (!parts.isEmpty())
            parts << QStringLiteral("\"'\"");
        if (!part.isEmpty())
            parts << QLatin1Char('\'') + part + QLatin1Char('\'');
    }
    return QStringLiteral("concat(%1, '')").arg(parts.join(QStringLiteral(", ")));
}

// Whether a name can stand in an XPath name test as it is.
bool IsXPathName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // The first character must be a letter or _. Later ones may also be digits, - or . and
    // anything else, such as a colon, sends the name to the name() form.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool start = c.isLetter() || c == QLatin1Char('_');
        if (!(start || (i > 0 && (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.')))))
            return false;
    }
    return true;
}

QString AttributeRef(const QString &name)
{
    // E.g. data:x gives @*[name() = 'data:x'], while href gives @href.
    return IsXPathName(name) ? QLatin1Char('@') + name
                             : QStringLiteral("@*[name() = %1]").arg(Literal(name));
}

// An element name as a node test.
QString TypeTest(const QString &type)
{
    // * passes as it is. Other names that are not XPath names become *[name() = '...'].
    return IsXPathName(type) || type == QLatin1String("*")
            ? type
            : QStringLiteral("*[name() = %1]").arg(Literal(type));
}

QString Number(qint64 value)
{
    return QString::number(value);
}

// `p` (a position from 1) is a*n+b for some n >= 0.
QString NthCondition(const QString &p, qint64 a, qint64 b)
{
    // Writes p - b, or p + |b| for a negative b, so 2n-3 does not give "p - -3".
    const auto minus = [&p](qint64 value) {
        return value >= 0 ? QStringLiteral("%1 - %2").arg(p, Number(value))
                          : QStringLiteral("%1 + %2").arg(p, Number(-value));
    };
    // With a = 0 only one position matches: 0n+3 gives "p = 3".
    if (a == 0)
        return QStringLiteral("%1 = %2").arg(p, Number(b));
    QStringList parts;
    // Example 3n+5 gives "(p - 5) mod 3 = 0 and p >= 5". With a = 1 no mod is needed, and b <= 1
    // needs no lower bound since positions start at 1, so n and n+1 give true().
    if (a > 0) {
        if (a != 1)
            parts << QStringLiteral("(%1) mod %2 = 0").arg(minus(b), Number(a));
        if (b > 1)
            parts << QStringLiteral("%1 >= %2").arg(p, Number(b));
    } else {
        // A negative a counts down from b, e.g. -2n+5 matches 5, 3 and 1. With b below 1 no
        // position from 1 can match.
        if (b < 1)
            return QStringLiteral("false()");
        if (a != -1)
            parts << QStringLiteral("(%1) mod %2 = 0").arg(minus(b), Number(-a));
        parts << QStringLiteral("%1 <= %2").arg(p, Number(b));
    }
    return parts.isEmpty() ? QStringLiteral("true()") : parts.join(QStringLiteral(" and "));
}

// An+B from :nth-child() or :nth-of-type(). OfType makes positions count only the siblings of the
// compound's type.
struct TNth
{
    bool OfType = false;
    qint64 A = 0;
    qint64 B = 0;
};

// One condition of a compound selector: an XPath predicate, or a position test that is
// quickest as position() where the step allows it.
struct TCondition
{
    // Empty when Nth is set. The parser fills one or the other, never both.
    QString Predicate;
    std::optional<TNth> Nth;
};

struct TCompound
{
    // Stays * when no type or * is written. Otherwise it holds the lowercased element name.
    QString Type = QStringLiteral("*");
    QList<TCondition> Conditions;
};

// How a compound joins the one before it: blank for descendant, > for child, + for adjacent, ~ for
// sibling.
enum class TAxis {
    Descendant, // also the first step
    Child,
    Adjacent,
    Sibling,
};

// A recursive-descent reader over m_s with one cursor, m_pos, which each reader moves past what it
// consumed. On bad input a reader calls Fail, and its callers then return empty results all the
// way up. m_pos, m_steps and m_error are never reset, so an instance serves one Translate call.
class TCssParser
{
public:
    explicit TCssParser(const QString &css)
        : m_s(css)
    { }

    // Each comma alternative becomes one location path, and the paths are joined by XPath's union,
    // e.g. "a, b" gives "/descendant::a | /descendant::b". A trailing comma leads Compound to fail
    // with "it ends too early".
    QString Translate(QString *error)
    {
        QStringList alternatives;
        SkipSpace();
        while (true) {
            const QString path = Complex();
            if (!m_error.isEmpty())
                break;
            alternatives << path;
            SkipSpace();
            if (AtEnd())
                break;
            if (Peek() != QLatin1Char(',')) {
                Fail();
                break;
            }
            ++m_pos;
            SkipSpace();
        }
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return {};
        }
        return alternatives.join(QStringLiteral(" | "));
    }

private:
    bool AtEnd() const { return m_pos >= m_s.size(); }
    // Past the end this gives a null QChar, which matches none of the characters the readers test
    // for.
    QChar Peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_s.size() ? m_s.at(m_pos + ahead) : QChar();
    }
    static bool IsSpace(QChar c)
    {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
                || c == QLatin1Char('\r') || c == QLatin1Char('\f');
    }
    // Returns whether any blank was skipped. Complex uses that to tell a descendant combinator
    // from two compounds written together.
    bool SkipSpace()
    {
        const qsizetype from = m_pos;
        while (!AtEnd() && IsSpace(Peek()))
            ++m_pos;
        return m_pos > from;
    }
    // Only the first error is kept, so the deepest cause stands even when callers report their
    // own. With no text it names the character at the cursor, counted from 1: "a > > b" gives "">"
    // at position 5".
    void Fail(const QString &what = {})
    {
        if (!m_error.isEmpty())
            return;
        if (!what.isEmpty())
            m_error = Unsupported(what);
        else if (AtEnd())
            m_error = Unsupported(QStringLiteral("it ends too early"));
        else
            m_error = Unsupported(QStringLiteral("\"%1\" at position %2")
                                          .arg(QString(Peek()), QString::number(m_pos + 1)));
    }

    static bool IsNameStart(QChar c)
    {
        return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80
                || c == QLatin1Char('\\');
    }
    static bool IsNameChar(QChar c)
    {
        return IsNameStart(c) || c.isDigit() || c == QLatin1Char('-');
    }
    // -foo and --foo start an identifier, but a lone - or -1 does not.
    bool AtIdent() const
    {
        if (IsNameStart(Peek()))
            return true;
        return Peek() == QLatin1Char('-') && (IsNameStart(Peek(1)) || Peek(1) == QLatin1Char('-'));
    }

    static bool IsHex(QChar c)
    {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }

    // The character a backslash escape stands for; at the backslash.
    QString Escape()
    {
        // A non-hex character stands for itself, e.g. \. gives a dot. A backslash at the end or
        // before a newline fails.
        ++m_pos;
        if (AtEnd() || Peek() == QLatin1Char('\n')) {
            Fail();
            return {};
        }
        if (!IsHex(Peek())) {
            const QString c = Peek();
            ++m_pos;
            return c;
        }
        // Up to six hex digits are read, and one blank after them belongs to the escape, so #\31
        // 23 is the id 123.
        uint code = 0;
        for (int digits = 0; digits < 6 && !AtEnd() && IsHex(Peek()); ++digits, ++m_pos)
            code = code * 16 + uint(QString(Peek()).toUInt(nullptr, 16));
        if (!AtEnd() && IsSpace(Peek()))
            ++m_pos;
        // Zero, surrogates and values past U+10FFFF become U+FFFD, so fromUcs4 gets a valid code
        // point.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        const char32_t c32 = code;
        return QString::fromUcs4(&c32, 1);
    }

    // A name, with its escapes resolved; `hash` allows a leading digit (an id).
    QString Name(bool hash = false)
    {
        // The loop stops at the first character that is not a name character and leaves the cursor
        // on it for the caller.
        if (!(hash ? IsNameChar(Peek()) : AtIdent())) {
            Fail();
            return {};
        }
        QString name;
        while (!AtEnd() && IsNameChar(Peek())) {
            if (Peek() != QLatin1Char('\\')) {
                name += Peek();
                ++m_pos;
                continue;
            }
            name += Escape();
            if (!m_error.isEmpty())
                return {};
        }
        return name;
    }

    QString QuotedString()
    {
        // Called at the opening quote. Only the same quote character ends the string, so 'a"b'
        // keeps its double quote.
        const QChar quote = Peek();
        ++m_pos;
        QString text;
        while (!AtEnd() && Peek() != quote) {
            if (Peek() == QLatin1Char('\n')) {
                Fail();
                return {};
            }
            if (Peek() == QLatin1Char('\\')) {
                // A backslash before a newline joins the lines and adds nothing. A bare newline
                // fails.
                if (Peek(1) == QLatin1Char('\n')) {
                    m_pos += 2;
                    continue;
                }
                text += Escape();
                if (!m_error.isEmpty())
                    return {};
                continue;
            }
            text += Peek();
            ++m_pos;
        }
        if (AtEnd()) {
            Fail(QStringLiteral("a quote that is never closed"));
            return {};
        }
        ++m_pos;
        return text;
    }

    // The first compound is always searched from the document down. The combinator read after each
    // compound sets the axis of the next one, e.g. "ul > li.x" gives
    // "/descendant::ul/li[contains(concat(' ', normalize-space(@class), ' '), ' x ')]".
    QString Complex()
    {
        QString path;
        TAxis axis = TAxis::Descendant;
        bool first = true;
        while (true) {
            if (++m_steps > MaxSteps) {
                Fail(QStringLiteral("more than %1 steps").arg(MaxSteps));
                return {};
            }
            const std::optional<TCompound> compound = Compound();
            if (!compound)
                return {};
            path += Step(*compound, first ? TAxis::Descendant : axis, first);
            first = false;
            // Blanks count as a combinator only when no >, + or ~ follows them. Two compounds
            // written together without blanks, such as a*, fail below.
            const bool space = SkipSpace();
            if (AtEnd() || Peek() == QLatin1Char(','))
                return path;
            const QChar c = Peek();
            if (c == QLatin1Char('>') || c == QLatin1Char('+') || c == QLatin1Char('~')) {
                axis = c == QLatin1Char('>')    ? TAxis::Child
                        : c == QLatin1Char('+') ? TAxis::Adjacent
                                                : TAxis::Sibling;
                ++m_pos;
                SkipSpace();
            } else if (space) {
                axis = TAxis::Descendant;
            } else {
                Fail();
                return {};
            }
        }
    }

    // Reads an optional type or * and then any run of #, ., [ and : conditions. With neither it
    // fails at the cursor. The type is lowercased, so LI and li give the same test.
    std::optional<TCompound> Compound()
    {
        TCompound compound;
        bool any = false;
        if (Peek() == QLatin1Char('*')) {
            ++m_pos;
            any = true;
        } else if (AtIdent()) {
            compound.Type = Name().toLower();
            any = true;
        }
        // ns|a and *|a are refused.
        if (Peek() == QLatin1Char('|')) {
            Fail(QStringLiteral("namespaces (|)"));
            return {};
        }
        while (m_error.isEmpty() && !AtEnd()) {
            const QChar c = Peek();
            if (c != QLatin1Char('#') && c != QLatin1Char('.') && c != QLatin1Char('[')
                && c != QLatin1Char(':'))
                break;
            const std::optional<TCondition> condition = Simple(compound.Type);
            if (!condition)
                return {};
            compound.Conditions << *condition;
            any = true;
        }
        if (!any)
            Fail();
        if (!m_error.isEmpty())
            return {};
        return compound;
    }

    // One simple selector other than a type: #id, .class, [attribute], :pseudo-class.
    std::optional<TCondition> Simple(const QString &type, bool negated = false)
    {
        const QChar c = Peek();
        ++m_pos;
        if (c == QLatin1Char('#')) {
            const QString id = Name(true);
            if (!m_error.isEmpty())
                return {};
            return TCondition{QStringLiteral("@id = %1").arg(Literal(id)), {}};
        }
        if (c == QLatin1Char('.')) {
            const QString name = Name();
            if (!m_error.isEmpty())
                return {};
            // Both the class list and the name are padded with blanks, so .a matches class="b a"
            // but not class="ab". normalize-space first turns tabs and runs of blanks into single
            // blanks.
            return TCondition{
                    QStringLiteral("contains(concat(' ', normalize-space(@class), ' '), %1)")
                            .arg(Literal(QLatin1Char(' ') + name + QLatin1Char(' '))),
                    {}};
        }
        if (c == QLatin1Char('['))
            return Attribute();
        return Pseudo(type, negated);
    }

    // Called after the [. Blanks are allowed around the name, the operator and the value.
    std::optional<TCondition> Attribute()
    {
        SkipSpace();
        const QString name = Name().toLower();
        if (!m_error.isEmpty())
            return {};
        // a|b inside the brackets is a namespace, but |= is the dash-match operator.
        if (Peek() == QLatin1Char('|') && Peek(1) != QLatin1Char('=')) {
            Fail(QStringLiteral("namespaces (|)"));
            return {};
        }
        SkipSpace();
        const QString attribute = AttributeRef(name);
        // [name] on its own only tests that the attribute exists.
        if (Peek() == QLatin1Char(']')) {
            ++m_pos;
            return TCondition{attribute, {}};
        }
        QString op;
        if (Peek() == QLatin1Char('=')) {
            op = QStringLiteral("=");
            ++m_pos;
        } else if (QStringLiteral("~|^$*").contains(Peek()) && Peek(1) == QLatin1Char('=')) {
            op = QString(Peek()) + QLatin1Char('=');
            m_pos += 2;
        } else {
            Fail();
            return {};
        }
        SkipSpace();
        QString value;
        // An unquoted value must be an identifier, so [x=1] fails where [x="1"] works.
        if (Peek() == QLatin1Char('"') || Peek() == QLatin1Char('\''))
            value = QuotedString();
        else
            value = Name();
        if (!m_error.isEmpty())
            return {};
        SkipSpace();
        // Flags such as i or s are refused rather than ignored.
        if (AtIdent()) {
            Fail(QStringLiteral("the attribute flag \"%1\"").arg(Name()));
            return {};
        }
        if (Peek() != QLatin1Char(']')) {
            Fail();
            return {};
        }
        ++m_pos;
        const QString literal = Literal(value);
        QString predicate;
        if (op == QLatin1String("=")) {
            predicate = QStringLiteral("%1 = %2").arg(attribute, literal);
        } else if (op == QLatin1String("~=")) {
            // A word list never holds an empty word or one with a space in it.
            predicate = value.isEmpty()
                            || std::any_of(value.cbegin(), value.cend(),
                                           [](QChar ch) { return IsSpace(ch); })
                    ? QStringLiteral("false()")
                    : QStringLiteral("contains(concat(' ', normalize-space(%1), ' '), %2)")
                              .arg(attribute, Literal(QLatin1Char(' ') + value + QLatin1Char(' ')));
        } else if (op == QLatin1String("|=")) {
            // [lang|=en] matches en and en-US but not english.
            predicate = QStringLiteral("%1 = %2 or starts-with(%1, %3)")
                                .arg(attribute, literal, Literal(value + QLatin1Char('-')));
        } else if (value.isEmpty()) {
            // ^=, $= and *= with nothing to find match nothing.
            predicate = QStringLiteral("false()");
        } else if (op == QLatin1String("^=")) {
            predicate = QStringLiteral("starts-with(%1, %2)").arg(attribute, literal);
        } else if (op == QLatin1String("$=")) {
            // For the value pdf this gives substring(@href, string-length(@href) - 2) = 'pdf'. On
            // "a.pdf" (length 5) that takes the text from position 3. A text shorter than the
            // suffix starts at or before 1 and is compared whole, so it never matches.
            predicate = QStringLiteral("substring(%1, string-length(%1) - %2) = %3")
                                .arg(attribute, Number(value.size() - 1), literal);
        } else {
            predicate = QStringLiteral("contains(%1, %2)").arg(attribute, literal);
        }
        return TCondition{predicate, {}};
    }

    // Called after the first colon. A second colon means a pseudo-element, which is refused with
    // its text, e.g. "::before". The nth pseudo-classes return their position test in Nth for Step
    // to place, and all others return a predicate.
    std::optional<TCondition> Pseudo(const QString &type, bool negated)
    {
        if (Peek() == QLatin1Char(':')) {
            const qsizetype from = m_pos - 1;
            ++m_pos;
            if (AtIdent())
                Name();
            Fail(QStringLiteral("the pseudo-element %1").arg(m_s.mid(from, m_pos - from)));
            return {};
        }
        const qsizetype from = m_pos - 1;
        const QString name = Name().toLower();
        if (!m_error.isEmpty())
            return {};
        // The of-type tests need the compound's type because they name it in the XPath.
        const auto typeNeeded = [&]() {
            Fail(QStringLiteral(":%1 needs an element name before it (li:%1)").arg(name));
            return std::optional<TCondition>();
        };
        // A template with %1 left open for the axis: for li it is %1::li[1], so li:first-of-type
        // becomes not(preceding-sibling::li[1]).
        const QString sameType =
                QStringLiteral("%1::%2[1]").arg(QStringLiteral("%1"), TypeTest(type));
        if (name == QLatin1String("first-child"))
            return TCondition{QStringLiteral("not(preceding-sibling::*[1])"), {}};
        if (name == QLatin1String("last-child"))
            return TCondition{QStringLiteral("not(following-sibling::*[1])"), {}};
        if (name == QLatin1String("only-child"))
            return TCondition{
                    QStringLiteral("not(preceding-sibling::*[1]) and not(following-sibling::*[1])"),
                    {}};
        // Any child element or text node, whitespace included, makes the element non-empty.
        if (name == QLatin1String("empty"))
            return TCondition{QStringLiteral("not(*) and not(text())"), {}};
        if (name == QLatin1String("first-of-type") || name == QLatin1String("last-of-type")) {
            if (type == QLatin1String("*"))
                return typeNeeded();
            return TCondition{QStringLiteral("not(%1)").arg(
                                      sameType.arg(name.startsWith(QLatin1String("first"))
                                                           ? QStringLiteral("preceding-sibling")
                                                           : QStringLiteral("following-sibling"))),
                              {}};
        }
        // The pseudo-classes left all take an argument, so a name without ( here is unknown, e.g.
        // :hover is refused as ":hover".
        if (Peek() != QLatin1Char('(')) {
            Fail(QLatin1Char(':') + name);
            return {};
        }
        ++m_pos;
        SkipSpace();
        // With negated set, a :not() inside :not() skips this branch and is refused by the last
        // one.
        if (name == QLatin1String("not") && !negated) {
            if (AtEnd()) {
                Fail();
                return {};
            }
            QString predicate;
            // :not(*) excludes every element.
            if (Peek() == QLatin1Char('*')) {
                ++m_pos;
                predicate = QStringLiteral("false()");
            } else if (AtIdent()) {
                // :not(p) gives not(self::p).
                const QString negatedType = Name().toLower();
                predicate = IsXPathName(negatedType)
                        ? QStringLiteral("not(self::%1)").arg(negatedType)
                        : QStringLiteral("not(name() = %1)").arg(Literal(negatedType));
            } else if (QStringLiteral("#.[:").contains(Peek())) {
                const std::optional<TCondition> inner = Simple(type, true);
                if (!inner)
                    return {};
                // The inner selector has no step of its own, so an nth test inside :not() is
                // written with count().
                predicate = QStringLiteral("not(%1)").arg(
                        inner->Nth ? NthPredicate(*inner->Nth, type) : inner->Predicate);
            } else {
                Fail();
                return {};
            }
            SkipSpace();
            // :not(.a.b) stops here at the second simple selector.
            if (Peek() != QLatin1Char(')')) {
                if (m_error.isEmpty())
                    Fail(QStringLiteral(":not() of more than one simple selector"));
                return {};
            }
            ++m_pos;
            return TCondition{predicate, {}};
        }
        if (name == QLatin1String("nth-child") || name == QLatin1String("nth-of-type")) {
            const bool ofType = name == QLatin1String("nth-of-type");
            if (ofType && type == QLatin1String("*"))
                return typeNeeded();
            // The argument is the text up to the next ), e.g. "2n + 1" in nth-child(2n + 1).
            const qsizetype close = m_s.indexOf(QLatin1Char(')'), m_pos);
            if (close < 0) {
                m_pos = m_s.size();
                Fail();
                return {};
            }
            const std::optional<TNth> nth = ParseNth(m_s.mid(m_pos, close - m_pos), ofType);
            if (!nth) {
                Fail(QStringLiteral(":%1(%2)").arg(name, m_s.mid(m_pos, close - m_pos)));
                return {};
            }
            // The predicate stays empty, and Step decides whether the test becomes position() or
            // count().
            m_pos = close + 1;
            return TCondition{{}, nth};
        }
        // Whatever else: name what was written, up to its closing parenthesis.
        const qsizetype close = m_s.indexOf(QLatin1Char(')'), m_pos);
        // E.g. :has(a) is refused as ":has(a)".
        Fail(m_s.mid(from, close < 0 ? -1 : close + 1 - from));
        return {};
    }

    // odd gives A 2, B 1; even gives A 2, B 0; 3n-2 gives A 3, B -2; -n+3 gives A -1, B 3; 5 gives
    // A 0, B 5. Blanks are dropped before the An+B form is read, so "2n + 1" works.
    static std::optional<TNth> ParseNth(QString text, bool ofType)
    {
        text = text.trimmed().toLower();
        TNth nth;
        nth.OfType = ofType;
        if (text == QLatin1String("odd")) {
            nth.A = 2;
            nth.B = 1;
            return nth;
        }
        if (text == QLatin1String("even")) {
            nth.A = 2;
            return nth;
        }
        text.remove(QLatin1Char(' '));
        const auto number = [](const QString &digits, qint64 *value) {
            // At most nine digits, so A, B and the sums built from them stay far inside qint64.
            if (digits.isEmpty() || digits.size() > 9)
                return false;
            for (const QChar c : digits)
                if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                    return false;
            *value = digits.toLongLong();
            return true;
        };
        const qsizetype n = text.indexOf(QLatin1Char('n'));
        if (n < 0) {
            const bool negative = text.startsWith(QLatin1Char('-'));
            if (!number(text.mid(text.startsWith(QLatin1Char('+')) || negative ? 1 : 0), &nth.B))
                return {};
            if (negative)
                nth.B = -nth.B;
            return nth;
        }
        const QString a = text.left(n);
        if (a.isEmpty() || a == QLatin1String("+"))
            nth.A = 1;
        else if (a == QLatin1String("-"))
            nth.A = -1;
        else {
            const bool negative = a.startsWith(QLatin1Char('-'));
            if (!number(a.mid(a.startsWith(QLatin1Char('+')) || negative ? 1 : 0), &nth.A))
                return {};
            if (negative)
                nth.A = -nth.A;
        }
        const QString b = text.mid(n + 1);
        if (b.isEmpty())
            return nth;
        // After n, B must carry a sign, so 2n1 is refused.
        if (!(b.startsWith(QLatin1Char('+')) || b.startsWith(QLatin1Char('-')))
            || !number(b.mid(1), &nth.B))
            return {};
        if (b.startsWith(QLatin1Char('-')))
            nth.B = -nth.B;
        return nth;
    }

    // The position test written with count(), which works on any axis.
    static QString NthPredicate(const TNth &nth, const QString &type)
    {
        // p is the element's place, counted from 1, among all its element siblings, or among those
        // of its type for OfType. E.g. li:nth-of-type(2) gives (count(preceding-sibling::li) + 1)
        // = 2.
        const QString p = QStringLiteral("(count(preceding-sibling::%1) + 1)")
                                  .arg(nth.OfType ? TypeTest(type) : QStringLiteral("*"));
        return NthCondition(p, nth.A, nth.B);
    }

    // Builds one location step: the axis prefix, a head carrying the type and possibly the first
    // position test, then one [ ] for each other condition in written order.
    static QString Step(const TCompound &compound, TAxis axis, bool first)
    {
        const bool namedType = IsXPathName(compound.Type) || compound.Type == QLatin1String("*");
        const QString typeTest = namedType ? compound.Type : QStringLiteral("*");
        QStringList predicates;
        // A type that is not an XPath name is tested by name() on *.
        if (!namedType)
            predicates << QStringLiteral("name() = %1").arg(Literal(compound.Type));
        QString head;
        bool positionUsed = false;
        // On the child axis the first position test is position() itself: linear, where
        // counting the preceding siblings of each of 100,000 siblings would not be. The
        // first step runs from the document alone, so there "//" (a child step under every
        // node) costs nothing; after other steps libxml2 would merge one such set per match.
        const bool childAxis = axis == TAxis::Child || (axis == TAxis::Descendant && first);
        for (const TCondition &condition : compound.Conditions) {
            if (!condition.Nth) {
                predicates << condition.Predicate;
                continue;
            }
            // The position test goes into the head, before every other predicate. Each predicate
            // filters the nodes before the next one reads position(), so a later position() would
            // count only the siblings that passed the earlier tests. For a type that is not an
            // XPath name, every position test uses count().
            if (childAxis && !positionUsed && namedType) {
                positionUsed = true;
                const QString test = NthCondition(QStringLiteral("position()"), condition.Nth->A,
                                                  condition.Nth->B);
                // For nth-of-type or *, position() counts the type's nodes: li:nth-of-type(2)
                // gives li[position() = 2]. For li:nth-child(2) it counts all children and the
                // type is tested after that: *[position() = 2][self::li].
                if (condition.Nth->OfType || typeTest == QLatin1String("*")) {
                    head = QStringLiteral("%1[%2]").arg(typeTest, test);
                } else {
                    head = QStringLiteral("*[%1][self::%2]").arg(test, typeTest);
                }
                continue;
            }
            predicates << NthPredicate(*condition.Nth, compound.Type);
        }
        if (head.isEmpty())
            head = typeTest;
        QString step;
        switch (axis) {
        case TAxis::Descendant:
            step = (positionUsed ? QStringLiteral("//") : QStringLiteral("/descendant::")) + head;
            break;
        case TAxis::Child:
            step = QLatin1Char('/') + head;
            break;
        case TAxis::Adjacent:
            // Takes only the very next element sibling and then tests it through self::, so a + b
            // needs b right after a.
            step = QStringLiteral("/following-sibling::*[1]/self::") + head;
            break;
        case TAxis::Sibling:
            step = QStringLiteral("/following-sibling::") + head;
            break;
        }
        for (const QString &predicate : predicates)
            step += QLatin1Char('[') + predicate + QLatin1Char(']');
        return step;
    }

    // Refers to the caller's string, so the parser must not outlive it. CssToXPath uses it only as
    // a temporary.
    const QString &m_s;
    qsizetype m_pos = 0;
    // Compound steps read so far across all alternatives, checked against MaxSteps.
    int m_steps = 0;
    // Empty while no error has occurred. Callers check it after each nested read.
    QString m_error;
};

} // namespace

QString CssToXPath(const QString &css, QString *error)
{
    // error may be null. It is cleared first, so an empty *error after the call means the
    // translation worked.
    if (error)
        error->clear();
    const auto refuse = [error](const QString &why) {
        if (error)
            *error = Unsupported(why);
        return QString();
    };
    if (css.trimmed().isEmpty())
        return refuse(QStringLiteral("it is empty"));
    if (css.size() > MaxSelectorLength)
        return refuse(QStringLiteral("it is longer than %1 characters").arg(MaxSelectorLength));
    // The whole text is refused before parsing when it is empty or only whitespace, too long, or
    // holds a NUL. Otherwise the parser's result comes back, or an empty string with *error set.
    if (css.contains(QChar(0)))
        return refuse(QStringLiteral("it holds a NUL character"));
    return TCssParser(css).Translate(error);
}

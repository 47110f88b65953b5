/*
 * Computes line differences and word differences of two texts on top of dtl's shortest edit
 * script. Edits maps the strings to integers, runs dtl and reorders each run of changes so that
 * deletions come first. DiffTexts groups the changed lines that lie between unchanged ones.
 * AddGroup diffs each group by tokens and emits spans through TBuilder into a TTextDiff.
 * InsertedLines and UnifiedDiff use the same Edits for the lines a change adds and for diff text.
 */
#include "history/TextDiff.h"

#include <QHash>
#include <algorithm>
#include <dtl/dtl.hpp>
#include <vector>

namespace {

// Equal strings get equal numbers, so that the diff compares integers.
class TInterner
{
public:
    // Edits calls this on one interner for both sequences, so a string found in both gets the same
    // number; numbers are given from 0 in the order strings are first seen.
    std::vector<int> Numbers(const QStringList &items)
    {
        std::vector<int> result;
        result.reserve(size_t(items.size()));
        for (const QString &item : items) {
            const auto it = m_numbers.constFind(item);
            if (it != m_numbers.cend()) {
                result.push_back(*it);
            } else {
                // The size before the insert is the next free number: the first new string gets 0,
                // the second 1.
                const int n = int(m_numbers.size());
                m_numbers.insert(item, n);
                result.push_back(n);
            }
        }
        return result;
    }

private:
    QHash<QString, int> m_numbers;
};

struct TEdit
{
    dtl::edit_t Type;
    // dtl's indices are 1-based. Below, Before is read only for delete and common edits, and After
    // only for add and common edits.
    qsizetype Before; // 0-based index in the first sequence (common and deleted)
    qsizetype After; // 0-based index in the second (common and added)
};

std::vector<TEdit> Edits(const QStringList &a, const QStringList &b)
{
    TInterner interner;
    const std::vector<int> x = interner.Numbers(a);
    const std::vector<int> y = interner.Numbers(b);
    dtl::Diff<int> diff(x, y);
    // Past 200000 items in all, dtl is switched to its mode for huge inputs.
    if (x.size() + y.size() > 200000)
        diff.onHuge();
    diff.compose();
    std::vector<TEdit> edits;
    for (const auto &[element, info] : diff.getSes().getSequence()) {
        Q_UNUSED(element);
        edits.push_back({info.type, qsizetype(info.beforeIdx - 1), qsizetype(info.afterIdx - 1)});
    }
    // In each run of changes what went comes before what came, as readers of a diff expect.
    for (auto run = edits.begin(); run != edits.end();) {
        // A run is the stretch of changes before the next common edit. Stable partitioning keeps
        // the order within each kind: ADD x, DEL y, COMMON becomes DEL y, ADD x, COMMON.
        auto end = std::find_if(run, edits.end(),
                                [](const TEdit &e) { return e.Type == dtl::SES_COMMON; });
        std::stable_partition(run, end, [](const TEdit &e) { return e.Type == dtl::SES_DELETE; });
        // Steps past the common edit that closed the run.
        run = end == edits.end() ? end : end + 1;
    }
    return edits;
}

bool IsCurrency(QChar c)
{
    return c.category() == QChar::Symbol_Currency;
}

// Whether a number starts at `i` with a minus or a currency sign ("-3", "$5", "-$5"): not
// inside a word, and a digit must follow.
bool SignedNumberAt(const QString &text, qsizetype i)
{
    // A sign right after a letter or digit is inside a word: in "a-3" the '-' is a single
    // character.
    if (i > 0 && text.at(i - 1).isLetterOrNumber())
        return false;
    qsizetype k = i;
    // Either an ASCII hyphen or U+2212 MINUS SIGN.
    if (text.at(k) == QLatin1Char('-') || text.at(k) == QChar(0x2212))
        ++k;
    if (k < text.size() && IsCurrency(text.at(k)))
        ++k;
    // k > i means at least one sign was taken. A bare digit is handled by the caller's
    // isLetterOrNumber test instead. For "-$5", k passes '-' and '$' and finds '5'.
    return k > i && k < text.size() && text.at(k).isDigit();
}

// Words (letters and digits), runs of blanks, line breaks and single other characters, in
// order: markup and punctuation then differ by the character, words by the word. A number
// is one word with its separators, its sign or currency sign and a percent sign after it,
// so that a changed price reads as one old and one new value.
QStringList Tokens(const QString &text)
{
    QStringList tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i + 1;
        const QChar c = text.at(i);
        // A line break is its own token, so that AddGroup can end the shown line there.
        if (c == QLatin1Char('\n')) {
            // a token of its own
        } else if (c.isSpace()) {
            // A run of blanks stops before a line break, which stays a separate token.
            while (j < n && text.at(j).isSpace() && text.at(j) != QLatin1Char('\n'))
                ++j;
        } else if (c.isLetterOrNumber() || SignedNumberAt(text, i)) {
            // Only a signed number enters this loop, since for a letter or digit text.at(j - 1) is
            // already one. SignedNumberAt has checked that a digit follows, so the loop ends.
            while (!text.at(j - 1).isLetterOrNumber())
                ++j; // the signs before the first digit
            while (j < n) {
                const QChar d = text.at(j);
                // A '.' or ',' joins the token only between two digits: "1,234.50" is one token,
                // while in "end." and "5, 6" the punctuation stays apart.
                if (d.isLetterOrNumber())
                    ++j;
                else if ((d == QLatin1Char('.') || d == QLatin1Char(','))
                         && text.at(j - 1).isDigit() && j + 1 < n && text.at(j + 1).isDigit())
                    j += 2; // a decimal or thousands separator
                else
                    break;
            }
            // A percent or currency sign right after the last digit belongs to the number, as in
            // "20%" or "5€".
            if (j < n && text.at(j - 1).isDigit()
                && (text.at(j) == QLatin1Char('%') || IsCurrency(text.at(j))))
                ++j;
        }
        // For example, "Price: -$5.99%" gives "Price", ":", " " and "-$5.99%".
        tokens << text.mid(i, j - i);
        i = j;
    }
    return tokens;
}

// Appends lines of spans to a TTextDiff. m_open tells whether the last line still takes spans.
// m_changeStart holds the number of a change that was just started until the next new line takes
// it.
class TBuilder
{
public:
    explicit TBuilder(TTextDiff &diff)
        : m_diff(diff)
    { }

    void Add(TDiffKind kind, const QString &text)
    {
        if (!m_open)
            NewLine();
        QList<TDiffSpan> &spans = m_diff.Lines.last().Spans;
        // Neighbouring spans of the same kind merge: Same tokens "a", " ", "b" become one span "a
        // b".
        if (!spans.isEmpty() && spans.last().Kind == kind)
            spans.last().Text += text;
        else
            spans.append({kind, text});
    }
    // Ends the line being built; an empty line when none is.
    void EndLine()
    {
        if (!m_open)
            NewLine();
        m_open = false;
    }
    void WholeLine(TDiffKind kind, const QString &text)
    {
        // A whole line never shares its line with spans added before it.
        if (m_open)
            EndLine();
        NewLine();
        if (!text.isEmpty())
            m_diff.Lines.last().Spans.append({kind, text});
        m_open = false;
    }
    // Changes are numbered 1, 2, ... in the order they start.
    void StartChange() { m_changeStart = ++m_diff.Changes; }

private:
    void NewLine()
    {
        m_diff.Lines.append(TDiffLine());
        m_diff.Lines.last().ChangeStart = m_changeStart;
        // Only the first line made after StartChange carries the change's number.
        m_changeStart = 0;
        m_open = true;
    }

    TTextDiff &m_diff;
    bool m_open = false;
    int m_changeStart = 0;
};

void AddGroup(TBuilder &out, const QStringList &removed, const QStringList &inserted)
{
    out.StartChange();
    // A group that only removes or only inserts has nothing to pair up, so its lines are shown
    // whole.
    if (removed.isEmpty() || inserted.isEmpty()) {
        for (const QString &line : removed)
            out.WholeLine(TDiffKind::Removed, line);
        for (const QString &line : inserted)
            out.WholeLine(TDiffKind::Inserted, line);
        return;
    }
    // The lines are joined with LF so that one token diff spans the whole group, with "\n" tokens
    // marking where the shown lines end.
    const QStringList before = Tokens(removed.join(QLatin1Char('\n')));
    const QStringList after = Tokens(inserted.join(QLatin1Char('\n')));
    // If either side has more tokens than MaxWordDiffTokens, the word diff is skipped and the
    // lines are shown whole.
    if (before.size() > MaxWordDiffTokens || after.size() > MaxWordDiffTokens) {
        for (const QString &line : removed)
            out.WholeLine(TDiffKind::Removed, line);
        for (const QString &line : inserted)
            out.WholeLine(TDiffKind::Inserted, line);
        return;
    }
    // Each run of edits shows what went before what came.
    QStringList removedRun;
    QStringList insertedRun;
    const auto put = [&out](TDiffKind kind, const QString &token) {
        // A line break token ends the shown line rather than becoming a span, so one line can mix
        // removed, inserted and unchanged words.
        if (token == QLatin1String("\n"))
            out.EndLine();
        else
            out.Add(kind, token);
    };
    // Called at each common token and at the end, so that each run's removed tokens are shown
    // before its inserted ones.
    const auto flush = [&] {
        for (const QString &token : std::as_const(removedRun))
            put(TDiffKind::Removed, token);
        for (const QString &token : std::as_const(insertedRun))
            put(TDiffKind::Inserted, token);
        removedRun.clear();
        insertedRun.clear();
    };
    for (const TEdit &edit : Edits(before, after)) {
        if (edit.Type == dtl::SES_ADD) {
            insertedRun << after.at(edit.After);
        } else if (edit.Type == dtl::SES_DELETE) {
            removedRun << before.at(edit.Before);
        } else {
            flush();
            put(TDiffKind::Same, before.at(edit.Before));
        }
    }
    flush();
    // The joined text has no final LF, so the last line is still open here and is closed.
    out.EndLine();
}

} // namespace

QStringList SplitLines(const QString &text)
{
    // Empty text has no lines, "a\nb\n" gives a and b, and "a\n\n" gives a and an empty line.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TTextDiff DiffTexts(const QString &before, const QString &after)
{
    TTextDiff diff;
    TBuilder out(diff);
    const QStringList a = SplitLines(before);
    const QStringList b = SplitLines(after);
    QStringList removed;
    QStringList inserted;
    // The deletions and additions between two common lines form one group with one change number.
    const auto flush = [&] {
        if (!removed.isEmpty() || !inserted.isEmpty())
            AddGroup(out, removed, inserted);
        removed.clear();
        inserted.clear();
    };
    for (const TEdit &edit : Edits(a, b)) {
        if (edit.Type == dtl::SES_DELETE) {
            removed << a.at(edit.Before);
        } else if (edit.Type == dtl::SES_ADD) {
            inserted << b.at(edit.After);
        } else {
            flush();
            // Unchanged lines are shown whole.
            out.WholeLine(TDiffKind::Same, a.at(edit.Before));
        }
    }
    flush();
    return diff;
}

QStringList InsertedLines(const QStringList &before, const QStringList &after, qsizetype max)
{
    // The lines both texts begin and end with are no part of the difference: a long page that
    // changed in one place is compared in that place only.
    qsizetype head = 0;
    // For example, before A B C and after A X C give head 1 and tail 1, which leaves B against X.
    while (head < before.size() && head < after.size() && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    // The tail is limited to what the head left, so no line counts twice: with before A and after
    // A A, head is 1 and tail is 0, which leaves b as A.
    while (tail < before.size() - head && tail < after.size() - head
           && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const QStringList a = before.mid(head, before.size() - head - tail);
    const QStringList b = after.mid(head, after.size() - head - tail);
    QStringList inserted;
    if (b.isEmpty() || max <= 0)
        return inserted;
    // When nothing of before is left, all that remains of after is inserted.
    if (a.isEmpty())
        return b.first(qMin(max, b.size()));
    if (a.size() + b.size() > MaxInsertedLinesDiff) {
        // Each line of a cancels one equal line of b: with a X and b X X, one X is inserted.
        QHash<QString, int> held;
        for (const QString &line : a)
            ++held[line];
        for (const QString &line : b) {
            const auto at = held.find(line);
            if (at != held.end() && *at > 0) {
                --*at;
                continue;
            }
            inserted << line;
            if (inserted.size() == max)
                break;
        }
        return inserted;
    }
    // Otherwise the additions of the line diff are used, in order, up to max.
    for (const TEdit &edit : Edits(a, b)) {
        if (edit.Type != dtl::SES_ADD)
            continue;
        inserted << b.at(edit.After);
        if (inserted.size() == max)
            break;
    }
    return inserted;
}

QString UnifiedDiff(const QString &before, const QString &after, const QString &beforeLabel,
                    const QString &afterLabel)
{
    constexpr qsizetype Context = 3;
    const QStringList a = SplitLines(before);
    const QStringList b = SplitLines(after);
    const std::vector<TEdit> edits = Edits(a, b);
    std::vector<qsizetype> changes;
    // The positions in edits of the changed lines.
    for (qsizetype i = 0; i < qsizetype(edits.size()); ++i)
        if (edits[size_t(i)].Type != dtl::SES_COMMON)
            changes.push_back(i);
    if (changes.empty())
        return {};

    QString out = QStringLiteral("--- ") + beforeLabel + QStringLiteral("\n+++ ") + afterLabel
            + QLatin1Char('\n');
    // The line numbers in each text before edit i.
    std::vector<qsizetype> beforeLine(edits.size() + 1, 0);
    std::vector<qsizetype> afterLine(edits.size() + 1, 0);
    for (size_t i = 0; i < edits.size(); ++i) {
        // beforeLine counts the common and deleted edits before each position, and afterLine the
        // common and added ones; they give a hunk's start and length in each text.
        beforeLine[i + 1] = beforeLine[i] + (edits[i].Type != dtl::SES_ADD ? 1 : 0);
        afterLine[i + 1] = afterLine[i] + (edits[i].Type != dtl::SES_DELETE ? 1 : 0);
    }
    size_t c = 0;
    while (c < changes.size()) {
        // A hunk starts three edits before its first change.
        const qsizetype first = qMax<qsizetype>(0, changes[c] - Context);
        size_t last = c;
        // Changes at most six edits apart share one hunk, so that their contexts do not overlap:
        // changes at 10 and 16 join, while 10 and 17 do not.
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 2 * Context)
            ++last;
        // A hunk ends three edits past its last change, and never past the last edit.
        const qsizetype end = qMin<qsizetype>(qsizetype(edits.size()), changes[last] + Context + 1);
        const qsizetype beforeCount = beforeLine[size_t(end)] - beforeLine[size_t(first)];
        const qsizetype afterCount = afterLine[size_t(end)] - afterLine[size_t(first)];
        // Start 4 with count 7 gives "5,7", count 1 gives "5", and count 0 gives "4,0".
        const auto range = [](qsizetype start, qsizetype count) {
            // An empty range names the line before it.
            return QString::number(count == 0 ? start : start + 1)
                    + (count == 1 ? QString() : QLatin1Char(',') + QString::number(count));
        };
        out += QStringLiteral("@@ -") + range(beforeLine[size_t(first)], beforeCount)
                + QStringLiteral(" +") + range(afterLine[size_t(first)], afterCount)
                + QStringLiteral(" @@\n");
        for (qsizetype i = first; i < end; ++i) {
            const TEdit &edit = edits[size_t(i)];
            if (edit.Type == dtl::SES_ADD)
                out += QLatin1Char('+') + b.at(edit.After);
            else if (edit.Type == dtl::SES_DELETE)
                out += QLatin1Char('-') + a.at(edit.Before);
            else
                out += QLatin1Char(' ') + a.at(edit.Before);
            out += QLatin1Char('\n');
        }
        c = last + 1;
    }
    return out;
}

/*
 * Tests the page-text pipeline. DecodePage turns raw bytes and an optional charset into text,
 * PageText reduces HTML to readable lines, and DiffTexts and UnifiedDiff compare two texts. Render
 * flattens a TTextDiff into one string so each expected difference fits a single data column, and
 * diff checks both that string and the number of changes. The limits MaxNesting, MaxParsedHtml and
 * MaxWordDiffTokens are used to probe behaviour at and beyond their bounds.
 */
#include "history/PageText.h"
#include "history/TextDiff.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QTest>

namespace {
// A difference written compactly: each line on its own row, "[-x-]" removed, "{+x+}" inserted,
// "#n " before a line that starts change n.
QString Render(const TTextDiff &diff)
{
    QStringList lines;
    for (const TDiffLine &line : diff.Lines) {
        QString text;
        // ChangeStart is zero on lines that do not begin a change, and otherwise is the change's
        // number, starting at 1.
        if (line.ChangeStart)
            text += QStringLiteral("#%1 ").arg(line.ChangeStart);
        for (const TDiffSpan &span : line.Spans) {
            if (span.Kind == TDiffKind::Removed)
                text += QStringLiteral("[-") + span.Text + QStringLiteral("-]");
            else if (span.Kind == TDiffKind::Inserted)
                text += QStringLiteral("{+") + span.Text + QStringLiteral("+}");
            else
                text += span.Text;
        }
        lines << text;
    }
    // Lines are joined without a trailing newline, so an empty diff renders as an empty string.
    return lines.join(QLatin1Char('\n'));
}
} // namespace

class TestPageText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void pageText_data();
    void pageText();
    void hugeAndNestedPages();
    void diff_data();
    void diff();
    void unifiedDiff();
    void bigDiffsStayLineWise();
};

void TestPageText::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    // With no charset given, valid UTF-8 is read as UTF-8.
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QString() << QString::fromUtf8("café");
    QTest::newRow("declared latin-1")
            << QByteArray("caf\xe9") << "ISO-8859-1" << QString::fromUtf8("café");
    // In windows-1252 these two bytes are curly quotes, unlike in ISO-8859-1.
    QTest::newRow("declared windows-1252")
            << QByteArray("\x93quoted\x94") << "windows-1252" << QString::fromUtf8("“quoted”");
    // With no declared charset, a meta charset in the body is used, and the meta tag stays in the
    // decoded text.
    QTest::newRow("meta charset") << QByteArray("<meta charset=\"iso-8859-1\"><p>caf\xe9")
                                  << QString()
                                  << QString::fromUtf8("<meta charset=\"iso-8859-1\"><p>café");
    // Bytes that are not valid UTF-8 and come with no declaration fall back to Latin-1, as does an
    // unknown charset name below.
    QTest::newRow("latin-1 fallback")
            << QByteArray("caf\xe9") << QString() << QString::fromUtf8("café");
    QTest::newRow("unknown charset falls back")
            << QByteArray("caf\xe9") << "no-such-charset" << QString::fromUtf8("café");
    // The explicit length of 5 keeps the NUL byte in the array. NUL and 0x01 become U+FFFD while
    // the newline is kept.
    QTest::newRow("binary") << QByteArray("a\0b\x01\n", 5) << QString()
                            << QString::fromUtf8("a\xef\xbf\xbd"
                                                 "b\xef\xbf\xbd\n");
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void TestPageText::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, charset);
    QTEST(DecodePage(bytes, charset), "text");
}

void TestPageText::pageText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    // Block elements start new lines and inline tags do not. Runs of white space collapse to one
    // space, and the head's title is dropped.
    QTest::newRow("blocks and inline")
            << "<html><head><title>T</title></head><body><h1>Head <b>line</b></h1>"
               "<p>One\n   two</p><div>Three<br>four</div></body></html>"
            << "Head line\nOne two\nThree\nfour";
    // Script, style, template and noscript contents and comments are dropped. Since the script
    // sits inside one paragraph, "a" and "b" join into "ab".
    QTest::newRow("hidden contents") << "<p>a<script>var x = '<p>no</p>';</script>b</p>"
                                        "<style>p{}</style><template><p>t</p></template>"
                                        "<noscript>n</noscript><!-- comment --><p>c</p>"
                                     << "ab\nc";
    // Entities are decoded, and the non-breaking space comes out as a plain space.
    QTest::newRow("entities")
            << "<p>&lt;tag&gt; &amp; caf&eacute; &#8364;&nbsp;5</p>"
            << QString::fromUtf8("<tag> & café €\u00a05").replace(QChar(0xa0), QLatin1Char(' '));
    QTest::newRow("table rows") << "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr>"
                                   "</table>"
                                << "a\nb\nc";
    QTest::newRow("list") << "<ul><li>one<li>two</ul>"
                          << "one\ntwo";
    // The pre block keeps its line break, but its run of two spaces still collapses to one.
    QTest::newRow("pre keeps its lines") << "<pre>a  b\nc</pre>"
                                         << "a b\nc";
    QTest::newRow("fragment") << "<b>bold</b> and <i>it</i>"
                              << "bold and it";
    QTest::newRow("unclosed tags") << "<div><p>x<div>y"
                                   << "x\ny";
    // Input with no tags comes back as is apart from CRLF becoming LF, so "a < b" is not read as a
    // tag.
    QTest::newRow("plain text as is") << "a < b\r\n  c"
                                      << "a < b\n  c";
    QTest::newRow("json as is") << "{\"a\": [1, 2]}\n"
                                << "{\"a\": [1, 2]}\n";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPageText::pageText()
{
    QFETCH(QString, input);
    QTEST(PageText(input), "text");
}

void TestPageText::hugeAndNestedPages()
{
    // Deep nesting walks without recursion; nesting deeper than any real page shows the source.
    const QString deep = QStringLiteral("<div>").repeated(MaxNesting) + QStringLiteral("x");
    QCOMPARE(PageText(deep), QStringLiteral("x"));
    // 100,000 open elements go past the limit, so the input comes back unchanged.
    const QString deeper = QStringLiteral("<div><span>").repeated(50000) + QStringLiteral("x");
    QCOMPARE(PageText(deeper), deeper);
    // Unclosed paragraphs and list items do not count as nesting.
    const QString flat = QStringLiteral("<p>a<li>b<br>").repeated(5000);
    // 5000 repetitions of p, li and br build no depth; the output starts with the lines a, b, a.
    QCOMPARE(PageText(flat).left(6), QStringLiteral("a\nb\na\n"));
    // One line of 5 MB.
    const QString line = QStringLiteral("<p>") + QStringLiteral("word ").repeated(1000000);
    // 1,000,000 copies of "word " make 5,000,000 characters; the "<p>" is dropped and so is the
    // final space, which leaves 4,999,999.
    QCOMPARE(PageText(line).size(), 5 * 1000000 - 1);
    // Above the parse limit the source shows.
    const QString big = QStringLiteral("<p>") + QString(MaxParsedHtml, QLatin1Char('x'));
    // Three characters of tag plus MaxParsedHtml characters is over the limit, so the input is
    // returned whole.
    QCOMPARE(PageText(big).size(), big.size());
}

void TestPageText::diff_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("changes");
    QTest::newRow("equal") << "a\nb"
                           << "a\nb"
                           << "a\nb" << 0;
    QTest::newRow("word replaced") << "price 10 euro\nsame"
                                   << "price 12 euro\nsame"
                                   << "#1 price [-10-]{+12+} euro\nsame" << 1;
    QTest::newRow("word inserted") << "a b"
                                   << "a new b"
                                   << "#1 a {+new +}b" << 1;
    QTest::newRow("line inserted") << "a\nc"
                                   << "a\nb\nc"
                                   << "a\n#1 {+b+}\nc" << 1;
    QTest::newRow("line removed") << "a\nb\nc"
                                  << "a\nc"
                                  << "a\n#1 [-b-]\nc" << 1;
    QTest::newRow("two changes") << "a\nb\nc\nd"
                                 << "x\nb\nc\ny"
                                 << "#1 [-a-]{+x+}\nb\nc\n#2 [-d-]{+y+}" << 2;
    QTest::newRow("from nothing") << ""
                                  << "a\nb"
                                  << "#1 {+a+}\n{+b+}" << 1;
    QTest::newRow("to nothing") << "a"
                                << ""
                                << "#1 [-a-]" << 1;
    // White space is a token of its own, so a one-space run replaced by a two-space run is one
    // change.
    QTest::newRow("white space only") << "a b"
                                      << "a  b"
                                      << "#1 a[- -]{+  +}b" << 1;
    // The removed line break gets no span; only the inserted space is marked, at the start of the
    // second line.
    QTest::newRow("two lines into one") << "a\nb"
                                        << "a b"
                                        << "#1 a\n{+ +}b" << 1;
    // A number is one word with its separators and signs: one old value, one new one.
    QTest::newRow("decimal") << "was 19.99 now"
                             << "was 17.49 now"
                             << "#1 was [-19.99-]{+17.49+} now" << 1;
    QTest::newRow("thousands and decimals") << "1,299.00"
                                            << "1,099.00"
                                            << "#1 [-1,299.00-]{+1,099.00+}" << 1;
    QTest::newRow("leading currency") << "from $5 only"
                                      << "from $7 only"
                                      << "#1 from [-$5-]{+$7+} only" << 1;
    QTest::newRow("euro with a decimal comma")
            << QString::fromUtf8("€12,50") << QString::fromUtf8("€11,95")
            << QString::fromUtf8("#1 [-€12,50-]{+€11,95+}") << 1;
    QTest::newRow("trailing currency") << QString::fromUtf8("12,50€") << QString::fromUtf8("9,99€")
                                       << QString::fromUtf8("#1 [-12,50€-]{+9,99€+}") << 1;
    QTest::newRow("percent") << "down 45% today"
                             << "down 5% today"
                             << "#1 down [-45%-]{+5%+} today" << 1;
    QTest::newRow("negative") << "delta -3 points"
                              << "delta 3 points"
                              << "#1 delta [--3-]{+3+} points" << 1;
    QTest::newRow("minus signed currency") << "(-$5)"
                                           << "(-$6)"
                                           << "#1 ([--$5-]{+-$6+})" << 1;
    // What is not a number keeps its pieces.
    QTest::newRow("sentence end") << "costs 10."
                                  << "costs 12."
                                  << "#1 costs [-10-]{+12+}." << 1;
    // A hyphen between digits is not a sign, so only the 3 is replaced.
    QTest::newRow("range") << "pages 1-3"
                           << "pages 1-4"
                           << "#1 pages 1-[-3-]{+4+}" << 1;
    // A comma followed by a space ends the number instead of joining it.
    QTest::newRow("list after a comma") << "a, 5"
                                        << "a, 6"
                                        << "#1 a, [-5-]{+6+}" << 1;
    // Signs with no digits next to them stay plain tokens.
    QTest::newRow("lone signs") << "$ - %"
                                << "$ - % x"
                                << "#1 $ - %{+ x+}" << 1;
}

void TestPageText::diff()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    const TTextDiff diff = DiffTexts(before, after);
    QTEST(Render(diff), "shown");
    QTEST(diff.Changes, "changes");
}

void TestPageText::unifiedDiff()
{
    QStringList a;
    for (int i = 1; i <= 20; ++i)
        a << QString::number(i);
    QStringList b = a;
    b[1] = QStringLiteral("two");
    b.removeAt(14);
    const QString diff = UnifiedDiff(a.join('\n'), b.join('\n'), "old", "new");
    QCOMPARE(diff,
             QStringLiteral("--- old\n+++ new\n"
                            "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
                            "@@ -12,7 +12,6 @@\n 12\n 13\n 14\n-15\n 16\n 17\n 18\n"));
    // Within a hunk, adjacent removed lines are listed before the added ones.
    QCOMPARE(UnifiedDiff("a\nb\nc", "x\ny\nc", "old", "new"),
             QStringLiteral("--- old\n+++ new\n@@ -1,3 +1,3 @@\n-a\n-b\n+x\n+y\n c\n"));
    // Equal texts give an empty string, with no file headers.
    QCOMPARE(UnifiedDiff("x", "x", "old", "new"), QString());
    // An empty old text is shown as range 0,0, and a one-line range omits its count: "+1".
    QCOMPARE(UnifiedDiff("", "a", "old", "new"),
             QStringLiteral("--- old\n+++ new\n@@ -0,0 +1 @@\n+a\n"));
}

void TestPageText::bigDiffsStayLineWise()
{
    // With MaxWordDiffTokens words plus as many spaces, the line is past the word-diff limit. The
    // old line then becomes one Removed span and the new line one Inserted span.
    const QString before = QStringLiteral("w ").repeated(MaxWordDiffTokens);
    const QString after = QStringLiteral("v ").repeated(MaxWordDiffTokens);
    const TTextDiff diff = DiffTexts(before, after);
    QCOMPARE(diff.Lines.size(), 2);
    QCOMPARE(diff.Lines[0].Spans, (QList<TDiffSpan>{{TDiffKind::Removed, before}}));
    QCOMPARE(diff.Lines[1].Spans, (QList<TDiffSpan>{{TDiffKind::Inserted, after}}));
}

TAVREL_TEST_MAIN(TestPageText, QCoreApplication)
#include "tst_pagetext.moc"

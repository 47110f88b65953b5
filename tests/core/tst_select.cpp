/*
 * Tests the HTML and JSON selection functions against fixed pages and expected output. Each data
 * function fills rows of QTest columns, and the test function of the same name reads one row at a
 * time. It calls SelectHtml, SelectJson, CssToXPath, XPathError or JqError, then compares either
 * Content, where several results are joined by newlines, or the exact ErrorText. Most rows use the
 * Shop page. TStderrCapture points the process's standard error at a temporary file, so a test can
 * check that a failing expression printed nothing.
 */
#include "filter/HtmlTree.h"
#include "filter/Select.h"
#include "history/PageText.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A shop page as a server sends it: the table has no <tbody>, the parser adds it.
const QString Shop = QStringLiteral(
        "<!DOCTYPE html><html><head><title>Shop</title><style>.x{}</style></head><body>"
        "<div id=\"main\" class=\"page  wide\">"
        "<h1>Offers</h1>"
        "<ul class=\"items\">"
        "<li class=\"item\" data-sku=\"a-1\">Apple <span class=\"price\">1.20</span></li>"
        "<li class=\"item sale\" data-sku=\"b-2\">Banana <span class=\"price\">0.50</span></li>"
        "<li class=\"item\" data-sku=\"c-3\" lang=\"en-GB\">Cherry <span "
        "class=\"price\">3.00</span></li>"
        "<li class=\"item\" data-sku=\"d-4\">Date <span class=\"price\">4.10</span></li>"
        "</ul>"
        "<table id=\"t\"><tr><td>r1</td><td>x</td></tr><tr><td>r2</td><td></td></tr></table>"
        "<p class=\"ad\">Buy now<script>var t = 1;</script></p>"
        "<p>Updated <time>3 minutes ago</time></p>"
        "</div></body></html>");

// Captures what a call writes to standard error.
class TStderrCapture
{
public:
    // Standard error is flushed first so that output buffered before the capture goes to the real
    // stream. The original descriptor is then saved with dup, and dup2 points descriptor 2 at the
    // temporary file. Output written straight to descriptor 2, not only through stdio, ends up in
    // the file.
    TStderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file = std::tmpfile();
        dup2(fileno(m_file), STDERR_FILENO);
    }
    // Flushes before restoring, so output buffered during the capture lands in the file rather
    // than on the real stream. It then puts the saved descriptor back on 2 and closes the copy.
    // fclose also removes the tmpfile.
    ~TStderrCapture()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }
    // Flushes pending output, rewinds, and reads the whole file in 4096-byte chunks until fread
    // returns 0. Each call returns everything captured since construction, not just what arrived
    // since the last call.
    QByteArray Text()
    {
        std::fflush(stderr);
        std::fseek(m_file, 0, SEEK_SET);
        QByteArray text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, qsizetype(n));
        return text;
    }

private:
    // Holds the duplicate of the original standard error until the destructor restores and closes
    // it.
    int m_saved = -1;
    FILE *m_file = nullptr;
};

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot whose name adds
// "_data".
class TestSelect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void css_data();
    void css();
    void xpath_data();
    void xpath();
    void removeAndText_data();
    void removeAndText();
    void textIsThePageText();
    void keptTree();
    void refusedSelectors_data();
    void refusedSelectors();
    void failures_data();
    void failures();
    void hostileInputs();
    void xpathErrorsAreQuiet();
    void manyMatches();
    void jq_data();
    void jq();
    void jqBounds_data();
    void jqBounds();
    void jqFromWorkerThreads();
};

// Each row gives a CSS selector and the expected text of its matches in document order, one per
// line. A selector that matches nothing makes SelectHtml fail (see failures), so rows that test a
// non-match add ", h1" and expect just "Offers".
void TestSelect::css_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("content"); // the matches' text, one per line

    QTest::newRow("type") << "h1"
                          << "Offers";
    QTest::newRow("class") << "span.price"
                           << "1.20\n0.50\n3.00\n4.10";
    QTest::newRow("two classes") << ".item.sale .price"
                                 << "0.50";
    // The class attribute is "page  wide", with two spaces, so class matching must split on runs
    // of white space.
    QTest::newRow("class among spaces") << ".wide > h1"
                                        << "Offers";
    // ".ite" and ".sal" must not match "item" or "sale" as substrings, which leaves only h1.
    QTest::newRow("no partial class") << "li.ite, .sal, h1"
                                      << "Offers";
    QTest::newRow("id") << "#main > h1"
                        << "Offers";
    QTest::newRow("universal") << "ul > *:first-child .price"
                               << "1.20";
    QTest::newRow("attribute present") << "li[lang] .price"
                                       << "3.00";
    QTest::newRow("attribute equals") << "li[data-sku=\"b-2\"] .price"
                                      << "0.50";
    QTest::newRow("attribute unquoted") << "li[data-sku=b-2] .price"
                                        << "0.50";
    QTest::newRow("attribute word") << "li[class~=sale] .price"
                                    << "0.50";
    QTest::newRow("attribute dash") << "li[lang|=en] .price"
                                    << "3.00";
    // "|=" accepts the whole value or the value followed by a dash. "e" is neither for "en-GB", so
    // no li matches.
    QTest::newRow("attribute dash not prefix") << "li[lang|=e], h1"
                                               << "Offers";
    QTest::newRow("attribute starts") << "li[data-sku^='c'] .price"
                                      << "3.00";
    QTest::newRow("attribute ends") << "li[data-sku$='-4'] .price"
                                    << "4.10";
    QTest::newRow("attribute contains") << "li[data-sku*=\"-\"]:last-child .price"
                                        << "4.10";
    QTest::newRow("attribute name in capitals") << "LI[DATA-SKU=a-1] .price"
                                                << "1.20";
    QTest::newRow("child") << "ul > li > span"
                           << "1.20\n0.50\n3.00\n4.10";
    // The spans sit inside li inside ul, so they are not children of the div.
    QTest::newRow("child is not descendant") << "div > span, h1"
                                             << "Offers";
    QTest::newRow("adjacent") << "li.sale + li .price"
                              << "3.00";
    // The sale item is second, so its later siblings are Cherry (3.00) and Date (4.10).
    QTest::newRow("general sibling") << "li.sale ~ li .price"
                                     << "3.00\n4.10";
    QTest::newRow("first-child") << "li:first-child .price"
                                 << "1.20";
    QTest::newRow("last-child") << "li:last-child .price"
                                << "4.10";
    QTest::newRow("only-child") << "li > span:only-child"
                                << "1.20\n0.50\n3.00\n4.10";
    QTest::newRow("nth-child number") << "li:nth-child(3) .price"
                                      << "3.00";
    QTest::newRow("nth-child odd") << "li:nth-child(odd) .price"
                                   << "1.20\n3.00";
    QTest::newRow("nth-child even") << "li:nth-child(even) .price"
                                    << "0.50\n4.10";
    QTest::newRow("nth-child 2n+1") << "li:nth-child(2n+1) .price"
                                    << "1.20\n3.00";
    // For n = 0, 1, 2 the formula gives 3, 2 and 1, so the first three items match.
    QTest::newRow("nth-child -n+3") << "li:nth-child(-n+3) .price"
                                    << "1.20\n0.50\n3.00";
    QTest::newRow("nth-child n+3") << "li:nth-child( n + 3 ) .price"
                                   << "3.00\n4.10";
    // n = 1 gives 2 (Banana); n = 2 gives 5, beyond the four items.
    QTest::newRow("nth-child 3n-1") << "li:nth-child(3n-1) .price"
                                    << "0.50";
    QTest::newRow("nth-child 0n+2") << "li:nth-child(0n+2) .price"
                                    << "0.50";
    QTest::newRow("nth-child after a class") << ".item:nth-child(2) .price"
                                             << "0.50";
    QTest::newRow("nth-child after +") << "li:first-child + li:nth-child(2) .price"
                                       << "0.50";
    // After Banana come items 3 and 4, and only 4 (Date) is even.
    QTest::newRow("nth-child after ~") << "li.sale ~ li:nth-child(even) .price"
                                       << "4.10";
    // The div's two p elements are the ad and "Updated"; the second includes its time element's
    // text.
    QTest::newRow("nth-of-type, first step") << "p:nth-of-type(2)"
                                             << "Updated 3 minutes ago";
    QTest::newRow("nth-of-type") << "div > p:nth-of-type(2)"
                                 << "Updated 3 minutes ago";
    QTest::newRow("first-of-type") << "div > p:first-of-type"
                                   << "Buy now";
    QTest::newRow("last-of-type") << "#main > p:last-of-type time"
                                  << "3 minutes ago";
    QTest::newRow("not class") << "li:not(.sale) .price"
                               << "1.20\n3.00\n4.10";
    // The children of #main are h1, ul, table, p and p, so only h1 is left.
    QTest::newRow("not type") << "#main > :not(p):not(ul):not(table)"
                              << "Offers";
    // Apple, Banana and Date lack lang, and :not(:first-child) drops Apple.
    QTest::newRow("not attribute") << "li:not([lang]):not(:first-child) .price"
                                   << "0.50\n4.10";
    QTest::newRow("not nth-child") << "li:not(:nth-child(odd)) .price"
                                   << "0.50\n4.10";
    QTest::newRow("empty") << "td:empty, h1"
                           << "Offers";
    // The second row holds "r2" and an empty cell, and only r2 is not empty.
    QTest::newRow("empty matches") << "tr:nth-child(2) > td:not(:empty)"
                                   << "r2";
    // As copied from a browser's inspector: the <tbody> the parser added is in the path.
    QTest::newRow("inspector path") << "#t > tbody > tr:nth-child(2) > td:nth-child(1)"
                                    << "r2";
    // h1 comes first although its selector is listed last, because output follows the page, not
    // the list.
    QTest::newRow("comma list in document order") << ".price, h1"
                                                  << "Offers\n1.20\n0.50\n3.00\n4.10";
    // The hex escape, ended by its space, must resolve to the id "main" for h1 to be found.
    QTest::newRow("escaped id") << "#\\6d ain > h1"
                                << "Offers";
    // Quotes inside the value must become a valid XPath literal. No li has this sku, so only h1
    // matches.
    QTest::newRow("quote in value") << "li[data-sku=\"it's\"], h1"
                                    << "Offers";
    QTest::newRow("both quotes in value") << "li[data-sku='a\"\\'b'], h1"
                                          << "Offers";
    // White space around the selector and its combinators is ignored.
    QTest::newRow("spaces around") << "  ul  >  li:nth-child(1)  >  .price  "
                                   << "1.20";
}

// Converts the selector first, so a failure can show the generated XPath next to SelectHtml's
// error.
void TestSelect::css()
{
    QFETCH(QString, selector);
    QString error;
    // A successful conversion must return XPath and leave the error string empty.
    const QString xpath = CssToXPath(selector, &error);
    QVERIFY2(!xpath.isEmpty(), qPrintable(error));
    QVERIFY(error.isEmpty());
    // No removal list, and the matches are returned as text.
    const TSelection selection = SelectHtml(Shop, TSelectKind::Css, selector, {}, true);
    QVERIFY2(selection.Ok, qPrintable(selection.ErrorText + QStringLiteral(" / ") + xpath));
    QTEST(selection.Content, "content");
}

// With asText false, elements come back as their markup. Attributes and text nodes come back as
// their value, and numbers, strings and booleans as their printed form.
void TestSelect::xpath_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("content");

    QTest::newRow("elements as source")
            << "//li[2]/span" << false << "<span class=\"price\">0.50</span>";
    QTest::newRow("element with children as source")
            << "//p[@class='ad']" << false
            << "<p class=\"ad\">Buy now<script>var t = 1;</script></p>";
    QTest::newRow("several, one per line") << "//td[1]" << false << "<td>r1</td>\n<td>r2</td>";
    QTest::newRow("attributes as their text") << "//li/@data-sku" << false << "a-1\nb-2\nc-3\nd-4";
    QTest::newRow("text nodes") << "//h1/text()" << false << "Offers";
    QTest::newRow("number") << "count(//li)" << false << "4";
    // The prices sum to 1.20 + 0.50 + 3.00 + 4.10 = 8.8, and 8.8 div 4 is 2.2.
    QTest::newRow("fraction") << "sum(//span) div 4" << false << "2.2";
    QTest::newRow("string") << "string(//h1)" << false << "Offers";
    QTest::newRow("boolean") << "count(//li) > 3" << false << "true";
    // tbody is not in the Shop source but must be in the parsed tree.
    QTest::newRow("tbody added") << "//table/tbody/tr[1]/td[2]" << true << "x";
    QTest::newRow("text leaves scripts out") << "//p[@class='ad']" << true << "Buy now";
    // title precedes h1 in the page, so it comes first although named second.
    QTest::newRow("union in document order") << "//h1 | //title" << true << "Shop\nOffers";
    // The selection succeeds with empty content.
    QTest::newRow("namespace nodes") << "//h1/namespace::*" << true << "";
    QTest::newRow("title in head is hidden text") << "//title" << false << "<title>Shop</title>";
    // The &eacute; entity comes back as the character itself, while &amp;, &lt; and &gt; stay
    // escaped in the markup.
    QTest::newRow("entities and non-ASCII kept")
            << "//b" << false << "<b>caf\u00e9 &amp; &lt;tea&gt;</b>";
}

void TestSelect::xpath()
{
    QFETCH(QString, expression);
    QFETCH(bool, asText);
    const QString page =
            Shop + QStringLiteral("<b>caf&eacute; &amp; &lt;tea&gt;</b>"); // after </html>: in body
    // XPathError must accept every row's expression before it is run.
    QVERIFY2(XPathError(expression).isEmpty(), qPrintable(XPathError(expression)));
    const TSelection selection = SelectHtml(page, TSelectKind::XPath, expression, {}, asText);
    QVERIFY2(selection.Ok, qPrintable(selection.ErrorText));
    QTEST(selection.Content, "content");
}

// The kind is stored as an int and cast back to TSelectKind in removeAndText. The remove column
// lists CSS selectors for elements dropped from the result.
void TestSelect::removeAndText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("content");

    const int whole = int(TSelectKind::WholeDocument);
    const int css = int(TSelectKind::Css);
    // Removing ul, table, the ad and time leaves h1's "Offers" and the last p's "Updated"; title
    // and style are not part of the text.
    QTest::newRow("whole page, removed elements, text")
            << Shop << whole << ""
            << "ul, table, .ad, time" << true << "Offers\nUpdated";
    // The second item (Banana) is picked first, then its price is removed.
    QTest::newRow("region first, then removal") << Shop << css << "li:nth-child(2)"
                                                << ".price" << true << "Banana";
    // Removing first would have made Cherry the second item.
    QTest::newRow("removal does not shift positions") << Shop << css << "li:nth-child(3)"
                                                      << "li.sale" << true << "Cherry 3.00";
    // Every li is removed, so the ul comes back empty as source; removing .price inside an already
    // removed li must not fail.
    QTest::newRow("nested removals") << Shop << css << "ul"
                                     << "li, .price" << false << "<ul class=\"items\"></ul>";
    // Banana's price goes with the removed sale item, which leaves three prices.
    QTest::newRow("a match inside a removed element is gone")
            << Shop << css << ".price"
            << ".sale" << true << "1.20\n3.00\n4.10";
    // Source output with time and script removed. The space before the removed time element stays.
    QTest::newRow("source with removal")
            << Shop << css << "#main > p"
            << "time, script" << false << "<p class=\"ad\">Buy now</p>\n<p>Updated </p>";
    // Each p, the loose "e" and the br start a new line. Inline b and the line break with spaces
    // inside the first p collapse to single spaces.
    QTest::newRow("one line per block, inline joined")
            << "<div><p>a <b>b</b>\n  c</p><p>d</p>e<br>f</div>" << css << "div"
            << "" << true << "a b c\nd\ne\nf";
    QTest::newRow("inline matches one per line")
            << "<p><span>a</span> <span>b</span></p>" << css << "span"
            << "" << true << "a\nb";
    QTest::newRow("white space collapsed") << "<div>  a \t\n b  </div>" << css << "div"
                                           << "" << true << "a b";
    // pre keeps its line break, but the double space inside a line still collapses to one.
    QTest::newRow("pre keeps its lines") << "<pre>a  b\nc</pre>" << css << "pre"
                                         << "" << true << "a b\nc";
    // A fragment without html or body still parses, and of the two items the last is "two".
    QTest::newRow("fragment") << "<li>one</li><li>two</li>" << css << "li:last-child"
                              << "" << true << "two";
}

void TestSelect::removeAndText()
{
    QFETCH(QString, html);
    QFETCH(int, kind);
    QFETCH(QString, expression);
    QFETCH(QString, remove);
    QFETCH(bool, asText);
    const TSelection selection = SelectHtml(html, TSelectKind(kind), expression, remove, asText);
    QVERIFY2(selection.Ok, qPrintable(selection.ErrorText));
    QTEST(selection.Content, "content");
}

// XPath "/" selects the whole document, so the text must equal PageText of the same page. The
// pages cover table cells, a blank line in pre, a comment, noscript, a non-breaking space,
// template and iframe.
void TestSelect::textIsThePageText()
{
    // The compared text of a region is the change history's text, to the character.
    const QStringList pages = {
            Shop, QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>x"),
            QStringLiteral("<pre>1\n\n2</pre><!-- c --><noscript>n</noscript>"),
            QStringLiteral("<p>a&nbsp;b <template>t</template><iframe>i</iframe>")};
    for (const QString &page : pages)
        QCOMPARE(SelectHtml(page, TSelectKind::XPath, QStringLiteral("/"), {}, true).Content,
                 PageText(page));
}

// Each row gives a selector that CssToXPath must refuse and the exact message it must give.
void TestSelect::refusedSelectors_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("error");

    const QString refused = QStringLiteral("This selector is not supported: ");
    QTest::newRow("empty") << "" << refused + "it is empty";
    QTest::newRow("blank") << "  \t" << refused + "it is empty";
    QTest::newRow("hover") << "a:hover" << refused + ":hover";
    QTest::newRow("has") << "div:has(p)" << refused + ":has(p)";
    QTest::newRow("pseudo-element") << "p::before" << refused + "the pseudo-element ::before";
    QTest::newRow("not of a compound")
            << "li:not(.a.b)" << refused + ":not() of more than one simple selector";
    // The nested :not is the part named as unsupported.
    QTest::newRow("not in not") << "li:not(:not(.a))" << refused + ":not(.a)";
    QTest::newRow("nth-of-type without a type")
            << ":nth-of-type(2)"
            << refused + ":nth-of-type needs an element name before it (li:nth-of-type)";
    QTest::newRow("bad an+b") << "li:nth-child(2x+1)" << refused + ":nth-child(2x+1)";
    QTest::newRow("huge an+b") << "li:nth-child(99999999999)"
                               << refused + ":nth-child(99999999999)";
    QTest::newRow("attribute flag") << "a[href$=pdf i]" << refused + "the attribute flag \"i\"";
    QTest::newRow("namespace") << "svg|rect" << refused + "namespaces (|)";
    QTest::newRow("dangling combinator") << "ul >" << refused + "it ends too early";
    // Positions count from 1: in "ul > > li" the second ">" is the sixth character. The rows below
    // follow the same count.
    QTest::newRow("double combinator") << "ul > > li" << refused + "\">\" at position 6";
    QTest::newRow("empty in a list") << "ul,,li" << refused + "\",\" at position 4";
    QTest::newRow("trailing comma") << "ul," << refused + "it ends too early";
    QTest::newRow("open quote") << "a[href='x]" << refused + "a quote that is never closed";
    QTest::newRow("unclosed attribute") << "a[href" << refused + "it ends too early";
    QTest::newRow("bad character") << "div$" << refused + "\"$\" at position 4";
    QTest::newRow("NUL") << QStringLiteral("div") + QChar(0)
                         << refused + "it holds a NUL character";
    // "div " times 16384 is 65536 characters, so the length check refuses it before any parsing.
    QTest::newRow("64 KB") << QStringLiteral("div ").repeated(16 * 1024)
                           << refused + "it is longer than 4096 characters";
    // 601 characters is within the length limit, but there are 301 steps, more than 256.
    QTest::newRow("many steps") << QStringLiteral("a>").repeated(300) + "b"
                                << refused + "more than 256 steps";
    // 1000 × 5 = 5000 characters, so the length check fires before nesting is looked at.
    QTest::newRow("deeply nested") << QStringLiteral(":not(").repeated(1000) + "a"
                                   << refused + "it is longer than 4096 characters";
    // 500 × 5 = 2500 characters is within the length limit, and the message is compared only by
    // its start.
    QTest::newRow("nested within the length")
            << QStringLiteral(":not(").repeated(500) << refused + ":not(:not(:not(:not(:not(:not(";
}

void TestSelect::refusedSelectors()
{
    QFETCH(QString, selector);
    QFETCH(QString, error);
    QElapsedTimer timer;
    timer.start();
    // The preset value shows whether CssToXPath wrote an error at all.
    QString why = QStringLiteral("unchanged");
    QCOMPARE(CssToXPath(selector, &why), QString());
    if (QTest::currentDataTag() == QLatin1String("nested within the length"))
        QVERIFY2(why.startsWith(error), qPrintable(why));
    else
        QCOMPARE(why, error);
    // SelectHtml must report the same message as CssToXPath.
    const TSelection selection = SelectHtml(Shop, TSelectKind::Css, selector, {}, false);
    QVERIFY(!selection.Ok);
    QCOMPARE(selection.ErrorText, why);
    // Also as the elements to remove.
    const TSelection removing = SelectHtml(Shop, TSelectKind::WholeDocument, {}, selector, false);
    // An empty removal list is what other tests pass for "remove nothing", so only the empty row
    // is skipped. The blank row is still checked.
    if (!selector.isEmpty()) {
        QVERIFY(!removing.Ok);
        QCOMPARE(removing.ErrorText, why);
    }
}

// Each row gives a page, a selection kind, an expression and the exact failure message.
void TestSelect::failures_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("error");

    const int css = int(TSelectKind::Css);
    const int xpath = int(TSelectKind::XPath);
    QTest::newRow("no match") << Shop << css << "div.price"
                              << "Nothing on the page matches the selector div.price";
    QTest::newRow("no match, expression") << Shop << xpath << "//x"
                                          << "Nothing on the page matches the expression //x";
    QTest::newRow("invalid expression")
            << Shop << xpath << "//li["
            << "This expression is not valid: Invalid expression at character 6";
    QTest::newRow("unknown function") << Shop << xpath << "frob(//li)"
                                      << "This expression is not valid: Unregistered function";
    QTest::newRow("undefined variable") << Shop << xpath << "$x"
                                        << "This expression is not valid: Undefined variable";
    // 3 × 16384 = 49152 characters, beyond the limit of 4096.
    QTest::newRow("64 KB expression")
            << Shop << xpath << QStringLiteral("//a").repeated(16 * 1024)
            << "This expression is not valid: it is longer than 4096 characters";
    // 2000 parentheses exceed the nesting limit of 100.
    QTest::newRow("deeply nested expression")
            << Shop << xpath
            << QStringLiteral("(").repeated(2000) + "1" + QStringLiteral(")").repeated(2000)
            << "This expression is not valid: it is nested more than 100 deep";
    // 100 levels are allowed, so this fails only for lack of a match. The expression in the
    // message is cut to 77 characters plus "...".
    QTest::newRow("nested within the bounds")
            << Shop << xpath
            << QStringLiteral("(").repeated(100) + "//x" + QStringLiteral(")").repeated(100)
            << "Nothing on the page matches the expression " + QStringLiteral("(").repeated(77)
                    + "...";
    // For each of 20000 p elements the predicate counts all p and the preceding p, which is
    // hundreds of millions of node visits. It must end with the operation limit instead of running
    // on.
    QTest::newRow("work without end") << QStringLiteral("<p>x</p>").repeated(20000) << xpath
                                      << "//p[count(//p) > count(preceding::p)]"
                                      << "This expression is not valid: Operation limit exceeded";
    QTest::newRow("NUL in expression") << Shop << xpath << QStringLiteral("//li") + QChar(0) + "[0]"
                                       << "This expression is not valid: it holds a NUL character";
    // A blank expression has its own message, not the "not valid" one.
    QTest::newRow("empty expression") << Shop << xpath << " "
                                      << "The XPath expression is empty";
    const QString notHtml =
            QStringLiteral("The page is not HTML, so nothing on it can be selected");
    // Plain text, JSON, binary data and an empty page are all refused as not HTML.
    QTest::newRow("plain text") << "Just a line of text.\nAnd one more." << css << "p" << notHtml;
    QTest::newRow("JSON") << "{\"html\": \"<div>x</div>\"}" << css << "div" << notHtml;
    QTest::newRow("binary") << QString(QStringLiteral("\x89PNG\r\n\x1a\n"))
                    + QString(500, QChar(0xfffd))
                            << xpath << "//p" << notHtml;
    QTest::newRow("empty page") << "" << css << "p" << notHtml;
}

void TestSelect::failures()
{
    QFETCH(QString, page);
    QFETCH(int, kind);
    QFETCH(QString, expression);
    // No removal, text output.
    const TSelection selection = SelectHtml(page, TSelectKind(kind), expression, {}, true);
    QVERIFY(!selection.Ok);
    QTEST(selection.ErrorText, "error");
}

// Besides deep nesting, checks the size limit and escaped selector text that becomes XPath
// literals.
void TestSelect::hostileInputs()
{
    // Nested 100,000 deep, also with self-closed elements that HTML opens all the same:
    // parsed to the depth bound, in well under a minute, the text of what was parsed.
    const QStringList pages = {QStringLiteral("<div>").repeated(100000) + QStringLiteral("deep"),
                               QStringLiteral("<p>top</p>")
                                       + QStringLiteral("<div/>").repeated(100000),
                               QStringLiteral("<b>").repeated(100000) + QStringLiteral("bold")};
    for (const QString &page : pages) {
        QElapsedTimer timer;
        timer.start();
        const TSelection selection =
                SelectHtml(page, TSelectKind::Css, QStringLiteral("div, p, b"), {}, true);
        // Each page must be handled within 60 seconds.
        QVERIFY(timer.elapsed() < 60'000);
        QVERIFY2(selection.Ok, qPrintable(selection.ErrorText));
        // Text nested past the depth bound is not parsed, so it cannot appear.
        QVERIFY(!selection.Content.contains(QLatin1String("deep")));
        QVERIFY(!selection.Content.contains(QLatin1String("bold")));
        QCOMPARE(PageText(page), page); // the history shows such a page as its source
    }
    // The p before the 100000 self-closed divs is still parsed and found.
    QCOMPARE(SelectHtml(pages.at(1), TSelectKind::Css, QStringLiteral("p"), {}, true).Content,
             QStringLiteral("top"));
    // Just within the bound, everything is parsed.
    const QString within = QStringLiteral("<div>").repeated(MaxNesting - 2) + QStringLiteral("x");
    QCOMPARE(SelectHtml(within, TSelectKind::XPath, QStringLiteral("count(//div)"), {}, true)
                     .Content,
             QString::number(MaxNesting - 2));
    // No div is empty, because each holds a div or "x". Only the outermost matches body > div, and
    // its text is "x".
    QCOMPARE(SelectHtml(within, TSelectKind::Css, QStringLiteral("div:empty, body > div"), {}, true)
                     .Content,
             QStringLiteral("x"));

    // Above the parse limit: a failure, not the source.
    const QString big = QStringLiteral("<p>") + QString(MaxParsedHtml, QLatin1Char('x'));
    const TSelection large = SelectHtml(big, TSelectKind::Css, QStringLiteral("p"), {}, true);
    QVERIFY(!large.Ok);
    QCOMPARE(large.ErrorText,
             QStringLiteral("The page is larger than 16 MB, too large to select from"));

    // Selector text that is no HTML name still reaches the XPath as a literal.
    const QString odd = QStringLiteral("<p class=\"a'b\" id=\"x]y\">o</p>");
    // The escaped quote and bracket must reach the XPath as literal characters of the class and
    // id.
    QCOMPARE(SelectHtml(odd, TSelectKind::Css, QStringLiteral(".a\\'b#x\\]y"), {}, true).Content,
             QStringLiteral("o"));
    // A type name beginning with an escaped digit matches no element but must still convert; "p"
    // gives the match.
    QCOMPARE(SelectHtml(odd, TSelectKind::Css, QStringLiteral("\\31 p, p"), {}, true).Content,
             QStringLiteral("o"));
}

// Invalid and valid XPath, checked with XPathError and through SelectHtml, must write nothing to
// standard error.
void TestSelect::xpathErrorsAreQuiet()
{
    TStderrCapture capture;
    QVERIFY(!XPathError(QStringLiteral("//li[")).isEmpty());
    QVERIFY(!XPathError(QStringLiteral("1 +")).isEmpty());
    QVERIFY(!SelectHtml(Shop, TSelectKind::XPath, QStringLiteral("//*[foo()]"), {}, true).Ok);
    QVERIFY(!SelectHtml(Shop, TSelectKind::XPath, QStringLiteral("'unfinished"), {}, true).Ok);
    QVERIFY(XPathError(QStringLiteral("//li[position() = last()]/@class")).isEmpty());
    QCOMPARE(capture.Text(), QByteArray());
}

// The page has one ul with 100000 li elements numbered from 0.
void TestSelect::manyMatches()
{
    // 100,000 matches, and the position tests on 100,000 siblings, stay linear.
    QString page = QStringLiteral("<ul>");
    for (int i = 0; i < 100000; ++i)
        page += QStringLiteral("<li>%1</li>").arg(i);
    page += QStringLiteral("</ul>");
    const QStringList selectors = {QStringLiteral("li"), QStringLiteral("li:nth-child(2n+1)"),
                                   QStringLiteral("li:last-child"),
                                   QStringLiteral("li:nth-of-type(n)"),
                                   QStringLiteral("li:first-of-type ~ li:not(:last-of-type)")};
    // 100000 match li; odd positions give 50000; one is last; nth-of-type(n) gives all. Everything
    // after the first is 99999, less the last is 99998.
    const QList<int> counts = {100000, 50000, 1, 100000, 99998};
    for (qsizetype i = 0; i < selectors.size(); ++i) {
        const TSelection selection = SelectHtml(page, TSelectKind::Css, selectors.at(i), {}, false);
        QVERIFY2(selection.Ok, qPrintable(selection.ErrorText));
        // Matches are joined with newlines and each li's source is one line, so the match count is
        // newlines plus one.
        QCOMPARE(selection.Content.count(QLatin1Char('\n')) + 1, counts.at(i));
    }
    const TSelection all = SelectHtml(page, TSelectKind::Css, QStringLiteral("li"), {}, true);
    QVERIFY(all.Content.startsWith(QLatin1String("0\n1\n2\n")));
    QVERIFY(all.Content.endsWith(QLatin1String("99998\n99999")));
}

// Each row gives JSON input, a jq filter, whether it should succeed, and the expected content or
// error text.
void TestSelect::jq_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("content");

    const QByteArray shop =
            R"({"items":[{"name":"Apple","price":1.2},{"name":"Banana","price":0.5}],
                                "updated":"now","n":null})";
    QTest::newRow("strings as their text") << shop << ".items[].name" << true << "Apple\nBanana";
    QTest::newRow("numbers") << shop << ".items[].price" << true << "1.2\n0.5";
    QTest::newRow("objects compact")
            << shop << ".items[0]" << true << "{\"name\":\"Apple\",\"price\":1.2}";
    QTest::newRow("null") << shop << ".n" << true << "null";
    QTest::newRow("del") << shop << "del(.updated) | .items | length" << true << "2";
    QTest::newRow("no results") << shop << "empty" << true << "";
    // String results are written as their text, so the escaped \n becomes a real line break.
    QTest::newRow("string with a line break") << shop << "\"a\\nb\"" << true << "a\nb";
    // Each JSON value in the input is filtered in turn.
    QTest::newRow("several documents")
            << QByteArray("{\"a\":1}\n{\"a\":2}") << ".a" << true << "1\n2";
    // "not valid" messages mean the filter itself was rejected. "failed" messages come from
    // running it.
    QTest::newRow("compile error") << shop << ".items[" << false
                                   << "This jq filter is not valid: syntax error, unexpected $end "
                                      "(Unix shell quoting issues?) at <top-level>, line 1:";
    QTest::newRow("unknown function")
            << shop << "frob" << false
            << "This jq filter is not valid: frob/0 is not defined at <top-level>, line 1:";
    QTest::newRow("run-time error")
            << shop << ".updated - 1" << false
            << "The jq filter failed: string (\"now\") and number (1) cannot be subtracted";
    // An error value that is not a string is shown as compact JSON plus "(not a string)".
    QTest::newRow("error of a value")
            << shop << "error({a:1})" << false << "The jq filter failed: {\"a\":1} (not a string)";
    QTest::newRow("not JSON") << QByteArray("<html><p>x</p></html>") << "." << false
                              << "The jq filter failed: the page is not JSON (Invalid numeric "
                                 "literal at EOF at line 1, column 21)";
    QTest::newRow("empty page") << QByteArray() << "." << false
                                << "The jq filter failed: the page is not JSON (the page is empty)";
    QTest::newRow("empty filter") << shop << " " << false << "The jq filter is empty";
    QTest::newRow("NUL in filter")
            << shop << QString(".a") + QChar(0) << false
            << "This jq filter is not valid: the filter holds a NUL character";
}

void TestSelect::jq()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, filter);
    QFETCH(bool, ok);
    // The capture checks that neither the filter nor jq's error reporting prints anything.
    TStderrCapture capture;
    const TSelection selection = SelectJson(json, filter);
    QCOMPARE(selection.Ok, ok);
    QTEST(ok ? selection.Content : selection.ErrorText, "content");
    // Only a fault of the filter itself is refused when it is entered.
    const bool refused =
            !ok && !selection.ErrorText.startsWith(QLatin1String("The jq filter failed"));
    QCOMPARE(!JqError(filter).isEmpty(), refused);
    QCOMPARE(capture.Text(), QByteArray());
}

// An empty error means any outcome is accepted, as long as a failure says why.
void TestSelect::jqBounds_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("error");

    // Endless recursion must be stopped by the time bound.
    QTest::newRow("loops for ever") << "def f: f; f"
                                    << "The jq filter failed: the filter took too long";
    QTest::newRow("repeat") << "[repeat(1)] | length"
                            << "";
    // Large results in few steps: the size bound is reached long before the time bounds,
    // however busy the machine is.
    QTest::newRow("huge output")
            << "range(100) | \"x\" * 1000000"
            << "The jq filter failed: the filter's result is larger than 16 MB";
    // Doubling "ab" 30 times asks for 2 × 2^30 characters.
    QTest::newRow("huge string") << "[range(30)] | reduce .[] as $i (\"ab\"; . + .)"
                                 << "";
    // debug and stderr would otherwise print; the capture in jqBounds checks that nothing reaches
    // standard error.
    QTest::newRow("debug and stderr stay quiet") << "debug | stderr | input_filename"
                                                 << "";
}

void TestSelect::jqBounds()
{
    QFETCH(QString, filter);
    QFETCH(QString, error);
    TStderrCapture capture;
    // Every row runs on the same small object.
    const TSelection selection = SelectJson(QByteArray("{\"a\":1}"), filter);
    if (error.isEmpty()) {
        // Any bound may end these, ours or jq's own ("String too long" where the address
        // sanitizer leaves no room for a memory bound), but always as a failure that says why.
        if (!selection.Ok)
            QVERIFY2(selection.ErrorText.startsWith(QLatin1String("The jq filter failed: "))
                             && selection.ErrorText.size()
                                     > qsizetype(qstrlen("The jq filter failed: ")),
                     qPrintable(selection.ErrorText));
    } else {
        // A named error must be the failure exactly.
        QVERIFY(!selection.Ok);
        QCOMPARE(selection.ErrorText, error);
    }
    QCOMPARE(capture.Text(), QByteArray());
}

void TestSelect::jqFromWorkerThreads()
{
    // The filters window runs its preview on worker threads; each filter runs apart.
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator of this compiler is not ready for a fork while other
    // threads allocate: its children can wait for ever on a lock that no thread will free.
    QSKIP("a fork from several threads at once is not safe under the address sanitizer");
#endif
    // The vector is sized up front so each thread writes only its own slot and nothing
    // reallocates. The joins come before any slot is read.
    std::vector<TSelection> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &results] {
            // Input i gives i * 2, so a mixed-up result between threads shows as a wrong number.
            results[size_t(i)] = SelectJson(QByteArray::number(i), QStringLiteral(". * 2"));
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < 8; ++i) {
        QVERIFY2(results[size_t(i)].Ok, qPrintable(results[size_t(i)].ErrorText));
        QCOMPARE(results[size_t(i)].Content, QString::number(i * 2));
    }
}

// The preview keeps a page's tree between the rules tried on it: each selection sees the whole
// page, whatever the one before removed, and the page is parsed once.
void TestSelect::keptTree()
{
    // One selection with its kind, expression, removal list and output form.
    struct TCase
    {
        TSelectKind Kind;
        QString Expression;
        QString Remove;
        bool AsText;
    };
    // The second case repeats the first without removal. If the first's removal stayed in a kept
    // tree, its output would differ.
    const QList<TCase> cases = {
            {TSelectKind::Css, QStringLiteral("ul"), QStringLiteral("li, .price"), false},
            {TSelectKind::Css, QStringLiteral("ul"), {}, false},
            {TSelectKind::WholeDocument, {}, QStringLiteral("ul, table, .ad, time"), true},
            {TSelectKind::XPath, QStringLiteral("//li"), QStringLiteral(".sale"), true},
            {TSelectKind::Css, QStringLiteral("li:nth-child(3)"), {}, true},
            {TSelectKind::WholeDocument, {}, QStringLiteral("script"), false},
    };
    // Results without a cache, computed apart for each case, are the reference.
    QStringList fresh;
    for (const TCase &c : cases) {
        const TSelection selection = SelectHtml(Shop, c.Kind, c.Expression, c.Remove, c.AsText);
        QVERIFY2(selection.Ok, qPrintable(selection.ErrorText));
        fresh << selection.Content;
    }
    // Runs every case through one cache, forwards or backwards, and puts the results back in case
    // order so they compare with fresh.
    const auto sweep = [&](THtmlTreeCache &cache, bool backwards) {
        QStringList kept;
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const TCase &c = cases.at(backwards ? cases.size() - 1 - i : i);
            kept << SelectHtml(Shop, c.Kind, c.Expression, c.Remove, c.AsText, &cache).Content;
        }
        if (backwards)
            std::reverse(kept.begin(), kept.end());
        return kept;
    };

    THtmlTreeCache cache;
    QCOMPARE(sweep(cache, false), fresh);
    QCOMPARE(sweep(cache, true), fresh);
    // Twelve selections on Shop took one parse.
    QCOMPARE(cache.Parses(), 1);
    // Another page takes the place of the first.
    const QString other = QStringLiteral("<ul><li>x</li></ul>");
    QCOMPARE(SelectHtml(other, TSelectKind::Css, QStringLiteral("li"), {}, true, &cache).Content,
             QStringLiteral("x"));
    // The cache keeps one page, so switching to other and back parses again: 2, then 3.
    QCOMPARE(cache.Parses(), 2);
    QCOMPARE(sweep(cache, false), fresh);
    QCOMPARE(cache.Parses(), 3);

    // Worker threads share the kept tree, one at a time.
    THtmlTreeCache shared;
    // Four threads each make 10 sweeps. The direction alternates with round + t, so threads
    // interleave different orders on one cache.
    std::vector<QStringList> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                results[t] = sweep(shared, (round + int(t)) % 2 == 1);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const QStringList &result : results)
        QCOMPARE(result, fresh);
    // The threads use only Shop, so the test allows at most one parse per thread.
    QVERIFY(shared.Parses() <= int(results.size()));
}

TAVREL_TEST_MAIN(TestSelect, QCoreApplication)
#include "tst_select.moc"

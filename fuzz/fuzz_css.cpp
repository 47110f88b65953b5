// The CSS selector translation: every selector is either refused with its reason or turned
// into an XPath expression that libxml2 accepts and that runs over a page.

#include "FuzzSupport.h"

#include "filter/Select.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString css = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const QString xpath = CssToXPath(css, &error);
    if (xpath.isEmpty()) {
        FUZZ_CHECK(error.startsWith(QLatin1String("This selector is not supported: ")));
        return 0;
    }
    FUZZ_CHECK(error.isEmpty());
    FUZZ_CHECK(XPathError(xpath).isEmpty());
    static const QString page = QStringLiteral(
            "<html><body><div id=a class='x y'><p lang=en-GB>1</p><p></p><span>2</span></div>"
            "<table><tr><td>3<td>4</table><ul><li>5<li>6<li>7</ul></body></html>");
    const TSelection selection = SelectHtml(page, TSelectKind::Css, css, {}, true);
    FUZZ_CHECK(selection.Ok
               != selection.ErrorText.startsWith(QLatin1String("Nothing on the page matches")));
    // The same selector removes what it selects.
    const TSelection removed = SelectHtml(page, TSelectKind::WholeDocument, {}, css, false);
    FUZZ_CHECK(removed.Ok);
    return 0;
}

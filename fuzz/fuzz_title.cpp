// The scanners of a downloaded document: its title and whether it is a frameset.

#include "FuzzSupport.h"

#include "check/AddressRules.h"
#include "history/PageText.h"
#include "model/Webpage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString title = FindPageTitle(document);
    FUZZ_CHECK(title.size() <= TWebPage::MaxDescription);
    FUZZ_CHECK(Fuzz::WholeCharacters(title));
    for (const QChar c : title)
        FUZZ_CHECK(c.unicode() >= 32);
    // The title is read from the document's characters, in the charset its <meta> names.
    if (!title.isEmpty())
        FUZZ_CHECK(DecodeCharacters(document, {}).toLower().contains(QLatin1String("</title>")));

    const bool frameset = ContainsFrameset(document);
    // Found only where the tag stands, in upper or lower case letter by letter (a byte that
    // breaks a match is not tried as the start of the next one: "<<frameset" is no frameset).
    if (frameset)
        FUZZ_CHECK(document.toLower().contains("<frameset"));
    if (document.startsWith("<frameset") || document.startsWith("<FRAMESET"))
        FUZZ_CHECK(frameset);
    return 0;
}

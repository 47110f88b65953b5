// The run command: its placeholders expanded from a page's texts (which come from servers and
// bookmark files), then split into words. Whatever the texts hold, the command has the same
// words as with plain texts: a text never adds or splits a word. Input: command line, 0xFF,
// description, 0xFF, address, 0xFF, alternative address; its first byte also picks the
// address used and the time of the last check.

#include "FuzzSupport.h"

#include "check/AlertCommand.h"
#include "model/Webpage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::SplitInput(data, size, 4);
    const QString command = QString::fromUtf8(parts[0]);
    TWebPage page;
    page.Description = QString::fromUtf8(parts[1]);
    page.URL = QString::fromUtf8(parts[2]);
    page.AltURL = QString::fromUtf8(parts[3]);
    const quint8 first = size > 0 ? data[0] : 0;
    page.UseAltURL = first & 1;
    page.LastCheck = qint32(quint32(first) * 0x01010101u);

    const QString expanded = ExpandAlertCommand(command, page);
    const QStringList words = SplitCommandLine(expanded);

    TWebPage plain;
    plain.Description = plain.URL = plain.AltURL = QStringLiteral("x");
    plain.UseAltURL = page.UseAltURL;
    plain.LastCheck = page.LastCheck;
    FUZZ_CHECK(SplitCommandLine(ExpandAlertCommand(command, plain)).size() == words.size());

    if (!command.contains(QLatin1Char('%')))
        FUZZ_CHECK(expanded == command);
    for (const QString &word : words)
        FUZZ_CHECK(!word.contains(QLatin1Char('"')));
    return 0;
}

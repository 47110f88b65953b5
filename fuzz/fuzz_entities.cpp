// The entity decoder: after it, none of the entities it decodes is left (a decoded "&amp;"
// may form only a "&quot;", decoded before it).

#include "FuzzSupport.h"

#include "check/UpdateLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString decoded = DecodeEntities(text);
    FUZZ_CHECK(decoded.size() <= text.size());
    for (const char *entity : {"&amp;", "&lt;", "&gt;", "&copy;", "&reg;", "&trade;"})
        FUZZ_CHECK(!decoded.contains(QLatin1String(entity), Qt::CaseInsensitive));

    const QString escaped = EscapeForLog(text);
    for (const QChar c : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"')})
        FUZZ_CHECK(!escaped.contains(c));
    return 0;
}

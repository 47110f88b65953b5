// The compared region: arbitrary start and stop texts over an arbitrary document (input:
// start text, 0xFF, stop text, 0xFF, document).

#include "FuzzSupport.h"

#include "check/Region.h"

namespace {
quint32 TableCrc(QByteArrayView bytes)
{
    const std::array<quint32, 256> &table = CrcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::SplitInput(data, size, 3);
    const QString start = QString::fromUtf8(parts[0]);
    const QString stop = QString::fromUtf8(parts[1]);
    // A copy of exactly its size, so that a read past its end is seen.
    const QByteArray document = parts[2];

    QString lastSuffix = QStringLiteral("none");
    const TRegionResult result =
            RegionChecksum(document, start, stop, [&](const QString &s) { lastSuffix = s; });
    FUZZ_CHECK(lastSuffix.isEmpty()); // the row never keeps " [Searching]"
    if (!result.Ok) {
        FUZZ_CHECK(result.Checksum == 0);
        FUZZ_CHECK(result.ErrorText == QLatin1String(StartTextMissing)
                   || result.ErrorText == QLatin1String(StopTextMissing));
        FUZZ_CHECK(!(start.isEmpty() && stop.isEmpty()));
        return 0;
    }
    FUZZ_CHECK(result.ErrorText.isEmpty());
    FUZZ_CHECK(0 <= result.Begin && result.Begin <= result.End && result.End <= document.size());
    const QByteArrayView region =
            QByteArrayView(document).sliced(result.Begin, result.End - result.Begin);
    FUZZ_CHECK(result.Checksum == TableCrc(region));
    if (start.isEmpty())
        FUZZ_CHECK(result.Begin == 0);
    if (stop.isEmpty())
        FUZZ_CHECK(result.End == document.size());
    else if (!start.contains(QLatin1Char('\r')) && !stop.contains(QLatin1Char('\r')))
        FUZZ_CHECK(document.mid(result.End).startsWith(stop.toUtf8()));
    return 0;
}

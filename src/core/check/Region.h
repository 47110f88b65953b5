#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

// The compared region of a downloaded document and its checksum.

// The standard CRC-32 of the bytes: "123456789" gives CBF43926, no bytes give 0.
quint32 Crc32(const char *data, qsizetype size);

// The errors of a missing start or stop text; the check run also recognises them.
inline constexpr char StartTextMissing[] = "Can't find \"start check\" text";
inline constexpr char StopTextMissing[] = "Can't find \"stop check\" text";

struct TRegionResult
{
    bool Ok = false; // both texts found; otherwise play the error sound
    quint32 Checksum = 0; // CRC-32 of the region; 0 when a text is missing
    QString ErrorText; // empty, StartTextMissing or StopTextMissing
    qsizetype Begin = 0; // the region's first offset (when Ok)
    qsizetype End = 0; // its end offset, exclusive (when Ok)
    qsizetype StartTextBegin = 0; // where the start text begins; Begin when there is none
    qsizetype StopTextEnd = 0; // where the stop text ends; End when there is none
};

// Receives the suffix that the page's row shows after its description while the region is
// searched and summed, and the empty suffix at the end.
using TCaptionSuffixSink = std::function<void(const QString &suffix)>;

// Cuts the region out of the document: from right after the first occurrence of the start
// text to right before the first occurrence of the stop text at or after that point; an empty
// text means the document's start or end. When the first line of the document has no CR, the
// texts (typed with CR LF) lose their CR bytes. The texts are compared byte for byte as UTF-8.
TRegionResult RegionChecksum(QByteArrayView document, const QString &startText,
                             const QString &stopText,
                             const TCaptionSuffixSink &setCaptionSuffix = {});

// True unless the last Content-Type line of the response names neither text nor XML.
bool IsTextContent(const QStringList &headerLines);

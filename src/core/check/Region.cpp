#include "check/Region.h"

#include <cstring>
#include <zlib.h>

quint32 Crc32(const char *data, qsizetype size)
{
    return quint32(crc32_z(0, reinterpret_cast<const Bytef *>(data), size_t(size)));
}

namespace {
// The texts are typed with CR LF line breaks; a document whose first line ends in a bare LF
// is taken to use bare LF throughout.
bool UsesBareLineFeeds(QByteArrayView document)
{
    if (document.isEmpty())
        return true;
    const char *begin = document.data();
    const void *lf = std::memchr(begin, '\n', size_t(document.size()));
    const size_t firstLine =
            lf ? size_t(static_cast<const char *>(lf) - begin) + 1 : size_t(document.size());
    return std::memchr(begin, '\r', firstLine) == nullptr;
}

// The first occurrence of the needle (not empty) at or after `from`.
qsizetype Find(QByteArrayView document, QByteArrayView needle, qsizetype from)
{
    if (needle.size() > document.size() - from)
        return -1;
#ifdef Q_OS_UNIX
    // The C library's memmem is linear in the worst case and vectorised: several times faster
    // than QByteArrayView::indexOf on documents of some megabytes.
    const void *at = memmem(document.data() + from, size_t(document.size() - from), needle.data(),
                            size_t(needle.size()));
    return at ? static_cast<const char *>(at) - document.data() : -1;
#else
    return document.indexOf(needle, from);
#endif
}

QByteArray SearchText(const QString &text, bool bareLineFeeds)
{
    QByteArray bytes = text.toUtf8();
    if (bareLineFeeds)
        bytes.replace('\r', QByteArrayView());
    return bytes;
}
} // namespace

TRegionResult RegionChecksum(QByteArrayView document, const QString &startText,
                             const QString &stopText, const TCaptionSuffixSink &setCaptionSuffix)
{
    const auto caption = [&](const char *suffix) {
        if (setCaptionSuffix)
            setCaptionSuffix(QString::fromLatin1(suffix));
    };
    const bool bareLineFeeds = UsesBareLineFeeds(document);
    const QByteArray start = SearchText(startText, bareLineFeeds);
    const QByteArray stop = SearchText(stopText, bareLineFeeds);

    caption(" [Searching]");
    TRegionResult result;
    qsizetype begin = 0;
    qsizetype startAt = 0;
    if (!start.isEmpty()) {
        const qsizetype at = Find(document, start, 0);
        if (at < 0) {
            result.ErrorText = QString::fromLatin1(StartTextMissing);
            caption("");
            return result;
        }
        startAt = at;
        begin = at + start.size();
    }
    qsizetype end = document.size();
    if (!stop.isEmpty()) {
        end = Find(document, stop, begin);
        if (end < 0) {
            result.ErrorText = QString::fromLatin1(StopTextMissing);
            caption("");
            return result;
        }
    }

    caption(" [Checksum]");
    result.Ok = true;
    result.Begin = begin;
    result.End = end;
    result.StartTextBegin = start.isEmpty() ? begin : startAt;
    result.StopTextEnd = stop.isEmpty() ? end : end + stop.size();
    result.Checksum = Crc32(document.data() + begin, end - begin);
    caption("");
    return result;
}

namespace {
// Header names and media types are ASCII: compare them without the locale.
QString AsciiUpper(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}
} // namespace

bool IsTextContent(const QStringList &headerLines)
{
    bool text = true;
    for (const QString &line : headerLines) {
        const QString upper = AsciiUpper(line);
        if (upper.startsWith(QLatin1String("CONTENT-TYPE")))
            text = upper.contains(QLatin1String("TEXT"))
                    || upper.contains(QLatin1String("APPLICATION/XML"));
    }
    return text;
}

/*
 * Checks the checksum and region helpers. Crc32 is tested against fixed sums and against a
 * byte-at-a-time loop over CrcTable. RegionChecksum is tested on how it picks the bytes between a
 * start text and a stop text, and IsTextContent on how it reads response header lines.
 * RegionChecksum reports progress through a callback that receives caption suffixes; region()
 * records them to confirm that searching and then checksumming are announced and that the caption
 * is cleared at the end. Documents are raw bytes, while start and stop texts are QStrings, as they
 * come from a dialog.
 */
#include "check/Region.h"
#include "support/TableCrc.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>

class TestRegion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crcKnownValues_data();
    void crcKnownValues();
    void crcMatchesTable();
    void region_data();
    void region();
    void isTextContent_data();
    void isTextContent();
};

void TestRegion::crcKnownValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    // An empty input sums to 0: the all-ones starting register is inverted straight back at the
    // end, as the reference loop below also shows for size 0.
    QTest::newRow("empty") << QByteArray() << 0u;
    // Fixed sums for fixed inputs. Any change to the polynomial, bit order, starting value or
    // final inversion breaks these rows.
    QTest::newRow("123456789") << QByteArray("123456789") << 0xCBF43926u;
    QTest::newRow("one byte a") << QByteArray("a") << 0xE8B7BE43u;
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                         << 0x414FA339u;
}

void TestRegion::crcKnownValues()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(Crc32(data.constData(), data.size()), crc);
}

// The table is the reference; zlib computes the program's sums. Both must agree for any
// length and alignment, including the tails of zlib's word-wise loops.
void TestRegion::crcMatchesTable()
{
    // Spot checks on four entries tie the reference table to fixed values before it is trusted as
    // the reference for the loop below.
    const auto &table = CrcTable();
    QCOMPARE(table[0], 0u);
    QCOMPARE(table[1], 0x77073096u);
    QCOMPARE(table[128], 0xEDB88320u);
    QCOMPARE(table[255], 0x2D02EF8Du);

    // A fixed seed makes the random bytes the same on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    // 4099 bytes leave room for the largest size at the largest offset: 3 + 4096 = 4099.
    QByteArray data(4099, Qt::Uninitialized);
    for (char &c : data)
        c = char(random.bounded(256));
    // Offsets 1 and 3 shift the start off the buffer's own alignment, and the sizes sit on both
    // sides of 8, 32 and larger powers of two, so both full words and leftover tails are summed.
    for (qsizetype offset : {0, 1, 3}) {
        for (qsizetype size : {0, 1, 7, 8, 9, 31, 32, 33, 255, 1024, 4096}) {
            quint32 c = 0xFFFFFFFFu;
            // Byte-at-a-time reference: the register is shifted right by 8 and XORed with the
            // table entry indexed by the low byte of the register XOR the data byte; the result is
            // the register inverted.
            for (qsizetype i = offset; i < offset + size; ++i)
                c = (c >> 8) ^ table[(c ^ quint8(data[i])) & 0xFF];
            QCOMPARE(Crc32(data.constData() + offset, size), c ^ 0xFFFFFFFFu);
        }
    }
}

void TestRegion::region_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("region");

    // region() treats an empty expected error as success, so this empty string marks the rows that
    // must succeed.
    const QString noError;
    // The expected errors are the module's own constants, so the rows do not depend on the
    // wording.
    const QString startMissing = QString::fromLatin1(StartTextMissing);
    const QString stopMissing = QString::fromLatin1(StopTextMissing);

    // With neither text set, the whole document is the region, line breaks included.
    QTest::newRow("no texts: whole document") << QByteArray("<p>abc</p>\r\n") << ""
                                              << "" << noError << QByteArray("<p>abc</p>\r\n");
    QTest::newRow("no texts, empty document") << QByteArray() << ""
                                              << "" << noError << QByteArray();
    QTest::newRow("start and stop excluded") << QByteArray("head<b>body</b>tail") << "<b>"
                                             << "</b>" << noError << QByteArray("body");
    // Only the first start counts, and the stop is searched for after it, so the region is "1" and
    // not anything reaching to the second pair.
    QTest::newRow("first occurrences count") << QByteArray("x[1]y[2]") << "["
                                             << "]" << noError << QByteArray("1");
    // In "aab!" the match for "ab" fails at offset 0 after one "a". The search must retry at
    // offset 1 rather than skip past the partial match, so the region begins at 3 and is "!".
    QTest::newRow("start found inside a failed partial match") << QByteArray("aab!") << "ab"
                                                               << "" << noError << QByteArray("!");
    // A start that ends the document leaves an empty region. That is fine with no stop text but
    // fails with one, since nothing follows in which the stop could be found.
    QTest::newRow("start ends at the last byte, no stop") << QByteArray("abc<end>") << "<end>"
                                                          << "" << noError << QByteArray();
    QTest::newRow("start ends at the last byte, with stop") << QByteArray("abc<end>") << "<end>"
                                                            << "x" << stopMissing << QByteArray();
    // The stop directly after the start gives an empty region, which still succeeds.
    QTest::newRow("stop right at the start: empty region") << QByteArray("<a></a>") << "<a>"
                                                           << "</a>" << noError << QByteArray();
    QTest::newRow("start missing") << QByteArray("abc") << "x"
                                   << "" << startMissing << QByteArray();
    QTest::newRow("start text, empty document") << QByteArray() << "x"
                                                << "" << startMissing << QByteArray();
    // When both texts are missing, only the start error is reported.
    QTest::newRow("start missing wins over stop missing") << QByteArray("abc") << "x"
                                                          << "y" << startMissing << QByteArray();
    QTest::newRow("stop missing") << QByteArray("abc") << ""
                                  << "x" << stopMissing << QByteArray();
    // The stop is searched for only after the end of the start, so an earlier occurrence does not
    // count.
    QTest::newRow("stop only before start") << QByteArray("END <a> body") << "<a>"
                                            << "END" << stopMissing << QByteArray();
    // "cdx" does occur at offset 2, but "abcd" ends at offset 4. The stop search begins there and
    // fails, so overlapping matches are never used.
    QTest::newRow("stop overlapping the start is not after it")
            << QByteArray("abcdx") << "abcd"
            << "cdx" << stopMissing << QByteArray();
    // Start and stop may be the same text. The stop is the next occurrence after the start's end,
    // which turns "aa-aa" into "-".
    QTest::newRow("same text twice") << QByteArray("aa-aa") << "aa"
                                     << "aa" << noError << QByteArray("-");
    // Matching is byte for byte and case-sensitive.
    QTest::newRow("case differs") << QByteArray("<TITLE>x") << "<title>"
                                  << "" << startMissing << QByteArray();
    // The explicit length of 20 keeps the NUL bytes in the document. The region is the four bytes
    // between the two texts, two of which are NUL.
    QTest::newRow("binary document with NUL bytes")
            << QByteArray("\x89PNG\0\0start\0\x01\xFF\0stop\0", 20) << "start"
            << "stop" << noError << QByteArray("\0\x01\xFF\0", 4);
    // The start text holds a non-ASCII letter and matches the document's UTF-8 bytes, so texts are
    // encoded as UTF-8 before the search.
    QTest::newRow("UTF-8 texts") << QByteArray("<h1>Caf\xC3\xA9</h1>Men\xC3\xBC!") << "Café</h1>"
                                 << "!" << noError << QByteArray("Men\xC3\xBC");

    // Texts come from a dialog with CR LF line breaks.
    QTest::newRow("CR LF text, bare LF document")
            << QByteArray("<ul>\n<li>a\n<li>b\n</ul>\n") << "<ul>\r\n"
            << "\r\n</ul>" << noError << QByteArray("<li>a\n<li>b");
    // The document's first line ends in CR LF, so the texts keep their CR and match as typed.
    QTest::newRow("CR LF text, CR LF document")
            << QByteArray("<ul>\r\n<li>a\r\n<li>b\r\n</ul>\r\n") << "<ul>\r\n"
            << "\r\n</ul>" << noError << QByteArray("<li>a\r\n<li>b");
    // Only the first line break of the document decides. It is CR LF here, so the start keeps its
    // CR and fails against the later bare LF lines.
    QTest::newRow("CR in the first line only: texts keep their CR")
            << QByteArray("<html>\r\n<ul>\n<li>a\n</ul>\n") << "<ul>\r\n"
            << "" << startMissing << QByteArray();
    // Here the first line break is a bare LF, so CR is removed from the texts. The stripped start
    // then fails against the CR LF line further down.
    QTest::newRow("CR after the first line break does not count")
            << QByteArray("<html>\n<ul>\r\n<li>a\n") << "<ul>\r\n"
            << "" << startMissing << QByteArray();
    // A document without any LF: CR is removed from the texts only when the document holds no CR
    // either, so "a", CR, "b" becomes "ab" and matches.
    QTest::newRow("no LF and no CR: CR removed") << QByteArray("ab|cd") << "a\rb"
                                                 << "\rc" << noError << QByteArray("|");
    // The document has no LF but does hold a CR, so the CR stays in the start text and matches the
    // document as it is.
    QTest::newRow("no LF but a CR: CR kept") << QByteArray("a\rb|c") << "a\rb"
                                             << "" << noError << QByteArray("|c");
    // A start made only of CR is empty once stripped, and an empty start means the region begins
    // at the start of the document.
    QTest::newRow("start of only CR on a bare LF document") << QByteArray("x\ny") << "\r"
                                                            << "" << noError << QByteArray("x\ny");
}

void TestRegion::region()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, error);
    QFETCH(QByteArray, region);

    QStringList captions;
    // The callback collects, in order, every caption suffix that RegionChecksum reports.
    const TRegionResult r = RegionChecksum(document, start, stop,
                                           [&](const QString &suffix) { captions << suffix; });
    QCOMPARE(r.ErrorText, error);
    // Ok and ErrorText must agree: a result is a success exactly when its error text is empty.
    QCOMPARE(r.Ok, error.isEmpty());
    if (r.Ok) {
        // Begin and End are byte offsets into the document, with End exclusive. The slice must
        // equal the expected region, and its Crc32 must equal the reported checksum.
        QCOMPARE(document.mid(r.Begin, r.End - r.Begin), region);
        QCOMPARE(r.Checksum, Crc32(region.constData(), region.size()));
        // On success the caption goes through searching and checksumming before it is cleared.
        QCOMPARE(captions, QStringList({" [Searching]", " [Checksum]", ""}));
    } else {
        // On failure the checksum stays 0, and the caption goes from searching straight back to
        // empty.
        QCOMPARE(r.Checksum, 0u);
        QCOMPARE(captions, QStringList({" [Searching]", ""}));
    }
}

void TestRegion::isTextContent_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("text");
    // Without a Content-Type line the content is taken as text.
    QTest::newRow("no Content-Type") << QStringList{"HTTP/1.1 200 OK", "Server: x"} << true;
    QTest::newRow("html") << QStringList{"Content-Type: text/html"} << true;
    // Header names match without regard to case, and parameters after the type are ignored.
    QTest::newRow("html with charset, lower case")
            << QStringList{"content-type: text/html; charset=UTF-8"} << true;
    QTest::newRow("png") << QStringList{"Content-Type: image/png"} << false;
    // application/xml counts as text but application/json does not, so the rule is not just a
    // text/ prefix.
    QTest::newRow("application/xml") << QStringList{"Content-Type: application/xml"} << true;
    QTest::newRow("application/json") << QStringList{"Content-Type: application/json"} << false;
    // Only Content-Type lines are read; the word text in another header has no effect.
    QTest::newRow("other header naming text")
            << QStringList{"Content-Type: image/png", "X-Note: text"} << false;
    // When Content-Type appears more than once, the last line decides, in either direction.
    QTest::newRow("last Content-Type decides: text")
            << QStringList{"Content-Type: image/png", "Content-Type: text/plain"} << true;
    QTest::newRow("last Content-Type decides: image")
            << QStringList{"Content-Type: text/plain", "Content-Type: image/gif"} << false;
}

void TestRegion::isTextContent()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, text);
    QCOMPARE(IsTextContent(lines), text);
}

TAVREL_TEST_MAIN(TestRegion, QCoreApplication)
#include "tst_region.moc"

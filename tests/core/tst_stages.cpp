/*
 * Drives the pure stages of a page check on in-memory documents. Extract cuts the compared region
 * out of a document. Compare turns a download result, that region and the prior checksum into a
 * check result. Evaluate takes a download already classified by ClassifyDownload and combines
 * extraction, filter rules and the download hash into one TCheckOutcome, which RecordOutcome then
 * writes into a TWebPage. Each data-driven slot pairs with its _data table, whose rows QTest feeds
 * in one at a time through QFETCH or QTEST by column name. A separate table checks Hash64 against
 * fixed reference values.
 */
#include "check/DownloadHash.h"
#include "check/Stages.h"
#include "common/Hash64.h"
#include "model/LastChanged.h"
#include "model/PageExtras.h"
#include "model/Webpage.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QTest>

// Registering these types lets QTest keep them in data columns and compare them with QCOMPARE and
// QTEST.
Q_DECLARE_METATYPE(TDownloadOutcome)
Q_DECLARE_METATYPE(TCheckResult)
Q_DECLARE_METATYPE(TFilterRules)

namespace {
// The checksum the stages are expected to store is the CRC-32 of the compared bytes. The standard
// CRC-32 of empty input is 0, which is why the rows with empty content expect a checksum of 0.
quint32 crc(const QByteArray &bytes)
{
    return Crc32(bytes.constData(), bytes.size());
}

// These are reason texts that the stages pass through. The last four are built from the check's
// own constants, so the rows compare against the exact strings the code produces.
const QString NotFound = QStringLiteral("Not Found");
const QString Aborted = QString::fromLatin1(AbortedReason);
const QString NoData = QString::fromLatin1(NoDataText);
const QString StartMissing = QString::fromLatin1(StartTextMissing);
const QString StopMissing = QString::fromLatin1(StopTextMissing);
} // namespace

// The stages of a check, bytes in and values out, without a network.
class TestStages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs each private slot as a test, and a slot named X_data supplies the rows for slot
    // X.
    void extract_data();
    void extract();
    void compare_data();
    void compare();
    void outcome_data();
    void outcome();
    void filteredOutcome_data();
    void filteredOutcome();
    void hash64_data();
    void hash64();
    void unchangedDownload_data();
    void unchangedDownload();
};

// ---- extract: the compared content of a document ----

void TestStages::extract_data()
{
    // An empty error column means the extraction succeeds. The content column excludes both texts,
    // while marked includes them.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("marked"); // from the start text's begin to the stop text's end

    const QByteArray page("<p>a</p><b>news</b><p>b</p>");
    // Trace of this row: in the page, "<b>" starts at offset 8, so the content starts at 11.
    // "</b>" starts at 15 and ends at 19, so the content is bytes 11 to 15 ("news") and the marked
    // span is bytes 8 to 19.
    QTest::newRow("region found") << page << "<b>"
                                  << "</b>"
                                  << "" << QByteArray("news") << QByteArray("<b>news</b>");
    // When either text is missing, the extraction fails with the matching reason and leaves both
    // the content and the marked span null.
    QTest::newRow("start text not found") << page << "<h1>"
                                          << "</b>" << StartMissing << QByteArray() << QByteArray();
    QTest::newRow("stop text not found") << page << "<b>"
                                         << "</div>" << StopMissing << QByteArray() << QByteArray();
    // The stop text is only searched for after the start text. The leading "</b>" at offset 0 is
    // passed over, and the one at offset 8 closes the region around "x".
    QTest::newRow("stop text only after the start text")
            << QByteArray("</b><b>x</b>") << "<b>"
            << "</b>"
            << "" << QByteArray("x") << QByteArray("<b>x</b>");
    // An empty stop text runs the region to the end of the document. After the "</b>" that ends at
    // 19, the rest, "<p>b</p>", is the content.
    QTest::newRow("start text only: to the end")
            << page << "</b>"
            << ""
            << "" << QByteArray("<p>b</p>") << QByteArray("</b><p>b</p>");
    // When both texts are empty, the whole page is the region, so the content and the marked span
    // are the full document.
    QTest::newRow("whole page") << page << ""
                                << ""
                                << "" << page << page;
    // An empty document with no texts still succeeds, with empty content and checksum 0. Whether
    // an empty whole page counts as a failure is decided later by Compare's noData argument.
    QTest::newRow("empty page") << QByteArray() << ""
                                << ""
                                << "" << QByteArray() << QByteArray();
    // Texts typed with CR LF match a document with bare LF line breaks.
    QTest::newRow("CR LF texts, bare LF document")
            << QByteArray("top\n<b>\nx\n</b>\n") << "<b>\r\n"
            << "\r\n</b>"
            << "" << QByteArray("x") << QByteArray("<b>\nx\n</b>");
}

void TestStages::extract()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, error);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, marked);

    // The rule is built from the start and stop texts in that order.
    const TExtracted extracted = Extract(document, {start, stop});
    // Ok must follow the error text exactly. WholePage must be set exactly when both texts are
    // empty, whether or not the extraction succeeds.
    QCOMPARE(extracted.ErrorText, error);
    QCOMPARE(extracted.Ok, error.isEmpty());
    QCOMPARE(extracted.WholePage, start.isEmpty() && stop.isEmpty());
    // A failed extraction carries a zero checksum and no usable offsets, so the region checks
    // below are skipped.
    if (!extracted.Ok) {
        QCOMPARE(extracted.Checksum, 0u);
        return;
    }
    // The checksum must be the CRC of exactly the content bytes, without the start and stop texts.
    QCOMPARE(extracted.Content().toByteArray(), content);
    QCOMPARE(extracted.Checksum, crc(content));
    // StartTextBegin and StopTextEnd are byte offsets into the document. For the first row they
    // are 8 and 19, which gives the 11 bytes "<b>news</b>".
    QCOMPARE(document.mid(extracted.StartTextBegin,
                          extracted.StopTextEnd - extracted.StartTextBegin),
             marked);
    // The history keeps the document whole and shared.
    QCOMPARE(extracted.Document.constData(), document.constData());
}

// ---- compare: the checksum decision ----

void TestStages::compare_data()
{
    // The expected checksum column holds what the page keeps afterwards: either the CRC of the new
    // region or the prior value unchanged.
    QTest::addColumn<TDownloadOutcome>("download");
    QTest::addColumn<QString>("downloadError");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("hadChecksum");
    QTest::addColumn<quint32>("priorChecksum");
    QTest::addColumn<bool>("noData");
    QTest::addColumn<TCheckResult>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<quint32>("checksum");

    using D = TDownloadOutcome;
    using R = TCheckResult;
    // The rows expect old to differ from sum, so a successful check against old reads as a change.
    const QByteArray body("<p>hello</p>");
    const quint32 sum = crc(body);
    constexpr quint32 old = 0x1234;

    // Without a prior checksum, a successful check stores the new one instead of reporting a
    // change.
    QTest::newRow("first check stores")
            << D::Success << "" << body << "" << false << 0u << false << R::Stored << "" << sum;
    QTest::newRow("same checksum: unchanged")
            << D::Success << "" << body << "" << true << sum << false << R::Unchanged << "" << sum;
    QTest::newRow("another checksum: changed")
            << D::Success << "" << body << "" << true << old << false << R::Changed << "" << sum;
    // A 304 brings no body. The result is NotModified, the prior checksum stays, and noData does
    // not turn the empty body into a failure.
    QTest::newRow("304 keeps the checksum") << D::NotModified << "" << QByteArray() << "" << true
                                            << old << true << R::NotModified << "" << old;
    // With no prior checksum, a 304 stores nothing and the checksum stays 0.
    QTest::newRow("304 stores none") << D::NotModified << "" << QByteArray() << "" << false << 0u
                                     << false << R::NotModified << "" << 0u;
    // For failed, timed-out and aborted downloads, the download's reason becomes the error text.
    // Only Aborted keeps a result of its own; the other two become Failed. The prior checksum
    // stays in all three.
    QTest::newRow("failed download keeps the checksum")
            << D::Failed << NotFound << QByteArray("nope") << "" << true << old << false
            << R::Failed << NotFound << old;
    QTest::newRow("time-out") << D::TimedOut << QString::fromLatin1(TimedOutText) << QByteArray()
                              << "" << true << old << false << R::Failed
                              << QString::fromLatin1(TimedOutText) << old;
    QTest::newRow("aborted") << D::Aborted << Aborted << QByteArray() << "" << true << old << false
                             << R::Aborted << Aborted << old;
    // A download classified as NoData fails with the NoData text. With no prior checksum, the
    // checksum stays 0.
    QTest::newRow("announced length 0 with NoData")
            << D::NoData << NoData << QByteArray() << "" << false << 0u << true << R::Failed
            << NoData << 0u;
    // A missing start text fails with the extraction's reason, and the prior checksum survives.
    QTest::newRow("start text missing keeps the checksum")
            << D::Success << "" << body << "<h1>" << true << old << false << R::Failed
            << StartMissing << old;
    // An empty whole page counts as a failure only when noData is set. The prior checksum is then
    // kept.
    QTest::newRow("empty page with NoData") << D::Success << "" << QByteArray() << "" << true << old
                                            << true << R::Failed << NoData << old;
    // Without noData, the empty page is content with CRC 0. Because 0 differs from old, the result
    // is a change.
    QTest::newRow("empty page without NoData") << D::Success << "" << QByteArray() << "" << true
                                               << old << false << R::Changed << "" << 0u;
    // Only the whole page counts as no data: an empty region is content like any other.
    QTest::newRow("empty region with NoData")
            << D::Success << "" << body << "</p>" << false << 0u << true << R::Stored << "" << 0u;
}

void TestStages::compare()
{
    QFETCH(TDownloadOutcome, download);
    QFETCH(QString, downloadError);
    QFETCH(QByteArray, document);
    QFETCH(QString, start);
    QFETCH(bool, hadChecksum);
    QFETCH(quint32, priorChecksum);
    QFETCH(bool, noData);

    const TDownloadResult result{download, downloadError};
    // The stop text is always empty here, so a found start text runs the region to the end. For
    // example, start "</p>" in "<p>hello</p>" leaves an empty region.
    const TExtracted extracted = Extract(document, {start, {}});
    // The prior checksum is passed as a flag saying whether one exists, followed by its value.
    const TComparison comparison = Compare(result, extracted, {hadChecksum, priorChecksum}, noData);
    // QTEST reads the expected value from the named column itself, so the result, error and
    // checksum columns need no QFETCH.
    QTEST(comparison.Result, "result");
    QTEST(comparison.ErrorText, "error");
    QTEST(comparison.Checksum, "checksum");
}

// ---- outcome: the one value of a check, and the page's record of it ----

void TestStages::outcome_data()
{
    // The status is an HTTP code that is classified below. Every row's download carries the same
    // Last-Modified header, so the lastModified column shows when that header is taken.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("start");
    QTest::addColumn<TCheckResult>("result");
    QTest::addColumn<QByteArray>("compared"); // what the history records; null when nothing
    QTest::addColumn<QString>("lastModified"); // null: none taken

    using R = TCheckResult;
    const QByteArray page("<p>a</p><b>news</b>");
    const QString date = QStringLiteral("Tue, 15 Nov 1994 08:12:31 GMT");
    // With only a start text, the region runs from after "<b>" to the end, so the history records
    // "news</b>".
    QTest::newRow("changed") << 200 << page << "<b>" << R::Changed << QByteArray("news</b>")
                             << date;
    QTest::newRow("whole page") << 200 << page << "" << R::Changed << page << date;
    // The date of a document counts even when its region is missing.
    QTest::newRow("region missing") << 200 << page << "<h1>" << R::Failed << QByteArray() << date;
    // A 304 and a 404 compare nothing and take no date, so the page's earlier date must survive in
    // the record.
    QTest::newRow("not modified") << 304 << QByteArray() << "" << R::NotModified << QByteArray()
                                  << QString();
    QTest::newRow("failed") << 404 << QByteArray("nope") << "" << R::Failed << QByteArray()
                            << QString();
}

void TestStages::outcome()
{
    QFETCH(int, status);
    QFETCH(QByteArray, document);
    QFETCH(QString, start);
    QFETCH(TCheckResult, result);
    QFETCH(QByteArray, compared);
    QFETCH(QString, lastModified);

    TDownloaded download;
    // Only the 404 row gets a reason text. The size passed is the body length. The last three
    // arguments are the same in every call in this file.
    download.Result = ClassifyDownload(status, status == 404 ? NotFound : QString(),
                                       document.size(), TStopReason::None, false, false);
    download.Document = document;
    // The charset from Content-Type is expected on the recorded content, and the Last-Modified
    // value is expected in outcome.LastModified.
    download.HeaderLines = {QStringLiteral("Content-Type: text/html; charset=ISO-8859-1"),
                            QStringLiteral("Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT")};
    constexpr quint32 old = 0x1234;
    constexpr qint64 checkTime = 1700000000;
    // Evaluate runs with the start text only, a prior checksum of 0x1234, noData off and a fixed
    // check time.
    const TCheckOutcome outcome = Evaluate(download, {start, {}}, {true, old}, false, checkTime);

    QCOMPARE(outcome.Result, result);
    QVERIFY(outcome.HadChecksum);
    QCOMPARE(outcome.OldChecksum, old);
    // When the check compared something, the new checksum is the CRC of the recorded content;
    // otherwise it stays at old.
    QCOMPARE(outcome.NewChecksum, outcome.Compared() ? crc(compared) : old);
    // Compared() must agree with the expected column: a null array means that nothing was
    // recorded.
    QCOMPARE(outcome.Compared(), !compared.isNull());
    QCOMPARE(outcome.Content.Bytes().toByteArray(), compared);
    // The charset travels with the content, so it is null whenever nothing was compared.
    QCOMPARE(outcome.Content.Charset, compared.isNull() ? QString() : QStringLiteral("ISO-8859-1"));
    // LastModified is optional, so both its value and its presence are checked. This tells an
    // absent date apart from an empty one.
    QCOMPARE(outcome.LastModified.value_or(QString()), lastModified);
    QCOMPARE(outcome.LastModified.has_value(), !lastModified.isNull());
    // DocumentSize is the body length even for failed or 304 checks.
    QCOMPARE(outcome.DocumentSize, document.size());
    QCOMPARE(outcome.CheckTime, checkTime);

    // The record starts with values from an earlier check, so the test can see which fields
    // RecordOutcome overwrites and which it keeps.
    TWebPage record;
    record.NoChecksum = false;
    record.Checksum = old;
    record.ErrorText = QStringLiteral("Earlier error");
    record.LastModified = QStringLiteral("earlier");
    RecordOutcome(record, outcome);
    // The error text is always overwritten, so a success clears the earlier error. Only a Changed
    // result marks the page new and sets the last change time to the check time.
    QCOMPARE(record.ErrorText, outcome.ErrorText);
    QCOMPARE(record.Checksum, outcome.NewChecksum);
    QCOMPARE(record.IsNew, result == TCheckResult::Changed);
    QCOMPARE(LastChangedTime(record), result == TCheckResult::Changed ? checkTime : 0);
    // A date is written only when the check took one; otherwise the earlier value stays.
    QCOMPARE(record.LastModified, lastModified.isNull() ? QStringLiteral("earlier") : lastModified);
}

// ---- a page with filter rules: its compared content and its alert condition ----

void TestStages::filteredOutcome_data()
{
    // The prior and previous columns are separate, so that the checksum and the history can
    // disagree, as in the row where the last content is unknown.
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("hadChecksum");
    QTest::addColumn<QByteArray>("prior"); // the content the prior checksum was taken of
    QTest::addColumn<QByteArray>("previous"); // what the history gives; null: not known
    QTest::addColumn<TCheckResult>("result");
    QTest::addColumn<QByteArray>("compared"); // summed; null when the check failed

    using R = TCheckResult;
    // With LinesAdded, only added lines raise an alert. A change that only removes lines is
    // reported as Ignored.
    TFilterRules added;
    added.AlertWhen = TAlertWhen::LinesAdded;
    const QByteArray abc("a\nb\nc");
    // The trailing line break is dropped from the compared lines, so "a\nb\nc\n" is summed as
    // "a\nb\nc".
    QTest::newRow("first check stores") << added << QByteArray("a\nb\nc\n") << false << QByteArray()
                                        << QByteArray() << R::Stored << abc;
    // CR LF line breaks compare equal to bare LF ones, so these lines match the prior content.
    QTest::newRow("same lines: unchanged")
            << added << QByteArray("a\r\nb\r\nc") << true << abc << abc << R::Unchanged << abc;
    // Removing b leaves "a\nc". The checksum moves to the CRC of "a\nc", but the result is Ignored
    // rather than Changed.
    QTest::newRow("a line removed: quiet") << added << QByteArray("a\nc\n") << true << abc << abc
                                           << R::Ignored << QByteArray("a\nc");
    QTest::newRow("a line added: alert") << added << QByteArray("a\nb\nc\nd\n") << true << abc
                                         << abc << R::Changed << QByteArray("a\nb\nc\nd");
    // Without the last content nothing tells what was added: the change alerts.
    QTest::newRow("a line removed, last content unknown")
            << added << QByteArray("a\nc\n") << true << abc << QByteArray() << R::Changed
            << QByteArray("a\nc");
    // A line matching the rule "time", such as "time 2", is dropped before summing.
    TFilterRules ignore;
    ignore.Ignore << QStringLiteral("time");
    // Dropping "time 2" leaves "a", whose CRC equals the prior one, so the result is Unchanged.
    QTest::newRow("only an ignored line changed")
            << ignore << QByteArray("a\ntime 2\n") << true << QByteArray("a") << QByteArray()
            << R::Unchanged << QByteArray("a");
    // When the rules drop every line, nothing is left to compare. The check fails, keeps the prior
    // checksum, and its compared column is null.
    QTest::newRow("everything ignored fails, keeping the checksum")
            << ignore << QByteArray("time 2\n") << true << QByteArray("a") << QByteArray()
            << R::Failed << QByteArray();
}

void TestStages::filteredOutcome()
{
    QFETCH(TFilterRules, rules);
    QFETCH(QByteArray, document);
    QFETCH(bool, hadChecksum);
    QFETCH(QByteArray, prior);
    QFETCH(QByteArray, previous);
    QFETCH(TCheckResult, result);
    QFETCH(QByteArray, compared);

    TDownloaded download;
    download.Result = ClassifyDownload(200, {}, document.size(), TStopReason::None, false, false);
    download.Document = document;
    // The prior checksum is the CRC of the prior content, or 0 when there is no prior checksum.
    const TPriorChecksum priorSum{hadChecksum, hadChecksum ? crc(prior) : 0u};
    // This callable is handed to Evaluate and gives the last recorded content, or nullopt when
    // that content is unknown.
    const TPreviousCompared last = [&]() -> std::optional<QByteArray> {
        if (previous.isNull())
            return std::nullopt;
        return previous;
    };
    // The extraction rules carry only the filter rules, with empty start and stop texts.
    const TCheckOutcome outcome =
            Evaluate(download, {{}, {}, rules}, priorSum, false, 1700000000, {}, last);
    QCOMPARE(outcome.Result, result);
    // A failed check keeps the prior value; any other result sums the filtered lines.
    QCOMPARE(outcome.NewChecksum, compared.isNull() ? priorSum.Value : crc(compared));
    if (outcome.Compared()) {
        // The history keeps the lines before the ignore rules, as UTF-8.
        QVERIFY(outcome.Content.Bytes().startsWith(compared.left(1)));
        QCOMPARE(outcome.Content.Charset, QStringLiteral("UTF-8"));
        // Running CompareLines on the recorded UTF-8 text must reproduce the lines that were
        // summed.
        QCOMPARE(CompareLines(rules, QString::fromUtf8(outcome.Content.Bytes())), compared);
    }

    TWebPage record;
    // NoChecksum is the inverse of hadChecksum, so the record agrees with the prior checksum
    // passed to Evaluate.
    record.NoChecksum = !hadChecksum;
    record.Checksum = priorSum.Value;
    RecordOutcome(record, outcome);
    QCOMPARE(record.Checksum, outcome.NewChecksum);
    // Only Changed marks the page new. Stored, Unchanged, Ignored and Failed leave the flag off.
    QCOMPARE(record.IsNew, result == TCheckResult::Changed);
    // A first check and an ignored change leave the time of the last change alone.
    QCOMPARE(LastChangedTime(record), result == TCheckResult::Changed ? 1700000000 : 0);
}

// ---- a page with filter rules whose download did not change ----

void TestStages::hash64_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<quint64>("hash");

    // The reference values of XXH64, across its short tail, its 32-byte stripes and a seed.
    QTest::newRow("empty") << QByteArray() << quint64(0) << quint64(0xef46db3751d8e999);
    QTest::newRow("three bytes") << QByteArray("abc") << quint64(0) << quint64(0x44bc2cf5ad770999);
    QTest::newRow("four bytes, seeded")
            << QByteArray("abcd") << quint64(1) << quint64(0xf5dcbd6dee3c9553);
    // At 31 bytes the input is one byte short of a 32-byte stripe, so all of it goes through the
    // tail.
    QTest::newRow("31 bytes") << QByteArray("hello world, this is 31 bytes!!") << quint64(7)
                              << quint64(0x39c9f0e41c061783);
    // 36 characters repeated three times make 108 bytes: three 32-byte stripes plus a 12-byte
    // tail.
    QTest::newRow("108 bytes") << QByteArray("0123456789abcdefghijklmnopqrstuvwxyz").repeated(3)
                               << quint64(0) << quint64(0x546b527f5bd1589);
    // Every byte value from 0 to 255 appears once. Repeating the block five times gives 1280
    // bytes, which is forty stripes and no tail.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QTest::newRow("1280 bytes, seeded")
            << all.repeated(5) << quint64(123456789) << quint64(0xa451dc9a0863cd41);
}

void TestStages::hash64()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, seed);
    QFETCH(quint64, hash);
    // Hash64 takes the bytes and the seed and must return the reference value.
    QCOMPARE(Hash64(bytes, seed), hash);
}

void TestStages::unchangedDownload_data()
{
    // The reused column means the filters are expected to be skipped and the prior checksum kept,
    // because the download hash matches the prior one.
    QTest::addColumn<TFilterRules>("rules");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<bool>("hadChecksum");
    QTest::addColumn<bool>("reused"); // the download is the one the prior checksum was taken of
    QTest::addColumn<TCheckResult>("result");

    using R = TCheckResult;
    // The prior hash is always taken with the text rules. otherRules copies them and adds an
    // ignore rule, and the rows expect that difference to make the hash miss.
    TFilterRules text;
    text.CompareText = true;
    TFilterRules otherRules = text;
    otherRules.Ignore << QStringLiteral("ad");
    const QByteArray page("<p>Price 10</p><p>ad 1</p>");
    // This row has the same bytes, the same rules and no declared charset, exactly as for the
    // prior hash. The filters are skipped, and Unchanged comes from keeping 0x1234.
    QTest::newRow("the same download") << text << page << "" << true << true << R::Unchanged;
    QTest::newRow("another download") << text << QByteArray("<p>Price 11</p><p>ad 1</p>") << ""
                                      << true << false << R::Changed;
    QTest::newRow("other rules") << otherRules << page << "" << true << false << R::Changed;
    // A declared charset is part of the hash, so naming one where the prior hash had none counts
    // as another download.
    QTest::newRow("another declared charset")
            << text << page << "ISO-8859-1" << true << false << R::Changed;
    // Without a prior checksum nothing is reused, and the first result is Stored.
    QTest::newRow("no checksum yet") << text << page << "" << false << false << R::Stored;
    // With empty rules, the whole page's CRC is compared against 0x1234, and the row expects a
    // change.
    QTest::newRow("no rules") << TFilterRules() << page << "" << true << false << R::Changed;
}

// The filters are skipped only for the very download, rules and charset the prior checksum was
// taken of. The prior checksum here is one the document does not give: a check that ran the
// filters finds a change, one that skipped them finds none.
void TestStages::unchangedDownload()
{
    QFETCH(TFilterRules, rules);
    QFETCH(QByteArray, document);
    QFETCH(QString, charset);
    QFETCH(bool, hadChecksum);
    QFETCH(bool, reused);
    QFETCH(TCheckResult, result);

    TFilterRules text;
    text.CompareText = true;
    const QByteArray page("<p>Price 10</p><p>ad 1</p>");
    // The prior hash combines the reference page, an empty charset and the text rules.
    const quint64 priorHash = DownloadHash(page, {}, {{}, {}, text});
    QVERIFY(priorHash != 0);
    // The third member carries the prior download hash beside the checksum.
    const TPriorChecksum prior{hadChecksum, hadChecksum ? 0x1234u : 0u, priorHash};

    TDownloaded download;
    download.Result = ClassifyDownload(200, {}, document.size(), TStopReason::None, false, false);
    download.Document = document;
    // Only a non-empty charset adds a Content-Type header. The rows with an empty charset match
    // the empty charset of the prior hash.
    if (!charset.isEmpty())
        download.HeaderLines << QStringLiteral("Content-Type: text/html; charset=") + charset;
    const TExtractRules extractRules{{}, {}, rules};
    const TCheckOutcome outcome = Evaluate(download, extractRules, prior, false, 1700000000);
    QCOMPARE(outcome.Result, result);
    // Reuse shows up as an unchanged checksum: NewChecksum equals 0x1234 only when the filters
    // were skipped.
    QCOMPARE(outcome.NewChecksum == prior.Value, reused);
    // A skipped check has no content of its own to show; a run one has its lines.
    QCOMPARE(outcome.Content.Document.isEmpty(), reused);

    TWebPage record;
    record.NoChecksum = !hadChecksum;
    record.Checksum = prior.Value;
    // The download hash is kept across a low and a high reserved number. The values 5 and 7 mark
    // what the record held before.
    record.ReservedNumbers[PageExtras::DownloadHashLowNumber] = 5;
    record.ReservedNumbers[PageExtras::DownloadHashHighNumber] = 7;
    RecordOutcome(record, outcome);
    if (rules.IsEmpty()) {
        // A page without rules never uses the numbers: its record stays as it was read.
        QVERIFY(!outcome.DownloadHash);
        QCOMPARE(record.ReservedNumbers[PageExtras::DownloadHashLowNumber], 5);
        QCOMPARE(record.ReservedNumbers[PageExtras::DownloadHashHighNumber], 7);
        return;
    }
    // The hash of this download is kept beside the checksum it gave.
    const quint64 hash = DownloadHash(document, charset, extractRules);
    QCOMPARE(outcome.DownloadHash, std::optional<quint64>(hash));
    QCOMPARE(StoredDownloadHash(record), hash);
    // When the download is reused, its inputs are the prior ones, so the new hash equals the prior
    // hash.
    if (reused)
        QCOMPARE(hash, priorHash);
}

// The class is declared in this source file, so the .moc include below is needed for its Q_OBJECT
// slots.
TAVREL_TEST_MAIN(TestStages, QCoreApplication)
#include "tst_stages.moc"

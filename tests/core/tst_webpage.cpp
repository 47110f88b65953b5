/*
 * Tests TWebPage's defaults, description truncation, which setters wipe check results, status and
 * icon ranking, due time and change signals, plus TTypedList::DestroyMany. Helpers in the
 * anonymous namespace put a page into a checked state and test whether a setter wiped that state
 * again. TRecorder observes a list and logs each notification together with the list's size at
 * that moment. The destroyMany test fills a list with ten pages and attaches the recorder only
 * around the single DestroyMany call. It then compares the log, the surviving descriptions and the
 * number of pages still alive.
 */
#include "model/Typedlist.h"
#include "model/Webpage.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {
// A page that has been checked: it holds a checksum and the state of that check.
void makeChecked(TWebPage &page)
{
    page.URL = QStringLiteral("http://example.org/");
    page.Checksum = 0x1234;
    // A valid checksum matters: it decides whether SetURL clears the results, as setURL shows.
    page.NoChecksum = false;
    page.ErrorText = QStringLiteral("Not Found");
    page.LastCheck = 1000;
    page.LastModified = QStringLiteral("Tue, 01 Mar 2011 10:00:00 GMT");
    page.PopupPending = true;
    page.IsNew = true;
}

// Records what a list tells its observer, with the list's size at each step.
struct TRecorder : TListObserver
{
    // Not owned. The removed and reset callbacks read it to log the count after each change.
    const TTypedList<TWebPage> *List = nullptr;
    QStringList Heard;
    // Only the about-to-insert, about-to-remove and both reset callbacks log anything; the
    // inserted and move callbacks are empty.
    void ListAboutToInsert(int first, int last) override { note("insert", first, last); }
    void ListInserted() override { }
    void ListAboutToRemove(int first, int last) override { note("remove", first, last); }
    // Logged after the removal, so the count already excludes the removed run.
    void ListRemoved() override { Heard << QStringLiteral("removed, %1 left").arg(List->Count()); }
    void ListAboutToReset() override { Heard << QStringLiteral("reset"); }
    void ListReset() override { Heard << QStringLiteral("reset, %1 left").arg(List->Count()); }
    void ListAboutToMove(int, int) override { }
    void ListMoved() override { }
    void note(const char *what, int first, int last)
    {
        // Produces, for example, "remove 7-8" for a run from index 7 through 8 inclusive.
        Heard << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
    }
};

bool isReset(const TWebPage &page)
{
    // The state a page must reach once its last check is invalidated: no checksum and NoChecksum
    // set, no error, check time or modified text, and neither popup nor new flag.
    return page.Checksum == 0 && page.ErrorText.isEmpty() && page.LastCheck == 0
            && page.LastModified.isEmpty() && page.NoChecksum && !page.PopupPending && !page.IsNew;
}
} // namespace

class TestWebPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newPage();
    void descriptionIsCut_data();
    void descriptionIsCut();
    void setURL();
    void regionTextsResetEvenWithoutChecksum();
    void statusAndIcon_data();
    void statusAndIcon();
    void dueRule();
    void settersSignalOnlyOnChange();
    void destroyMany_data();
    void destroyMany();
};

void TestWebPage::newPage()
{
    TWebPage page;
    // A new page checks once a day (1440 minutes) and has no checksum. It is due at any time since
    // it has never been checked. Icon 4 is the no-checksum icon, and disabling adds one.
    QCOMPARE(page.Interval, 1440);
    QVERIFY(page.NoChecksum);
    QCOMPARE(page.IconIndex(), 4);
    QVERIFY(page.IsDue(1700000000));
    page.SetDisabled(true);
    QCOMPARE(page.IconIndex(), 5);
}

void TestWebPage::descriptionIsCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    // Descriptions keep at most 80 UTF-16 units: exactly 80 pass unchanged, while 81 or 300 are
    // cut to the first 80.
    const QString eighty(80, QLatin1Char('d'));
    QTest::newRow("80") << eighty << eighty;
    QTest::newRow("81") << eighty + QLatin1Char('x') << eighty;
    QTest::newRow("300") << QString(300, QLatin1Char('e')) << QString(80, QLatin1Char('e'));
    // A character outside the basic plane is never split in two.
    const QString wide = QString(79, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    // 79 letters plus a surrogate pair make 81 units. Cutting at 80 would leave half a pair, so
    // the whole pair and everything after it is dropped, which leaves 79.
    QTest::newRow("no half character") << wide + QLatin1Char('b') << QString(79, QLatin1Char('a'));
}

void TestWebPage::descriptionIsCut()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    TWebPage page;
    page.SetDescription(text);
    QCOMPARE(page.Description, stored);
    // With no suffix set, the caption equals the description.
    QCOMPARE(page.Caption(), stored);
}

void TestWebPage::setURL()
{
    TWebPage unchecked;
    makeChecked(unchecked);
    unchecked.NoChecksum = true;
    unchecked.SetURL(QStringLiteral("http://example.org/other"));
    // Without a checksum the page keeps what its last check found.
    QCOMPARE(unchecked.ErrorText, QStringLiteral("Not Found"));
    QCOMPARE(unchecked.LastCheck, 1000);
    QVERIFY(unchecked.IsNew);

    TWebPage checked;
    makeChecked(checked);
    checked.SetURL(checked.URL); // the same text: nothing happens
    // The checksum survives because an identical URL is not a change.
    QCOMPARE(checked.Checksum, 0x1234u);
    checked.SetURL(QStringLiteral("http://example.org/other"));
    // A new URL on a page that holds a checksum wipes every check result.
    QVERIFY(isReset(checked));
    QCOMPARE(checked.URL, QStringLiteral("http://example.org/other"));
}

void TestWebPage::regionTextsResetEvenWithoutChecksum()
{
    TWebPage page;
    makeChecked(page);
    // Unlike SetURL, the start and stop texts clear results even when the page holds no checksum.
    page.NoChecksum = true;
    page.SetStartText(QStringLiteral("<body>"));
    QVERIFY(isReset(page));
    makeChecked(page);
    page.SetStopText(QStringLiteral("</body>"));
    QVERIFY(isReset(page));
    makeChecked(page);
    page.SetStopText(QStringLiteral("</body>")); // unchanged
    // Setting the stop text it already has leaves the restored results from makeChecked in place.
    QVERIFY(!isReset(page));
}

void TestWebPage::statusAndIcon_data()
{
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("noChecksum");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("icon");
    // The status ranks checking over error, error over no-checksum, no-checksum over new, and new
    // over OK. Icons step by two (0, 2, 4, 6, 8), so each odd index is the disabled variant
    // checked at the end of the body.
    QTest::newRow("ok") << false << "" << false << false << int(psOK) << 0;
    QTest::newRow("new") << false << "" << false << true << int(psNew) << 2;
    QTest::newRow("unknown") << false << "" << true << false << int(psNoChecksum) << 4;
    QTest::newRow("unknown outranks new") << false << "" << true << true << int(psNoChecksum) << 4;
    QTest::newRow("error outranks new")
            << false << "Not Found" << false << true << int(psError) << 6;
    QTest::newRow("error outranks unknown")
            << false << "Not Found" << true << false << int(psError) << 6;
    QTest::newRow("checking outranks all")
            << true << "Not Found" << true << true << int(psChecking) << 8;
}

void TestWebPage::statusAndIcon()
{
    QFETCH(bool, checking);
    QFETCH(QString, error);
    QFETCH(bool, noChecksum);
    QFETCH(bool, isNew);
    QFETCH(int, status);
    QFETCH(int, icon);
    TWebPage page;
    page.Checking = checking;
    page.ErrorText = error;
    page.NoChecksum = noChecksum;
    page.IsNew = isNew;
    QCOMPARE(int(page.Status()), status);
    QCOMPARE(page.IconIndex(), icon);
    // In every row, disabling adds one to the icon the status chose.
    page.Disabled = true;
    QCOMPARE(page.IconIndex(), icon + 1);
}

void TestWebPage::dueRule()
{
    TWebPage page;
    // 1440 minutes is 86400 seconds, so the check at now - 86400 is exactly one interval back. The
    // page is due only strictly after LastCheck plus the interval, and DueTime is that sum, here
    // equal to now.
    page.Interval = 1440;
    const qint64 now = 1700000000;
    // LastCheck is 32-bit, so the time is narrowed to fit.
    page.LastCheck = qint32(now - 86400);
    QVERIFY(!page.IsDue(now)); // exactly one interval ago: not yet
    QVERIFY(page.IsDue(now + 1));
    QCOMPARE(page.DueTime(), now);
}

void TestWebPage::settersSignalOnlyOnChange()
{
    TWebPage page;
    QSignalSpy changed(&page, &TWebPage::Changed);
    QSignalSpy newChanged(&page, &TWebPage::NewChanged);
    // Each setter receives the value already held (not new, not disabled, empty description), so
    // none of them emits.
    page.SetNew(false);
    page.SetDisabled(false);
    page.SetDescription(QString());
    QCOMPARE(changed.count(), 0);
    page.SetNew(true);
    QCOMPARE(newChanged.count(), 1);
    page.SetDescription(QStringLiteral("A"));
    page.SetCaptionSuffix(QStringLiteral(" [Downloading]"));
    QCOMPARE(page.Caption(), QStringLiteral("A [Downloading]"));
    // SetNew(true), SetDescription and SetCaptionSuffix each emit Changed once, and SetNew also
    // emits NewChanged.
    QCOMPARE(changed.count(), 3);
}

void TestWebPage::destroyMany_data()
{
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<bool>("asReset");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<QString>("left");
    // Unsorted, with a duplicate 2 and the out-of-range -1 and 10 for a ten-entry list. The valid
    // distinct indexes are 1, 2, 5, 7 and 8.
    const QList<int> scattered{8, 1, 5, 2, 7, 2, -1, 10};
    // Runs of neighbours are removed from the highest down, so lower indexes stay valid: removing
    // 7-8 leaves 8 pages, 5 leaves 7, then 1-2 leaves 5.
    QTest::newRow("runs, the last first")
            << scattered << false
            << QStringList{"remove 7-8",      "removed, 8 left", "remove 5-5",
                           "removed, 7 left", "remove 1-2",      "removed, 5 left"}
            << "p0 p3 p4 p6 p9";
    // In reset mode, the same removal is reported as one reset pair instead of per-run
    // notifications.
    QTest::newRow("one reset") << scattered << true << QStringList{"reset", "reset, 5 left"}
                               << "p0 p3 p4 p6 p9";
    QTest::newRow("every entry") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << false
                                 << QStringList{"remove 0-9", "removed, 0 left"} << "";
    // When no index is valid, nothing is reported, not even in reset mode.
    QTest::newRow("nothing to remove")
            << QList<int>{10, -2} << true << QStringList{} << "p0 p1 p2 p3 p4 p5 p6 p7 p8 p9";
}

// Deleting many selected pages: one notification per run of neighbouring entries (or one
// reset), the survivors in their order, and every removed page destroyed.
void TestWebPage::destroyMany()
{
    QFETCH(QList<int>, indexes);
    QFETCH(bool, asReset);
    TTypedList<TWebPage> list;
    // A QPointer becomes null when its page is deleted, which lets the test count destroyed pages
    // without touching them.
    QList<QPointer<TWebPage>> made;
    for (int i = 0; i < 10; ++i) {
        auto *page = new TWebPage;
        page->Description = QStringLiteral("p%1").arg(i);
        made << page;
        list.Add(page);
    }
    TRecorder recorder;
    recorder.List = &list;
    // Attached after the pages are added, so only DestroyMany's notifications are logged. It is
    // detached right after that call.
    list.SetObserver(&recorder);
    list.DestroyMany(indexes, asReset);
    list.SetObserver(nullptr);
    // QTEST compares against the current row's "heard" column without a QFETCH.
    QTEST(recorder.Heard, "heard");
    QStringList left;
    for (const TWebPage *page : list.All())
        left << page->Description;
    QTEST(left.join(QLatin1Char(' ')), "left");
    const auto alive =
            std::count_if(made.cbegin(), made.cend(), [](const auto &p) { return !p.isNull(); });
    // The number of living pages must equal the list size: every removed page was deleted and
    // every kept page survives.
    QCOMPARE(alive, list.Count());
}

TAVREL_TEST_MAIN(TestWebPage, QCoreApplication)
#include "tst_webpage.moc"

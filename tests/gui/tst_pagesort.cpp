/*
 * Checks that the sort proxy over the page-list model orders rows for each TSortOrder and sorts
 * again as pages change or are added. fill turns compact PageSpec rows into pages added to a
 * TPageList; a TPageListModel wraps that list and a TPageSortProxy sits on top, given its source
 * model before its sort order. viewOrder reads the rows back through the proxy.
 */
#include "app/PageListModel.h"
#include "app/PageSort.h"
#include "model/PageList.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QTest>

namespace {
// One page's state as the sort sees it: an empty error string gives a page with no error text.
struct PageSpec
{
    const char *description;
    bool noChecksum;
    const char *error;
    bool isNew;
    bool disabled;
};

// Reads column 0 of each row in EditRole, in the order the proxy presents them.
QStringList viewOrder(const QAbstractItemModel &view)
{
    QStringList order;
    for (int row = 0; row < view.rowCount(); ++row)
        order << view.index(row, 0).data(Qt::EditRole).toString();
    return order;
}
} // namespace

class TestPageSort : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void orders_data();
    void orders();
    void followsChanges();

private:
    void fill(TPageList &pages, const QList<PageSpec> &specs);
};

// Runs once before every test in this class, so all rows compare under the same default locale.
void TestPageSort::initTestCase()
{
    // The alphabetical order is the locale's; these cases are written for English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestPageSort::fill(TPageList &pages, const QList<PageSpec> &specs)
{
    for (const PageSpec &s : specs) {
        auto *page = new TWebPage;
        page->SetDescription(QString::fromUtf8(s.description));
        page->NoChecksum = s.noChecksum;
        page->ErrorText = QString::fromUtf8(s.error);
        page->IsNew = s.isNew;
        page->Disabled = s.disabled;
        pages.Add(page);
    }
}

// The status row shows that pages of the same status are kept in alphabetical order: the three
// pages without a checksum come as "apple", "Apple", "Banana", then "unknown err".
void TestPageSort::orders_data()
{
    QTest::addColumn<TSortOrder>("sort");
    QTest::addColumn<QStringList>("expected");
    // Manual order is the order in which fill added the pages.
    QTest::newRow("manual") << TSortOrder::Manual
                            << QStringList{"Banana", "apple",       "ok off", "err", "new off",
                                           "Apple",  "unknown err", "new",    "ok"};
    // The locale's order: apple before Banana (a byte order would put Banana first), and
    // lower case before upper case.
    QTest::newRow("alphabetical") << TSortOrder::Alphabetical
                                  << QStringList{"apple",   "Apple", "Banana", "err",        "new",
                                                 "new off", "ok",    "ok off", "unknown err"};
    // New, error, unknown, normal, each with its disabled pages after it; a page whose first
    // check failed sorts among the unknown ones.
    QTest::newRow("status") << TSortOrder::Status
                            << QStringList{"new",    "new off",     "err", "apple", "Apple",
                                           "Banana", "unknown err", "ok",  "ok off"};
}

void TestPageSort::orders()
{
    QFETCH(TSortOrder, sort);
    QFETCH(QStringList, expected);
    // Four of the nine pages have no checksum, two are new, two are disabled and two carry error
    // text, so each status group has members.
    TPageList pages;
    fill(pages,
         {{"Banana", true, "", false, false},
          {"apple", true, "", false, false},
          {"ok off", false, "", false, true},
          {"err", false, "Not Found", false, false},
          {"new off", false, "", true, true},
          {"Apple", true, "", false, false},
          {"unknown err", true, "Check timed out", false, false},
          {"new", false, "", true, false},
          {"ok", false, "", false, false}});
    // The model is built on the list and the proxy on the model before the sort is chosen.
    TPageListModel model(&pages);
    TPageSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.SetSort(sort);
    QCOMPARE(viewOrder(proxy), expected);
}

void TestPageSort::followsChanges()
{
    TPageList pages;
    // Two plain pages of the same status; the status order falls back to the alphabetical one, so
    // "a" comes before "b".
    fill(pages, {{"b", false, "", false, false}, {"a", false, "", false, false}});
    TPageListModel model(&pages);
    TPageSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.SetSort(TSortOrder::Status);
    QCOMPARE(viewOrder(proxy), (QStringList{"a", "b"}));
    // Page 0 is "b"; becoming new moves it ahead of "a" without the sort being set again.
    pages.Items(0)->SetNew(true); // a check found a change
    QCOMPARE(viewOrder(proxy), (QStringList{"b", "a"}));
    proxy.SetSort(TSortOrder::Alphabetical);
    // Under the alphabetical order, renaming "a" to "c" moves it after "b".
    pages.Items(1)->SetDescription(QStringLiteral("c"));
    QCOMPARE(viewOrder(proxy), (QStringList{"b", "c"}));
    auto *added = new TWebPage;
    added->SetDescription(QStringLiteral("a"));
    // A page added to the list shows in the proxy at its sorted place, first.
    pages.Add(added);
    QCOMPARE(viewOrder(proxy), (QStringList{"a", "b", "c"}));
    proxy.SetSort(TSortOrder::Manual);
    // Manual order goes back to the list's own order: b, c, then the added a.
    QCOMPARE(viewOrder(proxy), (QStringList{"b", "c", "a"}));
}

TAVREL_TEST_MAIN(TestPageSort, QApplication)
#include "tst_pagesort.moc"

#include "model/AlertQueue.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

namespace {
// Pages "A" to "E", none new, none waiting.
struct Fixture
{
    TPageList pages;
    TPrefs prefs;

    Fixture()
    {
        for (const char *name : {"A", "B", "C", "D", "E"}) {
            auto *page = new TWebPage;
            page->SetDescription(QString::fromLatin1(name));
            pages.Add(page);
        }
    }

    TWebPage *page(const QString &name) const
    {
        for (TWebPage *page : pages.All())
            if (page->Description == name)
                return page;
        return nullptr;
    }

    static QStringList names(const QList<TWebPage *> &list)
    {
        QStringList names;
        for (const TWebPage *page : list)
            names << page->Description;
        return names;
    }
};
} // namespace

class TestAlertQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void waitingFollowsTheListOrder_data();
    void waitingFollowsTheListOrder();
    void pageOpened_data();
    void pageOpened();
};

void TestAlertQueue::waitingFollowsTheListOrder_data()
{
    QTest::addColumn<QStringList>("arrived");
    QTest::addColumn<QStringList>("cleared");
    QTest::addColumn<QStringList>("waiting");
    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("list order, not arrival order")
            << QStringList{"D", "B", "E"} << QStringList{} << QStringList{"B", "D", "E"};
    QTest::newRow("a page waits once")
            << QStringList{"C", "A", "C"} << QStringList{} << QStringList{"A", "C"};
    QTest::newRow("a cleared page no longer waits")
            << QStringList{"E", "A", "C"} << QStringList{"A", "B"} << QStringList{"C", "E"};
}

// Alerts follow in page list order, however they arrived; the alert that stands for all the
// waiting ones takes them, and none waits after it.
void TestAlertQueue::waitingFollowsTheListOrder()
{
    QFETCH(QStringList, arrived);
    QFETCH(QStringList, cleared);
    QFETCH(QStringList, waiting);
    Fixture f;
    for (const QString &name : arrived)
        AlertQueue::Wait(*f.page(name));
    for (const QString &name : cleared)
        AlertQueue::Clear(*f.page(name));
    QCOMPARE(Fixture::names(AlertQueue::Waiting(f.pages)), waiting);
    QCOMPARE(Fixture::names(AlertQueue::TakeWaiting(f.pages)), waiting);
    QVERIFY(AlertQueue::Waiting(f.pages).isEmpty());

    for (const QString &name : arrived)
        AlertQueue::Wait(*f.page(name));
    AlertQueue::ClearAll(f.pages);
    QVERIFY(AlertQueue::Waiting(f.pages).isEmpty());
}

void TestAlertQueue::pageOpened_data()
{
    QTest::addColumn<bool>("removeUpdate");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("newAfter");
    QTest::newRow("remove the new status") << true << false << false;
    QTest::newRow("keep the new status") << false << false << true;
    QTest::newRow("deleted page") << true << true << true;
}

// An opened page loses its new status when the user wants that, and its alert no longer
// waits; a page deleted in the meantime is left alone.
void TestAlertQueue::pageOpened()
{
    QFETCH(bool, removeUpdate);
    QFETCH(bool, deleted);
    QFETCH(bool, newAfter);
    Fixture f;
    f.prefs.RemoveUpdate = removeUpdate;
    for (TWebPage *page : f.pages.All()) {
        page->IsNew = true;
        AlertQueue::Wait(*page);
    }
    QPointer<TWebPage> opened = f.page(QStringLiteral("B"));
    if (deleted)
        f.pages.Destroy(f.pages.IndexOf(opened));

    QCOMPARE(AlertQueue::PageOpened(opened, f.prefs), !deleted);

    const QStringList others{"A", "C", "D", "E"};
    QCOMPARE(Fixture::names(AlertQueue::Waiting(f.pages)), others);
    for (const QString &name : others)
        QVERIFY(f.page(name)->IsNew);
    if (opened) {
        QCOMPARE(opened->IsNew, newAfter);
        QVERIFY(!opened->PopupPending);
    }
}

TAVREL_TEST_MAIN(TestAlertQueue, QCoreApplication)
#include "tst_alertqueue.moc"

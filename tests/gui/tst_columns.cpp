/*
 * Tests the main window's details table, covering several areas. These are the switch between the
 * plain list and the table, sorting by header clicks, and the fall back to the preference's order.
 * They also cover the header layout kept from one window to the next, the Last changed column fed
 * by real checks, and the colour of disabled rows. Each test builds a Window that writes a new
 * prefs.ini or reuses the last one, runs FormCreate and shows the frame. addSortFixture fills four
 * pages whose every column sorts differently. Orders are read through viewOrder from whichever
 * view is current, and colours are counted on a grab of that view's viewport.
 */
#include "app/DetailsView.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/PageListModel.h"
#include "app/PageSelection.h"
#include "app/PageSort.h"
#include "check/Check.h"
#include "common/Utils.h"
#include "model/LastChanged.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/ViewSelection.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

using Col = TPageListModel::Columns;
// Base time for the fixture and the real-check test; fixture times are offsets from it, and 0
// marks a page that never changed.
constexpr qint64 T = 1700000000;

// The main window after start-up. `fresh`: new settings; otherwise those the last window
// left (its list and preferences).
struct Window
{
    // Declared before frm, so it is built first and destroyed last and records every box the
    // window shows.
    TMessageHook hook;
    TMainFrm frm;

    // fresh=false keeps the ini file and page list the previous Window left at exit; sort is
    // written as the Sort preference, and 1 gives the alphabetical order.
    explicit Window(bool fresh = true, int sort = 0)
    {
        const QString ini = TestEnvironment().Root() + "/prefs.ini";
        if (fresh) {
            ResetPageListFileName();
            TestEnvironment().Reset();
            // A settings store that exists: no first-run box.
            WriteFileBytes(ini,
                           QStringLiteral("[Integers]\nShutdownOK=1\nConfDelete=0\nSort=%1\n")
                                   .arg(sort)
                                   .toUtf8());
        }
        // The same ini path is passed in both cases, so a second window reads what the first one
        // saved.
        frm.FormCreate(TArguments::Parse({QStringLiteral("-prefs"), ini}));
        hook.Clear();
        frm.show();
    }

    TWebPage *add(const QString &description)
    {
        auto *page = new TWebPage;
        page->SetDescription(description);
        page->URL = QStringLiteral("http://example.org/") + description;
        page->NoChecksum = false;
        // The list takes ownership of the page; the returned pointer is used to set the fixture's
        // fields.
        frm.Pages()->Add(page);
        return page;
    }
    TDetailsView *details() const { return frm.lvDetails(); }
    QHeaderView *header() const { return frm.lvDetails()->header(); }
    QStringList viewOrder() const
    {
        QStringList order;
        // PageView is whichever view is current, so the order is the one the user sees; the edit
        // role of column 0 gives the description.
        const QAbstractItemModel *model = frm.PageView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            order << model->index(row, 0).data(Qt::EditRole).toString();
        return order;
    }
    // A click on a column's header, as the user makes it.
    void clickHeader(int column) const
    {
        QHeaderView *top = header();
        // The middle of the section in viewport coordinates; the click goes through the header as
        // a user's would, so repeated clicks toggle the order.
        const QPoint at(top->sectionViewportPosition(column) + top->sectionSize(column) / 2,
                        top->height() / 2);
        QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, at);
    }
};

// Four pages whose every column sorts differently (list order delta, alpha, charlie, bravo).
void addSortFixture(Window &w)
{
    struct Row
    {
        const char *Name;
        qint64 Checked;
        qint64 Changed;
        int Interval;
        const char *Error;
        bool Unknown;
        const char *Host;
        bool Disabled;
    };
    // Worked orders: last checked 100, 200, 300, 400 gives alpha, charlie, delta, bravo; intervals
    // 10, 60, 120, 1440 give charlie, delta, bravo, alpha; hosts a, b, c, d give alpha, bravo,
    // delta, charlie.
    const Row rows[] = {
            {"delta", T + 300, T + 100, 60, "", false, "c", false},
            {"alpha", T + 100, 0, 1440, "Not Found", false, "a", false},
            {"charlie", T + 200, T + 300, 10, "", true, "d", false},
            {"bravo", T + 400, T + 200, 120, "", false, "b", true},
    };
    for (const Row &row : rows) {
        TWebPage *page = w.add(QLatin1String(row.Name));
        page->LastCheck = qint32(row.Checked);
        // alpha's 0 is the never-changed value, which sorts first.
        SetLastChangedTime(*page, row.Changed);
        page->Interval = row.Interval;
        page->ErrorText = QLatin1String(row.Error);
        page->NoChecksum = row.Unknown;
        // Replaces the URL set by add, so the Address column sorts by the host letter.
        page->URL = QStringLiteral("http://%1.example/").arg(QLatin1String(row.Host));
        page->Disabled = row.Disabled;
    }
}

// Counts over the area clipped to the image, so a rectangle reaching past the grab counts only its
// visible part.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

bool reddish(QColor c)
{
    // Red must exceed both other channels by more than 80: pure red passes, while a pale blended
    // edge such as (255, 200, 200) does not.
    return c.red() - qMax(c.green(), c.blue()) > 80;
}
bool bluish(QColor c)
{
    return c.blue() - qMax(c.red(), c.green()) > 80;
}
bool yellowish(QColor c)
{
    // Pure yellow passes; white fails on its blue channel.
    return c.red() > 150 && c.green() > 150 && c.blue() < 100;
}

} // namespace

class TestColumns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detailsSwitch();
    void sortByColumn_data();
    void sortByColumn();
    void descriptionReturnsToPreference();
    void layoutKeptAcrossWindows();
    void lastChangedByRealChecks();
    void progressDoesNotResort();
    void disabledRowColour_data();
    void disabledRowColour();
};

void TestColumns::detailsSwitch()
{
    Window w;
    w.add(QStringLiteral("one"));
    w.add(QStringLiteral("two"));
    QAction *details = w.frm.Commands().miDetails;
    QVERIFY(details->isCheckable());
    QVERIFY(!details->isChecked());
    QVERIFY(w.frm.lvURLs()->isVisible());
    QVERIFY(!w.details()->isVisible());
    // The plain list shows one column only.
    QCOMPARE(w.frm.lvURLs()->model()->columnCount(), 1);
    SelectRows(w.frm.lvURLs(), {1});
    // The window must be active before focus changes can be checked.
    QVERIFY(QTest::qWaitForWindowActive(&w.frm));
    w.frm.lvURLs()->setFocus();

    details->trigger();
    QVERIFY(details->isChecked());
    QVERIFY(w.details()->isVisible());
    QVERIFY(!w.frm.lvURLs()->isVisible());
    // PageView now returns the table, which the rest of the window works through.
    QCOMPARE(w.frm.PageView(), w.details());
    QVERIFY(!w.header()->isHidden());
    QStringList titles;
    for (int column = 0; column < w.header()->count(); ++column)
        titles << w.details()->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(titles,
             (QStringList{"Description", "Last checked", "Last changed", "Next check", "Interval",
                          "Status", "Address"}));
    // The selection and the focus go along; the whole row is selected.
    QCOMPARE(w.details()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(w.frm.Selection().SelectedPages(), QList<TWebPage *>{w.frm.Pages()->Items(1)});
    QTRY_VERIFY(w.details()->hasFocus());
    const QModelIndex address = w.details()->model()->index(1, Col::AddressColumn);
    QCOMPARE(address.data().toString(), QStringLiteral("http://example.org/two"));

    // F2 edits the description in the table too.
    QTest::keyClick(w.details(), Qt::Key_F2);
    // An open editor shows up as a QLineEdit child of the table.
    QVERIFY(w.details()->findChild<QLineEdit *>());

    details->trigger();
    QVERIFY(!details->isChecked());
    QVERIFY(w.frm.lvURLs()->isVisible());
    QVERIFY(!w.details()->isVisible());
    QCOMPARE(w.frm.lvURLs()->model()->columnCount(), 1);
    // The selection survives the return to the plain list.
    QCOMPARE(w.frm.Selection().SelectedPages(), QList<TWebPage *>{w.frm.Pages()->Items(1)});
}

void TestColumns::sortByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    QTest::addColumn<QStringList>("descending");
    // Equal values keep the list's order either way (delta before bravo).
    QTest::newRow("last checked") << int(Col::LastCheckedColumn)
                                  << QStringList{"alpha", "charlie", "delta", "bravo"}
                                  << QStringList{"bravo", "delta", "charlie", "alpha"};
    QTest::newRow("last changed (never first)")
            << int(Col::LastChangedColumn) << QStringList{"alpha", "delta", "bravo", "charlie"}
            << QStringList{"charlie", "bravo", "delta", "alpha"};
    QTest::newRow("next check (disabled last)")
            << int(Col::NextCheckColumn) << QStringList{"charlie", "delta", "alpha", "bravo"}
            << QStringList{"bravo", "alpha", "delta", "charlie"};
    QTest::newRow("interval") << int(Col::IntervalColumn)
                              << QStringList{"charlie", "delta", "bravo", "alpha"}
                              << QStringList{"alpha", "bravo", "delta", "charlie"};
    QTest::newRow("status") << int(Col::StatusColumn)
                            << QStringList{"alpha", "delta", "bravo", "charlie"}
                            << QStringList{"charlie", "delta", "bravo", "alpha"};
    QTest::newRow("address") << int(Col::AddressColumn)
                             << QStringList{"alpha", "bravo", "delta", "charlie"}
                             << QStringList{"charlie", "delta", "bravo", "alpha"};
}

void TestColumns::sortByColumn()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    QFETCH(QStringList, descending);
    Window w;
    addSortFixture(w);
    w.frm.SetDetails(true);
    // Before any click, the table shows the list's own order.
    QCOMPARE(w.viewOrder(), (QStringList{"delta", "alpha", "charlie", "bravo"}));

    w.clickHeader(column);
    QCOMPARE(w.viewOrder(), ascending);
    QVERIFY(w.header()->isSortIndicatorShown());
    QCOMPARE(w.header()->sortIndicatorSection(), column);
    QCOMPARE(w.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    w.clickHeader(column);
    QCOMPARE(w.viewOrder(), descending);
    QCOMPARE(w.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Moving a page by hand needs the list's own order.
    SelectRows(w.details(), {0});
    // Asks to move the first row; the order shown is checked next.
    QTest::keyClick(w.details(), Qt::Key_Greater);
    // The order stays sorted descending, so the key did not move the page while a column sort is
    // active.
    QCOMPARE(w.viewOrder(), descending);
}

void TestColumns::descriptionReturnsToPreference()
{
    Window w(true, 1); // alphabetical
    addSortFixture(w);
    w.frm.SetDetails(true);
    const QStringList alphabetical{"alpha", "bravo", "charlie", "delta"};
    QCOMPARE(w.viewOrder(), alphabetical);
    // Interval ascending: charlie, delta, bravo, alpha.
    w.clickHeader(Col::IntervalColumn);
    QCOMPARE(w.viewOrder(), (QStringList{"charlie", "delta", "bravo", "alpha"}));
    // A click on Description drops the column sort and its indicator instead of sorting by
    // description.
    w.clickHeader(Col::DescriptionColumn);
    QCOMPARE(w.viewOrder(), alphabetical);
    QVERIFY(!w.header()->isSortIndicatorShown());
    // A second click keeps the preference's order; it never reverses it.
    w.clickHeader(Col::DescriptionColumn);
    QCOMPARE(w.viewOrder(), alphabetical);

    // Leaving the table leaves the plain list in the preference's order, and back again the
    // table's own order returns.
    w.clickHeader(Col::AddressColumn);
    w.frm.SetDetails(false);
    QCOMPARE(w.viewOrder(), alphabetical);
    w.frm.SetDetails(true);
    // The table's own sort comes back: address ascending.
    QCOMPARE(w.viewOrder(), (QStringList{"alpha", "bravo", "delta", "charlie"}));
}

void TestColumns::layoutKeptAcrossWindows()
{
    // The Status width before it is hidden, compared after it is shown again in the next window.
    int statusWidth = 0;
    {
        Window w;
        addSortFixture(w);
        w.frm.Commands().miDetails->trigger();
        w.clickHeader(Col::IntervalColumn);
        w.clickHeader(Col::IntervalColumn); // descending
        QHeaderView *top = w.header();
        // Moves Address to visual position 1, which the second window must restore.
        top->moveSection(top->visualIndex(Col::AddressColumn), 1);
        top->resizeSection(Col::LastCheckedColumn, 151);
        // Hidden through the header's menu, as the user does it.
        Q_EMIT top->customContextMenuRequested(QPoint(5, 5));
        // The menu built for the request just emitted.
        QMenu *menu = w.details()->HeaderMenu();
        QAction *status = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Status"))
                status = action;
            if (action->text() == QStringLiteral("Description"))
                QVERIFY(!action->isEnabled()); // never hidden
        }
        QVERIFY(status && status->isChecked());
        statusWidth = top->sectionSize(Col::StatusColumn);
        status->trigger();
        menu->hide();
        QVERIFY(top->isSectionHidden(Col::StatusColumn));
        // The exit sequence saves the layout and sort with the preferences before the window goes.
        w.frm.ExitSequence();
        // The saved sort is twice the column plus one for descending: a column 4 sorted descending
        // would be stored as 9.
        QCOMPARE(w.frm.Prefs()->DetailsSort, 2 * int(Col::IntervalColumn) + 1);
    }
    // Reuses the settings and list the first window saved.
    Window w(false);
    QVERIFY(w.frm.Commands().miDetails->isChecked());
    QVERIFY(w.details()->isVisible());
    QHeaderView *top = w.header();
    QCOMPARE(top->visualIndex(Col::AddressColumn), 1);
    QCOMPARE(top->sectionSize(Col::LastCheckedColumn), 151);
    QVERIFY(top->isSectionHidden(Col::StatusColumn));
    QVERIFY(!top->isSectionHidden(Col::LastChangedColumn));
    QCOMPARE(top->sortIndicatorSection(), int(Col::IntervalColumn));
    QCOMPARE(top->sortIndicatorOrder(), Qt::DescendingOrder);
    // Interval descending: alpha, bravo, delta, charlie.
    QCOMPARE(w.viewOrder(), (QStringList{"alpha", "bravo", "delta", "charlie"}));
    // Shown again, a hidden column comes back with its width.
    Q_EMIT top->customContextMenuRequested(QPoint(5, 5));
    QMenu *menu = w.details()->HeaderMenu();
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Status"))
            action->trigger();
    menu->hide();
    QVERIFY(!top->isSectionHidden(Col::StatusColumn));
    QCOMPARE(top->sectionSize(Col::StatusColumn), statusWidth);
}

void TestColumns::lastChangedByRealChecks()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    server.Route("/p", answer("<p>first</p>"));
    Window w;
    w.frm.SetDetails(true);
    TWebPage *page = w.add(QStringLiteral("watched"));
    page->URL = server.Url("/p");
    // No stored checksum yet, so the first download only records one and counts as no change.
    page->NoChecksum = true;
    QSignalSpy ended(w.frm.Checker(), &TChecker::CheckEnded);
    const QModelIndex cell = w.details()->model()->index(0, Col::LastChangedColumn);
    // Each check pins the clock, selects the page, starts the check through the toolbar action and
    // waits up to ten seconds for one more CheckEnded.
    auto check = [&](qint64 now) {
        SetCurrentTimeForTests(now);
        const qsizetype before = ended.size();
        SelectRows(w.details(), {0});
        w.frm.Commands().tbCheck->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), before + 1, 10000);
    };

    check(T); // the first download stores the checksum: no change
    QCOMPARE(LastChangedTime(*page), 0);
    QCOMPARE(cell.data().toString(), QString());
    server.Route("/p", answer("<p>second</p>"));
    check(T + 600);
    // CheckEnded's second argument carries the outcome of the check.
    QCOMPARE(ended.last().at(1).value<TCheckOutcome>().Result, TCheckResult::Changed);
    QCOMPARE(LastChangedTime(*page), T + 600);
    // The cell shows the same text the model builds for that column.
    QCOMPARE(cell.data().toString(), TPageListModel::ColumnText(*page, Col::LastChangedColumn));
    QVERIFY(!cell.data().toString().isEmpty());
    check(T + 1200); // unchanged
    QCOMPARE(ended.last().at(1).value<TCheckOutcome>().Result, TCheckResult::Unchanged);
    QCOMPARE(qint64(page->LastCheck), T + 1200);
    // An unchanged check moves LastCheck but leaves the last-changed time at the change.
    QCOMPARE(LastChangedTime(*page), T + 600);
    // This class has no cleanup slot, so the test restores the real clock itself.
    SetCurrentTimeForTests(std::nullopt);
}

void TestColumns::progressDoesNotResort()
{
    Window w;
    addSortFixture(w);
    w.frm.SetDetails(true);
    // Last checked ascending: alpha, charlie, delta, bravo.
    w.clickHeader(Col::LastCheckedColumn);
    const QStringList order = w.viewOrder();
    QSignalSpy layouts(w.details()->model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy rows(w.details()->model(), &QAbstractItemModel::dataChanged);
    // Row 2 in list order is charlie.
    TWebPage *page = w.frm.Pages()->Items(2);
    page->Checking = true;
    for (int i = 0; i < 5; ++i)
        page->SetCaptionSuffix(QStringLiteral(" [Downloading %1 KB]").arg(i));
    // Each suffix change is reported to the view as changed data.
    QVERIFY(rows.size() >= 5);
    // No layout change, so the rows were not re-sorted while the check was running.
    QCOMPARE(layouts.size(), 0);
    QCOMPARE(w.viewOrder(), order);
    // A check that moves the page's sort key does move its row.
    page->Checking = false;
    // T+500 is later than bravo's T+400, so once the check is over and the suffix is cleared,
    // charlie sorts last.
    page->LastCheck = qint32(T + 500);
    page->SetCaptionSuffix({});
    QCOMPARE(w.viewOrder().last(), QStringLiteral("charlie"));
}

void TestColumns::disabledRowColour_data()
{
    QTest::addColumn<bool>("details");
    QTest::newRow("list") << false;
    QTest::newRow("details") << true;
}

void TestColumns::disabledRowColour()
{
    QFETCH(bool, details);
    Window w;
    w.add(QStringLiteral("enabled page"));
    w.add(QStringLiteral("disabled page"))->Disabled = true;
    w.add(QStringLiteral("disabled, selected"))->Disabled = true;
    w.frm.SetDetails(details);
    // The address next to the description, where the window shows it.
    w.header()->moveSection(w.header()->visualIndex(Col::AddressColumn), 1);
    QAbstractItemView *view = w.frm.PageView();
    QPalette palette = view->palette();
    // Distinct colours: normal text red, disabled text blue, highlighted text yellow, so the
    // colour found in a row tells which palette role drew it.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::red);
        palette.setColor(group, QPalette::Highlight, Qt::black);
        palette.setColor(group, QPalette::HighlightedText, Qt::yellow);
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, Qt::blue);
    view->setPalette(palette);
    // Row 2 is selected, so it is drawn with the highlight colours.
    SelectRows(view, {2});
    QTRY_VERIFY(view->viewport()->isVisible());
    // A grab of the viewport, so cell rectangles from visualRect match its coordinates.
    const QImage image = view->viewport()->grab().toImage();

    // The text of each row, right of its picture (whose badges have colours of their own).
    auto textOf = [&](int row, int column) {
        QRect cell = view->visualRect(view->model()->index(row, column));
        // Skips the picture and a 6-pixel gap so its badges' colours are not counted.
        if (column == 0)
            cell.setLeft(cell.left() + view->iconSize().width() + 6);
        return cell;
    };
    const QRect enabled = textOf(0, 0);
    QVERIFY(countPixels(image, enabled, reddish) > 0);
    // No blue at all, so the enabled row was not drawn in the disabled colour.
    QCOMPARE(countPixels(image, enabled, bluish), 0);
    const QRect disabled = textOf(1, 0);
    QVERIFY(countPixels(image, disabled, bluish) > 0);
    QCOMPARE(countPixels(image, disabled, reddish), 0);
    if (details) {
        // Every cell of the row.
        const QRect address = textOf(1, Col::AddressColumn);
        QVERIFY(countPixels(image, address, bluish) > 0);
        QCOMPARE(countPixels(image, address, reddish), 0);
    }
    // Selected, it keeps the highlighted text colour.
    const QRect selected = textOf(2, 0);
    QVERIFY(countPixels(image, selected, yellowish) > 0);
    // The selected disabled row uses the highlighted text colour, not the disabled one.
    QCOMPARE(countPixels(image, selected, bluish), 0);
}

TAVREL_TEST_MAIN(TestColumns, QApplication)
#include "tst_columns.moc"

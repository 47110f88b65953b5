/*
 * Exercises the main window's page filter through its widgets: words typed in the filter box, the
 * Tags menu, the Ctrl+L and Escape keys, and how commands, the edit dialogs and the saved page
 * list behave while the filter hides pages. Each test builds a Window, which resets the test
 * environment, writes a small prefs file and starts the main form with pages that are all checked
 * and unchanged. Helpers read the rows of the list view's model and the "shown" label. Modal
 * dialogs are driven by OnDialog, which has to be armed before the command that opens the dialog,
 * because that command blocks until the dialog closes.
 */
#include "alerts/UpdateAlerts.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "app/PageFilterBar.h"
#include "app/PageSelection.h"
#include "common/Utils.h"
#include "dialogs/Interval_frm.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "model/PageTags.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Runs `action` once on the modal dialog named `name` when it is up.
void OnDialog(const char *name, std::function<void(QDialog *)> action)
{
    // The timer polls because the caller is blocked inside the dialog's modal loop from the moment
    // the command starts, so the action can only be reached from events that loop dispatches.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // The timer is the connection's context, so the connection ends when the timer is deleted.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, action] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Only a visible modal dialog with this object name is taken; any other modal widget is
        // passed over and the timer keeps polling.
        if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String(name))
            return;
        // Stopping and deleting the timer before acting makes the action run at most once, even if
        // the dialog stays open for a while.
        timer->stop();
        timer->deleteLater();
        // The action is deferred to a later turn of the event loop rather than run inside the
        // timer's handler; with the dialog as context, the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, dialog, [dialog, action] {
            action(dialog);
            // A failed QCOMPARE or QVERIFY returns from the action early, possibly before it
            // closes the dialog; done(0) ends the modal loop so the blocked command returns and
            // the test can report the failure.
            if (QTest::currentTestFailed() && dialog->isVisible())
                dialog->done(0);
        });
    });
    timer->start();
}

// Looks up a descendant by object name; the Q_ASSERT checks only in debug builds, so elsewhere a
// wrong name yields a null pointer.
template<class T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    Q_ASSERT(found);
    return found;
}

struct TPageFields
{
    QString Description;
    QString URL;
    QString Tags; // as typed
};

// The main window after start-up with the given pages, every one checked and unchanged.
struct Window
{
    TMessageHook hook;
    TMainFrm frm;

    explicit Window(const QList<TPageFields> &pages = {})
    {
        // Both resets run before FormCreate so the form starts from an empty test root with no
        // page list left by an earlier test.
        ResetPageListFileName();
        TestEnvironment().Reset();
        // The prefs file is written before FormCreate, which reads it through the "-prefs"
        // argument.
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       QByteArray("[Integers]\nShutdownOK=1\nSort=1\nConfDelete=0\n"));
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        // Messages recorded during start-up are discarded, so later checks of hook.Texts() see
        // only what the test itself caused.
        hook.Clear();
        QList<TWebPage *> made;
        for (const TPageFields &fields : pages)
            made << makePage(fields);
        frm.Pages()->AddMany(made);
        frm.show();
    }
    // The fixed checksum 77 and last check 1000 are values tests compare afterwards to show that
    // editing tags leaves the page's check state alone; the tag text is parsed as a user would
    // type it, so "news, Home/Local" gives two tags.
    static TWebPage *makePage(const TPageFields &fields)
    {
        auto *page = new TWebPage;
        page->Description = fields.Description;
        page->URL = fields.URL;
        page->NoChecksum = false;
        page->Checksum = 77;
        page->LastCheck = 1000;
        PageTags::SetTags(*page, PageTags::Parse(fields.Tags));
        return page;
    }

    QLineEdit *filterBox() const { return frm.FilterBar()->edFilter(); }
    // Returns an empty string while the label is hidden, so tests expect an empty string whenever
    // every page is shown.
    QString shownCount() const
    {
        QLabel *label = frm.FilterBar()->lblShown();
        return label->isVisibleTo(&frm) ? label->text() : QString();
    }
    // Reads column 0 of the view's own model, so the rows come in the filtered order the user
    // sees, not the page list's order.
    QStringList shown() const
    {
        QStringList rows;
        const QAbstractItemModel *model = frm.lvURLs()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        return rows;
    }
    // Clearing first makes the new text replace the old one; typing key by key lets the filter
    // react to each keystroke as it would for a user. An empty text only clears the box.
    void typeFilter(const QString &text)
    {
        filterBox()->clear();
        QTest::keyClicks(filterBox(), text);
    }
    // The row is a view row, counted among the shown pages; ClearAndSelect leaves this row as the
    // only selected one.
    void selectRow(int row)
    {
        QListView *view = frm.lvURLs();
        view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect);
    }
    // The Tags menu as it opens: each entry's caption and whether it is checked.
    QStringList tagsMenu() const
    {
        QMenu *menu = frm.Commands().miTags;
        // Opening the menu is what rebuilds its entries, so the actions are read only after
        // popup(); hiding it afterwards lets the next call open and rebuild it again.
        menu->popup(QPoint(0, 0));
        QStringList entries;
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                entries << (action->isChecked() ? "* " : "") + action->text();
        menu->hide();
        return entries;
    }
    // Captions are compared with the action text as stored, mnemonic "&" and doubled "&&"
    // included; every action with that caption is triggered.
    void chooseTag(const QString &caption) const
    {
        QMenu *menu = frm.Commands().miTags;
        menu->popup(QPoint(0, 0));
        for (QAction *action : menu->actions())
            if (action->text() == caption)
                action->trigger();
        menu->hide();
    }
};

// A function-local static, built once and shared by every test; it holds a page with two tags (one
// a folder path), one with a single tag, one with none, and one with a non-ASCII description and a
// tag holding "&".
const QList<TPageFields> &samplePages()
{
    static const QList<TPageFields> pages{
            {"Weather Berlin", "http://weather.example/berlin", "news, Home/Local"},
            {"Cheap flights", "http://flights.example/deals", "Travel"},
            {"City news", "http://paper.example/city", ""},
            {QStringLiteral("Café Müller menu"), "http://cafe.example/menu", "Food & drink"},
    };
    return pages;
}

// 10,000 pages, the even ones "even" in their description.
QList<TPageFields> manyPages()
{
    // Odd i gives "odd", so exactly 5000 descriptions end in "even" and 5000 in "odd".
    QList<TPageFields> pages;
    for (int i = 0; i < 10000; ++i)
        pages.append({QStringLiteral("Page %1 %2").arg(i).arg(i % 2 ? "odd" : "even"),
                      QStringLiteral("http://127.0.0.1:9/%1").arg(i), QString()});
    return pages;
}

} // namespace

// Each private slot is one test run by QtTest; each _data slot fills the rows for the slot of the
// same name.
class TestPageFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedWords_data();
    void typedWords();
    void filterFollowsChangedPages();
    void ctrlLAndEscapeKeys();
    void tagsMenu();
    void commandsReachOnlyShownPages_data();
    void commandsReachOnlyShownPages();
    void tagsThroughDialogAndListFile();
    void batchModifyTags();
    void pageWithoutTagsWrittenAsBefore();
};

void TestPageFilter::typedWords_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    // With nothing typed, all four pages show in the view's order.
    QTest::newRow("nothing") << ""
                             << QStringList{"Café Müller menu", "Cheap flights", "City news",
                                            "Weather Berlin"};
    QTest::newRow("description") << "berlin" << QStringList{"Weather Berlin"};
    QTest::newRow("address") << "paper.example" << QStringList{"City news"};
    QTest::newRow("tag") << "travel" << QStringList{"Cheap flights"};
    // A word matches part of a tag, so "home/loc" finds the folder tag "Home/Local" whatever the
    // case.
    QTest::newRow("folder tag") << "home/loc" << QStringList{"Weather Berlin"};
    // "news" is in the description of City news and in a tag of Weather Berlin, so both show.
    QTest::newRow("description or tag") << "news" << QStringList{"City news", "Weather Berlin"};
    // Extra spaces are ignored and the order of the words does not matter; every word still has to
    // match.
    QTest::newRow("every word, any order") << "  news   city " << QStringList{"City news"};
    // The words may match different values of one page: "weather" the description, "news" a tag,
    // "example" the address.
    QTest::newRow("words from several values")
            << "weather news example" << QStringList{"Weather Berlin"};
    QTest::newRow("case") << "CHEAP Flights" << QStringList{"Cheap flights"};
    // Matching ignores case beyond ASCII too: "Ü" matches "ü".
    QTest::newRow("case, not ASCII") << QStringLiteral("MÜLLER") << QStringList{"Café Müller menu"};
    // No page carries both words, so the list is empty.
    QTest::newRow("no page") << "news travel" << QStringList{};
}

void TestPageFilter::typedWords()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    Window w(samplePages());
    // As the user types, letter by letter.
    QTest::keyClicks(w.filterBox(), typed);
    QCOMPARE(w.shown(), shown);
    // The label stays hidden while all four pages show; otherwise it reads, for example, "1 of 4
    // pages shown".
    QCOMPARE(w.shownCount(),
             shown.size() == 4 ? QString()
                               : QStringLiteral("%1 of 4 pages shown").arg(shown.size()));
}

void TestPageFilter::filterFollowsChangedPages()
{
    Window w(samplePages());
    w.typeFilter(QStringLiteral("news"));
    QCOMPARE(w.shown(), (QStringList{"City news", "Weather Berlin"}));
    // A renamed page leaves the view or comes into it, as do its address and tags.
    w.frm.Pages()->Items(2)->SetDescription(QStringLiteral("City paper"));
    QCOMPARE(w.shown(), QStringList{"Weather Berlin"});
    // Index 1 is "Cheap flights", which now gains "news" and joins the view.
    w.frm.Pages()->Items(1)->SetDescription(QStringLiteral("Cheap flights news"));
    QCOMPARE(w.shown(), (QStringList{"Cheap flights news", "Weather Berlin"}));
    QCOMPARE(w.shownCount(), QStringLiteral("2 of 4 pages shown"));
    TWebPage *cafe = w.frm.Pages()->Items(3);
    // The tags are set on the page directly and RefreshItem follows, after which the view has to
    // show the café.
    PageTags::SetTags(*cafe, {QStringLiteral("news")});
    cafe->RefreshItem();
    QCOMPARE(w.shown(), (QStringList{"Café Müller menu", "Cheap flights news", "Weather Berlin"}));
    // A page added while a filter is on shows only if it matches.
    w.frm.Pages()->Add(Window::makePage({"Other", "http://other.example/", ""}));
    w.frm.Pages()->Add(Window::makePage({"More news", "http://more.example/", ""}));
    QCOMPARE(w.shown().size(), 4);
    QCOMPARE(w.shownCount(), QStringLiteral("4 of 6 pages shown"));
}

void TestPageFilter::ctrlLAndEscapeKeys()
{
    Window w(samplePages());
    // The window is activated and the test waits for it so that key events and focus go to this
    // window; focus checks use QTRY because focus moves through the event loop.
    QApplication::setActiveWindow(&w.frm);
    QVERIFY(QTest::qWaitForWindowActive(&w.frm));
    QListView *list = w.frm.lvURLs();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(w.filterBox()->placeholderText(), QStringLiteral("Filter pages (Ctrl+L)"));
    QVERIFY(w.filterBox()->isClearButtonEnabled());

    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(w.filterBox()->hasFocus());
    // The keys go to whichever widget has focus, which shows that Ctrl+L moved the focus rather
    // than the test typing into the box.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("flights"));
    QCOMPARE(w.shown(), QStringList{"Cheap flights"});
    // Ctrl+L again selects the words, so that typing replaces them.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(w.filterBox()->hasFocus());
    QCOMPARE(w.filterBox()->selectedText(), QStringLiteral("flights"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("city"));
    QCOMPARE(w.shown(), QStringList{"City news"});

    // Escape clears the box and goes back to the list; the window stays where it is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(w.filterBox()->text(), QString());
    QCOMPARE(w.shown().size(), 4);
    QTRY_VERIFY(list->hasFocus());
    // Escape must not minimize or hide the main window.
    QVERIFY(w.frm.isVisible() && !w.frm.isMinimized());
    QCOMPARE(w.shownCount(), QString());
}

void TestPageFilter::tagsMenu()
{
    {
        // With no tags at all, the menu holds only the checked "All pages" entry and the "(no
        // tags)" entry.
        Window none({{"Plain", "http://plain.example/", ""}});
        QCOMPARE(none.tagsMenu(), (QStringList{"* &All pages", "(no tags)"}));
    }
    Window w(samplePages());
    w.frm.Pages()->Add(Window::makePage({"Sports", "http://sport.example/", "NEWS, Sport"}));
    // "NEWS" from the added page and "news" give one entry, spelled "news"; a tag holding "&" is
    // listed with "&&" so it shows as a plain ampersand.
    QCOMPARE(w.tagsMenu(),
             (QStringList{"* &All pages", "Food && drink", "Home/Local", "news", "Sport",
                          "Travel"}));

    w.chooseTag(QStringLiteral("news"));
    // The tag filter looks at tags only: "City news" has the word in its description but no such
    // tag, so it stays hidden, while "Sports" with "NEWS" shows.
    QCOMPARE(w.shown(), (QStringList{"Sports", "Weather Berlin"}));
    QCOMPARE(w.shownCount(), QStringLiteral("2 of 5 pages shown"));
    // Entry 3 is "news", now marked as chosen.
    QCOMPARE(w.tagsMenu().at(3), QStringLiteral("* news"));
    // With typed words: both narrow the list.
    w.typeFilter(QStringLiteral("berlin"));
    QCOMPARE(w.shown(), QStringList{"Weather Berlin"});
    // Clearing the words leaves the chosen tag in force.
    w.typeFilter(QString());
    // A tag is itself, not a word in another tag.
    w.chooseTag(QStringLiteral("Food && drink"));
    QCOMPARE(w.shown(), QStringList{"Café Müller menu"});

    // The menu is made again when it opens: the chosen tag stays until it is let go of.
    PageTags::SetTags(*w.frm.Pages()->Items(3), {QStringLiteral("Lunch")});
    w.frm.Pages()->Items(3)->RefreshItem();
    QCOMPARE(w.shown(), QStringList{});
    QCOMPARE(w.tagsMenu(),
             (QStringList{"&All pages", "* Food && drink", "Home/Local", "Lunch", "news", "Sport",
                          "Travel"}));
    // "All pages" lifts the tag filter: all five pages show and the label hides.
    w.chooseTag(QStringLiteral("&All pages"));
    QCOMPARE(w.shown().size(), 5);
    QCOMPARE(w.shownCount(), QString());
    QCOMPARE(w.tagsMenu().first(), QStringLiteral("* &All pages"));
}

void TestPageFilter::commandsReachOnlyShownPages_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("disable");
    // Three timings for each of the two commands give six rows.
    for (const bool disable : {false, true}) {
        const char *command = disable ? "disable" : "delete";
        QTest::addRow("%s, selected while filtered", command) << "filtered" << disable;
        QTest::addRow("%s, selected all, then filtered", command) << "filter after" << disable;
        QTest::addRow("%s, selected while filtered, then cleared", command) << "cleared" << disable;
    }
}

void TestPageFilter::commandsReachOnlyShownPages()
{
    QFETCH(QString, when);
    QFETCH(bool, disable);
    Window w(manyPages());
    QListView *list = w.frm.lvURLs();
    list->setFocus();
    // In "filter after" all 10,000 pages are selected first; typing the filter then has to narrow
    // the selection to the 5000 still shown.
    if (when == "filter after")
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    w.typeFilter(QStringLiteral("even"));
    QCOMPARE(list->model()->rowCount(), 5000);
    QCOMPARE(w.shownCount(), QStringLiteral("5000 of 10000 pages shown"));
    if (when != "filter after")
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    // In "cleared" the 5000 shown pages are selected, then Escape clears the filter; the selection
    // must stay at 5000 even though all 10,000 rows come back.
    if (when == "cleared") {
        QTest::keyClick(w.filterBox(), Qt::Key_Escape);
        QCOMPARE(list->model()->rowCount(), 10000);
    }
    QCOMPARE(w.frm.Selection().SelectedPages().size(), 5000);
    QCOMPARE(w.frm.Commands().tbDelete->isEnabled(), true);
    // The odd pages are collected before the command so that, after a delete, the remaining list
    // can be compared with them in order.
    QList<TWebPage *> odd;
    for (TWebPage *page : w.frm.Pages()->All())
        if (page->Description.endsWith(QLatin1String("odd")))
            odd << page;

    if (disable)
        w.frm.tbDisableClick();
    else
        w.frm.tbDeleteClick();

    // Disable must reach exactly the even pages and no odd one.
    if (disable) {
        for (TWebPage *page : w.frm.Pages()->All())
            QCOMPARE(page->Disabled, page->Description.endsWith(QLatin1String("even")));
    } else {
        // After a delete only the odd pages remain; the view shows none of them while "even" is
        // still typed, and all 5000 once the filter was cleared.
        QCOMPARE(w.frm.Pages()->All(), odd);
        QCOMPARE(list->model()->rowCount(), when == "cleared" ? 5000 : 0);
    }
}

void TestPageFilter::tagsThroughDialogAndListFile()
{
    Window w(samplePages());
    // Only "Cheap flights" matches "travel", so view row 0 is that page, which is index 1 in the
    // page list.
    w.typeFilter(QStringLiteral("travel"));
    w.selectRow(0);
    TWebPage *page = w.frm.Pages()->Items(1);
    QString shownTags;
    OnDialog("AddModFrm", [&](QDialog *frm) {
        auto *tags = child<QLineEdit>(frm, "edTags");
        shownTags = tags->text();
        tags->selectAll();
        // The typed text has a leading space, uneven spacing, an empty entry, and repeats that
        // differ only in case; the stored tags become "holiday" and "Work", keeping the first
        // spelling of each.
        QTest::keyClicks(tags, QStringLiteral(" holiday, Work , holiday,, work"));
        QTest::mouseClick(child<QPushButton>(frm, "btnOK"), Qt::LeftButton);
    });
    w.frm.tbModifyClick();
    QCOMPARE(shownTags, QStringLiteral("Travel"));
    QCOMPARE(PageTags::Tags(*page), (QStringList{"holiday", "Work"}));
    // No change of content: the checksum, the state and the alerts stay.
    QCOMPARE(page->Checksum, 77u);
    QVERIFY(!page->NoChecksum && !page->IsNew);
    QCOMPARE(page->LastCheck, 1000);
    QVERIFY(!w.frm.Alerts()->Showing());
    // No message box or other text was raised while saving the tags.
    QCOMPARE(w.hook.Texts(), QStringList());
    // The page no longer carries the word typed: it leaves the view, and the selection.
    QCOMPARE(w.shown(), QStringList{});
    QVERIFY(w.frm.Selection().SelectedPages().isEmpty());

    // Saved at once; read back as written.
    TPageList loaded;
    // A separate list loads the file from disk, so the check proves the tags were saved when the
    // dialog closed, without any separate save step.
    QVERIFY(loaded.LoadPages(AskUser));
    QCOMPARE(loaded.Count(), 4);
    QCOMPARE(PageTags::Tags(*loaded.Items(1)), (QStringList{"holiday", "Work"}));
    // On disk the tags are joined by commas with no spaces.
    QCOMPARE(loaded.Items(1)->ReservedTexts[PageExtras::TagsText], QByteArray("holiday,Work"));
    // The other page's tags come back in the order they were parsed.
    QCOMPARE(PageTags::Tags(*loaded.Items(0)), (QStringList{"news", "Home/Local"}));

    // The dialog shows them as they are typed.
    w.typeFilter(QStringLiteral("holiday"));
    w.selectRow(0);
    OnDialog("AddModFrm", [&](QDialog *frm) {
        shownTags = child<QLineEdit>(frm, "edTags")->text();
        QTest::mouseClick(child<QPushButton>(frm, "btnCancel"), Qt::LeftButton);
    });
    w.frm.tbModifyClick();
    // The dialog joins the stored tags with a comma and a space.
    QCOMPARE(shownTags, QStringLiteral("holiday, Work"));
}

void TestPageFilter::batchModifyTags()
{
    // Pages a and b share the same tags; c has none until its stored text is set below.
    Window w({{"a", "http://a.example/", "x, y"},
              {"b", "http://b.example/", "x, y"},
              {"c", "http://c.example/", ""}});
    // Written by another release: kept as it is while the line is left alone.
    w.frm.Pages()->Items(2)->ReservedTexts[PageExtras::TagsText] = QByteArray(" z ,z");
    const QList<QByteArray> before{QByteArray("x,y"), QByteArray("x,y"), QByteArray(" z ,z")};
    // Reads each page's stored tag text as raw bytes, in page-list order.
    auto stored = [&] {
        QList<QByteArray> tags;
        for (TWebPage *page : w.frm.Pages()->All())
            tags << page->ReservedTexts[PageExtras::TagsText];
        return tags;
    };
    QListView *list = w.frm.lvURLs();
    list->setFocus();
    // With all three pages selected their tags differ, so the line opens empty; OK without typing
    // must change no stored text.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);

    // Only the interval changes.
    QString shown;
    OnDialog("IntervalFrm", [&](QDialog *frm) {
        shown = child<QLineEdit>(frm, "edTags")->text();
        static_cast<TIntervalFrm *>(frm)->btnOKClick();
    });
    w.frm.tbModifyClick();
    QCOMPARE(shown, QString());
    QCOMPARE(stored(), before);

    // Two pages that share their tags show them.
    w.selectRow(0);
    // Pages a and b, which share "x, y", are selected together, so the dialog shows their tags.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    OnDialog("IntervalFrm", [&](QDialog *frm) {
        shown = child<QLineEdit>(frm, "edTags")->text();
        static_cast<TIntervalFrm *>(frm)->btnOKClick();
    });
    w.frm.tbModifyClick();
    QCOMPARE(shown, QStringLiteral("x, y"));
    QCOMPARE(stored(), before);

    // Typed on the line: every page gets them, and the list is saved; cancelled: none.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    OnDialog("IntervalFrm", [&](QDialog *frm) {
        QTest::keyClicks(child<QLineEdit>(frm, "edTags"), QStringLiteral("work"));
        static_cast<TIntervalFrm *>(frm)->btnCancelClick();
    });
    w.frm.tbModifyClick();
    QCOMPARE(stored(), before);
    // Only a and b carry the tag "y"; c's stored text does not match, so it is hidden.
    w.typeFilter(QStringLiteral("y"));
    QCOMPARE(w.shown(), (QStringList{"a", "b"}));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    OnDialog("IntervalFrm", [&](QDialog *frm) {
        auto *tags = child<QLineEdit>(frm, "edTags");
        tags->selectAll();
        QTest::keyClicks(tags, QStringLiteral("work, home"));
        static_cast<TIntervalFrm *>(frm)->btnOKClick();
    });
    w.frm.tbModifyClick();
    // Page c was hidden by the filter, so Ctrl+A left it out: its stored text keeps its odd
    // spacing and repeat.
    QCOMPARE(stored(), (QList<QByteArray>{"work,home", "work,home", " z ,z"}));
    // The new tags are in the page list file, so the list was saved after OK.
    QVERIFY(ReadFileBytes(PageListFileName()).contains("work,home"));
    // They no longer carry the tag "y": the filter hides them at once.
    QCOMPARE(w.shown(), QStringList{});
}

void TestPageFilter::pageWithoutTagsWrittenAsBefore()
{
    const TPageFields plain{"Plain page", "http://plain.example/", ""};
    QByteArray expected;
    {
        ResetPageListFileName();
        TestEnvironment().Reset();
        TPageList list;
        TWebPage *page = Window::makePage({"Renamed", plain.URL, ""});
        page->AltURL = plain.URL; // as the dialog leaves it
        list.Add(page);
        QVERIFY(list.SavePages());
        expected = ReadFileBytes(PageListFileName());
    }
    // The page is added with an empty tag text, so it has no tags to begin with.
    Window w({plain});
    w.selectRow(0);
    OnDialog("AddModFrm", [&](QDialog *frm) {
        child<QLineEdit>(frm, "edDescription")->setText(QStringLiteral("Renamed"));
        // Typed and taken back.
        auto *tags = child<QLineEdit>(frm, "edTags");
        // Tags typed and then erased must leave the saved file exactly as if the line had never
        // been touched.
        QTest::keyClicks(tags, QStringLiteral("temp"));
        tags->clear();
        QTest::mouseClick(child<QPushButton>(frm, "btnOK"), Qt::LeftButton);
    });
    w.frm.tbModifyClick();
    QCOMPARE(w.frm.Pages()->Items(0)->Description, QStringLiteral("Renamed"));
    // Guards against two empty reads comparing equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ReadFileBytes(PageListFileName()), expected);
}

TAVREL_TEST_MAIN(TestPageFilter, QApplication)
#include "tst_pagefilter.moc"

/*
 * Drives the import and export wizard through its sheets as a user would: choosing a task on the
 * start sheet, naming a folder, file or browser profile, waiting on the processing sheet while the
 * source is read, then ticking rows and finishing. Wizard builds the dialog over its own page list
 * and prefs, swaps the global file chooser for one that answers from a field and logs each
 * request, and puts the earlier chooser back when it is destroyed. Messages go to the hook, whose
 * texts the tests check and whose answers they set in advance. Other tests open the wizard from
 * the main window's command and step it from a polling timer inside its modal loop.
 */
#include "Session.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "common/Utils.h"
#include "desktop/FileChooser.h"
#include "dialogs/Import_frm.h"
#include "dialogs/IntervalGroup.h"
#include "history/HistoryStore.h"
#include "import/Favorites.h"
#include "model/PageList.h"
#include "model/PageTags.h"
#include "prefs/Prefs.h"
#include "support/ImportFixtures.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// The parent folders are made first because fixtures write into subfolders such as
// Sub/Two.desktop; the result is that of WriteFileBytes.
bool Write(const QString &fileName, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(fileName).path());
    return WriteFileBytes(fileName, data);
}

// The wizard over a page list of its own, shown without a modal loop; the file chooser
// answers from `chosen` and records what it was asked.
struct Wizard
{
    TMessageHook hook;
    TPrefs prefs;
    TPageList pages;
    // Serves as both the home folder and, through its .config subfolder, the config folder the
    // wizard is given, so browser profiles are looked for only inside it.
    QTemporaryDir home;
    // Counts calls of the host's change callback.
    int changed = 0;
    QString chosen;
    QList<TFileChoice> asked;
    TFileChooser previousChooser;
    // Declared last, so it is destroyed first, before the page list, prefs and hook it was built
    // over.
    std::unique_ptr<TImportFrm> frm;

    explicit Wizard(const QStringList &existing = {})
    {
        ResetPageListFileName();
        TestEnvironment().Reset();
        for (const QString &name : existing) {
            auto *page = new TWebPage;
            page->SetDescription(name);
            page->URL = QStringLiteral("http://") + name + QStringLiteral(".example/");
            pages.Add(page);
        }
        // SetFileChooser returns the chooser it replaces; the destructor restores it. Each request
        // is logged in `asked` and answered with `chosen`, so an empty `chosen` acts as a
        // cancelled chooser.
        previousChooser = SetFileChooser([this](QWidget *, const TFileChoice &choice) {
            asked << choice;
            return chosen;
        });
        // The host passes the page list, the prefs, the change callback, the home folder and the
        // config folder.
        TImportHost host{pages, prefs, [this] { ++changed; }, home.path(),
                         home.path() + QStringLiteral("/.config")};
        frm = std::make_unique<TImportFrm>(std::move(host));
        // show() rather than exec(): the test drives the dialog from its own code without a nested
        // modal loop.
        frm->show();
    }
    ~Wizard() { SetFileChooser(std::move(previousChooser)); }

    // Near the left edge: a radio button takes clicks on its circle and caption only.
    void click(QAbstractButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    void next() { click(frm->btnNext()); }
    QString sheet() const { return frm->CurrentSheet()->objectName(); }
    // Waits until the processing sheet has done its work.
    bool settled() const { return frm->CurrentSheet() != frm->Sheet("tsProcessing"); }
    QStringList rowNames() const
    {
        QStringList names;
        for (const TImportRow &row : frm->Rows()->Rows())
            names << row.Name + (row.Checked ? QString() : QStringLiteral(" (off)"));
        return names;
    }
    QStringList pageNames() const
    {
        QStringList names;
        // The descriptions in list order.
        for (int i = 0; i < pages.Count(); ++i)
            names << pages.Items(i)->Description;
        return names;
    }
};

} // namespace

class TestImportFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startSheet();
    void favoritesTask_data();
    void favoritesWalkKeepsTheWizardResponsive();
    void favoritesTask();
    void bookmarksTask();
    void browserTask();
    void bigFileIsReadAsideAndCancelled_data();
    void bigFileIsReadAsideAndCancelled();
    void hugeFileIsRefused_data();
    void hugeFileIsRefused();
    void noBrowserProfiles();
    void exportThenImport();
    void importRefusesBadFiles_data();
    void importRefusesBadFiles();
    void exportToUnwritableFile();
    void rowClicksAndKeys();
    void commandOpensWizard();
    void overwriteForgetsReplacedHistory_data();
    void overwriteForgetsReplacedHistory();
    void chooserKeepsModalWizardOnTop();
    void duplicatesAreSkipped_data();
    void duplicatesAreSkipped();
};

void TestImportFrm::startSheet()
{
    Wizard w;
    QCOMPARE(w.sheet(), QStringLiteral("tsStart"));
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import and export"));
    // Next stays disabled until a task is chosen, and Previous on the first sheet.
    QVERIFY(!w.frm->btnNext()->isEnabled());
    QVERIFY(!w.frm->btnPrevious()->isEnabled());
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    // Append is the default over Overwrite.
    QVERIFY(w.frm->rbAppend()->isChecked());
    // Each of the three skip boxes starts ticked.
    for (QCheckBox *skip : {w.frm->cbImpSkip(), w.frm->cbMozSkip(), w.frm->cbBrowserSkip()})
        QVERIFY(skip->isChecked());
    QCOMPARE(w.frm->findChild<QLabel *>(QStringLiteral("lblHttpOnly"))->text(),
             QStringLiteral("Please note: Only links from web sites (starting with http:// or "
                            "https://) will be imported"));
    for (TIntervalGroup *g :
         {w.frm->gbFavInterval(), w.frm->gbMozInterval(), w.frm->gbBrowserInterval()})
        QCOMPARE(g->Interval(), 1440);
    QVERIFY(w.frm->width() >= TImportFrm::DesignedWidth);
    QVERIFY(w.frm->height() >= TImportFrm::DesignedHeight);
    w.click(w.frm->rbIE());
    QVERIFY(w.frm->btnNext()->isEnabled());
    // Escape closes it; nothing changed.
    QTest::keyClick(w.frm->rbIE(), Qt::Key_Escape);
    QVERIFY(!w.frm->isVisible());
    // The change callback never ran.
    QCOMPARE(w.changed, 0);
}

void TestImportFrm::favoritesTask_data()
{
    QTest::addColumn<int>("hours"); // the bars: 0 days + hours
    QTest::addColumn<QString>("folder"); // "<good>" is the fixture folder
    QTest::addColumn<QString>("refusal");
    // Zero days and zero hours.
    QTest::newRow("zero interval") << 0 << "<good>"
                                   << "Interval between checks cannot be zero.";
    // The chooser answers with an empty string, so the folder field stays empty.
    QTest::newRow("no folder") << 2 << ""
                               << "Please specify the folder containing your Internet shortcuts.";
    QTest::newRow("missing folder") << 2 << "<good>/missing"
                                    << "The folder specified does not exist.";
    QTest::newRow("imported") << 2 << "<good>"
                              << "";
}

void TestImportFrm::favoritesTask()
{
    QFETCH(int, hours);
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    // One existing page, so the import is appended after it: three pages in all, Items(1) being
    // the first imported.
    Wizard w({QStringLiteral("old")});
    QTemporaryDir dir;
    // The fragment is part of the address; only names are compared below.
    Write(dir.filePath("One.url"), "[InternetShortcut]\nURL=http://one.example/#x\n");
    // A .desktop link in a subfolder is found too, so the walk goes into subfolders.
    Write(dir.filePath("Sub/Two.desktop"), "[Desktop Entry]\nType=Link\nURL=https://two/\n");
    // This file does not show up among the rows.
    Write(dir.filePath("Three.url"), "URL=ftp://three/\n");

    w.click(w.frm->rbIE());
    w.next();
    QCOMPARE(w.sheet(), QStringLiteral("tsIEdir"));
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import Internet shortcuts"));
    QCOMPARE(w.frm->edFavDir()->text(), QString());
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    QVERIFY(w.frm->btnPrevious()->isEnabled());
    QCOMPARE(w.frm->findChild<QGroupBox *>(QStringLiteral("gbFavDir"))->title(),
             QStringLiteral(" Folder containing Internet shortcuts: "));

    // The folder comes from the chooser.
    w.chosen = QString(folder).replace(QLatin1String("<good>"), dir.path());
    w.click(w.frm->btnFavBrow());
    QCOMPARE(w.asked.last().Type, TFileChoice::Folder);
    QCOMPARE(w.asked.last().Title,
             QStringLiteral("Select the folder where your Internet shortcuts are located."));
    // With an empty answer the field keeps its empty text.
    if (!w.chosen.isEmpty())
        QCOMPARE(w.frm->edFavDir()->text(), w.chosen);
    w.frm->gbFavInterval()->sbDays()->setValue(0);
    // With zero days, two hours give the 120-minute interval checked below.
    w.frm->gbFavInterval()->sbHours()->setValue(hours);
    w.next();
    // Rows with a refusal stop here: the error is shown and the wizard stays on the folder sheet.
    if (!refusal.isEmpty()) {
        QCOMPARE(w.hook.Texts(), QStringList{refusal});
        QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Error);
        QCOMPARE(w.sheet(), QStringLiteral("tsIEdir"));
        QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
        return;
    }
    QCOMPARE(w.sheet(), QStringLiteral("tsProcessing"));
    QCOMPARE(w.frm->lblProcessing()->text(), QStringLiteral("Please wait - Importing favorites."));
    // Cancel is disabled while the folder is walked.
    QVERIFY(!w.frm->btnCancel()->isEnabled());
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Finish"));
    QStringList rows = w.rowNames();
    // Sorted before comparing, so the walk's order does not matter.
    rows.sort();
    QCOMPARE(rows, (QStringList{"One", "Two"}));
    w.next();
    QTRY_VERIFY(!w.frm->isVisible());
    QCOMPARE(w.frm->result(), int(QDialog::Accepted));
    QCOMPARE(w.pages.Count(), 3);
    // Both imported pages have the same interval, so Items(1) stands for either.
    QCOMPARE(w.pages.Items(1)->Interval, 120);
    QCOMPARE(w.changed, 1);
    // Finishing saves the page list to its file.
    QVERIFY(QFileInfo::exists(PageListFileName())); // saved
    QVERIFY(w.hook.Texts().isEmpty());
}

// The folder is walked off the interface thread (the test holds the walk back): the wizard
// handles its events meanwhile, shows "Please wait" and ignores Escape, and the rows are what
// the reader gives.
void TestImportFrm::favoritesWalkKeepsTheWizardResponsive()
{
    Wizard w;
    QTemporaryDir dir;
    // Fifty shortcuts spread over five subfolders, Sub0 to Sub4, by i % 5.
    for (int i = 0; i < 50; ++i)
        Write(dir.filePath(QStringLiteral("Sub%1/Page%2.url").arg(i % 5).arg(i)),
              "URL=http://p" + QByteArray::number(i) + ".example/\n");
    TImportRows expected;
    // Read directly, these rows are what the wizard must show, in the same order.
    QVERIFY(ImportFavorites(dir.path(), expected));
    QCOMPARE(expected.size(), 50);

    // Starts with no permits, so the reader waits until release() or ten seconds.
    QSemaphore gate;
    std::atomic<bool> walkEnded = false;
    std::atomic<bool> onInterfaceThread = true;
    // The replacement reader records the thread it runs on and is held by the gate.
    w.frm->SetFolderReader([&](const QString &folder, TImportRows &rows) {
        onInterfaceThread = QThread::currentThread() == qApp->thread();
        // Not for ever: before the fix this blocked the interface thread itself.
        gate.tryAcquire(1, 10000);
        // The work itself is the same walk as the direct read above.
        const bool ok = ImportFavorites(folder, rows);
        walkEnded = true;
        return ok;
    });
    w.click(w.frm->rbIE());
    w.next();
    w.frm->edFavDir()->setText(dir.path());
    w.next();
    QCOMPARE(w.sheet(), QStringLiteral("tsProcessing"));

    bool handledDuringWalk = false;
    bool handled = false;
    // A zero-delay timer runs on the next turn of the event loop; if the walk held the interface
    // thread, that turn would come only after walkEnded was set.
    QTimer::singleShot(0, w.frm.get(), [&] {
        handledDuringWalk = !walkEnded;
        handled = true;
    });
    // QTRY_VERIFY spins the event loop until the timer has fired.
    QTRY_VERIFY(handled);
    QVERIFY(handledDuringWalk);
    QVERIFY(!onInterfaceThread);
    QVERIFY(w.frm->Sheet("tsProcessing")->isVisible());
    QCOMPARE(w.frm->lblProcessing()->text(), QStringLiteral("Please wait - Importing favorites."));
    // Unlike a bookmarks read, this walk is not cancelled by Escape: the wizard stays open.
    QTest::keyClick(w.frm.get(), Qt::Key_Escape);
    QVERIFY(w.frm->isVisible());

    // Lets the held walk finish.
    gate.release();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QVERIFY(walkEnded);
    QCOMPARE(w.frm->Rows()->Rows().size(), expected.size());
    // Row by row: the same names, addresses and ticks, in the same order.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const TImportRow &row = w.frm->Rows()->Rows().at(i);
        QCOMPARE(row.Name, expected.at(i).Name);
        QCOMPARE(row.URL, expected.at(i).URL);
        QCOMPARE(row.Checked, expected.at(i).Checked);
    }
    // Cancel is enabled again once the rows are shown.
    QVERIFY(w.frm->btnCancel()->isEnabled());
    QVERIFY(w.hook.Texts().isEmpty());
}

void TestImportFrm::bookmarksTask()
{
    Wizard w;
    QTemporaryDir dir;
    const QString good = dir.filePath("bookmarks.html");
    // The header line marks a bookmarks file; "&amp;" comes out as "A & B" in the rows.
    Write(good,
          "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
          "<DT><A HREF=\"http://a.example/\">A &amp; B</A>\n"
          "<DT><A HREF=\"https://b.example/#f\">B</A>\n");
    const QString bad = dir.filePath("other.html");
    // Links without the header line are refused as not a bookmarks file.
    Write(bad, "<html>\n<A HREF=\"http://a.example/\">A</A>\n");

    w.click(w.frm->rbMoz());
    w.next();
    QCOMPARE(w.sheet(), QStringLiteral("tsMozFile"));
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import Netscape or Mozilla bookmarks"));
    // Next with an empty field.
    w.next();
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("Please specify the file containing your bookmarks.")});
    w.hook.Clear();
    w.frm->edMozFile()->setText(dir.filePath("missing.html"));
    w.next();
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("The bookmarks file specified does not exist.")});
    w.hook.Clear();

    w.chosen = bad;
    w.click(w.frm->btnMozBrow());
    QCOMPARE(w.asked.last().Title, QStringLiteral("Open Netscape or Mozilla bookmarks"));
    // The chooser offers bookmark files first, then all files.
    QCOMPARE(w.asked.last().Filter,
             QStringLiteral("Bookmark files (*bookmark*.htm*);;All files (*)"));
    w.next();
    // This refusal comes only once the file has been read, after the processing sheet.
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.hook.Texts(),
             QStringList{
                     QStringLiteral("The file specified does not appear to be a bookmarks file.")});
    QCOMPARE(w.sheet(), QStringLiteral("tsMozFile"));
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    // Cancel is enabled again after the refusal.
    QVERIFY(w.frm->btnCancel()->isEnabled());
    w.hook.Clear();

    w.frm->edMozFile()->setText(good);
    w.frm->gbMozInterval()->sbMinutes()->setValue(30);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QCOMPARE(w.rowNames(), (QStringList{"A & B", "B"}));
    // Back and forth keeps the edits.
    w.click(w.frm->btnPrevious());
    QCOMPARE(w.sheet(), QStringLiteral("tsMozFile"));
    QCOMPARE(w.frm->edMozFile()->text(), good);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    // With every row unticked, finishing adds no pages, still saves the list and reports zero
    // added and zero skipped.
    w.click(w.frm->btnSelNone());
    w.next();
    QTRY_VERIFY(!w.frm->isVisible());
    QCOMPARE(w.pages.Count(), 0); // nothing ticked: nothing added, still saved
    QVERIFY(QFileInfo::exists(PageListFileName()));
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("Web pages successfully imported.\n\nPages added: "
                                        "0\nPages skipped (already in the list): 0")});
}

void TestImportFrm::browserTask()
{
    Wizard w;
    const QString h = w.home.path();
    // Profiles are found under the wizard's home: one Firefox profile with a places database, a
    // Chromium profile, and an Edge profile whose bookmarks are not valid JSON.
    QDir().mkpath(h + "/.mozilla/firefox/p.default");
    QVERIFY(MakePlacesDatabase(h + "/.mozilla/firefox/p.default/places.sqlite"));
    Write(h + "/.config/chromium/Default/Bookmarks", ChromiumBookmarksJson());
    Write(h + "/.config/microsoft-edge/Default/Bookmarks", "{ damaged");

    w.click(w.frm->rbBrowser());
    w.next();
    QCOMPARE(w.sheet(), QStringLiteral("tsBrowser"));
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import bookmarks from a web browser"));
    QStringList profiles;
    for (int i = 0; i < w.frm->lbProfiles()->count(); ++i)
        profiles << w.frm->lbProfiles()->item(i)->text();
    // Listed Firefox, Chromium, then Edge.
    QCOMPARE(
            profiles,
            (QStringList{"Firefox - p.default", "Chromium - Default", "Microsoft Edge - Default"}));

    // A damaged profile: its message, back on the profiles.
    w.frm->lbProfiles()->setCurrentRow(2);
    w.next();
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.sheet(), QStringLiteral("tsBrowser"));
    // A single message, whose text starts as given.
    QCOMPARE(w.hook.Texts().size(), 1);
    QVERIFY(w.hook.Texts().first().startsWith(
            QStringLiteral("The bookmarks of this browser profile could not be read.")));
    w.hook.Clear();

    w.frm->lbProfiles()->setCurrentRow(0);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QCOMPARE(w.rowNames(), (QStringList{"First", "Deep", "Bar one", "Place title"}));
    // Back to the profiles, then the Chromium one: finishing adds only the rows of the latest
    // read, not the Firefox rows read before.
    w.click(w.frm->btnPrevious());
    w.frm->lbProfiles()->setCurrentRow(1);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QCOMPARE(w.rowNames(), (QStringList{"Chrome one", "Chrome two", "Chrome three"}));
    w.next();
    QTRY_VERIFY(!w.frm->isVisible());
    QCOMPARE(w.pageNames(), (QStringList{"Chrome one", "Chrome two", "Chrome three"}));
    QCOMPARE(w.pages.Items(1)->URL, QStringLiteral("https://two.example/a"));
    // The browser import keeps the one-day default interval.
    QCOMPARE(w.pages.Items(1)->Interval, 1440);
    // Each page is tagged with its bookmark's folder.
    QStringList tags;
    for (const TWebPage *page : w.pages.All())
        tags << PageTags::Join(PageTags::Tags(*page));
    // One tag string per page, in list order.
    QCOMPARE(tags, (QStringList{"Bookmarks bar", "Bookmarks bar/F", "Other bookmarks"}));
}

namespace {
// Starts the task of `kind` ("bookmarks file" or "browser profile") on `file` as a user would,
// up to the click that starts the reading.
void StartReading(Wizard &w, const QString &kind, const QString &file)
{
    // The bookmarks task types the file name; the browser task takes the first profile, which in a
    // home holding only the Chromium file is that profile.
    if (kind == QLatin1String("bookmarks file")) {
        w.click(w.frm->rbMoz());
        w.next();
        w.frm->edMozFile()->setText(file);
    } else {
        w.click(w.frm->rbBrowser());
        w.next();
        w.frm->lbProfiles()->setCurrentRow(0);
    }
    w.next();
}

// Where the task of `kind` reads from: a bookmarks file, or the Chromium profile's file.
QString ReadFile(const Wizard &w, const QString &kind)
{
    // Both files are inside the wizard's home, where the browser task looks for profiles.
    return kind == QLatin1String("bookmarks file")
            ? w.home.filePath(QStringLiteral("bookmarks.html"))
            : w.home.filePath(QStringLiteral(".config/chromium/Default/Bookmarks"));
}

// `count` links of the format of `kind`, about 300 bytes each.
QByteArray ManyLinks(const QString &kind, int count)
{
    // A 200-byte title makes each link large, so a modest count gives a big file.
    const QByteArray title(200, 'x');
    QByteArray data;
    if (kind == QLatin1String("bookmarks file")) {
        data = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (int i = 0; i < count; ++i)
            data += "<DT><A HREF=\"http://" + QByteArray::number(i) + ".example/\">" + title
                    + "</A>\n";
        return data;
    }
    // A Chromium file with a single root, the bookmarks bar, holding every link.
    data = R"({"roots": {"bookmark_bar": {"type": "folder", "children": [)";
    for (int i = 0; i < count; ++i)
        data += QByteArray(i ? "," : "") + R"({"type": "url", "url": "http://)"
                + QByteArray::number(i) + R"(.example/", "name": ")" + title + "\"}";
    return data + "]}}}";
}

// Shared by the two data functions below; `sheet` is where the wizard returns after a cancel or a
// refusal.
void AddReadKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sheet"); // the sheet that names the file
    QTest::newRow("bookmarks file")
            << QStringLiteral("bookmarks file") << QStringLiteral("tsMozFile");
    QTest::newRow("browser profile")
            << QStringLiteral("browser profile") << QStringLiteral("tsBrowser");
}
} // namespace

void TestImportFrm::bigFileIsReadAsideAndCancelled_data()
{
    AddReadKinds();
}

// A large file is read while the wizard goes on handling its events under "Please wait";
// Escape there gives the reading up and goes back to the file, which can then be read again.
void TestImportFrm::bigFileIsReadAsideAndCancelled()
{
    QFETCH(QString, kind);
    QFETCH(QString, sheet);
    // About 30 MB, large enough that the read is still running when the zero-delay timer fires.
    constexpr int Links = 100000; // about 30 MB
    Wizard w;
    const QString file = ReadFile(w, kind);
    QVERIFY(Write(file, ManyLinks(kind, Links)));
    StartReading(w, kind, file);
    QCOMPARE(w.sheet(), QStringLiteral("tsProcessing"));
    QCOMPARE(w.frm->lblProcessing()->text(), QStringLiteral("Please wait - Importing bookmarks."));

    // Comes next from the event loop: while reading, unless the reading holds the loop.
    QString sheetMeanwhile;
    // The sheet is read and Escape sent on the next event-loop turn.
    QTimer::singleShot(0, w.frm.get(), [&] {
        sheetMeanwhile = w.sheet();
        QTest::keyClick(w.frm.get(), Qt::Key_Escape);
    });
    QTRY_VERIFY(!sheetMeanwhile.isEmpty());
    // Still processing at that turn, so the read had not held the event loop.
    QCOMPARE(sheetMeanwhile, QStringLiteral("tsProcessing"));
    // Escape gave the read up and went back to the sheet that names the file, with the wizard
    // still open.
    QCOMPARE(w.sheet(), sheet);
    QVERIFY(w.frm->isVisible());
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    for (QPushButton *button : {w.frm->btnNext(), w.frm->btnPrevious(), w.frm->btnCancel()})
        QVERIFY(button->isEnabled());
    // The abandoned read left no rows.
    QVERIFY(w.frm->Rows()->Rows().isEmpty());

    // Next on the same, unchanged source.
    w.next();
    // Up to 60 seconds for the whole read.
    QTRY_VERIFY_WITH_TIMEOUT(w.settled(), 60000);
    QCOMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QCOMPARE(w.frm->Rows()->Rows().size(), Links);
    // Link 99999 is the last of the 100000, so the rows keep the file's order.
    QCOMPARE(w.frm->Rows()->Rows().last().URL, QStringLiteral("http://99999.example/"));
    QVERIFY(w.hook.Texts().isEmpty());
}

void TestImportFrm::hugeFileIsRefused_data()
{
    AddReadKinds();
}

void TestImportFrm::hugeFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, sheet);
    Wizard w;
    const QString file = ReadFile(w, kind);
    QVERIFY(Write(file, ManyLinks(kind, 1)));
    // 300 * 1024 * 1024 = 314572800 bytes, shown as 300.0 MB, above the 256 MB limit in the
    // message.
    QVERIFY(QFile::resize(file, 300 * 1024 * 1024)); // sparse: takes no room
    StartReading(w, kind, file);
    // The size is refused once the processing sheet is left.
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.sheet(), sheet);
    QCOMPARE(w.hook.Texts().size(), 1);
    // Only the end is matched, since the text may begin with other words.
    QVERIFY2(w.hook.Texts().first().endsWith(
                     QStringLiteral("The file is too large to import: it holds 300.0 MB "
                                    "(314572800 bytes), and at most 256 MB can be read.")),
             qPrintable(w.hook.Texts().first()));
    QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Error);
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
}

void TestImportFrm::noBrowserProfiles()
{
    // A fresh home holds no profiles, so the wizard stays on the start sheet.
    Wizard w;
    w.click(w.frm->rbBrowser());
    w.next();
    QCOMPARE(w.hook.Texts(), QStringList{QStringLiteral("No web browser profiles were found.")});
    QCOMPARE(w.sheet(), QStringLiteral("tsStart"));
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import and export"));
    QVERIFY(!w.frm->btnPrevious()->isEnabled());
}

void TestImportFrm::exportThenImport()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backup.tvl");
    {
        // Export three pages from the first wizard.
        Wizard w({"a", "b", "c"});
        w.click(w.frm->rbExp());
        w.next();
        QCOMPARE(w.frm->windowTitle(), QStringLiteral("Export Tavrel web pages"));
        QCOMPARE(w.sheet(), QStringLiteral("tsSelPages"));
        QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
        QCOMPARE(w.rowNames(), (QStringList{"a", "b", "c"}));
        // Unticks b, so the file holds a and c.
        w.frm->Rows()->Toggle(1);
        w.next();
        QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
        QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Finish"));
        // The import options and the backup group are hidden when exporting.
        QVERIFY(w.frm->gbImpOpt()->isHidden());
        QVERIFY(w.frm->gbAutoBackup()->isHidden());
        w.chosen = file;
        w.click(w.frm->btnTVbrow());
        QCOMPARE(w.asked.last().Type, TFileChoice::Save);
        QCOMPARE(w.asked.last().Title, QStringLiteral("Save Tavrel web pages file as"));
        QCOMPARE(w.asked.last().DefaultSuffix, QStringLiteral("tvl"));
        w.next();
        QCOMPARE(w.hook.Texts(), QStringList{QStringLiteral("Web pages successfully exported.")});
        QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Information);
        // A successful export closes the wizard.
        QVERIFY(!w.frm->isVisible());
    }
    Wizard w({"x", "busy", "y"});
    // A page being checked: the overwrite below leaves it in the list.
    w.pages.Items(1)->Checking = true;
    w.click(w.frm->rbImp());
    w.next();
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import Tavrel web pages"));
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    QVERIFY(!w.frm->gbImpOpt()->isHidden());
    // The backup group shows the backup folder.
    QCOMPARE(w.frm->lblAutoBackup()->text(), BackupFolder());
    w.next();
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("Please specify the Tavrel web pages file to import.")});
    w.hook.Clear();
    w.frm->edTVFile()->setText(dir.filePath("none.tvl"));
    w.next();
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("The Tavrel web pages file specified does not exist.")});
    w.hook.Clear();

    w.frm->edTVFile()->setText(file);
    w.click(w.frm->rbOverwrite());
    const QString question = QStringLiteral("You have chosen to overwrite your existing web "
                                            "pages - They will be deleted!\n\nAre you sure?");
    // The answer is set before Next so the hook returns it when the question is asked; No keeps
    // the wizard on the file sheet.
    w.hook.Answer(MsgResult::No);
    w.next();
    QCOMPARE(w.hook.Texts(), QStringList{question});
    QCOMPARE(w.hook.Messages().first().Title, QStringLiteral("Import Tavrel web pages"));
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    w.hook.Clear();
    w.hook.Answer(MsgResult::Yes);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    // The rows are the two exported records.
    QCOMPARE(w.rowNames(), (QStringList{"a", "c"}));
    // Back and forward again: the file is read again and the question asked again.
    w.click(w.frm->btnPrevious());
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    w.hook.Answer(MsgResult::Yes);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    QCOMPARE(w.hook.Texts(), (QStringList{question, question}));
    w.hook.Clear();
    // Unticks a, so only c comes in.
    w.frm->Rows()->Toggle(0);
    QCOMPARE(w.pageNames(), (QStringList{"x", "busy", "y"})); // nothing changed yet
    w.next();
    QVERIFY(!w.frm->isVisible());
    // The page under check stays; the ticked record comes in.
    QCOMPARE(w.pageNames(), (QStringList{"busy", "c"}));
    QCOMPARE(w.hook.Texts().size(), 2);
    // The first message names the page that could not be removed.
    QVERIFY(w.hook.Texts().first().contains(QStringLiteral("busy")));
    QCOMPARE(w.hook.Texts().last(),
             QStringLiteral("Web pages successfully imported.\n\nPages added: 1\nPages skipped "
                            "(already in the list): 0"));
    QCOMPARE(w.hook.Messages().last().Icon, MsgIcon::Information);
    // The change callback ran once, at the end.
    QCOMPARE(w.changed, 1);
}

void TestImportFrm::importRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The expected text is built with VersionText(), so the row holds the version being run.
    QTest::newRow("later format") << FromHex("02 05 02 07 02 02 02 02 02 00")
                                  << QStringLiteral("The list of web pages you are trying to "
                                                    "import was saved using a later version of "
                                                    "Tavrel:\nYou are running Tavrel ")
                    + VersionText()
                    + QStringLiteral(", the web page list was saved by Tavrel 5.7.2.\n\nLoading "
                                     "web pages saved in future versions is not supported - "
                                     "please upgrade.");
    QTest::newRow("cut short") << FromHex("02 01 02 00 02 0C 02 01 02 03 06 05 61")
                               << QStringLiteral("Stream read error");
    // An empty file gives the same error as one cut short.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Stream read error");
    QTest::newRow("not a list file")
            << QByteArray("<html></html>") << QStringLiteral("Invalid property value");
}

void TestImportFrm::importRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath("bad.tvl");
    Write(file, content);
    // The existing page must still be there after the refusal, and the change callback must not
    // have run.
    Wizard w({"keep"});
    w.click(w.frm->rbImp());
    w.next();
    w.frm->edTVFile()->setText(file);
    w.next();
    QTRY_VERIFY(w.settled());
    QCOMPARE(w.hook.Texts(), QStringList{message});
    QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Error);
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    QCOMPARE(w.pageNames(), QStringList{"keep"});
    QCOMPARE(w.changed, 0);
}

void TestImportFrm::exportToUnwritableFile()
{
    Wizard w({"a"});
    w.click(w.frm->rbExp());
    // Start to rows with every row ticked, then rows to the file sheet.
    w.next();
    w.next();
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    // An empty file name is refused on the sheet, as the bookmarks sheet refuses one.
    w.next();
    QCOMPARE(w.hook.Texts(),
             QStringList{QStringLiteral("Please specify the file to export your web pages to.")});
    QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Error);
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    QCOMPARE(w.frm->btnNext()->text(), QStringLiteral("Next >"));
    w.hook.Clear();
    // A file in a folder that cannot be made: a regular file stands where the folder would.
    QTemporaryDir dir;
    // A regular file named "plain" stands where the folder would have to be.
    QVERIFY(Write(dir.filePath("plain"), "x"));
    w.frm->edTVFile()->setText(dir.filePath("plain/backup.tvl"));
    w.hook.Answer(MsgResult::No); // no retry
    w.next();
    QCOMPARE(w.hook.Texts().size(), 1);
    QVERIFY(w.hook.Texts().first().startsWith(
            QStringLiteral("Tavrel was unable to export the list of web pages.")));
    // After the failure the wizard stays open on the file sheet.
    QVERIFY(w.frm->isVisible());
    QCOMPARE(w.sheet(), QStringLiteral("tsTavrelFile"));
    // Previous from the file sheet of an export goes back to the rows.
    w.click(w.frm->btnPrevious());
    QCOMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    w.click(w.frm->btnPrevious());
    QCOMPARE(w.sheet(), QStringLiteral("tsStart"));
    QCOMPARE(w.frm->windowTitle(), QStringLiteral("Import and export"));
    QVERIFY(!w.frm->btnPrevious()->isEnabled());
    QVERIFY(w.frm->rbExp()->isChecked()); // the task stays ticked
}

void TestImportFrm::rowClicksAndKeys()
{
    Wizard w({"a", "b", "c"});
    w.click(w.frm->rbExp());
    w.next();
    QTreeView *view = w.frm->lvPages();
    // Two columns, page and address.
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Page"));
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("URL"));
    // A click on the row's text and one on its box each change the mark once.
    const QRect row1 = view->visualRect(view->model()->index(1, 0));
    // A click in the middle of row 1's name unticks it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row1.center());
    QCOMPARE(w.rowNames(), (QStringList{"a", "b (off)", "c"}));
    // Ten pixels in from the row's left edge lands on its check box; that click ticks it again,
    // only once.
    const QPoint box(row1.left() + 10, row1.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box);
    QCOMPARE(w.rowNames(), (QStringList{"a", "b", "c"}));
    // A click on the address column of row 2 also changes the tick.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(2, 1)).center());
    QCOMPARE(w.rowNames(), (QStringList{"a", "b", "c (off)"}));
    // Space acts on the current row, the one last clicked, so c is ticked again.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(w.rowNames(), (QStringList{"a", "b", "c"}));
    w.click(w.frm->btnSelNone());
    QCOMPARE(w.rowNames(), (QStringList{"a (off)", "b (off)", "c (off)"}));
    w.click(w.frm->btnSelAll());
    QCOMPARE(w.rowNames(), (QStringList{"a", "b", "c"}));
}

void TestImportFrm::commandOpensWizard()
{
    TMessageHook hook;
    ResetPageListFileName();
    TestEnvironment().Reset();
    // Sort=1 makes the view list the pages by description.
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                   QByteArrayLiteral("[Integers]\nShutdownOK=1\nSort=1\n"));
    TMainFrm main;
    main.FormCreate(
            TArguments::Parse({QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
    main.show();
    hook.Clear();
    // Check all is disabled on an empty list and enabled once pages come in.
    QVERIFY(!main.Commands().tbCheckAll->isEnabled());
    QTemporaryDir dir;
    const QString file = dir.filePath("bookmarks.html");
    Write(file,
          "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
          "<DT><A HREF=\"http://z.example/\">Zulu</A>\n"
          "<DT><A HREF=\"http://a.example/\">Alpha</A>\n");
    bool ran = false;
    // Parented to the main window, so it is destroyed with it.
    auto *timer = new QTimer(&main);
    timer->setInterval(5);
    // Polls for the wizard inside its modal loop; `ran` makes the steps run only once.
    connect(timer, &QTimer::timeout, timer, [&] {
        auto *frm = qobject_cast<TImportFrm *>(QApplication::activeModalWidget());
        if (!frm || !frm->isVisible() || ran)
            return;
        ran = true;
        // The main window holds the wizard while it is open and drops it after.
        QVERIFY(main.ImportFrm() == frm);
        frm->rbMoz()->setChecked(true);
        // Next is pressed through its slot, not with the mouse.
        frm->btnNextClick();
        frm->edMozFile()->setText(file);
        frm->btnNextClick();
        // QTRY spins a nested event loop until the read has ended.
        QTRY_COMPARE(frm->CurrentSheet()->objectName(), QStringLiteral("tsSelPages"));
        frm->btnNextClick();
    });
    timer->start();
    // Blocks in the wizard's modal loop until the timer's steps finish it.
    main.Commands().miImportExport->trigger();
    QVERIFY(ran);
    QVERIFY(!main.ImportFrm());
    // Both bookmarks are added.
    QCOMPARE(main.Pages()->Count(), 2);
    // Sorted by description in the view.
    QCOMPARE(main.lvURLs()->model()->index(0, 0).data().toString(), QStringLiteral("Alpha"));
    QVERIFY(main.Commands().tbCheckAll->isEnabled());
    main.ExitSequence();
}

void TestImportFrm::overwriteForgetsReplacedHistory_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("overwrite") << true;
    QTest::newRow("append") << false;
}

// The pages an overwrite removes lose their history, as deleted pages do, unless an imported
// page has the same address and region; appending removes nothing.
void TestImportFrm::overwriteForgetsReplacedHistory()
{
    QFETCH(bool, overwrite);
    TMessageHook hook;
    ResetPageListFileName();
    TestEnvironment().Reset();
    WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                   QByteArrayLiteral("[Integers]\nShutdownOK=1\n"));
    TMainFrm main;
    main.FormCreate(
            TArguments::Parse({QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
    main.show();
    hook.Clear();
    const auto makePage = [](const char *name) {
        auto *page = new TWebPage;
        page->SetDescription(QString::fromLatin1(name));
        page->URL = QStringLiteral("http://%1.example/").arg(QLatin1String(name));
        return page;
    };
    // The history store of the main window's session.
    THistoryStore &history = *main.Session()->History();
    for (const char *name : {"gone", "kept"}) {
        TWebPage *page = makePage(name);
        main.Pages()->Add(page);
        // One recorded version for each page, so each key has history to lose.
        history.Record(THistoryKey::Of(*page), 1700000000, 1, {}, "body", 0, 4);
    }
    history.Flush();
    // The keys are taken while Items(0) and Items(1) are still the original pages.
    const THistoryKey gone = THistoryKey::Of(*main.Pages()->Items(0));
    const THistoryKey kept = THistoryKey::Of(*main.Pages()->Items(1));
    // The file holds "kept" again, and a new page.
    QTemporaryDir dir;
    const QString file = dir.filePath("pages.tvl");
    {
        // The file holds "kept" again and a page named "new".
        TPageList saved;
        saved.Add(makePage("kept"));
        saved.Add(makePage("new"));
        const TListTransfer transfer{file, false, {true, true}};
        QVERIFY(saved.SavePages(&transfer));
    }

    bool ran = false;
    auto *timer = new QTimer(&main);
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, timer, [&] {
        auto *frm = qobject_cast<TImportFrm *>(QApplication::activeModalWidget());
        if (!frm || !frm->isVisible() || ran)
            return;
        ran = true;
        frm->rbImp()->setChecked(true);
        frm->btnNextClick();
        frm->edTVFile()->setText(file);
        (overwrite ? frm->rbOverwrite() : frm->rbAppend())->setChecked(true);
        // With skipping off, appending gives gone, kept, kept and new, four pages; overwriting
        // leaves kept and new, two.
        frm->cbImpSkip()->setChecked(false); // "kept" comes in again
        // Set before Next so the overwrite question is answered Yes.
        hook.Answer(MsgResult::Yes);
        frm->btnNextClick();
        QTRY_COMPARE(frm->CurrentSheet()->objectName(), QStringLiteral("tsSelPages"));
        frm->btnNextClick();
    });
    timer->start();
    main.Commands().miImportExport->trigger();
    QVERIFY(ran);
    QCOMPARE(main.Pages()->Count(), overwrite ? 2 : 4);
    // Flushed before the history is queried.
    history.Flush();
    // Both the reader and the store itself must agree that "gone" lost its history only on an
    // overwrite.
    QCOMPARE(history.Reader().HasVersions(gone), !overwrite);
    QCOMPARE(history.HasVersions(gone), !overwrite);
    // "kept" keeps its history either way, since an imported page has the same address.
    QVERIFY(history.Reader().HasVersions(kept));
    main.ExitSequence();
}

void TestImportFrm::chooserKeepsModalWizardOnTop()
{
    Wizard w;
    // Hidden so exec() below can show it as a modal dialog.
    w.frm->hide();
    w.prefs.AlwaysOnTop = true;
    // The path need not exist: the chooser's answer is only put into the field.
    w.chosen = QStringLiteral("/tmp/bookmarks.html");
    bool chose = false;
    bool stillOpen = false;
    // Runs inside exec()'s event loop, after the dialog is shown.
    QTimer::singleShot(0, w.frm.get(), [&] {
        w.click(w.frm->rbMoz());
        w.next();
        w.click(w.frm->btnMozBrow());
        chose = true;
        // A turn of the event loop later the wizard still runs, on top.
        QTimer::singleShot(0, w.frm.get(), [&] {
            stillOpen = QApplication::activeModalWidget() == w.frm.get() && w.frm->isVisible()
                    && w.frm->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            w.click(w.frm->btnCancel());
        });
    });
    // Cancel ends the modal loop with Rejected.
    QCOMPARE(w.frm->exec(), int(QDialog::Rejected));
    QVERIFY(chose);
    QVERIFY(stillOpen);
    QCOMPARE(w.frm->edMozFile()->text(), w.chosen);
}

void TestImportFrm::duplicatesAreSkipped_data()
{
    QTest::addColumn<QString>("task"); // "restore", "bookmarks file"
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("message");
    const QString done = QStringLiteral("Web pages successfully imported.\n\n");
    // The list's own backup restored in Append mode, and a bookmarks file holding a page of
    // the list twice beside a new one.
    QTest::newRow("restore, skipping") << "restore" << true << QStringList{"a", "b"}
                                       << done
                    + "Pages added: 0\nPages skipped (already in the "
                      "list): 2";
    // Without skipping both come in again, and the message gives only the count added.
    QTest::newRow("restore, not skipping")
            << "restore" << false << QStringList{"a", "b", "a", "b"} << done + "Pages added: 2";
    // "A again" and "A twice" share a's address and are skipped; only "New" is added.
    QTest::newRow("bookmarks, skipping")
            << "bookmarks file" << true << QStringList{"a", "b", "New"}
            << done + "Pages added: 1\nPages skipped (already in the list): 2";
    // Without skipping all three links come in, both copies of a included.
    QTest::newRow("bookmarks, not skipping")
            << "bookmarks file" << false << QStringList{"a", "b", "A again", "A twice", "New"}
            << done + "Pages added: 3";
}

// "Skip pages that are already in the list", ticked whenever the wizard opens, keeps an import
// from doubling pages; the wizard says what came in.
void TestImportFrm::duplicatesAreSkipped()
{
    QFETCH(QString, task);
    QFETCH(bool, skip);
    QFETCH(QStringList, pages);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString backup = dir.filePath("backup.tvl");
    {
        TPageList own;
        for (const char *name : {"a", "b"}) {
            auto *page = new TWebPage;
            page->SetDescription(QString::fromLatin1(name));
            page->URL = QStringLiteral("http://%1.example/").arg(QLatin1String(name));
            own.Add(page);
        }
        const TListTransfer transfer{backup, false, {true, true}};
        QVERIFY(own.SavePages(AskUser, &transfer));
    }
    const QString bookmarks = dir.filePath("bookmarks.html");
    QVERIFY(Write(bookmarks,
                  "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                  "<DT><A HREF=\"http://a.example/\">A again</A>\n"
                  "<DT><A HREF=\"http://a.example/\">A twice</A>\n"
                  "<DT><A HREF=\"http://new.example/\">New</A>\n"));
    Wizard w({"a", "b"});
    // The skip box of the sheet the chosen task shows.
    QCheckBox *box = nullptr;
    if (task == QLatin1String("restore")) {
        box = w.frm->cbImpSkip();
        w.click(w.frm->rbImp());
        w.next();
        w.frm->edTVFile()->setText(backup);
    } else {
        box = w.frm->cbMozSkip();
        w.click(w.frm->rbMoz());
        w.next();
        w.frm->edMozFile()->setText(bookmarks);
    }
    QCOMPARE(box->text(), QStringLiteral("Skip pages that are already in the list"));
    QVERIFY(box->isVisible());
    QVERIFY(box->isChecked());
    // The click unticks the box.
    if (!skip)
        w.click(box);
    w.next();
    QTRY_COMPARE(w.sheet(), QStringLiteral("tsSelPages"));
    w.next();
    QTRY_VERIFY(!w.frm->isVisible());
    QCOMPARE(w.pageNames(), pages);
    QCOMPARE(w.hook.Texts(), QStringList{message});
    QCOMPARE(w.hook.Messages().first().Icon, MsgIcon::Information);
}

TAVREL_TEST_MAIN(TestImportFrm, QApplication)
#include "tst_importfrm.moc"

// The main window and the change history: when "Show changes..." can be used, and the changes
// window while its page is deleted or the program ends.
#include "Session.h"
#include "app/MainCommands.h"
#include "app/Main_frm.h"
#include "common/Utils.h"
#include "dialogs/Changes_frm.h"
#include "history/HistoryStore.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"
#include "support/gui/ViewSelection.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The main window after start-up with the named pages.
struct Window
{
    TMessageHook hook;
    TMainFrm frm;

    explicit Window(const QStringList &names)
    {
        ResetPageListFileName();
        TestEnvironment().Reset();
        // A settings store that exists: no first-run box.
        WriteFileBytes(TestEnvironment().Root() + "/prefs.ini",
                       "[Integers]\nShutdownOK=1\nPopup=0\n");
        frm.FormCreate(TArguments::Parse(
                {QStringLiteral("-prefs"), TestEnvironment().Root() + "/prefs.ini"}));
        hook.Clear();
        for (const QString &name : names) {
            auto *page = new TWebPage;
            page->SetDescription(name);
            page->URL = QStringLiteral("http://example.org/") + name;
            frm.Pages()->Add(page);
        }
        frm.show();
        QApplication::setActiveWindow(&frm);
    }

    TWebPage *page(int index) const { return frm.Pages()->Items(index); }
    THistoryStore *history() const { return frm.Session()->History(); }
    // Stores a version of the page, as a check would.
    void storeVersion(int index, quint32 checksum)
    {
        QSignalSpy stored(history(), &THistoryStore::VersionStored);
        const QByteArray body = "<p>version " + QByteArray::number(checksum) + "</p>";
        history()->Record(THistoryKey::Of(*page(index)), 1700000000 + checksum, checksum, {}, body,
                          0, body.size());
        QVERIFY(stored.wait(10000));
    }
    void select(const QList<int> &rows)
    {
        SelectRows(frm.lvURLs(), rows);
        frm.lvURLs()->setFocus();
    }
    // Whether the command is enabled, in the Page menu and the list's pop-up menu alike.
    bool showChangesEnabled() const
    {
        const bool menu = frm.Commands().miShowChanges->isEnabled();
        const bool popup = frm.Commands().pmShowChanges->isEnabled();
        if (menu != popup)
            qWarning("the Page menu and the pop-up menu disagree");
        return menu && popup;
    }
    TChangesFrm *changesFrm() const { return frm.findChild<TChangesFrm *>(); }
};

} // namespace

class TestMainHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showChangesNeedsOnePageWithVersions_data();
    void showChangesNeedsOnePageWithVersions();
    void showChangesFollowsAFirstCheckAndDeletedHistory();
    void changesWindowOutlivesItsPage();
    void changesWindowOpenAtExit();
};

void TestMainHistory::showChangesNeedsOnePageWithVersions_data()
{
    QTest::addColumn<QList<int>>("rows"); // pages 0 and 1 have versions, page 2 none
    QTest::addColumn<bool>("enabled");
    QTest::newRow("none selected") << QList<int>{} << false;
    QTest::newRow("two selected, both with versions") << QList<int>{0, 1} << false;
    QTest::newRow("one without versions") << QList<int>{2} << false;
    QTest::newRow("one with versions") << QList<int>{1} << true;
}

void TestMainHistory::showChangesNeedsOnePageWithVersions()
{
    QFETCH(QList<int>, rows);
    QFETCH(bool, enabled);
    Window w({"a", "b", "c"});
    w.storeVersion(0, 1);
    w.storeVersion(1, 2);
    w.select(rows);
    QCOMPARE(w.showChangesEnabled(), enabled);
    // Ctrl+H opens the window only when the command is enabled.
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(w.changesFrm() != nullptr, enabled);
    if (enabled)
        QCOMPARE(w.changesFrm()->lvVersions()->topLevelItemCount(), 1);
}

void TestMainHistory::showChangesFollowsAFirstCheckAndDeletedHistory()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    TTestResponse answer;
    answer.Body = "<p>first</p>";
    server.Route("/p", answer);
    Window w({"checked"});
    w.page(0)->URL = server.Url("/p");
    w.select({0});
    QVERIFY(!w.showChangesEnabled());

    // The first check stores the first version: enabled without selecting again.
    w.frm.Commands().tbCheck->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w.showChangesEnabled(), 10000);
    QVERIFY(!w.page(0)->Checking);
    QCOMPARE(w.frm.lvURLs()->selectionModel()->selectedRows().size(), 1);

    // "Delete all history..." in the preferences, answered Yes.
    bool deleted = false;
    QTimer::singleShot(0, &w.frm, [&deleted] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("btnDeleteHistory"))) {
            button->click();
            deleted = true;
        }
        dialog->reject();
    });
    w.hook.Answer(MsgResult::Yes);
    w.frm.Commands().miPreferences->trigger();
    QVERIFY(deleted);
    QCOMPARE(w.hook.Texts().size(), 1);
    QVERIFY(!w.showChangesEnabled());
    QTest::keyClick(w.frm.lvURLs(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!w.changesFrm());
}

void TestMainHistory::changesWindowOutlivesItsPage()
{
    Window w({"a", "b"});
    w.storeVersion(0, 1);
    w.storeVersion(0, 2);
    w.select({0});
    w.frm.Commands().miShowChanges->trigger();
    TChangesFrm *frm = w.changesFrm();
    QVERIFY(frm);
    QCOMPARE(frm->Changes(), 1);
    const QString shown = frm->reChanges()->toPlainText();

    w.frm.Prefs()->ConfDelete = false;
    w.frm.Commands().miDelete->trigger();
    QCOMPARE(w.frm.Pages()->Count(), 1);
    // What was read still shows; the page is gone, so it cannot be opened.
    QCOMPARE(w.changesFrm(), frm);
    QCOMPARE(frm->reChanges()->toPlainText(), shown);
    QVERIFY(!frm->btnOpen()->isEnabled());
    frm->btnOpen()->click();
    QVERIFY(w.hook.Texts().isEmpty());
    // Its history went with it: the command is off for the page now selected.
    QVERIFY(!w.showChangesEnabled());
}

void TestMainHistory::changesWindowOpenAtExit()
{
    Window w({"a"});
    w.storeVersion(0, 1);
    w.storeVersion(0, 2);
    w.select({0});
    w.frm.Commands().miShowChanges->trigger();
    QPointer<TChangesFrm> frm = w.changesFrm();
    QVERIFY(frm);
    frm->resize(frm->minimumSizeHint() + QSize(40, 30));
    const QSize size = frm->size();
    w.frm.ExitSequence();
    // It closes as when the user closes it, so its size is kept with the other settings.
    QVERIFY(!frm || !frm->isVisible());
    const QString ini = QString::fromUtf8(ReadFileBytes(TestEnvironment().Root() + "/prefs.ini"));
    QVERIFY(ini.contains(QStringLiteral("ChangesWidth=%1\n").arg(size.width())));
    QVERIFY(ini.contains(QStringLiteral("ChangesHeight=%1\n").arg(size.height())));
    QVERIFY(w.hook.Texts().isEmpty());
}

TAVREL_TEST_MAIN(TestMainHistory, QApplication)
#include "tst_mainhistory.moc"

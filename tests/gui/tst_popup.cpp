#include "alerts/Popup_frm.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// A page list, the preferences and the note, with a record of what the note asked of the
// main window ("new commands", "open <address>").
struct Fixture
{
    TPageList pages;
    TPrefs prefs;
    std::unique_ptr<TPopupFrm> popup = std::make_unique<TPopupFrm>(pages, prefs);
    QStringList requests;

    Fixture()
    {
        QObject::connect(popup.get(), &TPopupFrm::UpdateNewCommandsRequested,
                         [this] { requests << QStringLiteral("new commands"); });
        QObject::connect(popup.get(), &TPopupFrm::OpenPageRequested,
                         [this](TWebPage *page, const QString &address) {
                             QVERIFY(page);
                             requests << QStringLiteral("open ") + address;
                         });
    }

    TWebPage *add(const QString &name)
    {
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = QStringLiteral("http://example.org/") + name;
        page->NoChecksum = false;
        page->IsNew = true;
        pages.Add(page);
        return page;
    }

    QList<bool> pending() const
    {
        QList<bool> flags;
        for (const TWebPage *page : pages.All())
            flags << page->PopupPending;
        return flags;
    }
};

QWidget *part(TPopupFrm *popup, const QString &name)
{
    if (name == QLatin1String("description"))
        return popup->lblDescription();
    if (name == QLatin1String("heading"))
        return popup->lblUpdated();
    return popup; // the note's margin
}
} // namespace

class TestPopup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isAToolWindowAboveTheOthers();
    void placedByPosition_data();
    void placedByPosition();
    void sizeFollowsTheTexts();
    void neverTakesTheFocus();
    void popupOffShowsNothing();
    void waitingAlertsFollowInListOrder();
    void withoutClosePopupTheAlertStays();
    void clicks_data();
    void clicks();
    void deletedPagesAreNeverTouched();
};

void TestPopup::isAToolWindowAboveTheOthers()
{
    Fixture f;
    const Qt::WindowFlags flags = f.popup->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // Closing the note must not end a program whose main window is hidden in the tray.
    QVERIFY(!f.popup->testAttribute(Qt::WA_QuitOnClose));
}

void TestPopup::placedByPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("top left") << 0;
    QTest::newRow("top right") << 1;
    QTest::newRow("centre") << 2;
    QTest::newRow("bottom left") << 3;
    QTest::newRow("bottom right") << 4;
    QTest::newRow("unknown value") << 7;
}

void TestPopup::placedByPosition()
{
    QFETCH(int, position);
    Fixture f;
    f.prefs.Position = position;
    f.popup->move(123, 45);
    f.popup->ShowAlert(f.add(QStringLiteral("Example")));
    QVERIFY(f.popup->isVisible());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize size = f.popup->size();
    const int right = area.x() + area.width() - size.width();
    const int bottom = area.y() + area.height() - size.height();
    const QPoint expected[] = {area.topLeft(),
                               {right, area.y()},
                               {screen.x() + (screen.width() - size.width()) / 2,
                                screen.y() + (screen.height() - size.height()) / 2},
                               {area.x(), bottom},
                               {right, bottom}};
    QCOMPARE(f.popup->geometry().topLeft(), position < 5 ? expected[position] : QPoint(123, 45));
}

void TestPopup::sizeFollowsTheTexts()
{
    Fixture f;
    TWebPage *longer = f.add(QStringLiteral("A rather long description of a page, far wider "
                                            "than the heading"));
    TWebPage *shorter = f.add(QStringLiteral("Short"));
    f.popup->ShowAlert(longer);
    f.popup->ShowAlert(shorter);
    // Image, margins and the wider label, at 96 dots per inch.
    const int margins = 16 + 32 + 16 + 20;
    QCOMPARE(f.popup->width(), margins + f.popup->lblDescription()->sizeHint().width());
    QVERIFY(f.popup->height() >= TPopupFrm::DesignedHeight);
    QCOMPARE(f.popup->lblDescription()->text(), longer->Description);
    QCOMPARE(f.popup->lblDescription()->toolTip(), longer->URL);
    const int wide = f.popup->width();

    f.popup->NextAlert();
    QCOMPARE(f.popup->AlertPage(), shorter);
    QCOMPARE(f.popup->width(), margins + f.popup->lblUpdated()->sizeHint().width());
    QVERIFY(f.popup->width() < wide);
    // Still flush with the work area's corner after shrinking.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(f.popup->geometry().bottomRight(), area.bottomRight());
}

void TestPopup::neverTakesTheFocus()
{
    // The window manager gives the focus; on X it reads the window's hints. Offscreen, every
    // window shown is made active, so there is nothing to learn there.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Needs an X server (xvfb-run with QT_QPA_PLATFORM=xcb).");
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        QSKIP("Needs xprop.");
    Fixture f;
    QWidget typing;
    typing.show();
    typing.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&typing));
    f.popup->ShowAlert(f.add(QStringLiteral("Example")));
    QVERIFY(QTest::qWaitForWindowExposed(f.popup.get()));
    QCOMPARE(QApplication::activeWindow(), &typing);

    QProcess query;
    query.start(xprop,
                {QStringLiteral("-id"), QString::number(f.popup->winId()),
                 QStringLiteral("WM_HINTS"), QStringLiteral("_NET_WM_USER_TIME"),
                 QStringLiteral("_NET_WM_WINDOW_TYPE")});
    QVERIFY(query.waitForFinished());
    const QString hints = QString::fromLocal8Bit(query.readAllStandardOutput());
    QVERIFY2(hints.contains(QStringLiteral("Client accepts input or input focus: False")),
             qPrintable(hints));
    QVERIFY2(hints.contains(QStringLiteral("_NET_WM_USER_TIME(CARDINAL) = 0")), qPrintable(hints));
    QVERIFY2(hints.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")), qPrintable(hints));
}

void TestPopup::popupOffShowsNothing()
{
    Fixture f;
    f.prefs.Popup = false;
    f.popup->ShowAlert(f.add(QStringLiteral("A")));
    f.popup->ShowAlert(f.add(QStringLiteral("B")));
    QVERIFY(!f.popup->isVisible());
    QCOMPARE(f.pending(), (QList<bool>{false, false}));
}

void TestPopup::waitingAlertsFollowInListOrder()
{
    Fixture f;
    TWebPage *a = f.add(QStringLiteral("A"));
    TWebPage *b = f.add(QStringLiteral("B"));
    TWebPage *c = f.add(QStringLiteral("C"));
    f.popup->ShowAlert(c);
    QCOMPARE(f.popup->Timer()->interval(), 8000);
    QVERIFY(f.popup->Timer()->isActive());
    f.popup->ShowAlert(b);
    f.popup->ShowAlert(a);
    QCOMPARE(f.popup->AlertPage(), c);
    QCOMPARE(f.pending(), (QList<bool>{true, true, false}));

    // The timer moves on in page list order, not in the order the alerts came. It is fired
    // here by hand: a short delay would let a loaded machine skip past an alert.
    const auto fire = [&f] {
        QVERIFY(f.popup->Timer()->isActive());
        QVERIFY(QMetaObject::invokeMethod(f.popup->Timer(), "timeout"));
    };
    fire();
    QCOMPARE(f.popup->AlertPage(), a);
    QVERIFY(f.popup->isVisible());
    QVERIFY(f.popup->Timer()->isActive()); // restarted for the new alert
    QCOMPARE(f.pending(), (QList<bool>{true, true, false})); // a keeps it while it shows
    fire();
    QCOMPARE(f.popup->AlertPage(), b);
    QCOMPARE(f.pending(), (QList<bool>{false, true, false}));
    fire();
    QTRY_VERIFY(!f.popup->isVisible());
    QCOMPARE(f.pending(), (QList<bool>{false, false, false}));
    QVERIFY(!f.popup->Timer()->isActive());
    QVERIFY(f.requests.isEmpty());
}

void TestPopup::withoutClosePopupTheAlertStays()
{
    Fixture f;
    f.prefs.ClosePopup = false;
    f.popup->ShowAlert(f.add(QStringLiteral("A")));
    QVERIFY(f.popup->isVisible());
    QVERIFY(!f.popup->Timer()->isActive());
}

void TestPopup::clicks_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("removeUpdate");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("showing"); // empty: the note is closed
    QTest::addColumn<QList<bool>>("pending"); // A, B, C, D
    QTest::addColumn<QList<bool>>("isNew");

    const QString updates = QStringLiteral("new commands");
    const QString openA = QStringLiteral("open http://example.org/alternative");
    const QString openB = QStringLiteral("open http://example.org/B");
    const QString openD = QStringLiteral("open http://example.org/D");
    // A shows; B and D wait; C does not.
    QTest::newRow("left") << "description" << Qt::LeftButton << false << true
                          << QStringList{updates, openA} << "B"
                          << QList<bool>{false, true, false, true}
                          << QList<bool>{false, true, true, true};
    QTest::newRow("left, new status kept")
            << "heading" << Qt::LeftButton << false << false << QStringList{updates, openA} << "B"
            << QList<bool>{false, true, false, true} << QList<bool>{true, true, true, true};
    QTest::newRow("shift left opens every waiting page")
            << "margin" << Qt::LeftButton << true << true
            << QStringList{updates, openA, updates, openB, updates, openD} << ""
            << QList<bool>{false, false, false, false} << QList<bool>{false, false, true, false};
    QTest::newRow("right") << "margin" << Qt::RightButton << false << true << QStringList{} << "B"
                           << QList<bool>{false, true, false, true}
                           << QList<bool>{true, true, true, true};
    QTest::newRow("shift right drops every waiting alert")
            << "description" << Qt::RightButton << true << true << QStringList{} << ""
            << QList<bool>{false, false, false, false} << QList<bool>{true, true, true, true};
    QTest::newRow("middle") << "description" << Qt::MiddleButton << true << true << QStringList{}
                            << "A" << QList<bool>{false, true, false, true}
                            << QList<bool>{true, true, true, true};
}

void TestPopup::clicks()
{
    QFETCH(QString, clicked);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, shift);
    QFETCH(bool, removeUpdate);
    QFETCH(QStringList, requests);
    QFETCH(QString, showing);
    QFETCH(QList<bool>, pending);
    QFETCH(QList<bool>, isNew);

    Fixture f;
    f.prefs.RemoveUpdate = removeUpdate;
    TWebPage *a = f.add(QStringLiteral("A"));
    a->AltURL = QStringLiteral("http://example.org/alternative");
    a->UseAltURL = true;
    const QList<TWebPage *> others{f.add(QStringLiteral("B")), f.add(QStringLiteral("C")),
                                   f.add(QStringLiteral("D"))};
    f.popup->ShowAlert(a);
    f.popup->ShowAlert(others[2]);
    f.popup->ShowAlert(others[0]);

    QWidget *target = part(f.popup.get(), clicked);
    QTest::mouseClick(target, button, shift ? Qt::ShiftModifier : Qt::NoModifier, QPoint(2, 2));

    QCOMPARE(f.requests, requests);
    QCOMPARE(f.popup->isVisible(), !showing.isEmpty());
    if (!showing.isEmpty())
        QCOMPARE(f.popup->AlertPage()->Description, showing);
    QCOMPARE(f.pending(), pending);
    QList<bool> newFlags;
    for (const TWebPage *page : f.pages.All())
        newFlags << page->IsNew;
    QCOMPARE(newFlags, isNew);
}

void TestPopup::deletedPagesAreNeverTouched()
{
    Fixture f;
    TWebPage *a = f.add(QStringLiteral("A"));
    TWebPage *b = f.add(QStringLiteral("B"));
    TWebPage *c = f.add(QStringLiteral("C"));
    f.add(QStringLiteral("D"));
    TWebPage *e = f.add(QStringLiteral("E"));
    f.popup->ShowAlert(a);
    for (TWebPage *page : {b, c, e})
        f.popup->ShowAlert(page);

    // A waiting page deleted: the queue goes on without it.
    f.pages.Destroy(f.pages.IndexOf(b));
    f.popup->NextAlert();
    QCOMPARE(f.popup->AlertPage(), c);

    // The showing page deleted without a word to the note: the next alert shows.
    f.pages.Destroy(f.pages.IndexOf(c));
    QVERIFY(f.popup->isVisible());
    QCOMPARE(f.popup->AlertPage(), e);

    // Opening one waiting page deletes another that waits: the deleted one is skipped.
    TWebPage *g = f.add(QStringLiteral("G"));
    TWebPage *h = f.add(QStringLiteral("H"));
    f.popup->ShowAlert(g);
    f.popup->ShowAlert(h);
    QObject::connect(f.popup.get(), &TPopupFrm::OpenPageRequested, f.popup.get(),
                     [&f, g, h](TWebPage *page) {
                         if (page == g)
                             f.pages.Destroy(f.pages.IndexOf(h));
                     });
    QTest::mouseClick(f.popup->lblDescription(), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(f.requests,
             (QStringList{
                     QStringLiteral("new commands"), QStringLiteral("open http://example.org/E"),
                     QStringLiteral("new commands"), QStringLiteral("open http://example.org/G")}));
    QVERIFY(!f.popup->isVisible());
}

TAVREL_TEST_MAIN(TestPopup, QApplication)
#include "tst_popup.moc"

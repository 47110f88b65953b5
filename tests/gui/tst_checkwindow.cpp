/*
 * Tests the main window's alert sounds and its part in page checks. Each test drives the real
 * TMainFrm with a pinned clock and a message hook that records every box instead of showing it.
 * The sound tests build preferences by hand, play an update or error sound, wait for its
 * QSoundEffect to settle, and check which cases bring up a message. The check tests run a local
 * HTTP server, add pages to the window's list, and start checks through its TChecker. They then
 * follow CheckEnded, the status bar and the saved page list. init resets the environment and pins
 * the clock; cleanup releases the clock.
 */
#include "alerts/SoundGui.h"
#include "app/Main_frm.h"
#include "check/Check.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"
#include "support/HttpServer.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>

// Lets TSound be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TSound)

using TDelivery = TTestResponse::TDelivery;

namespace {
// The time every test sees as now, set in init; the exit test expects it, as a qint32, in each
// aborted page's LastCheck.
constexpr qint64 Now = 1700000000;
// The one message PlayTestSound is expected to show when the chosen sound cannot be loaded.
const QString Unplayable = QStringLiteral("Unable to play the specified sound.");

// The real window, started on an empty list, with pages added for the test's server.
struct TWindow
{
    // Declared before Window so it is built first and destroyed last, recording boxes for the
    // window's whole life.
    TMessageHook Hook;
    // Held by pointer so a test can destroy the window at a point of its choosing with reset().
    std::unique_ptr<TMainFrm> Window = std::make_unique<TMainFrm>();
    TWindow()
    {
        // Set before FormCreate loads the list, so each window starts from the reset environment's
        // page list.
        ResetPageListFileName();
        Window->FormCreate({});
        Hook.Clear(); // the welcome
    }
    TWebPage *AddPage(const QString &url, const QString &description)
    {
        auto page = std::make_unique<TWebPage>();
        page->URL = url;
        page->Description = description;
        TWebPage *raw = page.get();
        // After release() the list holds the only owner; the returned pointer stays valid only
        // while the page is in the list.
        Window->Pages()->Add(page.release()); // the list owns its pages
        return raw;
    }
    QString StatusText() const
    {
        // Assumes the window has a QLabel child named StatusText; it is looked up afresh on each
        // call.
        return Window->findChild<QLabel *>(QStringLiteral("StatusText"))->text();
    }
};

// A playable copy of a built-in sound, a file that is no sound, and a name that is no file.
struct TSoundFiles
{
    // The directory and its files are removed when TSoundFiles is destroyed, so effects that load
    // them must finish inside the test.
    QTemporaryDir Dir;
    QString Valid = Dir.filePath(QStringLiteral("ding.wav"));
    QString Garbage = Dir.filePath(QStringLiteral("garbage.wav"));
    // Only a path: nothing creates this file.
    QString Missing = Dir.filePath(QStringLiteral("missing.wav"));
    TSoundFiles()
    {
        // Gives a loadable wave file that is reached by a path rather than through the resource.
        QFile::copy(QStringLiteral(":/sounds/update.wav"), Valid);
        WriteFileBytes(Garbage, "this is not a wave file");
    }
    // Maps a data-row keyword to its path; any other word, including "", yields an empty string,
    // which the tests use for "no file named".
    QString Pick(const QString &which) const
    {
        return which == QLatin1String("valid")      ? Valid
                : which == QLatin1String("garbage") ? Garbage
                : which == QLatin1String("missing") ? Missing
                                                    : QString();
    }
};
} // namespace

class TestCheckWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // TWebPage * is CheckEnded's argument; registering it lets QSignalSpy record that signal.
    void initTestCase() { qRegisterMetaType<TWebPage *>(); }
    void init();
    void cleanup();
    void soundSource_data();
    void soundSource();
    void alertSoundsNeverShowAMessage_data();
    void alertSoundsNeverShowAMessage();
    void testSoundReportsFailure_data();
    void testSoundReportsFailure();
    void checkEndsInTheWindow();
    void exitAbortsEveryCheckBeforeSaving();
};

void TestCheckWindow::init()
{
    TestEnvironment().Reset();
    ResetPageListFileName();
    SetCurrentTimeForTests(Now);
}

void TestCheckWindow::cleanup()
{
    SetCurrentTimeForTests(std::nullopt);
}

// ---- Sounds ----

void TestCheckWindow::soundSource_data()
{
    // Each row gives the sound, whether it is on, whether the built-in one is used, the file
    // preference and the expected URL; off always expects an empty URL, and so does a file choice
    // with an empty name.
    QTest::addColumn<TSound>("sound");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QUrl>("source");
    const QUrl update(QStringLiteral("qrc:/sounds/update.wav"));
    const QUrl error(QStringLiteral("qrc:/sounds/error.wav"));
    const QString file = QStringLiteral("/home/me/ding.wav");
    QTest::newRow("update, built-in") << TSound::Update << true << true << file << update;
    QTest::newRow("update, file") << TSound::Update << true << false << file
                                  << QUrl::fromLocalFile(file);
    QTest::newRow("update, off") << TSound::Update << false << true << file << QUrl();
    QTest::newRow("update, no file named") << TSound::Update << true << false << "" << QUrl();
    QTest::newRow("error, built-in") << TSound::Error << true << true << file << error;
    QTest::newRow("error, file") << TSound::Error << true << false << file
                                 << QUrl::fromLocalFile(file);
    QTest::newRow("error, off") << TSound::Error << false << false << file << QUrl();
}

void TestCheckWindow::soundSource()
{
    QFETCH(TSound, sound);
    QFETCH(bool, on);
    QFETCH(bool, builtIn);
    QFETCH(QString, file);
    TPrefs prefs;
    // The other sound's preferences point elsewhere: each sound reads only its own.
    prefs.Sound = prefs.ErrorSound = !on;
    // The other sound's fields take the opposite values: for "error, off" the update sound ends up
    // on and built-in, yet the error source must still be empty.
    prefs.DefSound = prefs.ErrorDefSound = !builtIn;
    prefs.SoundFile = prefs.ErrorSoundFile = QStringLiteral("/elsewhere.wav");
    if (sound == TSound::Update) {
        prefs.Sound = on;
        prefs.DefSound = builtIn;
        prefs.SoundFile = file;
    } else {
        prefs.ErrorSound = on;
        prefs.ErrorDefSound = builtIn;
        prefs.ErrorSoundFile = file;
    }
    // QTEST compares the result with the current row's "source" column.
    QTEST(SoundSource(sound, prefs), "source");
}

// A sound that cannot be played is never reported during checks.
void TestCheckWindow::alertSoundsNeverShowAMessage_data()
{
    QTest::addColumn<TSound>("sound");
    QTest::addColumn<QString>("file"); // "": the built-in sound
    QTest::addColumn<QSoundEffect::Status>("status");
    QTest::newRow("update, built-in") << TSound::Update << "" << QSoundEffect::Ready;
    QTest::newRow("error, built-in") << TSound::Error << "" << QSoundEffect::Ready;
    QTest::newRow("update, a wave file") << TSound::Update << "valid" << QSoundEffect::Ready;
    QTest::newRow("update, missing file") << TSound::Update << "missing" << QSoundEffect::Error;
    QTest::newRow("error, not a wave file") << TSound::Error << "garbage" << QSoundEffect::Error;
}

void TestCheckWindow::alertSoundsNeverShowAMessage()
{
    QFETCH(TSound, sound);
    QFETCH(QString, file);
    QFETCH(QSoundEffect::Status, status);
    TSoundFiles files;
    TPrefs prefs;
    // An empty keyword selects the built-in sound; otherwise the path from Pick is used, set alike
    // for both sounds.
    prefs.DefSound = prefs.ErrorDefSound = file.isEmpty();
    prefs.SoundFile = prefs.ErrorSoundFile = files.Pick(file);
    TMessageHook hook;
    if (sound == TSound::Update)
        PlayUpdateSound(prefs);
    else
        PlayErrorSound(prefs);
    // The effect the play call set up for this sound; it must exist once the call returns.
    const QSoundEffect *effect = SoundEffect(sound);
    QVERIFY(effect);
    QCOMPARE(effect->source(), SoundSource(sound, prefs));
    // A failure would be reported as the status changes, or from a call it queued.
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), status, 5000);
    QCoreApplication::sendPostedEvents();
    QVERIFY(hook.Texts().isEmpty());
}

void TestCheckWindow::testSoundReportsFailure_data()
{
    QTest::addColumn<bool>("defaultSound");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("reported");
    // The "missing" path is passed here only to show that a built-in choice ignores the file.
    QTest::newRow("built-in") << true << "missing" << false;
    QTest::newRow("a wave file") << false << "valid" << false;
    QTest::newRow("missing file") << false << "missing" << true;
    QTest::newRow("not a wave file") << false << "garbage" << true;
    // Pick("") gives an empty path, which still counts as a failure to report.
    QTest::newRow("no file named") << false << "" << true;
}

void TestCheckWindow::testSoundReportsFailure()
{
    QFETCH(bool, defaultSound);
    QFETCH(QString, file);
    QFETCH(bool, reported);
    // The files decide here: a device plays what loads.
    SetAudioOutputForTests(true);
    // Restores the default audio output however the test leaves, including the early return below
    // and any failed check.
    const auto noDevice = qScopeGuard([] { SetAudioOutputForTests(std::nullopt); });
    TSoundFiles files;
    TMessageHook hook;
    PlayTestSound(TSound::Error, defaultSound, files.Pick(file));
    if (reported) {
        // Exactly one message, with exactly this text.
        QTRY_COMPARE_WITH_TIMEOUT(hook.Texts(), QStringList{Unplayable}, 5000);
        QCOMPARE(hook.Messages().first().Icon, MsgIcon::Error);
        return;
    }
    // In the quiet cases, waits until the sound has loaded, then flushes queued calls before
    // checking that nothing was shown.
    QTRY_COMPARE_WITH_TIMEOUT(SoundEffect(TSound::Error)->status(), QSoundEffect::Ready, 5000);
    QCoreApplication::sendPostedEvents();
    QVERIFY(hook.Texts().isEmpty());
}

// ---- The window's side of a check ----

// The window answers the online test of a scheduled check, plays the alert sounds, and
// shows the outcome in the status bar when the check ends.
void TestCheckWindow::checkEndsInTheWindow()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    // The first check must fail with the server's reason phrase, shown as "Error: Not Found".
    server.Route("/p", answer("gone", 404, "Not Found"));
    TWindow w;
    // Every failure is heard, as without the alert of unreachable pages.
    w.Window->Prefs()->DownAlert = false;
    TWebPage *page = w.AddPage(server.Url("/p"), QStringLiteral("Page"));
    // A stored checksum makes the later successful download count as a change, so IsNew can be
    // checked.
    page->NoChecksum = false;
    page->Checksum = 0x1234;
    // Selecting the page makes the status bar show its URL, the text the bar returns to after a
    // change.
    w.Window->lvURLs()->setCurrentIndex(w.Window->lvURLs()->model()->index(0, 0));
    QCOMPARE(w.StatusText(), page->URL);
    TChecker *checker = w.Window->Checker();
    QVERIFY(checker);
    QSignalSpy ended(checker, &TChecker::CheckEnded);

    QVERIFY(checker->CheckPage(page, false, false));
    // Waits up to ten seconds for the first check to end.
    QVERIFY(ended.wait(10000));
    QCOMPARE(w.StatusText(), QStringLiteral("Error: Not Found"));
    QCOMPARE(SoundEffect(TSound::Error)->source(), BuiltInSound(TSound::Error));

    // Replaces the 404 on the same path, so the same page now downloads changed content.
    server.Route("/p", answer("<p>changed</p>"));
    QVERIFY(checker->CheckPage(page, false, false));
    QVERIFY(ended.wait(10000));
    QVERIFY(page->IsNew);
    QCOMPARE(w.StatusText(), page->URL);
    QCOMPARE(SoundEffect(TSound::Update)->source(), BuiltInSound(TSound::Update));
    // Neither the failure nor the change brought up a box.
    QVERIFY(w.Hook.Texts().isEmpty());
}

// Checks in every phase of their download run when the program exits: the exit sequence
// ends them all before it saves, and the saved list holds their outcome.
void TestCheckWindow::exitAbortsEveryCheckBeforeSaving()
{
    TTestHttpServer server;
    QVERIFY(server.Listen());
    // Three responses that keep a download in different phases: no answer at all, a header and
    // then nothing, and a slow body.
    TTestResponse never = answer({});
    never.Delivery = TDelivery::NeverAnswer;
    TTestResponse stalled = answer(QByteArray(5000, 'x'));
    stalled.Delivery = TDelivery::StallAfterHeader;
    TTestResponse dripping = answer(QByteArray(100000, 'x'));
    dripping.Delivery = TDelivery::Drip;
    // 100000 bytes at 100 bytes per 50 ms is 1000 chunks, about 50 seconds, far longer than the
    // test runs.
    dripping.DripBytes = 100;
    dripping.DripMs = 50;
    server.Route("/never", never);
    server.Route("/stalled", stalled);
    server.Route("/dripping", dripping);

    TWindow w;
    QList<TWebPage *> pages{w.AddPage(server.Url("/never"), QStringLiteral("Never")),
                            w.AddPage(server.Url("/stalled"), QStringLiteral("Stalled")),
                            w.AddPage(server.Url("/dripping"), QStringLiteral("Dripping"))};
    // Never checked; its checksum and empty error must come through the exit save unchanged.
    TWebPage *idle = w.AddPage(server.Url("/idle"), QStringLiteral("Idle"));
    idle->NoChecksum = false;
    idle->Checksum = 0x1234;
    QVERIFY(w.Window->Pages()->SavePages());
    // The snapshot the CheckEnded handler compares against to tell whether the exit save has
    // happened yet.
    const QByteArray before = ReadFileBytes(PageListFileName());
    QVERIFY(!before.isEmpty());

    TChecker *checker = w.Window->Checker();
    for (TWebPage *page : pages)
        QVERIFY(checker->CheckPage(page, true, true));
    // The stalled page has its header and shows the plain downloading suffix; the dripping one has
    // reached a percentage.
    QTRY_COMPARE_WITH_TIMEOUT(pages[1]->CaptionSuffix, QStringLiteral(" [Downloading]"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(pages[2]->CaptionSuffix.endsWith(QLatin1String("%]")), 5000);
    // All three requests reached the server, so every check is in flight when the exit starts.
    QCOMPARE(server.Requests().size(), 3);

    QStringList endedUnsaved;
    // A page is recorded only if the file on disk still equals the snapshot, that is, its check
    // ended before the exit sequence saved.
    connect(checker, &TChecker::CheckEnded, this, [&](TWebPage *page) {
        if (ReadFileBytes(PageListFileName()) == before)
            endedUnsaved << page->Description;
    });
    w.Window->ExitSequence();
    // All three ended before the save, in list order.
    QCOMPARE(endedUnsaved, (QStringList{"Never", "Stalled", "Dripping"}));
    for (TWebPage *page : pages)
        QVERIFY(!page->Checking);
    QCOMPARE(checker->RunningChecks(), 0);
    QVERIFY(w.Hook.Texts().isEmpty());

    TPageList saved;
    QVERIFY(saved.LoadPages(AskUser));
    // The three aborted pages and the idle one, in list order.
    QCOMPARE(saved.Count(), 4);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(saved.Items(i)->Description, pages[i]->Description);
        QCOMPARE(saved.Items(i)->ErrorText, QLatin1String(AbortedReason));
        // The abort stamps each page with the pinned time.
        QCOMPARE(saved.Items(i)->LastCheck, qint32(Now));
    }
    QVERIFY(saved.Items(3)->ErrorText.isEmpty());
    QCOMPARE(saved.Items(3)->Checksum, 0x1234u);

    // The aborted requests' late ends reach nothing; the window goes without a fault.
    QTRY_COMPARE(server.findChildren<QObject *>(Qt::FindDirectChildrenOnly).size(), 0);
    QCoreApplication::sendPostedEvents();
    // Deferred deletions run only when asked for explicitly; this deletes objects scheduled with
    // deleteLater before the window goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Destroyed while Hook is still alive, so a box from the window's teardown would still be
    // recorded.
    w.Window.reset();
}

TAVREL_TEST_MAIN(TestCheckWindow, QApplication)
#include "tst_checkwindow.moc"

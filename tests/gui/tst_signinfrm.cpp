// The sign-in part of the add/modify dialog, and what an import does with secrets it cannot
// open.
#include "common/Utils.h"
#include "desktop/FileChooser.h"
#include "dialogs/Addmod_frm.h"
#include "dialogs/Import_frm.h"
#include "dialogs/SignIn_frm.h"
#include "login/SignIn.h"
#include "login/SignInText.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "platform/Protect.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Every check that a window, message or saved file holds no secret searches for these exact
// strings.
const QString Secret = QStringLiteral("s3cret-Bearer-7f9");
const QString Password = QStringLiteral("pa55-w0rd-Q");

// The sign-in dialog lists these in this order, captioned as browser, dash, profile name. The
// fourth value is a file path, and a chosen profile stores that file's parent directory, as
// choosingAProfile checks.
QList<TBrowserProfile> Profiles()
{
    return {{TBrowserProfile::Firefox, QStringLiteral("Firefox"), QStringLiteral("default"),
             QStringLiteral("/home/u/.mozilla/firefox/abc.default/places.sqlite")},
            {TBrowserProfile::Chromium, QStringLiteral("Chromium"), QStringLiteral("Work"),
             QStringLiteral("/home/u/.config/chromium/Profile 1/Bookmarks")}};
}

// Every text the window shows or holds in a field: none may be a stored secret.
QStringList ShownTexts(const QWidget *window)
{
    QStringList texts;
    // Each edit gives its raw text, its displayed text (dots in password mode) and its
    // placeholder, so a secret in any of the three is caught.
    for (const QLineEdit *edit : window->findChildren<QLineEdit *>())
        texts << edit->text() << edit->displayText() << edit->placeholderText();
    for (const QLabel *label : window->findChildren<QLabel *>())
        texts << label->text();
    for (const QTableWidget *table : window->findChildren<QTableWidget *>())
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                texts << table->item(row, column)->text();
    return texts;
}

// Cell editors are created inside the table's viewport. The first visible line edit found there is
// the open one, and null means that no cell is being edited.
QPointer<QLineEdit> OpenEditor(const QTableWidget *table)
{
    for (QLineEdit *open : table->viewport()->findChildren<QLineEdit *>())
        if (open->isVisible())
            return open;
    return nullptr;
}

// Return in a cell's editor: the table takes the text in and closes the editor a moment later.
void Commit(QPointer<QLineEdit> editor)
{
    QTest::keyClick(editor, Qt::Key_Return);
    // The table may delete the editor after the commit, which the QPointer turns into null. The
    // wait passes once the editor is gone or hidden, and it retries until QTRY's timeout.
    QTRY_VERIFY(!editor || !editor->isVisible());
}

// Types `text` into a header cell through its editor, as the user does, and commits it.
void EditCell(TSignInFrm &frm, int row, int column, const QString &text)
{
    QTableWidget *table = frm.tblHeaders();
    // An editor left open (a new row opens its name's) is closed first.
    if (QPointer<QLineEdit> open = OpenEditor(table))
        Commit(open);
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    const QPointer<QLineEdit> editor = OpenEditor(table);
    QVERIFY(editor);
    // Column 1 holds header values, and its editor must open empty even when a value is stored.
    // storedValuesAreNeverShown relies on this when it commits an empty edit.
    if (column == 1)
        QCOMPARE(editor->text(), QString()); // never a stored value
    // Typing replaces whatever the editor already holds instead of being appended to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    Commit(editor);
}

// Acts on the modal dialogs as they come up: each step waits until its dialog is the active
// modal window, then runs once.
class Script : public QObject
{
public:
    using TAction = std::function<void(QWidget *)>;
    // The timer polls every 5 ms. A Script must exist before the call that runs a dialog modally,
    // because that call blocks the test and only timers and events run inside its loop.
    Script()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &Script::poll);
        m_timer.start();
    }
    // Steps are matched in the order added, by the dialog's object name. A name may come back, as
    // in storedThroughTheAddModifyDialog. The method returns *this, so calls can be chained.
    Script &on(const char *name, TAction action)
    {
        m_steps.append({QString::fromLatin1(name), std::move(action)});
        return *this;
    }
    // This is true once every step has been taken, so a test can check that the whole script ran.
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Once a check has failed, any modal dialog is closed with result 0 and the remaining
        // steps are dropped, so each blocking modal loop can return.
        if (QTest::currentTestFailed() && modal) {
            m_steps.clear();
            static_cast<QDialog *>(modal)->done(0);
            return;
        }
        // Nothing runs until the active modal window is visible and carries the first step's name.
        if (m_steps.isEmpty() || !modal || modal->objectName() != m_steps.first().first
            || !modal->isVisible())
            return;
        // The step is removed before it runs, so a later poll cannot repeat it. It runs from a
        // zero-delay timer that has the dialog as context, so poll returns first and the call is
        // dropped if the dialog is destroyed before it fires. A step that opens another modal
        // dialog blocks inside it while polling goes on.
        const TAction action = m_steps.takeFirst().second;
        QTimer::singleShot(0, modal, [action, modal] { action(modal); });
    }
    QTimer m_timer;
    // Pending steps, each an expected object name and its action, taken from the front.
    QList<QPair<QString, TAction>> m_steps;
};

} // namespace

class TestSignInFrm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void choosingAProfile();
    void aProfileThatHasGoneStaysChosen();
    void headers_data();
    void headers();
    void storedValuesAreNeverShown();
    void plainHttpWarning();
    void storedThroughTheAddModifyDialog();
    void importDropsForeignSecretsWithOneMessage();
};

// This runs before each test function.
void TestSignInFrm::init()
{
    ResetPageListFileName();
    TestEnvironment().Reset();
}

void TestSignInFrm::choosingAProfile()
{
    // The browser-session box starts unticked, which keeps the profile list disabled. Ticking it
    // and picking the second entry must store that entry's caption and directory.
    TSignInFrm frm(Profiles());
    frm.show();
    QVERIFY(!frm.cbBrowserSession()->isChecked()); // off by default
    QVERIFY(!frm.cbProfile()->isEnabled());
    QCOMPARE(frm.cbProfile()->count(), 2);
    QCOMPARE(frm.cbProfile()->itemText(1), QStringLiteral("Chromium - Work"));
    QVERIFY(frm.SignIn().IsEmpty());

    // The click goes 8 pixels from the left edge at half height, so it lands on the box's
    // indicator.
    QTest::mouseClick(frm.cbBrowserSession(), Qt::LeftButton, {},
                      QPoint(8, frm.cbBrowserSession()->height() / 2));
    QVERIFY(frm.cbProfile()->isEnabled());
    frm.cbProfile()->setCurrentIndex(1);
    QTest::mouseClick(frm.btnOK(), Qt::LeftButton);
    QCOMPARE(frm.result(), int(QDialog::Accepted));
    const TSignIn signIn = frm.SignIn();
    QCOMPARE(signIn.ProfileCaption(), QStringLiteral("Chromium - Work"));
    QCOMPARE(signIn.ProfileDir, QStringLiteral("/home/u/.config/chromium/Profile 1"));

    // Shown again, the stored choice is the chosen one; untick and it is gone.
    frm.SetSignIn(signIn);
    // Fed back in, the stored sign-in ticks the box and selects the same entry.
    QVERIFY(frm.cbBrowserSession()->isChecked());
    QCOMPARE(frm.cbProfile()->currentIndex(), 1);
    frm.cbBrowserSession()->setChecked(false);
    QVERIFY(!frm.SignIn().UsesBrowser());

    // Without any profile there is nothing to tick.
    TSignInFrm none({});
    none.show();
    QVERIFY(!none.cbBrowserSession()->isEnabled());
    // With no profiles, the box is disabled and the label with this object name is shown.
    QVERIFY(none.findChild<QLabel *>(QStringLiteral("lblNoProfiles"))->isVisible());
}

void TestSignInFrm::aProfileThatHasGoneStaysChosen()
{
    // The stored profile is not among the listed ones.
    TSignIn stored;
    stored.ProfileBrowser = QStringLiteral("Brave");
    stored.ProfileName = QStringLiteral("Old");
    stored.ProfileDir = QStringLiteral("/gone/profile");
    TSignInFrm frm(Profiles());
    frm.SetSignIn(stored);
    // The missing profile is still listed, with a not-found suffix. Reading the sign-in back gives
    // the stored record unchanged.
    QCOMPARE(frm.cbProfile()->currentText(), QStringLiteral("Brave - Old (not found)"));
    QCOMPARE(frm.SignIn(), stored);
}

// Each row adds one header. An empty refusal means OK must accept it; otherwise that exact text
// must be the only message shown.
void TestSignInFrm::headers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("token") << "Authorization" << Secret << QString();
    QTest::newRow("language") << "Accept-Language"
                              << "de-CH, de" << QString();
    QTest::newRow("client's own") << "content-length"
                                  << "5"
                                  << "Tavrel sets the content-length header itself.";
    QTest::newRow("host") << "Host"
                          << "example.org"
                          << "Tavrel sets the Host header itself.";
    QTest::newRow("not a name") << "X Token"
                                << "1"
                                << "\"X Token\" is not a header name.";
    // With no name, headers() types only the value. The value is the secret, so the refusal is
    // also checked for leaking it.
    QTest::newRow("no name") << "" << Secret << "A header needs a name.";
}

void TestSignInFrm::headers()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    TMessageHook hook;
    TSignInFrm frm(Profiles());
    frm.show();
    // The add button creates a single row.
    QTest::mouseClick(frm.btnAddHeader(), Qt::LeftButton);
    QCOMPARE(frm.tblHeaders()->rowCount(), 1);
    if (!name.isEmpty())
        EditCell(frm, 0, 0, name);
    EditCell(frm, 0, 1, value);
    // Typed, the value shows as dots.
    QCOMPARE(frm.tblHeaders()->item(0, 1)->text(), QString::fromUtf8(TSignInFrm::MaskText));
    QTest::mouseClick(frm.btnOK(), Qt::LeftButton);
    if (!refusal.isEmpty()) {
        QCOMPARE(hook.Texts(), QStringList{refusal});
        // A refusal leaves the dialog open.
        QVERIFY(frm.isVisible());
        QVERIFY(!hook.Texts().constFirst().contains(Secret));
        return;
    }
    QCOMPARE(hook.Texts(), QStringList());
    QCOMPARE(frm.result(), int(QDialog::Accepted));
    const TSignIn signIn = frm.SignIn();
    QCOMPARE(signIn.Headers.size(), 1);
    QCOMPARE(signIn.Headers[0].Name, name);
    // The value reads back in plain form through HeaderValue, while the stored field holds it
    // protected.
    QCOMPARE(signIn.HeaderValue(0), value);
    QVERIFY(Protect::IsProtected(signIn.Headers[0].ProtectedValue));
}

// A line break cannot be typed into a one-line field; one pasted into it, or kept from
// elsewhere, is still refused at OK.
void TestSignInFrm::storedValuesAreNeverShown()
{
    TSignIn stored;
    stored.SetHeader(QStringLiteral("Authorization"), Secret);
    // A line break cannot be typed into a one-line field, so it is stored directly. This still
    // reaches the check made at OK.
    stored.SetHeader(QStringLiteral("X-Bad"), QStringLiteral("a\r\nInjected: 1"));
    stored.User = QStringLiteral("alice");
    stored.SetPassword(Password);
    TMessageHook hook;
    TSignInFrm frm(Profiles());
    frm.SetSignIn(stored);
    frm.show();
    // Row 0 is the Authorization header, and its cell shows only the mask.
    QCOMPARE(frm.tblHeaders()->item(0, 1)->text(), QString::fromUtf8(TSignInFrm::MaskText));
    // The stored password is not put back into the field. A non-empty placeholder stands for it
    // instead.
    QCOMPARE(frm.edPassword()->text(), QString());
    QVERIFY(!frm.edPassword()->placeholderText().isEmpty()); // says that one is stored
    // QVERIFY2 prints the offending text when one holds a secret.
    for (const QString &text : ShownTexts(&frm))
        QVERIFY2(!text.contains(Secret) && !text.contains(Password), qPrintable(text));

    // Opened and left empty, a stored value stays as it was.
    EditCell(frm, 0, 1, QString());
    // An empty commit over a stored value keeps it: the header and the protected password both
    // compare equal to the stored ones.
    QCOMPARE(frm.SignIn().Headers[0], stored.Headers[0]);
    QCOMPARE(frm.SignIn().ProtectedPassword, stored.ProtectedPassword);

    QTest::mouseClick(frm.btnOK(), Qt::LeftButton);
    QCOMPARE(hook.Texts(),
             QStringList{QStringLiteral("The value of the X-Bad header holds a line break.")});
    QVERIFY(frm.isVisible());
    // The refusal makes the offending header's row current. The remove click that follows
    // therefore deletes X-Bad, and Authorization moves to row 0 as the only header.
    QCOMPARE(frm.tblHeaders()->currentRow(), 1);
    QTest::mouseClick(frm.btnRemoveHeader(), Qt::LeftButton);

    // A new value replaces the stored one.
    EditCell(frm, 0, 1, QStringLiteral("Bearer new"));
    // Messages from the refused OK are cleared, so the check below sees only the second OK's.
    hook.Clear();
    QTest::mouseClick(frm.btnOK(), Qt::LeftButton);
    QCOMPARE(hook.Texts(), QStringList());
    const TSignIn changed = frm.SignIn();
    QCOMPARE(changed.Headers.size(), 1);
    QCOMPARE(changed.HeaderValue(0), QStringLiteral("Bearer new"));
    // The password field was never typed into, so the stored password is kept.
    QCOMPARE(changed.Password(), Password);

    // Without a user name there is no password to keep.
    frm.edUser()->clear();
    // Clearing the user name disables the password field and drops the stored password.
    QVERIFY(!frm.edPassword()->isEnabled());
    QVERIFY(frm.SignIn().ProtectedPassword.isEmpty());
}

void TestSignInFrm::plainHttpWarning()
{
    TMessageHook hook;
    TSignInFrm frm(Profiles());
    frm.show();
    // The plain-HTTP box needs a user name, and its warning shows only while the box is ticked.
    QVERIFY(!frm.cbPlainHttp()->isEnabled()); // no user name yet
    QVERIFY(!frm.lblPlainHttpWarning()->isVisible());
    QTest::keyClicks(frm.edUser(), QStringLiteral("admin"));
    QVERIFY(frm.cbPlainHttp()->isEnabled());
    QVERIFY(!frm.cbPlainHttp()->isChecked()); // off by default
    QVERIFY(!frm.lblPlainHttpWarning()->isVisible());
    QTest::mouseClick(frm.cbPlainHttp(), Qt::LeftButton, {},
                      QPoint(8, frm.cbPlainHttp()->height() / 2));
    QVERIFY(frm.lblPlainHttpWarning()->isVisible());
    QVERIFY(frm.lblPlainHttpWarning()->text().contains(QStringLiteral("Anyone on the network")));
    QVERIFY(frm.SignIn().SendOverPlainHttp);
    frm.cbPlainHttp()->setChecked(false);
    QVERIFY(!frm.lblPlainHttpWarning()->isVisible());

    // A password needs its user name.
    frm.edUser()->clear();
    // With no user, the dialog keeps the password field disabled. It is enabled here by hand to
    // make the password-without-user case that OK must refuse.
    frm.edPassword()->setEnabled(true);
    frm.edPassword()->setText(Password);
    QTest::mouseClick(frm.btnOK(), Qt::LeftButton);
    QCOMPARE(
            hook.Texts(),
            QStringList{QStringLiteral("Please enter the user name that goes with the password.")});
    QVERIFY(frm.isVisible());
}

void TestSignInFrm::storedThroughTheAddModifyDialog()
{
    TMessageHook hook;
    TPrefs prefs;
    TPageList pages;
    auto *page = new TWebPage;
    page->SetDescription(QStringLiteral("Router"));
    page->SetURL(QStringLiteral("http://192.0.2.1/status"));
    page->AltURL = page->URL;
    page->Interval = 60;
    pages.Add(page);
    TAddModHost host{pages, prefs};
    // The add/modify dialog gets its profiles from this callback, so its sign-in dialog lists the
    // same two.
    host.FindProfiles = [] {
        return Profiles();
    };

    // OK without opening the sign-in part leaves the record as it was.
    {
        TAddModFrm frm(host);
        // The script must exist before ModifyWebPage, which shows the dialog modally and returns
        // only after a step clicks OK.
        Script script;
        script.on("AddModFrm", [](QWidget *w) {
            QTest::mouseClick(static_cast<TAddModFrm *>(w)->btnOK(), Qt::LeftButton);
        });
        // Confirming without opening the sign-in dialog writes no sign-in record for the page.
        QVERIFY(frm.ModifyWebPage(page));
        QVERIFY(page->ReservedTexts[PageExtras::SignInText].isEmpty());
    }

    TAddModFrm frm(host);
    Script script;
    // These steps open the sign-in dialog, fill it in, and then confirm the add/modify dialog once
    // it is active again.
    script.on("AddModFrm",
              [](QWidget *w) {
                  QTest::mouseClick(static_cast<TAddModFrm *>(w)->btnSignIn(), Qt::LeftButton);
              })
            .on("SignInFrm",
                [](QWidget *w) {
                    auto *signIn = static_cast<TSignInFrm *>(w);
                    // No profile is picked after ticking, so the first entry is kept, which is why
                    // the stored caption is the first profile's.
                    signIn->cbBrowserSession()->setChecked(true);
                    QTest::keyClicks(signIn->edUser(), QStringLiteral("admin"));
                    // The user name is typed first, since the password field stays disabled
                    // without one.
                    QTest::keyClicks(signIn->edPassword(), Password);
                    QTest::mouseClick(signIn->btnAddHeader(), Qt::LeftButton);
                    EditCell(*signIn, 0, 0, QStringLiteral("X-Api-Key"));
                    EditCell(*signIn, 0, 1, Secret);
                    QTest::mouseClick(signIn->btnOK(), Qt::LeftButton);
                })
            .on("AddModFrm", [](QWidget *w) {
                QTest::mouseClick(static_cast<TAddModFrm *>(w)->btnOK(), Qt::LeftButton);
            });
    QVERIFY(frm.ModifyWebPage(page));
    // done() proves that all three steps ran.
    QVERIFY(script.done());
    QCOMPARE(hook.Texts(), QStringList());

    const QByteArray record = page->ReservedTexts[PageExtras::SignInText];
    // The page's record holds neither secret in plain form, yet TSignIn::Of decodes both back.
    QVERIFY(!record.contains(Password.toUtf8()));
    QVERIFY(!record.contains(Secret.toUtf8()));
    const TSignIn signIn = TSignIn::Of(*page);
    QCOMPARE(signIn.ProfileCaption(), QStringLiteral("Firefox - default"));
    QCOMPARE(signIn.User, QStringLiteral("admin"));
    QCOMPARE(signIn.Password(), Password);
    QCOMPARE(signIn.Headers.size(), 1);
    QCOMPARE(signIn.HeaderValue(0), Secret);
    // The saved list holds them protected only.
    const QByteArray saved = ReadFileBytes(PageListFileName());
    // Finding the header name shows that the sign-in reached the file, so the missing secrets
    // below are meaningful.
    QVERIFY(saved.contains("X-Api-Key"));
    QVERIFY(!saved.contains(Password.toUtf8()));
    QVERIFY(!saved.contains(Secret.toUtf8()));
}

void TestSignInFrm::importDropsForeignSecretsWithOneMessage()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("other.tvl");
    // A list exported by another user: its key is not ours.
    {
        TPageList other;
        // Each page gets a URL built from its name and has the given sign-in stored in it.
        const auto add = [&other](const QString &name, const TSignIn &signIn) {
            auto *page = new TWebPage;
            page->SetDescription(name);
            page->URL = QStringLiteral("https://") + name + QStringLiteral(".example/");
            signIn.StoreIn(*page);
            other.Add(page);
        };
        TSignIn both;
        both.SetHeader(QStringLiteral("X-Api-Key"), Secret);
        both.User = QStringLiteral("alice");
        both.SetPassword(Password);
        add(QStringLiteral("Orders"), both);
        // Plain has no sign-in at all.
        add(QStringLiteral("Plain"), {});
        TSignIn browser;
        browser.ProfileBrowser = QStringLiteral("Firefox");
        browser.ProfileName = QStringLiteral("default");
        browser.ProfileDir = QStringLiteral("/home/u/.mozilla/firefox/abc.default");
        add(QStringLiteral("Forum"), browser);
        TSignIn header;
        header.SetHeader(QStringLiteral("Authorization"), Secret);
        add(QStringLiteral("Tickets"), header);
        TListTransfer transfer{file, false, {true, true, true, true}, {}};
        QVERIFY(other.SavePages(&transfer));
    }
    // Deleting the key after saving leaves the importer unable to open the protected values, so
    // they count as foreign. QVERIFY fails if there was no key file to remove.
    QVERIFY(QFile::remove(Protect::KeyFileName()));

    TMessageHook hook;
    TPrefs prefs;
    TPageList pages;
    QTemporaryDir home;
    TImportHost host{pages, prefs, {}, home.path(), home.path() + QStringLiteral("/.config")};
    TImportFrm frm(std::move(host));
    frm.show();
    // Choosing import and pressing Next shows a sheet whose secrets note must be exactly the
    // shared text.
    frm.rbImp()->setChecked(true);
    QTest::mouseClick(frm.btnNext(), Qt::LeftButton);
    QCOMPARE(frm.findChild<QLabel *>(QStringLiteral("lblSecretsNote"))->text(),
             QLatin1String(ImportedSecretsNote));
    frm.edTVFile()->setText(file);
    QTest::mouseClick(frm.btnNext(), Qt::LeftButton);
    // Loading the file is waited out until the page-selection sheet appears. The next Next imports
    // and closes the wizard.
    QTRY_COMPARE(frm.CurrentSheet()->objectName(), QStringLiteral("tsSelPages"));
    QTest::mouseClick(frm.btnNext(), Qt::LeftButton);
    QTRY_VERIFY(!frm.isVisible());

    // The import's own message, then one naming the pages whose secrets were dropped.
    QCOMPARE(hook.Texts().size(), 2);
    // The warning names the two pages that held a header or a password, in list order.
    QCOMPARE(hook.Texts().at(1), ForeignSecretsDroppedText({"Orders", "Tickets"}));
    QCOMPARE(hook.Messages().at(1).Icon, MsgIcon::Warning);
    // All four pages arrive, in file order.
    QCOMPARE(pages.Count(), 4);
    const TSignIn orders = TSignIn::Of(*pages.Items(0));
    QCOMPARE(orders.User, QStringLiteral("alice")); // no secret: kept
    QVERIFY(orders.Headers.isEmpty());
    QVERIFY(orders.ProtectedPassword.isEmpty());
    QVERIFY(!orders.HasForeignSecrets());
    // A page that had no sign-in still has no record.
    QVERIFY(pages.Items(1)->ReservedTexts[PageExtras::SignInText].isEmpty());
    // A browser profile holds no secret and survives the import.
    QCOMPARE(TSignIn::Of(*pages.Items(2)).ProfileCaption(), QStringLiteral("Firefox - default"));
    // Tickets held only a header, so nothing is left of its sign-in.
    QVERIFY(TSignIn::Of(*pages.Items(3)).IsEmpty());
}

TAVREL_TEST_MAIN(TestSignInFrm, QApplication)
#include "tst_signinfrm.moc"

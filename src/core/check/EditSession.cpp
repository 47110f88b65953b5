/*
 * Runs the one test download or render of an add/modify operation and keeps its outcome for the
 * dialogs. Start renders when RenderChoice asks for it. Otherwise it makes a client and page
 * download on first use and reuses them, gathering the page's sign-in first when the page uses
 * one. Finished downloads, gathers, renders and aborts reach OnDone, which turns the busy switch
 * off, keeps the outcome and the sign-in jar, sets the page's error text and emits Done. Aborts
 * end through the event loop. m_renderSerial lets late render or sign-in callbacks see that their
 * Start was cleared or replaced, and m_discard drops the end of a cleared download.
 */
#include "check/EditSession.h"

#include "check/Region.h"
#include "login/SignInRequest.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

TEditSession::TEditSession(TWebPage *page, TPrefs &prefs, QObject *parent)
    : QObject(parent)
    , Page(page)
    , m_prefs(prefs)
{ }

TEditSession::~TEditSession()
{
    // The download goes before its client (member order); its request is dropped with it.
    CancelRender();
    // SetBusy only acts on a change, so this calls the switch only when the session dies while
    // still busy.
    SetBusy(false);
}

bool TEditSession::Start(const QString &address)
{
    // Running also covers a render or a sign-in being gathered; a refused Start leaves the kept
    // outcome untouched.
    if (Running())
        return false;
    const TRenderSettings render = RenderChoice();
    if (render.Render) {
        StartRender(address, render);
        return true;
    }
    // Without a render kept, HttpCli and Downloaded read the client's document again.
    m_rendered.reset();
    // Made on first use and kept for the operation: the preferences cannot change while its
    // modal dialogs are open, and a Done handler may start the next download.
    const TDownloadSettings settings = FromPrefs(m_prefs);
    if (!m_cli) {
        m_cli = std::make_unique<THttpCli>();
        m_download = std::make_unique<TPageDownload>(*m_cli, settings, TTimeoutRule::ConnectOnly);
        connect(m_download.get(), &TPageDownload::Done, this, &TEditSession::OnDone);
        connect(m_cli.get(), &THttpCli::StateChange, this, &TEditSession::StateChanged);
        connect(m_cli.get(), &THttpCli::DocData, this, [this](qint64 received) {
            // An error page's body is not reported as progress; ContentLength is -1 when unknown
            // or when the body is decoded.
            if (m_cli->StatusCode() < 400)
                Q_EMIT Progress(received, m_cli->ContentLength());
        });
    }

    PrepareRequest(*m_cli, address, settings);
    m_result = {};
    m_hasResult = false;
    m_discard = false;
    m_resultAddress = address;
    if (Page)
        Page->AbortRequested = false;
    SetBusy(true);
    // The previous Start's sign-in is dropped and taken off the client before deciding, so a page
    // without sign-in never sends an old one.
    m_signIn.reset();
    m_cli->SetSignIn(nullptr);
    if (Page && UsesSignIn(*Page)) {
        // The page's sign-in as it is stored, gathered first (a browser's cookies are read in
        // the background).
        m_gathering = true;
        m_gather = std::make_unique<QObject>();
        GatherSignIn(*Page, m_gather.get(), [this, address](TSignInMaterial material) {
            m_gathering = false;
            if (!material.Error.isEmpty()) {
                OnDone({TDownloadOutcome::Failed, material.Error});
                return;
            }
            m_signIn = std::make_unique<TRequestSignIn>(*Page, material);
            m_cli->SetSignIn(m_signIn->Request());
            m_download->DownloadPage(address);
        });
        // True while gathering: the download starts from the callback, and a gathering error ends
        // through OnDone as a failure.
        return true;
    }
    if (!m_download->DownloadPage(address)) {
        SetBusy(false);
        return false;
    }
    return true;
}

bool TEditSession::Running() const
{
    return m_renderRunning || m_gathering || (m_download && m_download->Running());
}

void TEditSession::Abort()
{
    if (!Running())
        return;
    if (Page)
        Page->AbortRequested = true;
    // A render is cancelled and then ended as cancelled from the event loop; the serial check
    // skips that end if Clear or another Start came first.
    if (m_renderRunning) {
        CancelRender();
        // As a download's abort: its end follows from the event loop.
        const quint64 serial = m_renderSerial;
        QMetaObject::invokeMethod(
                this,
                [this, serial] {
                    if (serial == m_renderSerial && m_renderRunning)
                        OnRendered(CancelledRender());
                },
                Qt::QueuedConnection);
        return;
    }
    if (m_gathering)
        AbortGather();
    else
        m_download->Abort();
}

void TEditSession::AbortGather()
{
    // The sign-in being gathered is let go (with its context); the end comes from the event
    // loop, as an aborted download's does.
    m_gather = std::make_unique<QObject>();
    // The queued end's context is the new m_gather, so replacing it again or destroying the
    // session drops this call unrun.
    QMetaObject::invokeMethod(
            m_gather.get(),
            [this] {
                m_gathering = false;
                OnDone({TDownloadOutcome::Aborted, QLatin1String(AbortedReason)});
            },
            Qt::QueuedConnection);
}

void TEditSession::Clear()
{
    // A cleared render gets no OnDone and no Done: the serial bump makes its pending callbacks
    // ignore their answers, so the busy switch is turned off here.
    if (m_renderRunning) {
        CancelRender();
        m_renderRunning = false;
        ++m_renderSerial;
        SetBusy(false);
    } else if (Running()) {
        // The aborted download still reaches OnDone, which turns the busy switch off and resets
        // AbortRequested, but m_discard keeps its end out of the result and Done.
        m_discard = true;
        if (m_gathering)
            AbortGather();
        else
            m_download->Abort();
    }
    m_result = {};
    m_resultAddress.clear();
    m_hasResult = false;
}

void TEditSession::ClearContent()
{
    m_contentLoaded = false;
    Q_EMIT ContentCleared();
}

void TEditSession::OnDone(const TDownloadResult &result)
{
    // Busy off and AbortRequested reset come before the discard test, so a cleared download also
    // ends them.
    SetBusy(false);
    if (Page)
        Page->AbortRequested = false;
    if (m_discard) {
        m_discard = false;
        return;
    }
    m_result = result;
    m_hasResult = true;
    // m_signIn exists only once a gather succeeded, so only such a download stores its cookie jar.
    if (Page && m_signIn)
        m_signIn->StoreJar(*Page);
    if (Page) {
        // As a check leaves it: a failure's text, or cleared on success except for a region
        // error, which the region test looks at again.
        if (!result.Ok())
            Page->ErrorText = result.ErrorText;
        else if (Page->ErrorText != QLatin1String(StartTextMissing)
                 && Page->ErrorText != QLatin1String(StopTextMissing))
            Page->ErrorText.clear();
        Page->RefreshItem();
    }
    Q_EMIT Done(result);
}

void TEditSession::SetBusy(bool busy)
{
    if (busy == m_busyOn)
        return;
    m_busyOn = busy;
    if (m_busy)
        m_busy(busy);
}

QString TEditSession::StateText(THttpCli::TState state)
{
    return StateName(state);
}

QString TEditSession::ProgressText(qint64 received, qint64 announced)
{
    return QStringLiteral("Downloaded ") + ProgressAmount(received, announced);
}

TRenderSettings TEditSession::RenderChoice() const
{
    // The dialog's current choice wins over what the page keeps; with neither a choice nor a page,
    // default settings.
    if (m_renderChoice)
        return m_renderChoice();
    return Page ? TRenderSettings::Of(*Page) : TRenderSettings();
}

TDownloaded TEditSession::Downloaded() const
{
    // A render's outcome carries its own document and headers; before the first Start there is no
    // client, so only the result is given.
    if (m_rendered)
        return *m_rendered;
    if (!m_cli)
        return {m_result, {}, {}};
    return {m_result, m_cli->Document(), m_cli->RcvdHeader()};
}

void TEditSession::StartRender(const QString &address, const TRenderSettings &render)
{
    // An empty render is kept from the start, so HttpCli is null and ResultRendered true while the
    // render runs.
    m_rendered = TDownloaded{};
    m_result = {};
    m_hasResult = false;
    m_resultAddress = address;
    m_renderRunning = true;
    // Each render gets a new serial, which its sign-in and render callbacks capture and compare.
    const quint64 serial = ++m_renderSerial;
    if (Page)
        Page->AbortRequested = false;
    SetBusy(true);
    // No client drives the state of a render, so Connecting is announced here.
    Q_EMIT StateChanged(THttpCli::TState::Connecting);
    if (!Page || !UsesSignIn(*Page)) {
        RenderPage(address, render, nullptr);
        return;
    }
    GatherSignIn(*Page, this, [this, serial, address, render](TSignInMaterial material) {
        if (serial != m_renderSerial || !m_renderRunning)
            return;
        if (!material.Error.isEmpty()) {
            TDownloaded failed;
            failed.Result = {TDownloadOutcome::Failed, material.Error};
            OnRendered(failed);
            return;
        }
        RenderPage(address, render, &material);
    });
}

void TEditSession::RenderPage(const QString &address, const TRenderSettings &render,
                              const TSignInMaterial *signIn)
{
    const quint64 serial = m_renderSerial;
    // The ticket is kept so CancelRender can cancel this render.
    m_ticket = m_render.Render(
            MakeRenderRequest(address, render, FromPrefs(m_prefs), signIn), this,
            [this, serial] {
                if (serial == m_renderSerial && m_renderRunning)
                    Q_EMIT RenderingStarted();
            },
            [this, serial](const TRenderResult &result) {
                if (serial != m_renderSerial || !m_renderRunning)
                    return;
                // The ticket is forgotten before OnRendered, so a later CancelRender does not
                // cancel a finished render.
                m_ticket.reset();
                OnRendered(RenderedDownload(result));
            });
}

void TEditSession::CancelRender()
{
    // A service without Cancel still has its ticket forgotten.
    if (m_ticket && m_render.Cancel)
        m_render.Cancel(*m_ticket);
    m_ticket.reset();
}

void TEditSession::OnRendered(const TDownloaded &rendered)
{
    // The render flag is cleared before OnDone, so Running is false in Done handlers, which may
    // Start again.
    m_renderRunning = false;
    m_rendered = rendered;
    OnDone(rendered.Result);
}

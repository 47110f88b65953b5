#pragma once

#include "check/Download.h"
#include "check/HttpCli.h"
#include "check/RenderedCheck.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TPrefs;
class TRequestSignIn;
class TWebPage;

// What the dialogs of one add or modify operation share: the page being edited, the address
// the add/modify dialog shows, the preferences, and the operation's one test download. The
// add/modify dialog owns the session for the whole operation and destroys it at its end, so
// the downloaded document never outlives the operation.
//
// The download replaces the page's own client and buffer of a check: a page that is Editing
// is never checked, so the two never meet. Its outcome is kept until the operation ends (or
// the address changes): the content dialog shows it instead of downloading again, and OK may
// turn it into the page's first result.
class TEditSession : public QObject
{
    Q_OBJECT
public:
    using TOnlineTest = std::function<bool()>;
    using TBusySwitch = std::function<void(bool)>;
    using TAddressSource = std::function<QString()>;
    using TRenderChoice = std::function<TRenderSettings()>;

    // The page and the preferences must outlive the session.
    TEditSession(TWebPage *page, TPrefs &prefs, QObject *parent = nullptr);
    // A running download is dropped without Done; the busy switch is turned off.
    ~TEditSession() override;

    // The page being edited.
    TWebPage *const Page;
    TPrefs &Prefs() const { return m_prefs; }

    // The address the add/modify dialog's label shows: what the content dialog downloads.
    QString Address() const { return m_address ? m_address() : QString(); }
    void SetAddressSource(TAddressSource source) { m_address = std::move(source); }

    // Without a test the program is on line.
    bool IsOnline() const { return !m_isOnline || m_isOnline(); }
    void SetOnlineTest(TOnlineTest test) { m_isOnline = std::move(test); }
    // The tray's busy picture, on while a download runs.
    void SetBusySwitch(TBusySwitch busy) { m_busy = std::move(busy); }
    // Whether and how the page is rendered, as the add/modify dialog shows it now; without a
    // choice, as the page keeps it. A rendered page's test download is a render.
    void SetRenderChoice(TRenderChoice choice) { m_renderChoice = std::move(choice); }
    TRenderSettings RenderChoice() const;
    // What renders; the engine unless a test gives another.
    void SetRenderService(TRenderService service) { m_render = std::move(service); }

    // Starts the GET of `address` as a check would send it (user agent, proxy), with Accept
    // "*/*", no If-Modified-Since, and the connection time-out limiting the whole download.
    // Forgets the previous outcome first. False when a download is already running.
    bool Start(const QString &address);
    // The user's cancel: the page's AbortRequested is set and the client aborted; Done follows
    // from the event loop with "Connection aborted on request".
    void Abort();
    // From Start until Done (the page's sign-in is gathered, then the download runs).
    bool Running() const;
    // A download of this operation ended (successfully or not) and was not cleared since.
    bool HasResult() const { return m_hasResult; }
    // The client of the last download (its document, headers and status); null before the
    // first Start, and when the last one was a render.
    const THttpCli *HttpCli() const { return m_rendered ? nullptr : m_cli.get(); }
    // The last download or render as the stages read it: its outcome, document and headers.
    TDownloaded Downloaded() const;
    // The last Start rendered the page.
    bool ResultRendered() const { return m_rendered.has_value(); }
    const TDownloadResult &Result() const { return m_result; }
    // The address of the last download.
    const QString &ResultAddress() const { return m_resultAddress; }
    // A finished download of the address shown now: the windows show its outcome without
    // downloading again.
    bool HasResultOfAddress() const
    {
        return HasResult() && !Running() && ResultAddress() == Address();
    }
    // Forgets the outcome (the address changed); a running download is aborted first, and
    // its end is then not kept either.
    void Clear();

    // The content dialog's text state: set by the content dialog once it shows a document,
    // cleared through ClearContent when the address changes, a test download starts or the
    // operation ends.
    bool ContentLoaded() const { return m_contentLoaded; }
    void SetContentLoaded(bool loaded) { m_contentLoaded = loaded; }
    // Marks the content not loaded and tells the content dialog to empty its text.
    void ClearContent();

    // The status line of a dialog's download for the client's state; empty for Ready.
    static QString StateText(THttpCli::TState state);
    // The status line as the body arrives: kilobytes when the announced length is below 101
    // (or unknown), per cent of it otherwise.
    static QString ProgressText(qint64 received, qint64 announced);

Q_SIGNALS:
    void StateChanged(THttpCli::TState state);
    // The engine took the render (RenderingSuffix in a check's row).
    void RenderingStarted();
    // A block of the body arrived; only while the response's status is below 400.
    void Progress(qint64 received, qint64 announced);
    // The download ended. The page's ErrorText already holds its error (or was cleared on
    // success, keeping a missing start or stop text error).
    void Done(const TDownloadResult &result);
    void ContentCleared();

private:
    void OnDone(const TDownloadResult &result);
    void AbortGather();
    void StartRender(const QString &address, const TRenderSettings &render);
    void RenderPage(const QString &address, const TRenderSettings &render,
                    const TSignInMaterial *signIn);
    void OnRendered(const TDownloaded &rendered);
    void CancelRender();
    void SetBusy(bool busy);

    TPrefs &m_prefs;
    TAddressSource m_address;
    TOnlineTest m_isOnline;
    TBusySwitch m_busy;
    // The page's sign-in: GatherSignIn answers to m_gather, then the download carries it.
    std::unique_ptr<QObject> m_gather;
    bool m_gathering = false;
    std::unique_ptr<TRequestSignIn> m_signIn;
    std::unique_ptr<THttpCli> m_cli;
    std::unique_ptr<TPageDownload> m_download; // uses m_cli: declared after it, goes first
    TDownloadResult m_result;
    QString m_resultAddress;
    bool m_hasResult = false;
    bool m_discard = false; // the running download's end is not kept
    bool m_busyOn = false;
    bool m_contentLoaded = false;
    TRenderChoice m_renderChoice;
    TRenderService m_render = TRenderService::Engine();
    // The last Start's render: its end, once there is one.
    std::optional<TDownloaded> m_rendered;
    std::optional<TRenderer::TTicket> m_ticket;
    bool m_renderRunning = false;
    quint64 m_renderSerial = 0; // tells a gathered sign-in which Start it was for
};

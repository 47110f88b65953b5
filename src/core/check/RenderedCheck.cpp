/*
 * Translates between a page's stored render settings and the render engine's requests and results.
 * TRenderSettings::Of reads the render flag, the reserved number and the filter rules' wait text,
 * and StoreIn writes them back. Both pass through Normalized, so only the wait value of the chosen
 * kind survives. MakeRenderRequest builds a TRenderRequest from normalized settings, the download
 * preferences and an optional sign-in. RenderedDownload and CancelledRender turn the engine's
 * ending into the TDownloaded that the check stages read, and TRenderService::Engine wraps the
 * renderer singleton in replaceable function objects.
 */
#include "check/RenderedCheck.h"

#include "check/AddressRules.h"
#include "check/HttpCli.h"
#include "filter/FilterRules.h"
#include "login/SignInRequest.h"
#include "model/PageExtras.h"
#include "model/Webpage.h"

#include <algorithm>

namespace {
// The reserved number that marks a wait for text. A positive number is the seconds to wait, and 0
// means waiting for the load only.
constexpr qint32 WaitForTextNumber = -1;

// What is kept: nothing of the wait when the page is not rendered, and only the wait's own
// value for the kind chosen.
TRenderSettings Normalized(TRenderSettings settings)
{
    using TWait = TRenderRequest::TWait;
    // A wait of zero or fewer seconds, or for an empty text, falls back to Loaded: Seconds with
    // WaitSeconds 0 becomes Loaded with WaitSeconds 0.
    if (!settings.Render || (settings.Wait == TWait::Seconds && settings.WaitSeconds <= 0)
        || (settings.Wait == TWait::Text && settings.WaitText.isEmpty()))
        settings.Wait = TWait::Loaded;
    if (settings.Wait != TWait::Seconds)
        settings.WaitSeconds = 0;
    if (settings.Wait != TWait::Text)
        settings.WaitText.clear();
    return settings;
}
} // namespace

TRenderSettings TRenderSettings::Of(const TWebPage &page)
{
    TRenderSettings settings;
    settings.Render = page.ReservedFlags[PageExtras::RenderFlag];
    const qint32 wait = page.ReservedNumber;
    // Zero, and any negative number other than WaitForTextNumber, leave the default Loaded.
    if (wait > 0) {
        settings.Wait = TRenderRequest::TWait::Seconds;
        settings.WaitSeconds = wait;
    } else if (wait == WaitForTextNumber) {
        settings.Wait = TRenderRequest::TWait::Text;
        // The wait text is kept in the page's filter rules, not among the reserved values.
        settings.WaitText = TFilterRules::Of(page).WaitFor;
    }
    return Normalized(settings);
}

void TRenderSettings::StoreIn(TWebPage &page) const
{
    const TRenderSettings wanted = Normalized(*this);
    // When the normalized settings equal what the page already holds, nothing is written and the
    // state is not reset.
    if (wanted == Of(page))
        return;
    page.ReservedFlags[PageExtras::RenderFlag] = wanted.Render;
    switch (wanted.Wait) {
    case TRenderRequest::TWait::Loaded:
        page.ReservedNumber = 0;
        break;
    case TRenderRequest::TWait::Seconds:
        page.ReservedNumber = wanted.WaitSeconds;
        break;
    case TRenderRequest::TWait::Text:
        page.ReservedNumber = WaitForTextNumber;
        break;
    }
    TFilterRules rules = TFilterRules::Of(page);
    if (rules.WaitFor != wanted.WaitText) {
        rules.WaitFor = wanted.WaitText;
        // The rules are stored only when the text really changed. The reset below still covers a
        // change of the flag or of the wait kind alone.
        rules.StoreIn(page); // resets the state too
    }
    // Runs for every real change, so that the next check of the differently built document stores
    // it without an alert.
    page.ResetState();
    page.RefreshItem();
}

QString RenderingSuffix()
{
    return QStringLiteral(" [") + QLatin1String(RenderingName) + QLatin1Char(']');
}

int RenderDeadlineMs(const TDownloadSettings &settings)
{
    // A time-out of zero or less counts as lifted, and the render then gets the whole download
    // deadline.
    if (settings.ConnTimeout <= 0 || settings.TxTimeout <= 0)
        return DownloadDeadlineMs;
    // The sum is widened to qint64 before the multiplication, so that large preferences cannot
    // overflow int before the cap to DownloadDeadlineMs.
    const qint64 ms = (qint64(settings.ConnTimeout) + settings.TxTimeout) * TimeoutUnitMs;
    return int(std::min<qint64>(ms, DownloadDeadlineMs));
}

TRenderRequest MakeRenderRequest(const QString &address, const TRenderSettings &render,
                                 const TDownloadSettings &settings, const TSignInMaterial *signIn)
{
    TRenderRequest request;
    request.Url = address;
    // The program's own agent names a browser of long ago, and pages that build their content
    // with scripts would answer it with a page for one; only the user's own choice is sent.
    request.UserAgent = settings.UserAgent;
    // The proxy is used only when it is enabled, named and not excluded for the address's host. A
    // proxy without a port gets port 80.
    if (settings.Proxy && !settings.ProxyServer.isEmpty()
        && !IsExcludedFromProxy(ProxyHostPart(address), settings.ProxyExclude))
        request.ProxyServer = settings.ProxyServer + QLatin1Char(':')
                + (settings.ProxyPort.isEmpty() ? QStringLiteral("80") : settings.ProxyPort);
    const TRenderSettings wait = Normalized(render);
    request.Wait = wait.Wait;
    request.WaitSeconds = wait.WaitSeconds;
    request.WaitText = wait.WaitText;
    request.DeadlineMs = RenderDeadlineMs(settings);
    if (signIn) {
        request.Cookies = signIn->Cookies;
        request.Headers = signIn->Headers;
    }
    return request;
}

TDownloaded RenderedDownload(const TRenderResult &result)
{
    TDownloaded download;
    if (!result.Ok) {
        // Only an error text equal to TimedOutText counts as a time-out; every other failure is
        // Failed. The headers are kept for the failure's report.
        download.Result.Outcome = result.ErrorText == QLatin1String(TimedOutText)
                ? TDownloadOutcome::TimedOut
                : TDownloadOutcome::Failed;
        download.Result.ErrorText = result.ErrorText;
        download.HeaderLines = result.HeaderLines;
        return download;
    }
    download.Document = result.Document;
    static const QLatin1String contentType("content-type:");
    // Every Content-Type line of the page's own answer is dropped and a single UTF-8 HTML line is
    // appended. The stages then read the rendered document as UTF-8 text, and IsTextContent finds
    // TEXT.
    for (const QString &line : result.HeaderLines)
        if (!line.startsWith(contentType, Qt::CaseInsensitive))
            download.HeaderLines << line;
    download.HeaderLines << QStringLiteral("Content-Type: text/html; charset=UTF-8");
    return download;
}

TDownloaded CancelledRender()
{
    TDownloaded download;
    download.Result = {TDownloadOutcome::Aborted, QLatin1String(AbortedReason)};
    return download;
}

TRenderService TRenderService::Engine()
{
    TRenderService service;
    // Each call reaches TRenderer::Instance() afresh; the lambdas capture nothing.
    service.Render = [](const TRenderRequest &request, QObject *context, TStarted started,
                        TDone done) {
        return TRenderer::Instance().Render(request, context, std::move(started), std::move(done));
    };
    service.Cancel = [](TRenderer::TTicket ticket) {
        TRenderer::Instance().Cancel(ticket);
    };
    return service;
}

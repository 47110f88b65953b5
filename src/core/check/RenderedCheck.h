#pragma once

#include "check/Download.h"
#include "check/Stages.h"
#include "render/Renderer.h"

#include <QString>
#include <functional>

class TWebPage;
struct TSignInMaterial;

// The word for a render under way, as the client's states have theirs (StateName): the row
// shows " [Rendering]", a dialog's status line "Rendering".
inline constexpr char RenderingName[] = "Rendering";
QString RenderingSuffix();

// How a page is rendered before it is compared: kept in its record's reserved values
// (model/PageExtras.h), the text to wait for in its filter rules document. A page that is not
// rendered keeps them empty, so that its record is written byte for byte as before.
struct TRenderSettings
{
    bool Render = false;
    TRenderRequest::TWait Wait = TRenderRequest::TWait::Loaded;
    int WaitSeconds = 0; // for Seconds: 1 or more
    QString WaitText; // for Text: not empty

    bool operator==(const TRenderSettings &) const = default;

    static TRenderSettings Of(const TWebPage &page);
    // Writes the settings into the page. Turning rendering on or off, or changing what it waits
    // for, gives another document: the page's state is reset as for new start or stop texts,
    // so that its next check stores without an alert.
    void StoreIn(TWebPage &page) const;
};

// The longest wait after loading the dialog and the command line take, in seconds.
inline constexpr int MaxRenderWaitSeconds = 60;

// How long a render of a page may take: the connection and transfer time-outs together (60 s
// with the default preferences), never more than DownloadDeadlineMs, nor more when a time-out
// is lifted.
int RenderDeadlineMs(const TDownloadSettings &settings);

// The request that renders `address` with the page's wait settings and the user's preferences
// (user agent, proxy), carrying the sign-in's cookies and headers when there is one. No
// If-Modified-Since or If-None-Match: a 304 says nothing about what scripts build.
TRenderRequest MakeRenderRequest(const QString &address, const TRenderSettings &render,
                                 const TDownloadSettings &settings,
                                 const TSignInMaterial *signIn = nullptr);

// The end of a render as the stages read a download: the rendered document is UTF-8 whatever
// the page's own response declared, and a render that ran out of time counts as a timed-out
// download.
TDownloaded RenderedDownload(const TRenderResult &result);
// A render the user cancelled.
TDownloaded CancelledRender();

// The engine as the checks and dialogs reach it; tests put a fake in its place.
struct TRenderService
{
    using TStarted = std::function<void()>;
    using TDone = std::function<void(const TRenderResult &)>;
    std::function<TRenderer::TTicket(const TRenderRequest &, QObject *, TStarted, TDone)> Render;
    std::function<void(TRenderer::TTicket)> Cancel;

    // TRenderer::Instance().
    static TRenderService Engine();
};

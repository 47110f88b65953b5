#include "render/Renderer.h"

#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>

// Placeholder until the engine driver lands: every render fails.
TRenderer::TRenderer(QObject *parent)
    : QObject(parent)
{ }

TRenderer &TRenderer::Instance()
{
    static TRenderer renderer;
    return renderer;
}

bool TRenderer::EngineInstalled()
{
    return !QStandardPaths::findExecutable(QLatin1String(EngineProgram)).isEmpty();
}

void TRenderer::SetMaxAtOnce(int renders)
{
    Q_UNUSED(renders);
}

int TRenderer::MaxAtOnce() const
{
    return 1;
}

TRenderer::TTicket TRenderer::Render(const TRenderRequest &request, QObject *context,
                                     std::function<void()> started,
                                     std::function<void(const TRenderResult &)> done)
{
    Q_UNUSED(request);
    Q_UNUSED(started);
    static TTicket next = 0;
    const QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
            context,
            [guard, done = std::move(done)] {
                if (!guard)
                    return;
                TRenderResult result;
                result.ErrorText = QLatin1String(NoEngineText);
                done(result);
            },
            Qt::QueuedConnection);
    return ++next;
}

void TRenderer::Cancel(TTicket ticket)
{
    Q_UNUSED(ticket);
}

int TRenderer::Pending() const
{
    return 0;
}

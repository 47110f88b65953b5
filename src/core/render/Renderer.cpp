/*
 * Queues render requests and runs them on headless engine processes, at most MaxAtOnce at a time.
 * Render puts a TJob in m_queue, and Schedule defers Pump to the event loop. Pump moves jobs to
 * m_running, gives each the current engine and a deadline timer, and StartJob hands it to a
 * TRenderJob once that engine is ready. Every end of a job Pump took up (a result, a cancel, a
 * deadline, an engine failure or the memory ceiling) goes through Finish, which ends the job once
 * and posts its done callback. Timers quit an idle current engine and watch the memory of busy
 * ones.
 */
#include "render/Renderer.h"

#include "check/Download.h"
#include "render/Engine.h"
#include "render/RenderJob.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// How often the memory of a busy engine is read.
constexpr int MemoryPollMs = 1000;
// An engine this large is stopped at once, whatever its renders: a page whose memory grows
// outside the script heap's bound.
constexpr qint64 MemoryCeiling = qint64(4) * 1024 * 1024 * 1024;

// Ok stays false; only the error text is filled in.
TRenderResult ErrorResult(const char *text)
{
    TRenderResult result;
    result.ErrorText = QLatin1String(text);
    return result;
}

// Engines still running when the program ends are killed with it.
QList<QPointer<TRenderer>> &Renderers()
{
    // Holds QPointer entries, so a destroyed renderer shows as null to the exit routine instead of
    // dangling.
    static QList<QPointer<TRenderer>> renderers;
    return renderers;
}

} // namespace

// Shared through shared_ptr by the queue, the running list and the queued delivery; timer and
// reply lambdas hold weak_ptr only. Ended makes Finish run once; Cancelled keeps the callbacks
// from running and is also set after Done runs.
struct TRenderer::TJob
{
    TTicket Ticket = 0;
    TRenderRequest Request;
    QPointer<QObject> Context;
    std::function<void()> Started;
    std::function<void(const TRenderResult &)> Done;
    bool Cancelled = false;
    bool Ended = false;
    TEngine *Engine = nullptr;
    std::unique_ptr<TRenderJob> Run;
    QTimer *Deadline = nullptr;
};

TRenderer::TRenderer(QObject *parent)
    : QObject(parent)
{
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    // Checks again before quitting, and clears m_engine first so Pump never hands a render to an
    // engine that is quitting.
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_engine && JobsOn(m_engine) == 0 && m_queue.empty()) {
            TEngine *engine = m_engine;
            m_engine = nullptr;
            engine->Quit();
        }
    });
    m_memoryTimer = new QTimer(this);
    m_memoryTimer->setInterval(MemoryPollMs);
    connect(m_memoryTimer, &QTimer::timeout, this, &TRenderer::CheckMemory);
    // The function-local static registers the exit routine once, however many renderers are built;
    // at exit it kills the engines of every renderer still alive.
    static const bool cleanup = [] {
        qAddPostRoutine([] {
            for (const QPointer<TRenderer> &renderer : std::as_const(Renderers()))
                if (renderer)
                    for (TEngine *engine : std::as_const(renderer->m_engines))
                        engine->Kill();
        });
        return true;
    }();
    Q_UNUSED(cleanup);
    Renderers().append(this);
}

TRenderer::~TRenderer()
{
    // The jobs are dropped without their callbacks before the engines are killed.
    m_queue.clear();
    m_running.clear();
    for (TEngine *engine : std::as_const(m_engines))
        engine->Kill();
}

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
    // For example, 8 becomes 4 and 0 becomes 1; Schedule lets a raised limit start waiting
    // renders.
    m_maxAtOnce = qBound(1, renders, 4);
    Schedule();
}

int TRenderer::MaxAtOnce() const
{
    return m_maxAtOnce;
}

void TRenderer::SetIdleQuitMs(int ms)
{
    m_idleQuitMs = qMax(0, ms);
    // Only a countdown already running is restarted with the new length; otherwise the next Pump
    // uses it.
    if (m_idleTimer->isActive())
        m_idleTimer->start(m_idleQuitMs);
}

void TRenderer::SetMemoryLimit(qint64 bytes)
{
    m_memoryLimit = bytes;
}

TRenderer::TTicket TRenderer::Render(const TRenderRequest &request, QObject *context,
                                     std::function<void()> started,
                                     std::function<void(const TRenderResult &)> done)
{
    auto job = std::make_shared<TJob>();
    // Tickets start at 1 and only grow, so 0 is never a valid ticket.
    job->Ticket = ++m_lastTicket;
    job->Request = request;
    job->Context = context;
    job->Started = std::move(started);
    job->Done = std::move(done);
    m_queue.push_back(job);
    // A new request stops the idle countdown, so the warm engine is kept for it.
    m_idleTimer->stop();
    Schedule();
    return job->Ticket;
}

void TRenderer::Cancel(TTicket ticket)
{
    // A queued job never started, so it is only dropped: no Finish, no slot to free.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if ((*it)->Ticket == ticket) {
            (*it)->Cancelled = true;
            m_queue.erase(it);
            return;
        }
    }
    for (qsizetype i = 0; i < m_running.size(); ++i) {
        const std::shared_ptr<TJob> job = m_running.at(i);
        if (job->Ticket != ticket)
            continue;
        // Set before Finish so the queued delivery skips Done; the empty result is never seen.
        job->Cancelled = true;
        // Its page is closed in the engine; the engine stays for the next render.
        Finish(job, {});
        return;
    }
}

int TRenderer::Pending() const
{
    return int(m_queue.size() + m_running.size());
}

QList<qint64> TRenderer::EngineProcessIds() const
{
    QList<qint64> pids;
    for (const TEngine *engine : m_engines)
        pids += engine->ProcessIds();
    return pids;
}

qint64 TRenderer::EngineMemory() const
{
    return ProcessesMemory(EngineProcessIds());
}

void TRenderer::Schedule()
{
    // From the event loop: a render never starts or ends inside the call that asked for it.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // m_scheduled collapses any number of calls before the next event loop pass into one Pump.
    QMetaObject::invokeMethod(
            this,
            [this] {
                m_scheduled = false;
                Pump();
            },
            Qt::QueuedConnection);
}

void TRenderer::Pump()
{
    // Jobs whose end is not yet delivered still hold a slot. With MaxAtOnce 1, a job just finished
    // keeps the next one waiting until its Done has run.
    while (m_running.size() + m_delivering < m_maxAtOnce && !m_queue.empty()) {
        const std::shared_ptr<TJob> job = m_queue.front();
        m_queue.pop_front();
        // A job whose context is gone is dropped silently, before any engine or deadline is given
        // to it.
        if (!job->Context) {
            job->Cancelled = true;
            continue;
        }
        if (!EngineInstalled()) {
            Finish(job, ErrorResult(NoEngineText));
            continue;
        }
        if (RenderSandboxRefused()) {
            Finish(job, ErrorResult(EngineRootText));
            continue;
        }
        if (!m_engine)
            m_engine = NewEngine();
        job->Engine = m_engine;
        m_running.append(job);
        // From the moment the engine takes it; an engine that passed a deadline (a page that
        // hangs its renderer, or an engine that does not answer) takes no other render.
        job->Deadline = new QTimer(this);
        job->Deadline->setSingleShot(true);
        const std::weak_ptr<TJob> weak = job;
        connect(job->Deadline, &QTimer::timeout, this, [this, weak] {
            const std::shared_ptr<TJob> late = weak.lock();
            if (!late || late->Ended)
                return;
            if (late->Engine)
                Retire(late->Engine);
            Finish(late, ErrorResult(TimedOutText));
        });
        job->Deadline->start(qMax(0, job->Request.DeadlineMs));
        if (job->Started)
            job->Started();
        // The callback may have cancelled it.
        if (!job->Cancelled && job->Engine && job->Engine->IsReady())
            StartJob(job);
    }
    if (!m_running.isEmpty() && !m_memoryTimer->isActive())
        m_memoryTimer->start();
    if (m_running.isEmpty())
        m_memoryTimer->stop();
    // The idle countdown only starts once nothing is running or queued.
    if (m_engine && m_running.isEmpty() && m_queue.empty())
        m_idleTimer->start(m_idleQuitMs);
}

TEngine *TRenderer::NewEngine()
{
    auto *engine = new TEngine(this);
    m_engines.append(engine);
    connect(engine, &TEngine::Ready, this, [this, engine] {
        // Iterates over a copy, since starting a job may change m_running.
        const QList<std::shared_ptr<TJob>> running = m_running;
        for (const std::shared_ptr<TJob> &job : running)
            if (job->Engine == engine && !job->Run && !job->Cancelled)
                StartJob(job);
    });
    connect(engine, &TEngine::Failed, this,
            [this, engine](const QString &text) { OnEngineFailed(engine, text); });
    connect(engine, &TEngine::Finished, this, [this, engine] {
        m_engines.removeAll(engine);
        if (m_engine == engine)
            m_engine = nullptr;
        engine->deleteLater();
    });
    engine->Start();
    return engine;
}

void TRenderer::StartJob(const std::shared_ptr<TJob> &job)
{
    // The TRenderJob has no Qt parent; Run owns it until Finish hands it to deleteLater.
    job->Run = std::make_unique<TRenderJob>(job->Engine, job->Request);
    const std::weak_ptr<TJob> weak = job;
    connect(job->Run.get(), &TRenderJob::Finished, this, [this, weak](const TRenderResult &result) {
        if (const std::shared_ptr<TJob> ended = weak.lock())
            Finish(ended, result);
    });
    job->Run->Start();
}

void TRenderer::Finish(const std::shared_ptr<TJob> &job, const TRenderResult &result)
{
    // Later ends of the same job, such as a deadline after a result, do nothing.
    if (job->Ended)
        return;
    job->Ended = true;
    m_running.removeAll(job);
    if (job->Deadline) {
        job->Deadline->stop();
        job->Deadline->deleteLater();
        job->Deadline = nullptr;
    }
    TEngine *engine = job->Engine;
    job->Engine = nullptr;
    // The render's objects go once the call that ended it has returned.
    if (job->Run) {
        // Disconnected first, so no late Finished from the job reaches this renderer.
        job->Run->disconnect(this);
        job->Run->Stop();
        // Deleted later because Finish may be running inside that job's own signal.
        job->Run.release()->deleteLater();
    }
    if (engine)
        EndIfIdle(engine);
    // Its place is free once its end is told: a render never starts before the one it follows
    // has reported.
    ++m_delivering;
    // Runs on a later pass: it frees the slot, schedules the next render, then calls Done unless
    // the job was cancelled or its context is gone.
    QMetaObject::invokeMethod(
            this,
            [this, job, result] {
                --m_delivering;
                Schedule();
                if (job->Cancelled || !job->Context || !job->Done)
                    return;
                job->Cancelled = true; // once
                job->Done(result);
            },
            Qt::QueuedConnection);
}

void TRenderer::OnEngineFailed(TEngine *engine, const QString &text)
{
    // A failed engine takes no new render; each job on it ends with the engine's text as its
    // error.
    if (m_engine == engine)
        m_engine = nullptr;
    // Copied because Finish removes jobs from m_running during the loop.
    const QList<std::shared_ptr<TJob>> running = m_running;
    for (const std::shared_ptr<TJob> &job : running) {
        if (job->Engine != engine)
            continue;
        TRenderResult result;
        result.ErrorText = text;
        Finish(job, result);
    }
}

// No longer current, so the next Pump starts a new engine; this one is killed now if idle,
// otherwise when its last job reaches Finish.
void TRenderer::Retire(TEngine *engine)
{
    if (m_engine == engine)
        m_engine = nullptr;
    EndIfIdle(engine);
}

// Only an engine that is not current, has no running job and is not already gone is killed.
void TRenderer::EndIfIdle(TEngine *engine)
{
    // The current engine idles until its time is up; one being replaced ends with its last
    // render.
    if (engine != m_engine && JobsOn(engine) == 0 && !engine->IsGone())
        engine->Kill();
}

void TRenderer::CheckMemory()
{
    const QList<TEngine *> engines = m_engines;
    for (TEngine *engine : engines) {
        // Engines without renders are skipped, so an idle engine is never killed for its memory.
        if (engine->IsGone() || JobsOn(engine) == 0)
            continue;
        const qint64 memory = engine->MemoryBytes();
        // Over the limit it takes no new render; far over it, it ends its renders now.
        if (memory > MemoryCeiling) {
            // With the defaults, 2 GiB retires the engine while its renders go on; 5 GiB passes
            // the 4 GiB ceiling, so all of its renders fail and it is killed.
            OnEngineFailed(engine, QLatin1String(EngineMemoryText));
            engine->Kill();
        } else if (memory > m_memoryLimit) {
            Retire(engine);
        }
    }
}

// Counts running jobs assigned to the engine; queued jobs have no engine yet.
int TRenderer::JobsOn(const TEngine *engine) const
{
    int count = 0;
    for (const std::shared_ptr<TJob> &job : m_running)
        if (job->Engine == engine)
            ++count;
    return count;
}

#pragma once

#include "render/Renderer.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>

class QTimer;
class TEngine;

// One render on a ready engine: a browser context of its own (no cookie or cache of another
// page), one page in it, the request's settings, the navigation, the wait, the document read
// back; then the context is disposed of. Ends once with Finished; its owner keeps the deadline.
class TRenderJob : public QObject
{
    Q_OBJECT
public:
    TRenderJob(TEngine *engine, const TRenderRequest &request, QObject *parent = nullptr);
    ~TRenderJob() override;

    void Start();
    // Gives the render up: its page is closed, nothing more is signalled.
    void Stop() { Dispose(); }

    // Network quiet after the load event that ends the wait, and the most the wait for it
    // takes.
    static constexpr int QuietMs = 200;
    static constexpr int QuietCapMs = 2000;
    // How often the text to wait for is looked for.
    static constexpr int PollMs = 100;

Q_SIGNALS:
    void Finished(const TRenderResult &result);

private:
    void Fail(const QString &text);
    void OnEvent(const QString &sessionId, const QString &method, const QJsonObject &params);
    void OnRequestPaused(const QJsonObject &params);
    void OnContext(const QString &contextId, const QString &error);
    void OnTarget(const QString &targetId, const QString &error);
    void Navigate();
    void OnNavigate(const QString &reason);
    // A reply that runs only while this render goes on.
    template<typename F>
    std::function<void(const QJsonObject &, const QString &)> Guarded(F f)
    {
        const QPointer<TRenderJob> self(this);
        return [self, f](const QJsonObject &result, const QString &error) {
            if (self && !self->m_ended)
                f(result, error);
        };
    }
    void OnLoaded();
    void NetworkActivity();
    void Poll();
    void Read();
    bool SameOrigin(const QUrl &url) const;
    void Dispose();

    QPointer<TEngine> m_engine;
    TRenderRequest m_request;
    QUrl m_url;
    QString m_contextId;
    QString m_targetId;
    QString m_sessionId;
    bool m_ended = false;
    bool m_navigated = false; // the main frame reached a web address
    bool m_loaded = false;
    bool m_reading = false;
    bool m_polling = false;
    int m_readTries = 0;
    QSet<QString> m_inflight;
    QElapsedTimer m_lastActivity; // since the last request began or ended
    QString m_mainRequestId; // the main frame's document
    QString m_mainError; // why it failed to load
    TRenderResult m_result;
    QTimer *m_quiet = nullptr;
    QTimer *m_quietCap = nullptr;
    QTimer *m_wait = nullptr;
};

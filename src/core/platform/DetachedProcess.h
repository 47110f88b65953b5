#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// A program started without waiting for it, which outlives this process (no shell; the same
// start as QProcess::startDetached), and which tells when it has ended, so that the caller can
// pace how many run at once.
class TDetachedProcess : public QObject
{
    Q_OBJECT
public:
    explicit TDetachedProcess(QObject *parent = nullptr);
    ~TDetachedProcess() override;

    // False with `error` set (the system's text) when the program could not be started. An
    // empty `environment` leaves the program this process's own.
    bool Start(const QString &program, const QStringList &arguments, QString &error,
               const QProcessEnvironment &environment = {});

Q_SIGNALS:
    // The program has ended; comes once, from the event loop, after a successful Start.
    void Ended();

private:
    void end();

    int m_pidfd = -1;
    qint64 m_pid = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
};

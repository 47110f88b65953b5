#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A message bus of the test's own (a dbus-daemon of its own), so that no test touches the
// user's buses. A system bus lets anyone own, send and receive; a session bus also lets the
// test listen in on calls meant for others.
class TPrivateBus
{
public:
    enum class TKind { System, Session };

    explicit TPrivateBus(TKind kind)
        : m_kind(kind)
    { }
    ~TPrivateBus();
    TPrivateBus(const TPrivateBus &) = delete;
    TPrivateBus &operator=(const TPrivateBus &) = delete;

    // Starts the daemon and reads its address. False when dbus-daemon is missing or fails.
    bool Start();

    QString Address;

private:
    TKind m_kind;
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

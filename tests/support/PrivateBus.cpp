/*
 * Starts a dbus-daemon of the test's own from a config file written into the temporary folder and
 * reads back its address. The destructor kills the daemon and waits for it to finish.
 */
#include "support/PrivateBus.h"

#include <QFile>
#include <QStandardPaths>

bool TPrivateBus::Start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid())
        return false;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray type = m_kind == TKind::System ? "system" : "session";
    const QByteArray policy = m_kind == TKind::System
            ? "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            : "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>";
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>"
               + type + "</type><listen>unix:dir=" + m_dir.path().toUtf8()
               + "</listen><auth>EXTERNAL</auth><policy context=\"default\">" + policy
               + "<allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    // --nofork keeps the daemon as the child process that QProcess can kill, and --print-address=1
    // writes its address to standard output, which is read below.
    m_daemon.start(daemon,
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted())
        return false;
    // Waits up to ten seconds per read for the first full line; a silent daemon makes Start return
    // false rather than block forever.
    while (!m_daemon.canReadLine())
        if (!m_daemon.waitForReadyRead(10000))
            return false;
    Address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return !Address.isEmpty();
}

TPrivateBus::~TPrivateBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

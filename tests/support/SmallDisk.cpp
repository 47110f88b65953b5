#include "support/SmallDisk.h"

#include <QDir>
#include <QProcess>

namespace {
// Runs a program to its end; empty when it succeeded, else what it said.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return program + QStringLiteral(" did not finish: ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
        return said.isEmpty() ? program + QStringLiteral(" failed") : said;
    }
    return {};
}
} // namespace

QString TSmallDisk::Mount(const QString &size)
{
    if (m_mounted)
        return QStringLiteral("already mounted");
    QDir().mkpath(m_folder);
    const QString why = run(QStringLiteral("mount"),
                            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                             QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_folder});
    m_mounted = why.isEmpty();
    return why;
}

void TSmallDisk::Unmount()
{
    if (!m_mounted)
        return;
    // Lazily when something still holds a file there: the folder is free at once either way.
    if (!run(QStringLiteral("umount"), {m_folder}).isEmpty())
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    m_mounted = false;
}

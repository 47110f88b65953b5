#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

static QString xdgFolder(const char *variable, const char *fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = QDir::homePath();
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

QString AppDataRoot()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString DataFolder(bool create)
{
    const QString root = AppDataRoot();
    if (root.isEmpty())
        return {};
    const QString folder = root + QStringLiteral("/Tavrel");
    if (create && !QDir().mkpath(folder))
        return {};
    return folder;
}

QString ConfigRoot()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

QString SettingsFileName()
{
    const QString root = ConfigRoot();
    if (root.isEmpty())
        return {};
    return root + QStringLiteral("/Tavrel/Tavrel.conf");
}

QString AutostartFolder()
{
    const QString root = ConfigRoot();
    if (root.isEmpty())
        return {};
    return root + QStringLiteral("/autostart");
}

} // namespace Paths

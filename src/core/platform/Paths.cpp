#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace Paths {

namespace {
// A folder named by the environment. The bytes are the name: a value that the file-name
// encoding cannot carry unchanged would name another folder, so it names none.
struct TEnvironmentFolder
{
    QString Name; // empty when unset, empty or relative
    bool Unusable = false; // set but not representable
};

TEnvironmentFolder environmentFolder(const char *variable)
{
    const QByteArray bytes = qgetenv(variable);
    if (bytes.isEmpty() || !bytes.startsWith('/'))
        return {};
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes)
        return {{}, true};
    return {QDir::cleanPath(name), false};
}

QString unusableText(const char *variable)
{
    return QStringLiteral("Tavrel cannot use the folder named by %1: its name is not valid in "
                          "the system's file-name encoding")
            .arg(QLatin1String(variable));
}

// The folder of `variable`, else `fallbackUnderHome` in the home folder; the problem that
// stops either from being found, when there is one.
QString xdgFolder(const char *variable, const char *fallbackUnderHome, QString *problem = nullptr)
{
    const TEnvironmentFolder own = environmentFolder(variable);
    if (own.Unusable) {
        if (problem)
            *problem = unusableText(variable);
        return {};
    }
    if (!own.Name.isEmpty())
        return own.Name;
    const TEnvironmentFolder home = environmentFolder("HOME");
    if (home.Name.isEmpty()) {
        // Without a home the files would land in the current folder or in "/".
        if (problem)
            *problem = home.Unusable
                    ? unusableText("HOME")
                    : QStringLiteral("Tavrel cannot find your home folder (HOME is not set)");
        return {};
    }
    return QDir::cleanPath(home.Name + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}
} // namespace

QString Problem()
{
    QString problem;
    if (xdgFolder("XDG_DATA_HOME", ".local/share", &problem).isEmpty())
        return problem;
    xdgFolder("XDG_CONFIG_HOME", ".config", &problem);
    return problem;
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

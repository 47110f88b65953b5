/*
 * Manages the desktop entry that starts the program minimized at login, and removes the program's
 * data when it is uninstalled. The entry's name comes from the platform's autostart folder;
 * without such a folder, start at login is reported as off and cannot be set. Uninstall first asks
 * any running instance to close. Then, after the user confirms, it removes the entry, settings,
 * default page list, history files and backups.
 */
#include "common/Startup.h"
#include "history/HistoryStore.h"

#include "common/Utils.h"
#include "platform/AtomicFile.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString StartupEntryFileName()
{
    const QString folder = Paths::AutostartFolder();
    // An empty name stands for no autostart folder, and the callers below check for it.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Tavrel.desktop");
}

bool IsRunAtStartup()
{
    const QString name = StartupEntryFileName();
    return !name.isEmpty() && QFileInfo::exists(name);
}

// Quotes an argument of an Exec line the way desktop entries want it.
static QString quoteExecArgument(const QString &argument)
{
    // The argument is always quoted, and double quote, backquote, dollar sign and backslash each
    // get a backslash before them.
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // A literal percent sign is written twice in an Exec line.
    return quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QByteArray StartupEntryText(const QString &program, const QString &workingFolder)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tavrel\n"
                                  "Comment=Web page update monitoring program\n"
                                  "Icon=tavrel\n");
    // Backslashes in a desktop entry's values are escapes themselves.
    text += QStringLiteral("Exec=")
            + quoteExecArgument(program).replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            + QStringLiteral(" --minimized\n");
    // The working folder is written unquoted after Path=.
    text += QStringLiteral("Path=") + workingFolder + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool SetRunAtStartup(bool on, const QString &program)
{
    const QString name = StartupEntryFileName();
    if (name.isEmpty())
        return false;
    if (!on)
        return QFile::remove(name);
    // The autostart folder may not exist yet, so it is created first.
    if (!QDir().mkpath(QFileInfo(name).absolutePath()))
        return false;
    // An empty program name means this executable; the entry starts in the current folder.
    const QString target = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    // The entry is written through WriteFileAtomically rather than directly.
    return WriteFileAtomically(name, StartupEntryText(target, QDir::currentPath()));
}

void Uninstall(const TAsk &ask)
{
    // A running instance closes as if its window were closed, saving its data first.
    TSingleInstance instance;
    instance.SendToRunning("close");

    // Whether the entry exists is read before asking, and it is removed only if it was there.
    const bool runAtStartup = IsRunAtStartup();
    const MsgResult answer =
            ask({QStringLiteral("Do you want to delete all of Tavrel's settings?\n\n"
                                "This will delete Tavrel's preferences and the list of web pages "
                                "being monitored."),
                 QStringLiteral("Tavrel Uninstall"), MsgIcon::Question, MsgButtons::YesNo});
    // Any answer but Yes keeps every file, though the running instance has already been asked to
    // close.
    if (answer != MsgResult::Yes)
        return;
    if (runAtStartup)
        SetRunAtStartup(false);
    TSettingsKey::Remove();
    ResetPageListFileName(); // the default list file; -pages plays no part here
    QFile::remove(PageListFileName());
    const QString history = THistoryStore::DefaultFileName();
    // RemoveFiles takes the history's base name; the damaged copy beside it is removed separately.
    THistoryStore::RemoveFiles(history);
    QFile::remove(history + QStringLiteral(".damaged"));
    const QDir backups(BackupFolder());
    // Only files matching the backup pattern, hidden ones included, are removed; the folder itself
    // stays.
    for (const QString &file :
         backups.entryList({QStringLiteral("Backup-*.tvl")}, QDir::Files | QDir::Hidden))
        QFile::remove(backups.filePath(file));
}

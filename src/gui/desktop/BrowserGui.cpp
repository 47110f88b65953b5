/*
 * Opens web addresses through a launcher held in one static TBrowserLauncher, which tests can
 * swap. OpenInBrowser tries the named program, then the default browser's own program for a new
 * window, then the desktop handler. When a step fails, the user is asked whether to fall back, and
 * on yes a preference is flipped and OpenInBrowser calls itself, so the next branch runs. A failed
 * launch becomes a number that ShellExecuteErrorText explains, worked out from the system message
 * that QProcess reports. Helpers read the default browser's desktop entry and take the program
 * from its Exec value.
 */
#include "desktop/BrowserGui.h"

#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <cerrno>

namespace {
// These are the numbers whose explanations ShellExecuteErrorText gives.
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int AccessDenied = 5;
constexpr int OutOfMemory = 8;
constexpr int BadFormat = 11;
constexpr int SharingViolation = 26;
constexpr int NoAssociation = 31;
constexpr int OutOfResources = 0;

// QProcess reports a failed start as "<call>: <system message>"; the message tells the cause.
int LaunchErrorCode(const QString &errorString)
{
    // QProcess gives only a message, so each errno's system text is matched against the end of it.
    // For example, a missing program ends with the ENOENT text and gives 2.
    static const struct
    {
        int Errno;
        int Code;
    } causes[] = {{ENOENT, FileNotFound}, {ENOTDIR, PathNotFound}, {ELOOP, PathNotFound},
                  {EACCES, AccessDenied}, {EPERM, AccessDenied},   {ENOMEM, OutOfMemory},
                  {E2BIG, OutOfMemory},   {ENOEXEC, BadFormat},    {ETXTBSY, SharingViolation}};
    // The first entry whose text matches decides the code.
    for (const auto &cause : causes)
        if (errorString.endsWith(qt_error_string(cause.Errno)))
            return cause.Code;
    return OutOfResources; // fork failures and anything unforeseen
}

TLaunchError SystemStartDetached(const QString &program, const QStringList &arguments)
{
    // An empty name gives 2 without starting anything.
    if (program.isEmpty())
        return FileNotFound;
    // execv says "not found" for a missing file and for a missing folder alike.
    if (program.contains(QLatin1Char('/')) && !QFileInfo(program).absoluteDir().exists())
        return PathNotFound;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Success means only that the program started; it is not waited for.
    if (process.startDetached())
        return std::nullopt;
    return LaunchErrorCode(process.errorString());
}

TLaunchError SystemOpenUrl(const QString &address)
{
    // xdg-open is the desktop's handler for every kind of address, whichever Qt platform
    // plugin runs (some have no handler of their own).
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // When xdg-open is found, the address is its only argument and its start errors become the
    // codes. QDesktopServices is used only when xdg-open is not on the path.
    if (!xdgOpen.isEmpty())
        return SystemStartDetached(xdgOpen, {address});
    if (QDesktopServices::openUrl(QUrl(address)))
        return std::nullopt;
    // A false answer from QDesktopServices gives 31, "no application associated".
    return NoAssociation;
}

QString SystemDefaultBrowserEntry()
{
    // xdg-settings runs in the foreground for up to 5 seconds. A timeout, a crash or a non-zero
    // exit all count as no default browser.
    QProcess xdg;
    xdg.start(QStringLiteral("xdg-settings"),
              {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!xdg.waitForFinished(5000) || xdg.exitStatus() != QProcess::NormalExit
        || xdg.exitCode() != 0)
        return {};
    const QString id = QString::fromLocal8Bit(xdg.readAllStandardOutput()).trimmed();
    if (id.isEmpty())
        return {};
    // An entry that cannot be found is named as it was given, so that the message says it.
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    return file.isEmpty() ? id : file;
}

TBrowserLauncher &Launcher()
{
    // The system launcher is made at first use, and SetBrowserLauncher swaps it.
    static TBrowserLauncher launcher = SystemBrowserLauncher();
    return launcher;
}

QString ProgramLine(const QString &program)
{
    return QStringLiteral("Program: ") + program + QStringLiteral("\n");
}

QString ReturnValueText(int code)
{
    // For example, code 2 gives "Return value: 2 - The specified file was not found."
    return QStringLiteral("Return value: ") + QString::number(code) + QStringLiteral(" - ")
            + ShellExecuteErrorText(code);
}

bool Ask(const QString &text, QWidget *window)
{
    // The title comes from the widget's top-level window; without a widget it is left empty.
    const QString title = window ? window->window()->windowTitle() : QString();
    // Only a Yes answer gives true.
    return ShowMessage(text, MsgIcon::Error, MsgButtons::YesNo, title, true) == MsgResult::Yes;
}

// Question 1: the named browser failed.
bool AskDefaultInstead(const QString &program, int code, QWidget *window)
{
    return Ask(QStringLiteral("There was a problem opening your custom web browser.\n")
                       + QStringLiteral("Do you want to use the default browser intead?\n\n")
                       + QStringLiteral("Error Information:\n") + ProgramLine(program)
                       + ReturnValueText(code),
               window);
}

// Question 2: the new-window method failed.
bool AskStandardInstead(const QString &detail, QWidget *window)
{
    return Ask(QStringLiteral("There was a problem opening your web browser using ")
                       + QStringLiteral("the \"Open in new window\" method.\nDo you wish to use "
                                        "the standard")
                       + QStringLiteral(" method?") + detail,
               window);
}

// The new-window method: the default browser's own program, with the address as its one
// argument. Empty on success, otherwise the detail for question 2.
std::optional<QString> OpenInNewWindow(const QString &address)
{
    const QString entry = Launcher().DefaultBrowserEntry();
    const QString information = QStringLiteral("\n\nError Information:\n");
    if (entry.isEmpty())
        return information + QStringLiteral("No default web browser is set on this system.");
    bool opened = false;
    // A relative entry is not read, so `opened` stays false.
    const QString exec = QDir::isAbsolutePath(entry) ? DesktopEntryExec(entry, &opened) : QString();
    if (!opened)
        return information
                + QStringLiteral("Unable to read the default web browser's desktop entry: ")
                + entry;
    if (exec.isEmpty())
        return information
                + QStringLiteral("The default web browser's desktop entry names no program: ")
                + entry;
    // Only the first word of Exec is kept, so its field codes are dropped and the address is
    // passed as the only argument.
    const QString program = ExecProgram(exec);
    const TLaunchError error = Launcher().StartDetached(program, {address});
    if (!error)
        return std::nullopt;
    return information + QStringLiteral("Browser command: ") + exec + QStringLiteral("\n")
            + ProgramLine(program) + ReturnValueText(*error);
}
} // namespace

TBrowserLauncher SystemBrowserLauncher()
{
    return {SystemOpenUrl, SystemStartDetached, SystemDefaultBrowserEntry};
}

TBrowserLauncher SetBrowserLauncher(TBrowserLauncher launcher)
{
    // The previous launcher is returned so that a test can put it back.
    return std::exchange(Launcher(), std::move(launcher));
}

TLaunchError OpenWithDesktop(const QString &address)
{
    return Launcher().OpenUrl(address);
}

bool OpenInBrowser(const QString &address, TPrefs &prefs, QWidget *window)
{
    // A browser would take such an address for one of its options.
    if (address.startsWith(QLatin1Char('-')))
        return false;
    // The preferences are tried in this order: a named program, the new-window method, then the
    // desktop handler.
    if (!prefs.DefaultBrowser) {
        const TLaunchError error = Launcher().StartDetached(prefs.BrowserExecutable, {address});
        if (!error)
            return true;
        // A declined offer returns false and leaves the preferences unchanged.
        if (!AskDefaultInstead(prefs.BrowserExecutable, *error, window))
            return false;
        // The flag changes before the recursion, so the call takes the default-browser branch and
        // may still reach question 2. Each accepted question turns off its own branch, so the
        // calls nest at most twice.
        prefs.DefaultBrowser = true;
        return OpenInBrowser(address, prefs, window);
    }
    if (prefs.NewBrowser) {
        const std::optional<QString> failure = OpenInNewWindow(address);
        if (!failure)
            return true;
        if (!AskStandardInstead(*failure, window))
            return false;
        prefs.NewBrowser = false;
        return OpenInBrowser(address, prefs, window);
    }
    // An empty error means success, so its negation is true. An error here is never shown to the
    // user.
    return !Launcher().OpenUrl(address); // fails silently
}

QString ShellExecuteErrorText(int code)
{
    // Codes not listed, such as 99, give "Error number 99".
    switch (code) {
    case 0:
        return QStringLiteral("The operating system is out of memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied access to the specified file. ");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).");
    case 26:
        return QStringLiteral("A sharing violation occurred.");
    case 27:
        return QStringLiteral("The filename association is incomplete or invalid.");
    case 28:
        return QStringLiteral(
                "The DDE transaction could not be completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not be completed because other DDE "
                              "transactions were being processed.");
    case 31:
        return QStringLiteral(
                "There is no application associated with the given filename extension.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found. ");
    default:
        return QStringLiteral("Error number ") + QString::number(code);
    }
}

QString DesktopEntryExec(const QString &fileName, bool *opened)
{
    QFile file(fileName);
    *opened = file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!*opened)
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A group header switches groups, and only lines inside [Desktop Entry] are searched.
        if (line.startsWith(QLatin1Char('['))) {
            // Actions ("[Desktop Action new-window]") have Exec lines of their own.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // `equals > 0` skips lines that begin with '='. The trimmed key lets "Exec = x" match,
        // while "Exec[de]" does not. The first match is returned.
        if (inEntry && equals > 0 && line.left(equals).trimmed() == QLatin1String("Exec"))
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

QString ExecProgram(const QString &exec)
{
    // The escapes of every string value come first.
    QString text;
    // For example, `"/opt/My\sBrowser/run" %u` becomes `"/opt/My Browser/run" %u`. A trailing
    // backslash is kept as it is.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c != QLatin1Char('\\') || i + 1 == exec.size()) {
            text += c;
            continue;
        }
        switch (exec.at(i + 1).unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        // The backslash is kept and the next character is read again by the loop, so `\"` survives
        // for the quoting pass.
        default: // the quoting below decides
            text += c;
            continue;
        }
        // This skips the escape's second character.
        ++i;
    }
    // Then the first word, which may be quoted.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    QString program;
    if (i < text.size() && text.at(i) == QLatin1Char('"')) {
        static const QString escapable = QStringLiteral("\"`$\\");
        for (++i; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
            if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()
                && escapable.contains(text.at(i + 1)))
                ++i;
            program += text.at(i);
        }
        return program;
    }
    // An unquoted word ends at the first white space.
    while (i < text.size() && !text.at(i).isSpace())
        program += text.at(i++);
    return program;
}

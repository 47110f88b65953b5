#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;
class TPrefs;

// Why a launch failed, in the codes that ShellExecuteErrorText explains (0 to 32); empty
// when the program or handler was started.
using TLaunchError = std::optional<int>;

// The system calls behind OpenInBrowser. Tests replace them so that no browser starts.
struct TBrowserLauncher
{
    // Hands the address to the desktop's handler for its scheme (the default browser).
    std::function<TLaunchError(const QString &address)> OpenUrl;
    // Starts the program with the arguments, detached and without a shell.
    std::function<TLaunchError(const QString &program, const QStringList &arguments)> StartDetached;
    // The file of the default web browser's desktop entry; empty when there is none.
    std::function<QString()> DefaultBrowserEntry;
};

// The launcher of this system: xdg-open (else QDesktopServices), QProcess, xdg-settings and
// the XDG applications folders.
TBrowserLauncher SystemBrowserLauncher();
// Replaces the launcher OpenInBrowser uses; returns the previous one.
TBrowserLauncher SetBrowserLauncher(TBrowserLauncher launcher);

// Opens the address in the browser the preferences choose (a named program, the default
// browser's program for a new window, or the default browser). A failure is explained with
// the offer of a simpler method; an accepted offer changes DefaultBrowser or NewBrowser.
// Questions are titled with `window`'s caption (the main window's when null). True when a
// browser was started.
bool OpenInBrowser(const QString &address, TPrefs &prefs, QWidget *window = nullptr);

// Hands an address (a local file's too) to the desktop's handler for it, through the
// launcher that OpenInBrowser uses.
TLaunchError OpenWithDesktop(const QString &address);

// The explanation of a failed launch's code.
QString ShellExecuteErrorText(int code);

// The Exec value of the [Desktop Entry] group of a desktop entry file, as written; empty
// when there is none. `opened` tells whether the file could be read at all.
QString DesktopEntryExec(const QString &fileName, bool *opened);
// The program of an Exec value: its first word, with the entry's quoting and escapes undone.
QString ExecProgram(const QString &exec);

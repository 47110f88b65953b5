#pragma once

#include "cli/RuleOptions.h"
#include "platform/Messages.h"

#include <QString>
#include <QStringList>
#include <optional>

// The program's arguments (without its name), read once at the start. The older forms keep
// their lenient reading: "-prefs <file>" and "-pages <file>" take the next argument whatever it
// is, each help form asks for the help box once, and other words are ignored by the desktop
// program. A "--" mode asks for a run without a window, whose arguments are read strictly.
// An unknown option is an error (Error) with a window or without.
struct TArguments
{
    enum class Mode {
        Desktop,
        Uninstall,
        CheckAll,
        CheckDue,
        List,
        Changes,
        Help,
        Version,
        Extract,
        Add,
    };

    Mode Run = Mode::Desktop;
    // For a run without a window: what is wrong with the arguments, as it goes to standard
    // error; empty when nothing is.
    QString Error;
    std::optional<QString> PrefsFile;
    std::optional<QString> PagesFile;
    QString Address; // of --changes and --add; the address or file of --extract
    TRuleOptions Rules; // of --extract and --add
    std::optional<QString> Description; // of --add
    std::optional<int> Interval; // of --add, in minutes
    // How the page of --add signs in: a browser profile (its caption, name or folder), request
    // header lines ("Name: value"), a user name whose password is asked for.
    std::optional<QString> BrowserSession;
    QStringList Headers;
    std::optional<QString> User;
    // --render, and --wait-for's text, of --extract and --add: the page's scripts run first.
    bool Render = false;
    QString WaitFor;
    bool Minimized = false;
    int HelpBoxes = 0; // help forms among the arguments: the desktop shows the box for each

    // A run without a window: a mode was asked for, or its arguments are wrong.
    bool Headless() const
    {
        return !Error.isEmpty() || (Run != Mode::Desktop && Run != Mode::Uninstall);
    }

    static TArguments Parse(const QStringList &arguments);
};

// The usage text of the options, printed by --help and after a bad one.
QString UsageText();
// What an option that is none of ours gives on standard error: its name and the usage.
QString UnknownOptionText(const QString &argument);
// The box that the older help forms ask for.
TMessage CommandLineHelpMessage();

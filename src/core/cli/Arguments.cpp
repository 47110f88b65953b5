#include "cli/Arguments.h"

#include <QCommandLineParser>

namespace {

const QString PrefsOption = QStringLiteral("-prefs");
const QString PagesOption = QStringLiteral("-pages");

struct TModeOption
{
    const char *Name;
    TArguments::Mode Mode;
};
constexpr TModeOption ModeOptions[] = {
        {"check-all", TArguments::Mode::CheckAll}, {"check-due", TArguments::Mode::CheckDue},
        {"list", TArguments::Mode::List},          {"changes", TArguments::Mode::Changes},
        {"help", TArguments::Mode::Help},          {"version", TArguments::Mode::Version},
};

bool isHelpForm(const QString &argument)
{
    static const QStringList forms = {QStringLiteral("-?"),    QStringLiteral("/?"),
                                      QStringLiteral("-help"), QStringLiteral("/help"),
                                      QStringLiteral("-Help"), QStringLiteral("/Help")};
    return forms.contains(argument);
}

bool isModeArgument(const QString &argument)
{
    for (const TModeOption &option : ModeOptions)
        if (argument == QLatin1String("--") + QLatin1String(option.Name))
            return true;
    return false;
}

// The first argument that looks like an option but is none of the modes; --changes takes the
// next argument whatever it is.
QString firstUnknownOption(const QStringList &rest)
{
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &argument = rest.at(i);
        if (argument == QLatin1String("--changes"))
            ++i;
        else if (argument.startsWith(QLatin1Char('-')) && !isModeArgument(argument)
                 && !argument.startsWith(QLatin1String("--changes=")))
            return argument;
    }
    return {};
}

// The "--" options of a run without a window, read by Qt's parser; -prefs and -pages were taken
// out before. Returns the error text, empty when the arguments are sound.
QString parseModes(const QStringList &rest, const QString &missingFile, TArguments &parsed)
{
    if (!missingFile.isEmpty())
        return QStringLiteral("tavrel: %1 needs a file name\n").arg(missingFile);
    // Qt's parser would also read "-" and "--" and the desktop's --minimized: not options here.
    const QString unknown = firstUnknownOption(rest);
    if (!unknown.isEmpty())
        return QStringLiteral("tavrel: unknown option %1\n\n").arg(unknown) + UsageText();
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const TModeOption &option : ModeOptions) {
        const QString name = QLatin1String(option.Name);
        parser.addOption(option.Mode == TArguments::Mode::Changes
                                 ? QCommandLineOption(name, QString(), QStringLiteral("address"))
                                 : QCommandLineOption(name));
    }
    if (!parser.parse(QStringList(QStringLiteral("tavrel")) + rest))
        return QStringLiteral("tavrel: --changes needs an address\n");
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("tavrel: unexpected argument %1\n\n")
                       .arg(parser.positionalArguments().constFirst())
                + UsageText();
    QString mode;
    for (const QString &name : parser.optionNames()) {
        for (const TModeOption &option : ModeOptions) {
            if (name != QLatin1String(option.Name))
                continue;
            if (!mode.isEmpty() && mode != name)
                return QStringLiteral("tavrel: --%1 and --%2 cannot be combined\n").arg(mode, name);
            mode = name;
            parsed.Run = option.Mode;
        }
    }
    if (parsed.Run == TArguments::Mode::Changes)
        parsed.Address = parser.values(QStringLiteral("changes")).constFirst();
    return {};
}

} // namespace

TArguments TArguments::Parse(const QStringList &arguments)
{
    TArguments parsed;
    QStringList rest; // what the older forms leave to the "--" options
    QString missingFile; // -prefs or -pages as the last argument
    bool headless = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == PrefsOption || argument == PagesOption) {
            if (i + 1 == arguments.size()) {
                missingFile = argument;
                continue;
            }
            (argument == PrefsOption ? parsed.PrefsFile : parsed.PagesFile) = arguments.at(++i);
            continue;
        }
        if (isHelpForm(argument))
            ++parsed.HelpBoxes;
        else if (argument == QLatin1String("--minimized"))
            parsed.Minimized = true;
        headless = headless || isModeArgument(argument);
        rest << argument;
    }
    if (headless) {
        // A run without a window shows no box.
        parsed.HelpBoxes = 0;
        parsed.Error = parseModes(rest, missingFile, parsed);
    } else if (!arguments.isEmpty() && arguments.first() == QLatin1String("/uninstall")) {
        parsed.Run = Mode::Uninstall;
    }
    return parsed;
}

QString UsageText()
{
    return QStringLiteral(
            "Usage: tavrel [-prefs <file>] [-pages <file>] [--minimized]\n"
            "       tavrel --check-all | --check-due | --list [-prefs <file>] [-pages <file>]\n"
            "       tavrel --changes <address> [-pages <file>]\n"
            "       tavrel --help | --version\n"
            "       tavrel /uninstall\n"
            "\n"
            "  -prefs <file>   keep a copy of the preferences in this INI file\n"
            "  -pages <file>   use this file for the list of pages\n"
            "  --minimized     start with the window minimised\n"
            "  --check-all     check every enabled page now, without a window\n"
            "  --check-due     check the pages that are due, without a window\n"
            "  --list          print the pages and their status\n"
            "  --changes <address>\n"
            "                  print the last change of the page with this address\n"
            "  --help          show this text\n"
            "  --version       show the version of Tavrel\n"
            "  /uninstall      delete the preferences, the page list and its backups\n"
            "\n"
            "--check-all and --check-due print one line per checked page (what the check found,\n"
            "the description, the address, and the error if any) and exit with 0 when every\n"
            "check succeeded, 1 when one failed, 2 on bad usage or an unreadable list, 3\n"
            "while Tavrel runs on the desktop or another check runs, and 128 plus the signal's\n"
            "number when SIGTERM, SIGINT or SIGHUP ends the run (what was checked is kept).\n"
            "The first word is DOWN on the failure that makes a page unreachable and RECOVERED\n"
            "when it answers again (ERROR for the other failures); WAITING when its server\n"
            "asked to wait (429 or 503 with Retry-After), which is no failure. --list prints\n"
            "DOWN for a page that is not reachable.\n"
            "\n"
            "--changes prints the last change of the page's text as a unified diff and exits\n"
            "with 0, or with 2 when no page has that address or fewer than two of its\n"
            "versions are stored.\n");
}

TMessage CommandLineHelpMessage()
{
    TMessage message;
    message.Text = QStringLiteral(
            "-prefs <filename>\n\n"
            "Use the specified filename to store Tavrel's preferences.\n"
            "By default, Tavrel's preferences are only stored in the registry.\n\n\n"
            "-pages <filename>\n\n"
            "Use the specified filename to store the list of pages Tavrel monitors.\n"
            "By default, Tavrel uses a file in the user's application data directory.\n"
            "You can view the directory used, by clicking on the link in Help > About.\n\n\n"
            "It is recommended that filenames are enclosed in double quotes. E.g:\n\n"
            "tavrel -prefs \"/home/me/Tavrel/MyPrefs.ini\"");
    message.Title = QStringLiteral("Tavrel command-line options");
    message.Icon = MsgIcon::Information;
    message.Buttons = MsgButtons::Ok;
    message.TopMost = false;
    return message;
}

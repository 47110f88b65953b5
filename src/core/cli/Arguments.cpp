/*
 * Turns the program's argument list into a TArguments. TArguments::Parse first removes -prefs and
 * -pages along with their file names, counts the help forms and --minimized, and notes whether any
 * "--" mode option appears. When a mode option appears, the run has no window, and parseModes
 * checks the remaining arguments. First, firstBadOption refuses unknown options and missing or
 * unwanted values. Then Qt's QCommandLineParser reads the arguments, and the mode, the target, and
 * each mode's own options are checked in turn; the first failure becomes the error text. Without a
 * mode, a leading /uninstall selects uninstalling, and any other run accepts only options the
 * desktop program knows; UsageText and CommandLineHelpMessage give the help for the terminal and
 * for a box.
 */
#include "cli/Arguments.h"

#include <QCommandLineParser>
#include <optional>

namespace {

// Parse matches these older single-dash forms exactly before anything else reads the arguments, so
// the argument after them is taken as the file name even when it starts with "-".
const QString PrefsOption = QStringLiteral("-prefs");
const QString PagesOption = QStringLiteral("-pages");

// A "--" option that selects what a run without a window does; any one of them in the arguments
// makes the run headless.
struct TModeOption
{
    const char *Name;
    TArguments::Mode Mode;
};
// parseModes registers each of these names with Qt's parser; only "changes" takes a value (its
// address). Giving two different names in one run is refused.
constexpr TModeOption ModeOptions[] = {
        {"check-all", TArguments::Mode::CheckAll}, {"check-due", TArguments::Mode::CheckDue},
        {"list", TArguments::Mode::List},          {"changes", TArguments::Mode::Changes},
        {"help", TArguments::Mode::Help},          {"version", TArguments::Mode::Version},
        {"extract", TArguments::Mode::Extract},    {"add", TArguments::Mode::Add},
};

// The options of --add beside the rule options.
constexpr TRuleOption AddOptions[] = {{"description", "text"},
                                      {"interval", "number of minutes"},
                                      {"browser-session", "profile name or path"},
                                      {"header", "header line"},
                                      {"user", "user name"}};
// The options of --add that may be given more than once.
bool isRepeatable(const QString &name)
{
    // Only --header may repeat; parseModes refuses a second value for every other --add option.
    return name == QLatin1String("header");
}
// The options of --extract and --add that run the page's scripts before its rules.
constexpr TRuleOption RenderOptions[] = {{"render", nullptr}, {"wait-for", "text"}};
// An interval the add dialog's bars can show: 30 days, 23 hours and 59 minutes at most.
constexpr int MaxInterval = 30 * 1440 + 23 * 60 + 59;

// Exact matches only: "-HELP" is not a help form, and "--help" is a mode option instead. Parse
// counts one help box for each occurrence.
bool isHelpForm(const QString &argument)
{
    // Built once, on the first call.
    static const QStringList forms = {QStringLiteral("-?"),    QStringLiteral("/?"),
                                      QStringLiteral("-help"), QStringLiteral("/help"),
                                      QStringLiteral("-Help"), QStringLiteral("/Help")};
    return forms.contains(argument);
}

// The options that Qt reads for the desktop program (the window system, the style, the
// session manager's restart), with whether a value follows.
struct TToolkitOption
{
    // The option as it must match the argument's text before any "=".
    const char *Name;
    // True when the next argument is the value, unless the value is joined with "=".
    bool TakesValue;
};
// The list isDesktopOption checks, so a desktop run with one of Qt's own options is not refused as
// unknown.
constexpr TToolkitOption ToolkitOptions[] = {
        {"-platform", true},
        {"-platformpluginpath", true},
        {"-platformtheme", true},
        {"-plugin", true},
        {"-qwindowgeometry", true},
        {"-qwindowicon", true},
        {"-qwindowtitle", true},
        {"-session", true},
        {"-display", true},
        {"-geometry", true},
        {"-name", true},
        {"-title", true},
        {"-style", true},
        {"-stylesheet", true},
        {"-reverse", false},
        {"-widgetcount", false},
        {"-nograb", false},
        {"-dograb", false},
        {"-sync", false},
};

// Whether the desktop program knows `argument` as an option: the help forms, --minimized and
// Qt's own. `takesValue` tells whether the next argument is its value.
bool isDesktopOption(const QString &argument, bool &takesValue)
{
    // Reset first, so every path that returns false also leaves takesValue false.
    takesValue = false;
    if (isHelpForm(argument) || argument == QLatin1String("--minimized"))
        return true;
    // The name before any "=": "-style=fusion" gives "-style", so the joined form matches the
    // table too.
    const QString name = argument.section(QLatin1Char('='), 0, 0);
    for (const TToolkitOption &option : ToolkitOptions) {
        if (name != QLatin1String(option.Name))
            continue;
        // A joined value is already inside the argument: "-style fusion" skips the next argument,
        // while "-style=fusion" and "-reverse" do not.
        takesValue = option.TakesValue && name == argument;
        return true;
    }
    return false;
}

// The first argument of the desktop program that looks like an option and is none it knows,
// as the error text.
QString firstUnknownDesktopOption(const QStringList &rest)
{
    // Stops at the first unknown option, so the error names only that one.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &argument = rest.at(i);
        // Arguments without a leading "-" (a file, for instance) are not checked here.
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        bool takesValue = false;
        if (!isDesktopOption(argument, takesValue))
            return UnknownOptionText(argument);
        // Skips the value, so "-title -x" takes "-x" as the title rather than as an unknown
        // option.
        if (takesValue)
            ++i;
    }
    return {};
}

// Only the exact "--name" form counts; "--changes=x" does not match.
bool isModeArgument(const QString &argument)
{
    for (const TModeOption &option : ModeOptions)
        if (argument == QLatin1String("--") + QLatin1String(option.Name))
            return true;
    return false;
}

// What an option that takes a value needs ("an address"); empty for an option without one.
std::optional<QString> valueNeeded(const QString &argument)
{
    // Picks the article from the word's first letter, lowercase vowels only: "address" gives "an
    // address", "text" gives "a text".
    auto withArticle = [](const char *word) {
        return (QByteArrayView("aeiou").contains(word[0]) ? QStringLiteral("an ")
                                                          : QStringLiteral("a "))
                + QLatin1String(word);
    };
    // --changes is not in any option table, but its value is the address.
    if (argument == QLatin1String("--changes"))
        return withArticle("address");
    // Three answers: nullopt means none of our options, an empty string means an option without a
    // value, and any other string names the value the option needs.
    for (const TRuleOption &option : AddOptions)
        if (argument == QLatin1String("--") + QLatin1String(option.Name))
            return withArticle(option.ValueName);
    // --render has no value name, so it comes back as an empty string, which means no value.
    for (const TRuleOption &option : RenderOptions)
        if (argument == QLatin1String("--") + QLatin1String(option.Name))
            return option.ValueName ? std::optional<QString>(withArticle(option.ValueName))
                                    : std::optional<QString>(QString());
    // The rule options are checked last, from the table that RuleOptionTable provides.
    for (const TRuleOption &option : RuleOptionTable())
        if (argument == QLatin1String("--") + QLatin1String(option.Name))
            return option.ValueName ? std::optional<QString>(withArticle(option.ValueName))
                                    : std::optional<QString>(QString());
    return std::nullopt;
}

// The first argument that looks like an option but is none of ours, or an option that lacks
// its value, as the error text; an option's value is taken whatever it is.
QString firstBadOption(const QStringList &rest)
{
    // Mode arguments are skipped: their values and combinations are checked after Qt's parser has
    // run.
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString &argument = rest.at(i);
        if (!argument.startsWith(QLatin1Char('-')) || isModeArgument(argument))
            continue;
        // The option's name, split from a joined "=value".
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        const std::optional<QString> needed = valueNeeded(name);
        // A joined value on an option without one: "--render=yes" is refused here.
        if (needed && name != argument && needed->isEmpty())
            return QStringLiteral("tavrel: %1 takes no value\n").arg(name);
        // A bare option that needs a value either consumes the next argument, so "--description
        // --foo" takes "--foo" as its text, or fails when it is last: a trailing "--interval"
        // gives "needs a number of minutes".
        if (needed && name == argument && !needed->isEmpty() && ++i == rest.size())
            return QStringLiteral("tavrel: %1 needs %2\n").arg(argument, *needed);
        // Reached for single-dash forms too, so "-" and "--" alone are refused here.
        if (!needed)
            return UnknownOptionText(argument);
    }
    return {};
}

// The "--" options of a run without a window, read by Qt's parser; -prefs and -pages were taken
// out before. Returns the error text, empty when the arguments are sound.
QString parseModes(const QStringList &rest, const QString &missingFile, TArguments &parsed)
{
    // A trailing -prefs or -pages is reported before any other fault.
    if (!missingFile.isEmpty())
        return QStringLiteral("tavrel: %1 needs a file name\n").arg(missingFile);
    // Qt's parser would also read "-" and "--" and the desktop's --minimized: not options here.
    const QString bad = firstBadOption(rest);
    if (!bad.isEmpty())
        return bad;
    QCommandLineParser parser;
    // Options after a positional argument still count as options, so "--extract page.html
    // --render" works.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const TModeOption &option : ModeOptions) {
        const QString name = QLatin1String(option.Name);
        // Only --changes takes a value among the mode options.
        parser.addOption(option.Mode == TArguments::Mode::Changes
                                 ? QCommandLineOption(name, QString(), QStringLiteral("address"))
                                 : QCommandLineOption(name));
    }
    for (const TRuleOption &option : AddOptions)
        parser.addOption(QCommandLineOption(QLatin1String(option.Name), QString(),
                                            QLatin1String(option.ValueName)));
    for (const TRuleOption &option : RenderOptions)
        parser.addOption(option.ValueName
                                 ? QCommandLineOption(QLatin1String(option.Name), QString(),
                                                      QLatin1String(option.ValueName))
                                 : QCommandLineOption(QLatin1String(option.Name)));
    // Registers the rule options, which ReadRuleOptions and GivenRuleOptions read later.
    AddRuleOptions(parser);
    // By this point firstBadOption has refused unknown options, unwanted values and missing values
    // of every other option, so the only failure this text names is --changes lacking its address.
    if (!parser.parse(QStringList(QStringLiteral("tavrel")) + rest))
        return QStringLiteral("tavrel: --changes needs an address\n");
    QString mode;
    // The same mode given twice is accepted; two different ones are refused, so "--list
    // --check-due" gives "--list and --check-due cannot be combined".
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
    // --extract and --add take their address (or file) as the one other argument.
    const bool takesTarget =
            parsed.Run == TArguments::Mode::Extract || parsed.Run == TArguments::Mode::Add;
    // For --extract and --add, the first positional argument is the target. Any other positional
    // argument is refused, so "--add a b" reports "unexpected argument b".
    QStringList positional = parser.positionalArguments();
    if (takesTarget && !positional.isEmpty())
        parsed.Address = positional.takeFirst();
    if (!positional.isEmpty())
        return QStringLiteral("tavrel: unexpected argument %1\n\n").arg(positional.constFirst())
                + UsageText();
    // Catches both a missing target and an empty one given as "".
    if (takesTarget && parsed.Address.isEmpty())
        return parsed.Run == TArguments::Mode::Add
                ? QStringLiteral("tavrel: --add needs an address\n")
                : QStringLiteral("tavrel: --extract needs an address or a file\n");
    // The parse succeeded, so --changes has at least one value; when it is given more than once,
    // the first one is used.
    if (parsed.Run == TArguments::Mode::Changes)
        parsed.Address = parser.values(QStringLiteral("changes")).constFirst();

    // The names of the given rule and render options, in that order; only the first is named when
    // they are refused.
    QStringList rules = GivenRuleOptions(parser);
    for (const TRuleOption &option : RenderOptions)
        if (parser.isSet(QLatin1String(option.Name)))
            rules << QLatin1String(option.Name);
    if (!takesTarget && !rules.isEmpty())
        return QStringLiteral("tavrel: --%1 can only be used with --extract or --add\n")
                .arg(rules.constFirst());
    // Each --add option is refused outside --add, and every one except --header is refused when
    // given twice.
    for (const TRuleOption &option : AddOptions) {
        const QString name = QLatin1String(option.Name);
        if (parser.isSet(name) && parsed.Run != TArguments::Mode::Add)
            return QStringLiteral("tavrel: --%1 can only be used with --add\n").arg(name);
        if (parser.values(name).size() > 1 && !isRepeatable(name))
            return QStringLiteral("tavrel: --%1 can be given only once\n").arg(name);
    }
    // Everything after this applies only to --extract and --add.
    if (!takesTarget)
        return {};
    // ReadRuleOptions fills parsed.Rules; its error text gets the program's prefix and a line
    // break.
    const QString ruleError = ReadRuleOptions(parser, parsed.Rules);
    if (!ruleError.isEmpty())
        return QStringLiteral("tavrel: ") + ruleError + QLatin1Char('\n');
    parsed.Render = parser.isSet(QStringLiteral("render"));
    // --wait-for is not in AddOptions, so its single use is checked here; it also needs --render
    // and a non-empty text.
    if (parser.isSet(QStringLiteral("wait-for"))) {
        if (parser.values(QStringLiteral("wait-for")).size() > 1)
            return QStringLiteral("tavrel: --wait-for can be given only once\n");
        if (!parsed.Render)
            return QStringLiteral("tavrel: --wait-for can only be used with --render\n");
        parsed.WaitFor = parser.value(QStringLiteral("wait-for"));
        if (parsed.WaitFor.isEmpty())
            return QStringLiteral("tavrel: --wait-for needs a text\n");
    }
    if (parser.isSet(QStringLiteral("description"))) {
        parsed.Description = parser.value(QStringLiteral("description"));
        // A description made only of spaces is refused, but an accepted description is stored
        // untrimmed.
        if (parsed.Description->trimmed().isEmpty())
            return QStringLiteral("tavrel: --description needs a text\n");
    }
    if (parser.isSet(QStringLiteral("interval"))) {
        const QString value = parser.value(QStringLiteral("interval"));
        bool ok = false;
        // toInt fails on "" and on "abc", which are refused along with values out of range.
        // MaxInterval is 44639, so "--interval 0" reports "from 1 to 44639, not 0".
        const int minutes = value.toInt(&ok);
        if (!ok || minutes < 1 || minutes > MaxInterval)
            return QStringLiteral("tavrel: --interval takes a number of minutes from 1 to %1, "
                                  "not %2\n")
                    .arg(MaxInterval)
                    .arg(value);
        parsed.Interval = minutes;
    }
    if (parser.isSet(QStringLiteral("browser-session"))) {
        parsed.BrowserSession = parser.value(QStringLiteral("browser-session"));
        // As with the description, only a blank value is refused, and the value is stored as
        // given.
        if (parsed.BrowserSession->trimmed().isEmpty())
            return QStringLiteral("tavrel: --browser-session needs a profile name or path\n");
    }
    // The header lines are read when the page is made: a refusal names the header, never its
    // value.
    parsed.Headers = parser.values(QStringLiteral("header"));
    if (parser.isSet(QStringLiteral("user"))) {
        parsed.User = parser.value(QStringLiteral("user"));
        // Only an empty user name is refused; one made of spaces is kept.
        if (parsed.User->isEmpty())
            return QStringLiteral("tavrel: --user needs a user name\n");
    }
    return {};
}

} // namespace

// Each argument is either consumed here (-prefs, -pages and their file) or passed into rest for
// the chosen branch.
TArguments TArguments::Parse(const QStringList &arguments)
{
    TArguments parsed;
    QStringList rest; // what the older forms leave to the "--" options
    QString missingFile; // -prefs or -pages as the last argument
    bool headless = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == PrefsOption || argument == PagesOption) {
            // The trailing option is only remembered; a headless run reports it, while a desktop
            // run ignores it.
            if (i + 1 == arguments.size()) {
                missingFile = argument;
                continue;
            }
            (argument == PrefsOption ? parsed.PrefsFile : parsed.PagesFile) = arguments.at(++i);
            continue;
        }
        // Help forms and --minimized are still passed into rest, so the desktop check recognises
        // them as known options.
        if (isHelpForm(argument))
            ++parsed.HelpBoxes;
        else if (argument == QLatin1String("--minimized"))
            parsed.Minimized = true;
        // A single mode argument anywhere makes the whole run headless.
        headless = headless || isModeArgument(argument);
        rest << argument;
    }
    if (headless) {
        // A run without a window shows no box.
        parsed.HelpBoxes = 0;
        // Errors in a headless run are left to parseModes, whose first fault ends the checks.
        parsed.Error = parseModes(rest, missingFile, parsed);
    } else if (!arguments.isEmpty() && arguments.first() == QLatin1String("/uninstall")) {
        parsed.Run = Mode::Uninstall;
    } else {
        // A mistyped option must not start the desktop program as if it were not there.
        parsed.Error = firstUnknownDesktopOption(rest);
        // With an error, no help box opens, so only the error is shown.
        if (!parsed.Error.isEmpty())
            parsed.HelpBoxes = 0;
    }
    return parsed;
}

QString UnknownOptionText(const QString &argument)
{
    // The error line, a blank line, then the full usage text.
    return QStringLiteral("Unknown option: %1\n\n").arg(argument) + UsageText();
}

// The general options come first, then the rule options from RuleOptionsUsage, then the exit codes
// and output of each mode.
QString UsageText()
{
    return QStringLiteral(
                   "Usage: tavrel [-prefs <file>] [-pages <file>] [--minimized]\n"
                   "       tavrel --check-all | --check-due | --list [-prefs <file>] [-pages "
                   "<file>]\n"
                   "       tavrel --changes <address> [-pages <file>]\n"
                   "       tavrel --extract [--render [--wait-for <text>]] [rule options]\n"
                   "                    <address or file>\n"
                   "       tavrel --add <address> [--description <text>] [--interval <minutes>]\n"
                   "                    [--render [--wait-for <text>]]\n"
                   "                    [--browser-session <profile>] [--header \"Name: "
                   "value\"]...\n"
                   "                    [--user <name>] [rule options]\n"
                   "                    [-prefs <file>] [-pages <file>]\n"
                   "       tavrel --help | --version\n"
                   "       tavrel /uninstall\n"
                   "\n"
                   "  -prefs <file>   keep a copy of the preferences in this INI file\n"
                   "  -pages <file>   use this file for the list of pages\n"
                   "  --minimized     start with the window minimised\n"
                   "  --check-all     check every enabled page now, without a window\n"
                   "  --check-due     check the pages that are due, without a window\n"
                   "  --list          print the pages, their status, their rules and how they "
                   "sign\n"
                   "                  in (never a password, a cookie or a header value)\n"
                   "  --changes <address>\n"
                   "                  print the last change of the page with this address\n"
                   "  --extract <address or file>\n"
                   "                  print what the rules compare of the page at the address, or "
                   "of\n"
                   "                  a local file read as the page\n"
                   "  --add <address> add a page to the list of pages, with the rules given\n"
                   "  --description <text>\n"
                   "                  the description of the added page (default: its address)\n"
                   "  --interval <minutes>\n"
                   "                  the interval between its checks (default: the preference)\n"
                   "  --browser-session <profile>\n"
                   "                  sign in with the session of this web browser profile: its\n"
                   "                  name as the bookmark import shows it (\"Firefox - "
                   "default\"),\n"
                   "                  its own name, or its folder\n"
                   "  --header \"Name: value\"\n"
                   "                  send this request header with every check (repeatable); the\n"
                   "                  value is stored protected\n"
                   "  --user <name>   sign in with HTTP authentication as this user; the password\n"
                   "                  is read from standard input, or asked for on the terminal,\n"
                   "                  never taken from the command line\n"
                   "  --render        run the page's scripts in a browser engine before the "
                   "rules\n"
                   "                  (chromium-headless-shell); --add makes the page's checks "
                   "do so\n"
                   "  --wait-for <text>\n"
                   "                  with --render: wait until the text appears in the page\n"
                   "  --help          show this text\n"
                   "  --version       show the version of Tavrel\n"
                   "  /uninstall      delete the preferences, the page list and its backups\n"
                   "\n")
            + RuleOptionsUsage()
            + QStringLiteral(
                    "\n"
                    "--check-all and --check-due print one line per checked page (what the check "
                    "found,\n"
                    "the description, the address, and the error if any) and exit with 0 when "
                    "every\n"
                    "check succeeded, 1 when one failed, 2 on bad usage or an unreadable list, 3\n"
                    "while Tavrel runs on the desktop or another check runs, and 128 plus the "
                    "signal's\n"
                    "number when SIGTERM, SIGINT or SIGHUP ends the run (what was checked is "
                    "kept).\n"
                    "The first word is DOWN on the failure that makes a page unreachable and "
                    "RECOVERED\n"
                    "when it answers again (ERROR for the other failures); WAITING when its "
                    "server\n"
                    "asked to wait (429 or 503 with Retry-After), which is no failure. --list "
                    "prints\n"
                    "DOWN for a page that is not reachable.\n"
                    "\n"
                    "--changes prints the last change of the page's text as a unified diff and "
                    "exits\n"
                    "with 0, or with 2 when no page has that address or fewer than two of its\n"
                    "versions are stored.\n"
                    "\n"
                    "--extract prints the compared content and exits with 0, or prints the error "
                    "and\n"
                    "exits with 1 when the page cannot be read or a rule finds nothing on it.\n"
                    "\n"
                    "--add hands the page to Tavrel when it runs on the desktop, or else adds it "
                    "to the\n"
                    "list file itself. It prints the added page's line and exits with 0, 1 when "
                    "the\n"
                    "list cannot be read or saved, and 3 while a check from the command line holds "
                    "it.\n"
                    "\n"
                    "--extract and --add exit with 2, naming the address, option or rule, when one "
                    "is\n"
                    "refused.\n");
}

// The box shown for the help forms on the desktop. It describes only -prefs and -pages, with an
// information icon and a single OK button.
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
    // Not kept above other windows.
    message.TopMost = false;
    return message;
}

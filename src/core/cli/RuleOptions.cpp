/*
 * Defines the rule options of --extract and --add, registers them with a QCommandLineParser, and
 * turns a parsed command line into filter rules plus start and stop texts. ReadRuleOptions first
 * refuses repeated single-value options and more than one region, then fills the rules field by
 * field and returns the first problem as one line of text. RefusedRuleOption is used after it:
 * when the whole rule set is refused, it tries each option's rule alone to name the option
 * responsible. RuleOptionTable is the one list that registration, lookup of given options and the
 * repeat check all walk.
 */
#include "cli/RuleOptions.h"

#include <QCommandLineParser>

namespace {
// Option names are kept without dashes; messages show them with two.
QString dashed(const QString &name)
{
    return QStringLiteral("--") + name;
}

// Links each region option to its region kind and to the words used when its value is empty.
struct TRegionOption
{
    const char *Name;
    TRegionKind Kind;
    const char *ValueName;
};
// ReadRuleOptions walks these in order and keeps the last one set, but once the combination check
// passes at most one of them is set.
constexpr TRegionOption RegionOptions[] = {
        {"css", TRegionKind::Css, "a selector"},
        {"xpath", TRegionKind::XPath, "an expression"},
        {"jq", TRegionKind::Jq, "a filter"},
};

// Shown in the message for a bad --alert-on value.
const QString AlertOnUsage = QStringLiteral("any, added or added:<text or /regex/>");

// The alert condition of --alert-on; false when the value is none of its forms.
bool readAlertOn(const QString &value, TFilterRules &rules)
{
    if (value == QLatin1String("any")) {
        rules.AlertWhen = TAlertWhen::AnyChange;
        return true;
    }
    if (value == QLatin1String("added")) {
        rules.AlertWhen = TAlertWhen::LinesAdded;
        return true;
    }
    // added: followed by text sets the contains condition; "added:sale" gives AlertText "sale",
    // while a bare "added:" is refused.
    const QLatin1String prefix("added:");
    if (!value.startsWith(prefix) || value.size() == prefix.size())
        return false;
    rules.AlertWhen = TAlertWhen::AddedLineContains;
    rules.AlertText = value.mid(prefix.size());
    return true;
}
} // namespace

const QList<TRuleOption> &RuleOptionTable()
{
    // Built once on first use. A null ValueName makes a flag, and only ignore may be repeated.
    static const QList<TRuleOption> table = {
            {"start", "text"},
            {"stop", "text"},
            {"css", "selector"},
            {"xpath", "expression"},
            {"jq", "filter"},
            {"remove", "selector"},
            {"text", nullptr},
            {"ignore", "text or /regex/", true},
            {"ignore-numbers", nullptr},
            {"sort", nullptr},
            {"alert-on", "condition"},
    };
    return table;
}

void AddRuleOptions(QCommandLineParser &parser)
{
    // Options with a value name take a value and the others are plain flags; descriptions stay
    // empty because RuleOptionsUsage writes the help.
    for (const TRuleOption &option : RuleOptionTable()) {
        const QString name = QLatin1String(option.Name);
        parser.addOption(option.ValueName ? QCommandLineOption(name, QString(),
                                                               QLatin1String(option.ValueName))
                                          : QCommandLineOption(name));
    }
}

QStringList GivenRuleOptions(const QCommandLineParser &parser)
{
    QStringList given;
    // optionNames lists each occurrence in the order given, so repeats are dropped here and
    // options that are not rule options are skipped.
    for (const QString &name : parser.optionNames())
        for (const TRuleOption &option : RuleOptionTable())
            if (name == QLatin1String(option.Name) && !given.contains(name))
                given << name;
    return given;
}

QString ReadRuleOptions(const QCommandLineParser &parser, TRuleOptions &options)
{
    // Options restart from defaults so nothing from an earlier read is kept; on an error return
    // they may be partly filled.
    options = {};
    const QStringList given = GivenRuleOptions(parser);
    for (const TRuleOption &option : RuleOptionTable()) {
        const QString name = QLatin1String(option.Name);
        // --css a --css b fails here, while --ignore may appear many times; flags are not counted.
        if (option.ValueName && !option.Repeatable && parser.values(name).size() > 1)
            return QStringLiteral("%1 can be given only once").arg(dashed(name));
    }
    // One region: the start and stop texts count as one.
    QStringList regions;
    for (const QString &name : given) {
        // --stop folds into start, so --start x --stop y is one region; --start x --css y gives
        // two, start and css, and the message names both.
        const QString region = name == QLatin1String("stop") ? QStringLiteral("start") : name;
        if ((region == QLatin1String("start") || region == QLatin1String("css")
             || region == QLatin1String("xpath") || region == QLatin1String("jq"))
            && !regions.contains(region))
            regions << region;
    }
    if (regions.size() > 1) {
        // Only the first two regions are named, in the order they were given.
        auto shown = [&given](const QString &region) {
            // The name the user typed for the start and stop texts.
            if (region == QLatin1String("start") && !given.contains(region))
                return dashed(QStringLiteral("stop"));
            return dashed(region);
        };
        return QStringLiteral("%1 and %2 cannot be combined; choose one region")
                .arg(shown(regions.at(0)), shown(regions.at(1)));
    }

    TFilterRules &rules = options.Rules;
    // Start and stop texts stay outside the rules; an option that was not given reads as an empty
    // string.
    options.StartText = parser.value(QStringLiteral("start"));
    options.StopText = parser.value(QStringLiteral("stop"));
    for (const TRegionOption &region : RegionOptions) {
        const QString name = QLatin1String(region.Name);
        if (!parser.isSet(name))
            continue;
        // A region option given with an empty value, as --css "", is refused.
        rules.Region = region.Kind;
        rules.Expression = parser.value(name);
        if (rules.Expression.isEmpty())
            return QStringLiteral("%1 needs %2").arg(dashed(name), QLatin1String(region.ValueName));
    }
    if (parser.isSet(QStringLiteral("remove"))) {
        rules.Remove = parser.value(QStringLiteral("remove"));
        if (rules.Remove.isEmpty())
            return QStringLiteral("--remove needs a selector");
    }
    rules.CompareText = parser.isSet(QStringLiteral("text"));
    // Every --ignore value is kept in order, and a single empty one refuses the whole set.
    rules.Ignore = parser.values(QStringLiteral("ignore"));
    if (rules.Ignore.contains(QString()))
        return QStringLiteral("--ignore needs a text or /regex/");
    rules.IgnoreNumbers = parser.isSet(QStringLiteral("ignore-numbers"));
    rules.SortLines = parser.isSet(QStringLiteral("sort"));
    if (parser.isSet(QStringLiteral("alert-on"))) {
        const QString value = parser.value(QStringLiteral("alert-on"));
        // The bad value is echoed back next to the accepted forms.
        if (!readAlertOn(value, rules))
            return QStringLiteral("--alert-on takes %1, not %2").arg(AlertOnUsage, value);
    }
    return {};
}

QString RefusedRuleOption(const TRuleOptions &options)
{
    const TFilterRules &rules = options.Rules;
    // An empty reason means every rule can be used, so no option needs naming.
    const QString reason = RefusedRule(rules);
    if (reason.isEmpty())
        return {};
    // Each rule on its own finds the option that gave the refused one, in the order the
    // rules are checked.
    QList<QPair<QString, TFilterRules>> single;
    // A start-stop region has no expression to test alone, so only css, xpath and jq regions are
    // tried.
    if (rules.Region != TRegionKind::StartStop) {
        TFilterRules region;
        region.Region = rules.Region;
        region.Expression = rules.Expression;
        for (const TRegionOption &option : RegionOptions)
            if (option.Kind == rules.Region)
                single.append({dashed(QLatin1String(option.Name)), region});
    }
    if (!rules.Remove.isEmpty()) {
        TFilterRules remove;
        remove.Remove = rules.Remove;
        single.append({QStringLiteral("--remove"), remove});
    }
    // Each ignore value is tried on its own, so --ignore is named when any one of them is refused.
    for (const QString &ignore : rules.Ignore) {
        TFilterRules one;
        one.Ignore = QStringList{ignore};
        single.append({QStringLiteral("--ignore"), one});
    }
    if (rules.AlertWhen == TAlertWhen::AddedLineContains) {
        TFilterRules alert;
        alert.AlertWhen = rules.AlertWhen;
        alert.AlertText = rules.AlertText;
        single.append({QStringLiteral("--alert-on"), alert});
    }
    // The reason itself names the rule (which of the ignore rules, say).
    for (const auto &[option, rule] : single)
        if (!RefusedRule(rule).isEmpty())
            return option + QStringLiteral(": ") + reason;
    // When no rule is refused on its own, the reason goes back without an option name.
    return reason;
}

QString RuleOptionsUsage()
{
    // Lists the same options as RuleOptionTable, in the same order; a new option needs its lines
    // here as well.
    return QStringLiteral(
            "Rule options of --extract and --add (one region at most):\n"
            "  --start <text> --stop <text>\n"
            "                  compare from the start text to the stop text (either may\n"
            "                  be left out)\n"
            "  --css <selector>\n"
            "                  compare the elements the CSS selector matches\n"
            "  --xpath <expression>\n"
            "                  compare what the XPath 1.0 expression selects\n"
            "  --jq <filter>   compare the results of the jq filter on a JSON page\n"
            "  --remove <selector>\n"
            "                  cut the elements the CSS selector list matches out first\n"
            "  --text          compare the visible text, one line per block, instead of the\n"
            "                  page source\n"
            "  --ignore <text or /regex/>\n"
            "                  drop the lines containing the text (case ignored), or remove\n"
            "                  what the regular expression matches from each line; repeatable\n"
            "  --ignore-numbers\n"
            "                  remove the digits before comparing\n"
            "  --sort          sort the lines before comparing\n"
            "  --alert-on any|added|added:<text or /regex/>\n"
            "                  alert on any change (the default), only when lines were\n"
            "                  added, or only when an added line contains the text\n");
}

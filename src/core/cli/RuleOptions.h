#pragma once

#include "filter/FilterRules.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The options that say what a page compares, shared by --extract and --add: the region (the
// start and stop texts, a CSS selector, an XPath expression or a jq filter), the removed
// elements, page text, the ignore rules and the alert condition.
struct TRuleOptions
{
    TFilterRules Rules;
    QString StartText;
    QString StopText;

    bool operator==(const TRuleOptions &) const = default;
};

struct TRuleOption
{
    const char *Name; // without the dashes
    const char *ValueName; // null: the option takes no value
    bool Repeatable = false;
};

// Every rule option, in the order the usage text names them.
const QList<TRuleOption> &RuleOptionTable();

// Registers the rule options with the parser.
void AddRuleOptions(QCommandLineParser &parser);
// The rule options the parser read (it parsed successfully), in the order given; empty when
// none was.
QStringList GivenRuleOptions(const QCommandLineParser &parser);
// Reads the rule options of a parsed command line. Returns what is wrong with them, as a line
// for standard error without the program's name ("--css and --xpath cannot be combined");
// empty when nothing is.
QString ReadRuleOptions(const QCommandLineParser &parser, TRuleOptions &options);

// Why the rules cannot be used, naming the option whose rule is refused; empty when every
// rule can be used.
QString RefusedRuleOption(const TRuleOptions &options);

// The lines of the usage text that describe the rule options.
QString RuleOptionsUsage();

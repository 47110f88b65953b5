// Placeholders until the filters land; each function moves to its own file.
#include "filter/FilterRules.h"
#include "filter/Pipeline.h"
#include "filter/Select.h"

bool TFilterRules::IsEmpty() const
{
    return *this == TFilterRules{};
}
QString TFilterRules::Summary() const
{
    return {};
}
TFilterRules TFilterRules::Of(const TWebPage &)
{
    return {};
}
void TFilterRules::StoreIn(TWebPage &) const { }
QString RefusedRule(const TFilterRules &)
{
    return {};
}
TSelection SelectHtml(const QString &, TSelectKind, const QString &, const QString &, bool)
{
    return {};
}
TSelection SelectJson(const QByteArray &, const QString &)
{
    return {};
}
QString CssToXPath(const QString &, QString *)
{
    return {};
}
QString XPathError(const QString &)
{
    return {};
}
QString JqError(const QString &)
{
    return {};
}
TFiltered ApplyFilters(const QByteArray &, const QString &, const QString &, const QString &,
                       const TFilterRules &)
{
    return {};
}
bool ChangeAlerts(const TFilterRules &, const QByteArray &, const QByteArray &)
{
    return true;
}
QList<TFilterLine> MarkIgnored(const TFilterRules &, const QString &)
{
    return {};
}
